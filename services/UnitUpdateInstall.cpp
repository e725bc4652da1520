/*
 * Turns a downloaded package into an install. StageUpdatePackage first vets every zip entry and
 * only then unpacks into a new stage folder under the updates folder, returning its "App"
 * subfolder when there is one; StageFolderOf maps that result back to the stage.
 * WriteUpdaterScript copies the shell script bundled as a Qt resource into the updates folder, and
 * StartUpdaterScript runs it detached under /bin/sh with TUpdaterArguments passed by position. The
 * remaining functions read and write one-line "package_sha256=" records: the install marker in the
 * program folder and the install-attempt file in the updates folder.
 */
#include "UnitUpdateInstall.h"

#include "UnitUpdateStages.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipfileinfo.h>

#include <stdexcept>
#include <sys/stat.h>

// Q_INIT_RESOURCE cannot be used inside a namespace, so the resource set is initialised from this
// file-level function, which is called before each read of the script.
static void InitUpdaterResources() { Q_INIT_RESOURCE(unitUpdates); }

namespace {

[[noreturn]] void Raise(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Unpacked size of one package; a larger archive is not an update of ours.
constexpr qint64 kMaxStagedBytes = qint64(4) * 1024 * 1024 * 1024;
// Program files compress a few times; an archive that declares hundreds of
// times its own size unpacked is a zip bomb. Small packages are left alone:
// a few files of zeros are harmless.
constexpr qint64 kMaxStagedRatio = 200;
// Example: 100 MiB declared from a 400 KiB archive is refused, since 104857600 / 200 = 524288
// exceeds 409600. A package that declares 16 MiB or less is never checked for its ratio.
constexpr qint64 kRatioCheckedFrom = qint64(16) * 1024 * 1024;

bool IsUnsafeEntryName(const QString &name)
{
    // Rejects absolute names, backslashes and colons (drive letters), any of which could point an
    // entry outside the stage.
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')) || name.contains(QLatin1Char('\\'))
        || name.contains(QLatin1Char(':')))
        return true;
    for (const QChar c : name)
        if (c.unicode() < 32 || c.unicode() == 127)
            return true;
    // Empty, "." and ".." segments are refused anywhere: "a//b" and "a/../b" fail, while a folder
    // entry "bin/" passes once its trailing empty piece is dropped.
    QStringList pieces = name.split(QLatin1Char('/'));
    if (name.endsWith(QLatin1Char('/')))
        pieces.removeLast(); // a folder entry
    for (const QString &p : pieces)
        if (p.isEmpty() || p == QLatin1String(".") || p == QLatin1String(".."))
            return true;
    return false;
}

// Unix file type from the high half of the external attributes, when the
// archive was made on a Unix host; 0 otherwise.
quint32 UnixFileType(const QuaZipFileInfo64 &info)
{
    // The high byte of versionCreated names the host system that made the archive; the mode bits
    // mean st_mode only for a Unix host.
    const quint8 host = quint8(info.versionCreated >> 8);
    if (host != 3) // Unix
        return 0;
    // The upper 16 bits of the external attributes hold the Unix mode, and S_IFMT keeps only the
    // file type.
    return (info.externalAttr >> 16) & S_IFMT;
}

bool IsFolderEntry(const QuaZipFileInfo64 &info)
{
    // A trailing slash and a Unix directory type both mark a folder, so archives made by either
    // kind of tool are read alike.
    return info.name.endsWith(QLatin1Char('/')) || UnixFileType(info) == S_IFDIR;
}

// Gives up a stage whose extraction did not finish: it may hold hundreds of
// thousands of files, removed in the background.
struct TStageGuard {
    // Clearing Path keeps the stage; StageUpdatePackage does this only after the last entry is
    // written.
    QString Path;
    ~TStageGuard()
    {
        if (!Path.isEmpty())
            DiscardStage(Path);
    }
};

QString ZipError(const QString &what, int code) { return what + QStringLiteral(" (zip error %1).").arg(code); }

QString NewStageFolder(const QString &updatesFolder)
{
    QDir dir(updatesFolder);
    if (!dir.exists() && !QDir().mkpath(updatesFolder))
        Raise(QStringLiteral("Could not create ") + updatesFolder + QLatin1Char('.'));
    // Stamped to the second. Another install in the same second gets "_2", then "_3" and so on up
    // to "_999".
    const QString base = QStringLiteral("stage_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"));
    for (int i = 1; i < 1000; ++i) {
        const QString name = i == 1 ? base : base + QLatin1Char('_') + QString::number(i);
        // mkdir fails when the name is taken: every install gets an empty folder.
        if (!dir.mkdir(name))
            continue;
        const QString stage = dir.absoluteFilePath(name);
        try {
            // When the unfinished mark cannot be written, the empty folder is removed and the
            // error passed on, so no unmarked stage is left behind.
            MarkStageUnfinished(stage);
        } catch (const std::exception &) {
            dir.rmdir(name);
            throw;
        }
        return stage;
    }
    Raise(QStringLiteral("Could not create a new stage folder in ") + updatesFolder + QLatin1Char('.'));
}

} // namespace

