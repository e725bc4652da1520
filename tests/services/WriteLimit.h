#pragma once
// File writes that hit a real limit: a full file system (a small tmpfs
// mounted in a forked child's own mount namespace) or the file-size limit
// (RLIMIT_FSIZE, SIGXFSZ ignored), in a forked child that hands back one
// text through a pipe, or for a scope of the test process itself (windows
// paint through worker threads, which a forked child lacks).
#include "functions4all.h"

#include <QByteArray>
#include <QDir>
#include <QString>

#include <functional>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace writelimit {

enum class TLimit {
    FullDisk,  // ENOSPC: "No space left on device"
    FileSize,  // EFBIG: "File too large"
};

struct TChildRun {
    bool Ran = false;
    QString Skip;   // why the limit could not be set up (the test is skipped)
    QString Result; // what fn returned in the child
};

namespace detail {

inline void Send(int fd, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            break;
        done += n;
    }
}

// Fills the file system of `folder` to the last byte.
inline bool Fill(const QString &folder)
{
    const QByteArray path = QDir(folder).filePath(QStringLiteral("filler")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return false;
    const QByteArray block(4096, 'f');
    while (::write(fd, block.constData(), size_t(block.size())) > 0) {
    }
    char one = 'f';
    while (::write(fd, &one, 1) > 0) {
    }
    ::close(fd);
    return true;
}

} // namespace detail

// Lowers the file-size limit of this process for its lifetime.
class TFileSizeLimitScope {
public:
    explicit TFileSizeLimitScope(qint64 bytes)
    {
        previous_ = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        rlimit rl = saved_;
        rl.rlim_cur = rlim_t(bytes);
        ok_ = ::setrlimit(RLIMIT_FSIZE, &rl) == 0;
    }
    ~TFileSizeLimitScope()
    {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        ::signal(SIGXFSZ, previous_);
    }
    TFileSizeLimitScope(const TFileSizeLimitScope &) = delete;
    TFileSizeLimitScope &operator=(const TFileSizeLimitScope &) = delete;
    bool Ok() const { return ok_; }

private:
    rlimit saved_{};
    sighandler_t previous_ = SIG_DFL;
    bool ok_ = false;
};

// fn(folder) runs in the child with `room` bytes left to write (0 or 64 KiB)
// in `folder` (for FullDisk a fresh tmpfs mounted below `base`).
inline TChildRun RunWithWriteLimit(TLimit limit, qint64 room, const QString &base,
                                   const std::function<QString(const QString &folder)> &fn)
{
    TChildRun run;
    // The child must not share the parent's open database connections.
    CloseThreadDatabaseConnections();
    int fds[2];
    if (::pipe(fds) != 0) {
        run.Skip = QStringLiteral("no pipe");
        return run;
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        run.Skip = QStringLiteral("no fork");
        return run;
    }
    if (pid == 0) {
        ::close(fds[0]);
        QString folder = base;
        if (limit == TLimit::FullDisk) {
            folder = QDir(base).filePath(QStringLiteral("small-fs"));
            QDir().mkpath(folder);
            const QByteArray mountPoint = folder.toLocal8Bit();
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
                || ::mount("tmpfs", mountPoint.constData(), "tmpfs", 0, "size=64k") != 0) {
                detail::Send(fds[1], "\x01no tmpfs in a private mount namespace (needs root)");
                ::_exit(0);
            }
            if (room == 0 && !detail::Fill(folder)) {
                detail::Send(fds[1], "\x01could not fill the tmpfs");
                ::_exit(0);
            }
        } else {
            ::signal(SIGXFSZ, SIG_IGN);
            rlimit rl{};
            ::getrlimit(RLIMIT_FSIZE, &rl);
            rl.rlim_cur = rlim_t(room);
            if (::setrlimit(RLIMIT_FSIZE, &rl) != 0) {
                detail::Send(fds[1], "\x01setrlimit refused");
                ::_exit(0);
            }
        }
        detail::Send(fds[1], fn(folder).toUtf8());
        ::close(fds[1]);
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray got;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, n);
    }
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        run.Result = QStringLiteral("the child did not end normally"); // Ran stays false: a failure
        return run;
    }
    if (got.startsWith('\x01')) {
        run.Skip = QString::fromUtf8(got.mid(1));
        return run;
    }
    run.Ran = true;
    run.Result = QString::fromUtf8(got);
    return run;
}

} // namespace writelimit
