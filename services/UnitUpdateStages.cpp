#include "UnitUpdateStages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

[[noreturn]] void Raise(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Each level of a folder being removed holds one descriptor; a package of
// ours is a few levels deep. What lies deeper is left (and tried again at
// every start) rather than running out of descriptors.
constexpr int kMaxDepth = 200;

const QString kMarkerSuffix = QStringLiteral(".partial");
const QString kDiscardedSuffix = QStringLiteral(".discarded");

// The names the stage folders are made with: "stage_yyyymmdd_hhnnss", with
// "_2" to "_999" when that name was taken.
const QString kStagePattern = QStringLiteral("stage_[0-9]{8}_[0-9]{6}(?:_[0-9]{1,3})?");

bool IsStageName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^") + kStagePattern + QStringLiteral("$"));
    return re.match(name).hasMatch();
}

bool IsMarkerName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^") + kStagePattern + QStringLiteral("\\.partial$"));
    return re.match(name).hasMatch();
}

bool IsDiscardedName(const QString &name)
{
    static const QRegularExpression re(QStringLiteral("^") + kStagePattern
                                       + QStringLiteral("\\.discarded(?:\\.[0-9]{1,2})?$"));
    return re.match(name).hasMatch();
}

std::string Native(const QString &path) { return QFile::encodeName(path).toStdString(); }

enum class TEntryKind { Missing, Folder, File, Other };

// What stands at `path` itself; a link is Other, never what it points to.
TEntryKind KindOf(const QString &path)
{
    struct stat st {};
    if (::lstat(Native(path).c_str(), &st) != 0)
        return errno == ENOENT ? TEntryKind::Missing : TEntryKind::Other;
    if (S_ISDIR(st.st_mode))
        return TEntryKind::Folder;
    if (S_ISREG(st.st_mode))
        return TEntryKind::File;
    return TEntryKind::Other;
}

bool RemoveMarker(const QString &stage)
{
    const std::string marker = Native(StageMarkerPath(stage));
    return ::unlink(marker.c_str()) == 0 || errno == ENOENT;
}