QString StageUpdatePackage(const QString &package, const QString &updatesFolder, const std::function<void()> &poll)
{
    // The archive is opened once and walked twice with the same cursor. The second pass relies on
    // the same entry order to pair each entry with entries.at(index).
    QuaZip zip(package);
    if (!zip.open(QuaZip::mdUnzip))
        throw EUpdatePackageNotZip(
            ZipError(QStringLiteral("Could not open the update package ") + package, zip.getZipError()).toStdString());

    // First pass: judge every entry before anything is written.
    QList<QuaZipFileInfo64> entries;
    // Names are kept without their trailing slash, so a file "a" and a folder "a/" count as the
    // same name.
    QSet<QString> names;
    qint64 declared = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (poll)
            poll();
        QuaZipFileInfo64 info;
        if (!zip.getCurrentFileInfo(&info))
            Raise(ZipError(QStringLiteral("Could not read the update package's entry list"), zip.getZipError()));
        if (IsUnsafeEntryName(info.name))
            Raise(QStringLiteral("The update package contains an unsafe entry name: ") + info.name);
        const quint32 type = UnixFileType(info);
        // Only regular files and folders are accepted; symbolic links and Unix devices, pipes or
        // sockets raise. Archives from other hosts give type 0 and pass this test.
        if (info.isSymbolicLink() || (type != 0 && type != S_IFREG && type != S_IFDIR))
            Raise(QStringLiteral("The update package contains a link or special file: ") + info.name);
        QString name = info.name;
        if (name.endsWith(QLatin1Char('/')))
            name.chop(1);
        if (names.contains(name))
            Raise(QStringLiteral("The update package contains the entry name twice: ") + name);
        names.insert(name);
        // A folder has no content; a size there would be unpacked unchecked.
        if (IsFolderEntry(info) && info.uncompressedSize != 0)
            Raise(QStringLiteral("The update package contains a folder entry with a size: ") + info.name);
        // Compared before adding: a zip64 size near 2^64 must not wrap around.
        if (info.uncompressedSize > quint64(kMaxStagedBytes - declared))
            Raise(QStringLiteral("The update package unpacks to more than 4 GiB."));
        declared += qint64(info.uncompressedSize);
        entries.append(info);
    }
    // goToNextFile returning false can also mean a read error, which is told apart here from the
    // normal end of the list.
    if (zip.getZipError() != UNZ_OK)
        Raise(ZipError(QStringLiteral("Could not read the update package ") + package, zip.getZipError()));
    const qint64 packed = QFileInfo(package).size();
    // Only the declared sizes are judged here; the second pass enforces them as bytes are actually
    // unpacked.
    if (declared > kRatioCheckedFrom && declared / kMaxStagedRatio > packed)
        Raise(QStringLiteral("The update package declares %1 bytes unpacked from an archive of %2 bytes, more than "
                             "%3 times its size. It is refused as damaged or hostile.")
                  .arg(declared)
                  .arg(packed)
                  .arg(kMaxStagedRatio));

    // The stage is created only after every entry has passed, so a refused package leaves no
    // folder.
    const QString stage = NewStageFolder(updatesFolder);
    // From here on, any exception, including one thrown by poll, discards the partial stage.
    TStageGuard guard{stage};
    QDir stageDir(stage);
    qint64 unpacked = 0;
    int index = 0;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile(), ++index) {
        if (poll)
            poll();
        const QuaZipFileInfo64 &info = entries.at(index);
        // Joined directly: the first pass already refused absolute, drive and ".." names, so the
        // path stays inside the stage.
        const QString path = stageDir.filePath(info.name);
        if (IsFolderEntry(info)) {
            if (!QDir().mkpath(path))
                Raise(QStringLiteral("Could not create ") + path + QLatin1Char('.'));
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).absolutePath()))
            Raise(QStringLiteral("Could not create the folder of ") + path + QLatin1Char('.'));
        QuaZipFile in(&zip);
        if (!in.open(QIODevice::ReadOnly))
            Raise(ZipError(QStringLiteral("Could not read ") + info.name + QStringLiteral(" from the update package"),
                           in.getZipError()));
        QFile out(path);
        // A name seen twice in one archive would write through the first.
        if (out.exists() || !out.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            Raise(QStringLiteral("Could not create ") + path + QStringLiteral(": ") + out.errorString());
        qint64 written = 0;
        while (true) {
            const QByteArray block = in.read(65536);
            if (block.isEmpty())
                break;
            written += block.size();
            unpacked += block.size();
            // Recorded sizes serve only as limits. An entry that produces more than it recorded
            // raises at the first block past it, and the running total stops at 4 GiB even when
            // the records are false.
            if (written > qint64(info.uncompressedSize))
                Raise(QStringLiteral("The update package entry ") + info.name
                      + QStringLiteral(" is larger than its recorded size."));
            if (unpacked > kMaxStagedBytes)
                Raise(QStringLiteral("The update package unpacks to more than 4 GiB."));
            if (out.write(block) != block.size())
                Raise(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + out.errorString());
            if (poll)
                poll();
        }
        // The read error is taken before close, which may set its own error from the CRC check.
        // Either error, or an entry shorter than recorded, marks the entry as damaged.
        const bool readFailed = in.getZipError() != UNZ_OK;
        in.close(); // checks the entry's CRC
        if (readFailed || in.getZipError() != UNZ_OK || written != qint64(info.uncompressedSize))
            Raise(ZipError(QStringLiteral("The update package entry ") + info.name + QStringLiteral(" is damaged"),
                           in.getZipError()));
        out.close();
        if (out.error() != QFileDevice::NoError)
            Raise(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + out.errorString());
        // Files get owner read-write and read for group and others. Execute bits are added for all
        // three only for a Unix regular file whose owner had execute.
        QFile::Permissions perms = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        if (UnixFileType(info) == S_IFREG && (info.externalAttr >> 16) & S_IXUSR)
            perms |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
        QFile::setPermissions(path, perms);
    }
    zip.close();
    // Cleared only after the archive is closed and every entry is written, so the stage is kept
    // from here on.
    guard.Path.clear();

    const QFileInfo app(stageDir.filePath(QStringLiteral("App")));
    // A real "App" folder, not a link to one, becomes the copy source; otherwise the stage root
    // does.
    return app.isDir() && !app.isSymLink() ? app.absoluteFilePath() : stageDir.absolutePath();
}