// Empties the open folder `fd` (taken over) without following links. False
// when anything was left: stopped, refused, on another file system or too deep.
bool RemoveContents(int fd, dev_t device, int depth, const std::function<bool()> &stopped)
{
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    const int at = ::dirfd(dir);
    bool all = true;
    while (true) {
        if (stopped && stopped()) {
            all = false;
            break;
        }
        errno = 0;
        const dirent *e = ::readdir(dir);
        if (!e) {
            all = all && errno == 0;
            break;
        }
        const char *name = e->d_name;
        if ((name[0] == '.' && name[1] == '\0') || (name[0] == '.' && name[1] == '.' && name[2] == '\0'))
            continue;
        struct stat st {};
        if (::fstatat(at, name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            all = all && errno == ENOENT;
            continue;
        }
        if (!S_ISDIR(st.st_mode)) {
            // A link goes as the link itself.
            if (::unlinkat(at, name, 0) != 0 && errno != ENOENT)
                all = false;
            continue;
        }
        if (st.st_dev != device || depth >= kMaxDepth) {
            all = false;
            continue;
        }
        const int sub = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        // Opened by name: it must still be the folder looked at, not
        // something swapped in since.
        if (sub < 0 || ::fstat(sub, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
            if (sub >= 0)
                ::close(sub);
            all = false;
            continue;
        }
        if (!RemoveContents(sub, device, depth + 1, stopped)) {
            all = false;
            continue;
        }
        if (::unlinkat(at, name, AT_REMOVEDIR) != 0 && errno != ENOENT)
            all = false;
    }
    ::closedir(dir);
    return all;
}

// ---- the background remover ----------------------------------------------

struct TRemoval {
    std::string Folder;
    std::string Name;
};

// Kept alive by the thread as well: a thread still running at exit never
// touches a destroyed object.
struct TRemoverState {
    std::mutex Lock;
    std::condition_variable Changed;
    std::deque<TRemoval> Queue;
    bool Running = false;
    std::atomic<bool> Stop{false};
};

std::shared_ptr<TRemoverState> &Remover()
{
    static std::shared_ptr<TRemoverState> state = std::make_shared<TRemoverState>();
    return state;
}

void RemoveQueued(std::shared_ptr<TRemoverState> s)
{
    const std::function<bool()> stopped = [&s] { return s->Stop.load(); };
    std::unique_lock<std::mutex> lock(s->Lock);
    while (!s->Queue.empty() && !s->Stop.load()) {
        const TRemoval next = s->Queue.front();
        s->Queue.pop_front();
        lock.unlock();
        RemoveFolderTree(QFile::decodeName(next.Folder.c_str()), QFile::decodeName(next.Name.c_str()), stopped);
        lock.lock();
    }
    s->Running = false;
    s->Changed.notify_all();
}

void QueueRemoval(const QString &folder, const QString &name)
{
    std::shared_ptr<TRemoverState> s = Remover();
    std::lock_guard<std::mutex> lock(s->Lock);
    s->Queue.push_back({Native(folder), Native(name)});
    if (s->Running)
        return;
    try {
        std::thread(RemoveQueued, s).detach();
        s->Running = true;
    } catch (const std::system_error &) {
        // No thread to be had: the folder keeps its name for the next start.
        s->Queue.clear();
        return;
    }
    // The exit stops the removal between two entries and does not wait for it.
    static const bool stopAtExit = [] {
        qAddPostRoutine([] { StopStageRemoval(1000); });
        return true;
    }();
    Q_UNUSED(stopAtExit);
}

} // namespace

QString StageMarkerPath(const QString &stage) { return QDir::cleanPath(stage) + kMarkerSuffix; }

void MarkStageUnfinished(const QString &stage)
{
    const QString marker = StageMarkerPath(stage);
    // Never written through a link of that name.
    const int fd = ::open(Native(marker).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        Raise(QStringLiteral("Could not create ") + marker + QStringLiteral(": ")
              + QString::fromLocal8Bit(std::strerror(errno)));
    ::close(fd);
}

void MarkStageReady(const QString &stage)
{
    if (!RemoveMarker(stage))
        Raise(QStringLiteral("Could not remove ") + StageMarkerPath(stage) + QStringLiteral(": ")
              + QString::fromLocal8Bit(std::strerror(errno)));
}

void DiscardStage(const QString &stage)
{
    const QFileInfo info(QDir::cleanPath(stage));
    const QString folder = info.absolutePath();
    const QString name = info.fileName();
    if (!IsStageName(name))
        return;
    const QString path = QDir(folder).filePath(name);
    switch (KindOf(path)) {
    case TEntryKind::Missing:
        RemoveMarker(path);
        return;
    case TEntryKind::Folder:
        break;
    default:
        return; // not a folder of ours
    }
    for (int i = 1; i < 100; ++i) {
        const QString target = name + kDiscardedSuffix + (i == 1 ? QString() : QLatin1Char('.') + QString::number(i));
        const QString targetPath = QDir(folder).filePath(target);
        if (KindOf(targetPath) != TEntryKind::Missing)
            continue;
        if (::rename(Native(path).c_str(), Native(targetPath).c_str()) != 0)
            break;
        RemoveMarker(path);
        QueueRemoval(folder, target);
        return;
    }
    // Left under its own name: the marker sends it to the next start.
    try {
        MarkStageUnfinished(path);
    } catch (const std::exception &) {
    }
}

void RemoveLeftoverStages(const QString &updatesFolder)
{
    const QDir dir(updatesFolder);
    if (!dir.exists())
        return;
    const QStringList names =
        dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString &name : names) {
        const QString path = dir.filePath(name);
        if (IsDiscardedName(name) && KindOf(path) == TEntryKind::Folder) {
            QueueRemoval(dir.absolutePath(), name);
        } else if (IsMarkerName(name) && KindOf(path) == TEntryKind::File) {
            // An unfinished stage belongs to no running updater: its marker
            // goes only once the updater is about to start.
            DiscardStage(path.chopped(kMarkerSuffix.size()));
        }
    }
}

bool WaitForStageRemoval(int ms)
{
    std::shared_ptr<TRemoverState> s = Remover();
    std::unique_lock<std::mutex> lock(s->Lock);
    return s->Changed.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)),
                               [&s] { return !s->Running && s->Queue.empty(); });
}

bool StopStageRemoval(int ms)
{
    std::shared_ptr<TRemoverState> s = Remover();
    std::unique_lock<std::mutex> lock(s->Lock);
    s->Queue.clear();
    s->Stop = true;
    const bool ended =
        s->Changed.wait_for(lock, std::chrono::milliseconds(std::max(0, ms)), [&s] { return !s->Running; });
    // A thread that did not answer in time stops when it next looks.
    if (ended)
        s->Stop = false;
    return ended;
}

bool RemoveFolderTree(const QString &folder, const QString &name, const std::function<bool()> &stopped)
{
    if (name.isEmpty() || name.contains(QLatin1Char('/')) || name == QLatin1String(".")
        || name == QLatin1String(".."))
        return false;
    const int parent = ::open(Native(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    const std::string native = Native(name);
    const int fd = ::openat(parent, native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const bool gone = errno == ENOENT;
        ::close(parent);
        return gone;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        ::close(fd);
        ::close(parent);
        return false;
    }
    bool all = RemoveContents(fd, st.st_dev, 1, stopped);
    if (all && ::unlinkat(parent, native.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT)
        all = false;
    ::close(parent);
    return all;
}