QString StageFolderOf(const QString &copySource)
{
    const QFileInfo source(copySource);
    // Inverse of the result of StageUpdatePackage: "/u/stage_x/App" gives "/u/stage_x", and any
    // other path comes back as an absolute path.
    return source.fileName() == QLatin1String("App") ? source.absolutePath() : source.absoluteFilePath();
}

QByteArray UpdaterScriptText()
{
    InitUpdaterResources();
    QFile file(QStringLiteral(":/services/apply_update.sh"));
    if (!file.open(QIODevice::ReadOnly))
        Raise(QStringLiteral("The updater script is missing from the program."));
    return file.readAll();
}

QString WriteUpdaterScript(const QString &updatesFolder)
{
    const QString path = QDir(updatesFolder).absoluteFilePath(QStringLiteral("apply_update.sh"));
    // QSaveFile writes to a temporary file and replaces apply_update.sh only on commit, so an
    // interrupted write leaves the earlier script intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Raise(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    file.write(UpdaterScriptText());
    // The owner-only permissions are set before commit, so the script is executable as soon as it
    // appears under its name.
    if (!file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner) || !file.commit())
        Raise(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    return path;
}

QStringList UpdaterScriptArguments(const TUpdaterArguments &args)
{
    // The script receives these by position, so the order is fixed. The paths are cleaned (no
    // trailing slash, no "." segments), and the digest is lowered to match the records DigestLine
    // reads.
    return {QDir::cleanPath(args.ProgramFolder), QDir::cleanPath(args.CopySource), args.Executable, args.LogFile,
            QString::number(args.ProcessId), args.PackageSha256.toLower()};
}

void StartUpdaterScript(const QString &script, const TUpdaterArguments &args)
{
    QProcess process;
    // Run through /bin/sh, so the script file needs no execute bit. Its own folder is the working
    // directory, and all three standard streams go to the null device.
    process.setProgram(QStringLiteral("/bin/sh"));
    process.setArguments(QStringList{script} + UpdaterScriptArguments(args));
    process.setWorkingDirectory(QFileInfo(script).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    // startDetached lets the script outlive this process; only a failure to start is reported
    // here, not the outcome of the script.
    if (!process.startDetached())
        Raise(QStringLiteral("Could not start updater script. ") + process.errorString());
}

namespace {

QString DigestLine(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    // A line must be exactly the key followed by 64 lower-case hex digits; trailing whitespace,
    // such as the \r of a CRLF line, is allowed.
    static const QRegularExpression line(QStringLiteral("^package_sha256=([0-9a-f]{64})\\s*$"));
    // Only the first 64 KiB are read, and the first matching line wins. A missing file or no
    // matching line gives an empty text.
    for (const QByteArray &raw : file.read(64 * 1024).split('\n')) {
        const auto m = line.match(QString::fromLatin1(raw));
        if (m.hasMatch())
            return m.captured(1);
    }
    return QString();
}

} // namespace

QString InstalledPackageSha256(const QString &programFolder)
{
    return DigestLine(QDir(programFolder).filePath(kInstallMarkerName));
}

QString LastInstallAttemptSha256(const QString &updatesFolder)
{
    return DigestLine(QDir(updatesFolder).filePath(kInstallAttemptName));
}

void RecordInstallAttempt(const QString &updatesFolder, const QString &sha256)
{
    const QString path = QDir(updatesFolder).filePath(kInstallAttemptName);
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        Raise(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
    // Writes one line in the format DigestLine reads back, lowered so that an upper-case digest
    // still matches its pattern. QSaveFile keeps a partial record from replacing the earlier one.
    file.write("package_sha256=" + sha256.toLower().toLatin1() + '\n');
    if (!file.commit())
        Raise(QStringLiteral("Could not write ") + path + QStringLiteral(": ") + file.errorString());
}
