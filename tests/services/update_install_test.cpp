// Staging packages from zip archives and the updater script, run for real on
// a temporary program folder.
#include "UnitUpdateInstall.h"
#include "UnitUpdateStages.h"
#include "UpdateServerFixture.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

// ---- archives written byte by byte --------------------------------------------
// Entries are stored (not compressed) with the sizes they declare, which
// need not be their real ones; a declared size above 32 bits goes into a
// zip64 extra field.
struct RawEntry {
    QByteArray Name;
    QByteArray Data;
    quint64 Declared = quint64(-1); // -1: the data's size
    quint32 Mode = 0100644;
};

void Put16(QByteArray &b, quint16 v) { b.append(char(v & 0xff)).append(char(v >> 8)); }
void Put32(QByteArray &b, quint32 v)
{
    Put16(b, quint16(v & 0xffff));
    Put16(b, quint16(v >> 16));
}
void Put64(QByteArray &b, quint64 v)
{
    Put32(b, quint32(v & 0xffffffffu));
    Put32(b, quint32(v >> 32));
}

QByteArray RawZip(const QList<RawEntry> &entries)
{
    QByteArray out, central;
    for (const RawEntry &e : entries) {
        const quint64 size = e.Declared == quint64(-1) ? quint64(e.Data.size()) : e.Declared;
        const bool zip64 = size >= 0xffffffffu;
        QByteArray extra;
        if (zip64) {
            Put16(extra, 0x0001);
            Put16(extra, 8);
            Put64(extra, size);
        }
        const quint32 offset = quint32(out.size());
        auto header = [&](QByteArray &b, bool isCentral) {
            Put32(b, isCentral ? 0x02014b50 : 0x04034b50);
            if (isCentral)
                Put16(b, 0x0300 | 45); // made on Unix
            Put16(b, 45);
            Put16(b, 0);               // flags
            Put16(b, 0);               // stored
            Put16(b, 0);               // time
            Put16(b, 0x21);            // date
            Put32(b, 0);               // CRC: never reached, the entry list is refused first
            Put32(b, quint32(e.Data.size()));
            Put32(b, zip64 ? 0xffffffffu : quint32(size));
            Put16(b, quint16(e.Name.size()));
            Put16(b, quint16(extra.size()));
            if (isCentral) {
                Put16(b, 0); // comment
                Put16(b, 0); // disk
                Put16(b, 0); // internal attributes
                Put32(b, e.Mode << 16);
                Put32(b, offset);
            }
            b += e.Name + extra;
        };
        header(out, false);
        out += e.Data;
        header(central, true);
    }
    const quint32 start = quint32(out.size());
    out += central;
    Put32(out, 0x06054b50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, quint16(entries.size()));
    Put16(out, quint16(entries.size()));
    Put32(out, quint32(central.size()));
    Put32(out, start);
    Put16(out, 0);
    return out;
}

// A real deflated archive: `bytes` zeros packed about a thousand to one.
QByteArray ZeroBomb(qint64 bytes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("bomb.zip");
    {
        QuaZip zip(path);
        if (!zip.open(QuaZip::mdCreate))
            return {};
        QuaZipFile f(&zip);
        if (!f.open(QIODevice::WriteOnly, QuaZipNewInfo("App/zeros.bin"), nullptr, 0, Z_DEFLATED, 9))
            return {};
        const QByteArray block(1024 * 1024, '\0');
        for (qint64 done = 0; done < bytes; done += block.size())
            f.write(block);
        f.close();
        zip.close();
    }
    return ReadFile(path);
}

class UpdateStaging : public ::testing::Test {
protected:
    QString Package(const QList<ZipEntry> &entries)
    {
        const QString path = work.file("updates/pkg.zip");
        WriteFile(path, MakeZip(entries));
        return path;
    }
    QStringList Stages() const
    {
        return QDir(work.file("updates")).entryList({"stage_*"}, QDir::Dirs | QDir::NoDotAndDotDot);
    }

    testsupport::TempWorkDir work{false};
};

TEST_F(UpdateStaging, CopySourceIsAppWhenThePackageHasOne)
{
    const QString updates = work.file("updates");
    const QString withApp = StageUpdatePackage(
        Package({{"App/", {}, 040755}, {"App/BRILOKelvanta", "bin", 0100755}, {"App/img/a.png", "png"}, {"notes.txt", "n"}}),
        updates);
    EXPECT_TRUE(QFileInfo(withApp).fileName() == "App") << withApp.toStdString();
    EXPECT_EQ(ReadFile(withApp + "/img/a.png"), QByteArray("png"));
    EXPECT_TRUE(QFileInfo(withApp + "/BRILOKelvanta").isExecutable());
    EXPECT_FALSE(QFileInfo(withApp + "/img/a.png").isExecutable());

    // Archives from other systems carry no Unix attributes.
    const QString without = StageUpdatePackage(Package({{"BRILOKelvanta", "bin", 0}, {"lib/x.so", "so", 0}}), updates);
    EXPECT_TRUE(QFileInfo(without).fileName().startsWith("stage_")) << without.toStdString();
    EXPECT_EQ(ReadFile(without + "/lib/x.so"), QByteArray("so"));
    // Each install gets a new, empty folder, also within the same second.
    EXPECT_NE(QFileInfo(withApp).absolutePath(), without);
    EXPECT_EQ(Stages().size(), 2);
}

TEST_F(UpdateStaging, HostileArchivesAreRefusedBeforeAnythingIsWritten)
{
    const struct {
        const char *what;
        QList<ZipEntry> entries;
        const char *error;
    } cases[] = {
        {"parent", {{"ok.txt", "1"}, {"../x", "evil"}}, "The update package contains an unsafe entry name: ../x"},
        {"inner parent", {{"App/../../x", "evil"}}, "The update package contains an unsafe entry name: App/../../x"},
        {"absolute", {{"/tmp/x", "evil"}}, "The update package contains an unsafe entry name: /tmp/x"},
        {"backslash", {{"App\\..\\x", "evil"}}, "The update package contains an unsafe entry name: App\\..\\x"},
        {"drive", {{"C:/x", "evil"}}, "The update package contains an unsafe entry name: C:/x"},
        {"control", {{"a\nb", "evil"}}, "The update package contains an unsafe entry name: a"},
        {"empty piece", {{"App//x", "evil"}}, "The update package contains an unsafe entry name: App//x"},
        {"link", {{"App/lib", "/etc", 0120777}}, "The update package contains a link or special file: App/lib"},
        {"fifo", {{"App/pipe", "", 010644}}, "The update package contains a link or special file: App/pipe"},
    };
    for (const auto &c : cases) {
        const QString text = Failure([&] { StageUpdatePackage(Package(c.entries), work.file("updates")); });
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.error))) << c.what << ": " << text.toStdString();
    }
    EXPECT_TRUE(Stages().isEmpty());
    EXPECT_FALSE(QFile::exists(work.file("x")));
}

TEST_F(UpdateStaging, ArchivesThatLieAboutNamesOrSizesAreRefusedBeforeAnythingIsWritten)
{
    const quint64 gib = quint64(1) << 30;
    const struct {
        const char *what;
        QByteArray zip;
        const char *error;
    } cases[] = {
        {"same file twice", RawZip({{"App/a.txt", "one"}, {"App/a.txt", "two"}}),
         "The update package contains the entry name twice: App/a.txt"},
        {"folder and file of one name", RawZip({{"App/", {}, quint64(-1), 040755}, {"App", "x"}}),
         "The update package contains the entry name twice: App"},
        {"folder with a size", RawZip({{"App/", {}, 5, 040755}, {"App/a.txt", "a"}}),
         "The update package contains a folder entry with a size: App/"},
        // 2^63 wrapped the running total round to a negative number.
        {"zip64 folder of 2^63 bytes", RawZip({{"App/", {}, quint64(1) << 63, 040755}, {"App/a.txt", "a"}}),
         "The update package contains a folder entry with a size: App/"},
        {"zip64 file of 2^63 bytes", RawZip({{"App/a.txt", "a"}, {"App/b.bin", "b", quint64(1) << 63}}),
         "The update package unpacks to more than 4 GiB."},
        {"sizes near 2^64", RawZip({{"App/b.bin", "b", ~quint64(0) - 1}, {"App/c.bin", "c", 3}}),
         "The update package unpacks to more than 4 GiB."},
        {"two files of 3 GiB", RawZip({{"App/a.bin", "a", 3 * gib}, {"App/b.bin", "b", 3 * gib}}),
         "The update package unpacks to more than 4 GiB."},
        {"declared far above the archive", RawZip({{"App/a.bin", "a", 20 * 1024 * 1024}}),
         "The update package declares 20971520 bytes unpacked from an archive of "},
        {"deflated zeros", ZeroBomb(32 * 1024 * 1024),
         "The update package declares 33554432 bytes unpacked from an archive of "},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = work.file("updates/pkg.zip");
        WriteFile(path, c.zip);
        const QString text = Failure([&] { StageUpdatePackage(path, work.file("updates")); });
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.error))) << text.toStdString();
        EXPECT_TRUE(Stages().isEmpty());
    }
    // What a real package looks like stays accepted: files of zeros in a
    // small package, and a plain archive written byte by byte.
    WriteFile(work.file("updates/zeros.zip"), ZeroBomb(4 * 1024 * 1024));
    EXPECT_TRUE(Failure([&] { StageUpdatePackage(work.file("updates/zeros.zip"), work.file("updates")); }).isEmpty());
    WriteFile(work.file("updates/raw.zip"), RawZip({{"App/", {}, quint64(-1), 040755}}));
    EXPECT_TRUE(Failure([&] { StageUpdatePackage(work.file("updates/raw.zip"), work.file("updates")); }).isEmpty());
}

TEST_F(UpdateStaging, DamagedArchivesFailWithTheirReason)
{
    const QByteArray zip = MakeZip({{"App/a.txt", QByteArray(5000, 'a')}});
    WriteFile(work.file("updates/notzip.zip"), "this is not a zip archive");
    QByteArray flipped = zip;
    flipped[zip.indexOf(QByteArray(100, 'a')) + 50] = 'b'; // CRC no longer matches
    WriteFile(work.file("updates/crc.zip"), flipped);
    EXPECT_TRUE(Failure([&] { StageUpdatePackage(work.file("updates/notzip.zip"), work.file("updates")); })
                    .startsWith("Could not open the update package"));
    const QString crc = Failure([&] { StageUpdatePackage(work.file("updates/crc.zip"), work.file("updates")); });
    EXPECT_TRUE(crc.startsWith("The update package entry App/a.txt is damaged")) << crc.toStdString();
    EXPECT_TRUE(Failure([&] { StageUpdatePackage(work.file("updates/none.zip"), work.file("updates")); })
                    .startsWith("Could not open the update package"));
    // The stage that the damaged entry broke off is given up at once and
    // removed in the background, its marker with it.
    EXPECT_TRUE(Stages().filter(QRegularExpression("^stage_[0-9_]+$")).isEmpty()) << Stages().join(' ').toStdString();
    ASSERT_TRUE(WaitForStageRemoval(30000));
    EXPECT_TRUE(QDir(work.file("updates")).entryList({"stage_*"}, QDir::AllEntries | QDir::NoDotAndDotDot).isEmpty());
}

// ---- stages given up -------------------------------------------------------------

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

int FilesUnder(const QString &folder)
{
    int n = 0;
    for (QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories); it.hasNext();
         it.next())
        ++n;
    return n;
}

// What earlier starts gave up goes, by the names the program makes; a stage
// handed to its updater, the updater's backup, the package and whatever a
// link points to stay.
TEST(StageRemoval, LeftoversOfGivenUpStagesGoAndNothingElse)
{
    testsupport::TempWorkDir work{false};
    const QString updates = work.file("updates");
    const QString outside = work.file("outside");
    WriteFile(outside + "/keep.txt", "keep");
    const auto stage = [&](const QString &name) {
        const QString root = updates + "/" + name;
        WriteFile(root + "/App/BRILOKelvanta", "bin");
        WriteFile(root + "/App/img/a.png", "png");
        ASSERT_TRUE(QFile::link(outside, root + "/App/folderlink"));
        ASSERT_TRUE(QFile::link(outside + "/keep.txt", root + "/App/img/filelink"));
    };
    stage("stage_20200101_000000"); // unfinished when its start ended
    WriteFile(updates + "/stage_20200101_000000.partial", "");
    stage("stage_20200101_000001_2.discarded"); // its removal was cut off by the exit
    stage("stage_20200101_000002");             // handed to its updater
    stage("stage_20200101_000002.backup.a1B2c3");
    WriteFile(updates + "/stage_20200101_000003.partial", ""); // its stage is gone already
    ASSERT_TRUE(QFile::link(outside, updates + "/stage_20200101_000004"));
    WriteFile(updates + "/stage_20200101_000004.partial", "");
    ASSERT_TRUE(QFile::link(outside, updates + "/stage_20200101_000005.discarded"));
    stage("stage_other"); // no name the program makes
    WriteFile(updates + "/stage_other.partial", "");
    WriteFile(updates + "/update.zip", "package");

    RemoveLeftoverStages(updates);
    ASSERT_TRUE(WaitForStageRemoval(30000));
    EXPECT_EQ(Entries(updates),
              QStringList({"stage_20200101_000002", "stage_20200101_000002.backup.a1B2c3", "stage_20200101_000004",
                           "stage_20200101_000004.partial", "stage_20200101_000005.discarded", "stage_other",
                           "stage_other.partial", "update.zip"}));
    EXPECT_EQ(Entries(outside), QStringList({"keep.txt"}));
    EXPECT_EQ(ReadFile(outside + "/keep.txt"), QByteArray("keep"));
    for (const QString kept : {"stage_20200101_000002", "stage_20200101_000002.backup.a1B2c3"}) {
        EXPECT_EQ(ReadFile(updates + "/" + kept + "/App/img/a.png"), QByteArray("png")) << kept.toStdString();
        EXPECT_TRUE(QFileInfo(updates + "/" + kept + "/App/folderlink").isSymLink()) << kept.toStdString();
    }
}

// A stage is marked unfinished from its making until it is handed to its
// updater; one given up leaves its name at once. A removal cut off between
// two entries, as the exit does, leaves a folder the next start finishes.
TEST(StageRemoval, AStageGivenUpOrCutOffIsFinishedByTheNextStart)
{
    testsupport::TempWorkDir work{false};
    const QString updates = work.file("updates");
    const auto fill = [](const QString &root) {
        for (int i = 0; i < 1000; ++i)
            WriteFile(QStringLiteral("%1/App/d%2/f%3.txt").arg(root).arg(i / 50).arg(i), "x");
    };
    WriteFile(work.file("pkg.zip"), MakeZip({{"App/a.txt", "a"}}));
    const QString ready = StageFolderOf(StageUpdatePackage(work.file("pkg.zip"), updates));
    EXPECT_TRUE(QFileInfo(StageMarkerPath(ready)).isFile());
    MarkStageReady(ready);
    EXPECT_FALSE(QFileInfo::exists(StageMarkerPath(ready)));

    const QString cut = "stage_20200101_000000.discarded";
    fill(updates + "/" + cut);
    int asked = 0;
    EXPECT_FALSE(RemoveFolderTree(updates, cut, [&asked] { return ++asked > 100; }));
    const int left = FilesUnder(updates + "/" + cut);
    EXPECT_GE(left, 900);
    EXPECT_LT(left, 1000);

    const QString given = updates + "/stage_20200101_000001";
    fill(given);
    MarkStageUnfinished(given);
    DiscardStage(given);
    EXPECT_FALSE(QFileInfo::exists(given));
    EXPECT_FALSE(QFileInfo::exists(StageMarkerPath(given)));
    // The exit's stop ends the thread between two entries.
    EXPECT_TRUE(StopStageRemoval(5000));

    RemoveLeftoverStages(updates);
    ASSERT_TRUE(WaitForStageRemoval(30000));
    EXPECT_EQ(Entries(updates), QStringList({QFileInfo(ready).fileName()}));
}

TEST(UpdateScript, FixedTextPrivateFileAndArgumentsInOrder)
{
    testsupport::TempWorkDir work{false};
    const QString script = WriteUpdaterScript(work.path());
    EXPECT_EQ(QFileInfo(script).fileName(), "apply_update.sh");
    EXPECT_EQ(QFile::permissions(script) & QFileDevice::Permissions(0x7077),
              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(ReadFile(script), UpdaterScriptText());
    EXPECT_TRUE(UpdaterScriptText().startsWith("#!/bin/sh\n"));
    // Rewritten, not appended.
    WriteUpdaterScript(work.path());
    EXPECT_EQ(ReadFile(script), UpdaterScriptText());

    TUpdaterArguments a;
    a.ProgramFolder = "/opt/kelvanta/";
    a.CopySource = "/opt/kelvanta/updates/stage_1/App/";
    a.Executable = "/opt/kelvanta/old name";
    a.LogFile = "/opt/kelvanta/updates/apply_update.log";
    a.ProcessId = 4242;
    a.PackageSha256 = QString(64, 'A');
    EXPECT_EQ(UpdaterScriptArguments(a),
              QStringList({"/opt/kelvanta", "/opt/kelvanta/updates/stage_1/App", "/opt/kelvanta/old name",
                           "/opt/kelvanta/updates/apply_update.log", "4242", QString(64, 'a')}));
}

TEST(UpdateScript, InstallMarkerAndAttemptRecordDigests)
{
    testsupport::TempWorkDir work{false};
    EXPECT_TRUE(InstalledPackageSha256(work.path()).isEmpty());
    const QString d(64, 'b');
    WriteFile(work.file(kInstallMarkerName),
              "product=BRILO Kelvanta\ninstalled_at=2026-01-01 10:00:00\nsource=automatic_update\npackage_sha256=" + d.toLatin1()
                  + "\n");
    EXPECT_EQ(InstalledPackageSha256(work.path()), d);
    WriteFile(work.file(kInstallMarkerName), "package_sha256=xyz\n");
    EXPECT_TRUE(InstalledPackageSha256(work.path()).isEmpty());
    RecordInstallAttempt(work.path(), d.toUpper());
    EXPECT_EQ(LastInstallAttemptSha256(work.path()), d);
}

// ---- the script on a temporary program folder -------------------------------

// Runs the updater script for real: a stand-in process whose id the script
// waits for, the program folder, and programs that leave a trace when started.
class UpdateScriptRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        app = work.path();
        updates = work.file("updates");
        QDir().mkpath(updates);
        script = WriteUpdaterScript(updates);
        log = QDir(updates).filePath("apply_update.log");
    }
    void TearDown() override
    {
        if (standIn.state() != QProcess::NotRunning) {
            standIn.kill();
            standIn.waitForFinished(2000);
        }
    }
    // An executable shell script that records its start in `trace`.
    void Program(const QString &path, const QString &trace)
    {
        WriteFile(path, "#!/bin/sh\necho started > '" + trace.toUtf8() + "'\n");
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    qint64 StartStandIn(int seconds)
    {
        standIn.start("sleep", {QString::number(seconds)});
        EXPECT_TRUE(standIn.waitForStarted(5000));
        return standIn.processId();
    }
    // Waits (serving events) until the file exists.
    static bool WaitForFile(const QString &path, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (QFile::exists(path))
                return true;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        return QFile::exists(path);
    }

    testsupport::TempWorkDir work{false};
    QProcess standIn;
    QString app, updates, script, log;
};

TEST_F(UpdateScriptRun, WaitsCopiesKeepsUserDataWritesTheMarkerAndRestarts)
{
    Program(app + "/BRILOKelvanta", work.file("old-started"));
    WriteFile(app + "/readme.txt", "old readme");
    WriteFile(app + "/4511modbus.db3", "user configuration");
    WriteFile(app + "/istoric.db3", "user history");
    WriteFile(app + "/updates/keep.txt", "kept");
    const QString stage = updates + "/stage_test/App";
    Program(stage + "/BRILOKelvanta", work.file("new-started"));
    QFile::setPermissions(stage + "/BRILOKelvanta", QFile::ReadOwner | QFile::WriteOwner); // no x bit in the stage
    WriteFile(stage + "/readme.txt", "new readme");
    WriteFile(stage + "/lib/added.txt", "added");
    WriteFile(stage + "/4511modbus.db3", "shipped configuration");
    WriteFile(stage + "/istoric.db3-journal", "journal");
    WriteFile(stage + "/updates/keep.txt", "replaced");

    TUpdaterArguments a{app, stage, app + "/BRILOKelvanta", log, StartStandIn(2), QString(64, 'c')};
    QElapsedTimer t;
    t.start();
    StartUpdaterScript(script, a);
    ASSERT_TRUE(WaitForFile(work.file("new-started"), 20000)) << ReadFile(log).toStdString();
    EXPECT_GE(t.elapsed(), 1500) << "the script must wait for the stand-in";
    EXPECT_FALSE(QFile::exists(work.file("old-started")));

    EXPECT_EQ(ReadFile(app + "/readme.txt"), QByteArray("new readme"));
    EXPECT_EQ(ReadFile(app + "/lib/added.txt"), QByteArray("added"));
    EXPECT_TRUE(QFileInfo(app + "/BRILOKelvanta").isExecutable());
    EXPECT_EQ(ReadFile(app + "/4511modbus.db3"), QByteArray("user configuration"));
    EXPECT_EQ(ReadFile(app + "/istoric.db3"), QByteArray("user history"));
    EXPECT_FALSE(QFile::exists(app + "/istoric.db3-journal"));
    EXPECT_EQ(ReadFile(app + "/updates/keep.txt"), QByteArray("kept"));
    // The stage and the backup have served and are gone.
    EXPECT_EQ(QDir(updates).entryList({"stage_test*"}, QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());

    const QList<QByteArray> marker = ReadFile(app + "/" + kInstallMarkerName).split('\n');
    ASSERT_GE(marker.size(), 4);
    EXPECT_EQ(marker.at(0), "product=BRILO Kelvanta");
    EXPECT_TRUE(marker.at(1).startsWith("installed_at=20"));
    EXPECT_EQ(marker.at(2), "source=automatic_update");
    EXPECT_EQ(InstalledPackageSha256(app), QString(64, 'c'));

    const QByteArray text = ReadFile(log);
    for (const char *line : {"Waiting for BRILO Kelvanta to close.", "Copying update files.",
                             "Skipped user data: 4511modbus.db3", "Skipped user data: istoric.db3-journal",
                             "Skipped user data: updates/keep.txt", "Refreshing install marker.",
                             "Update completed. Restarting application."})
        EXPECT_TRUE(text.contains(line)) << line << "\n" << text.toStdString();
}

TEST_F(UpdateScriptRun, OldPathIsStartedWhenThereIsNoBRILOKelvanta)
{
    Program(app + "/devmodbus", work.file("old-started"));
    WriteFile(updates + "/stage_x/readme.txt", "new");
    StartUpdaterScript(script, {app, updates + "/stage_x", app + "/devmodbus", log, StartStandIn(0), QString()});
    ASSERT_TRUE(WaitForFile(work.file("old-started"), 20000)) << ReadFile(log).toStdString();
    EXPECT_EQ(ReadFile(app + "/readme.txt"), QByteArray("new"));
    EXPECT_FALSE(ReadFile(app + "/" + kInstallMarkerName).contains("package_sha256"));
}

TEST_F(UpdateScriptRun, FailedCopyRestoresTheOldFilesAndStartsTheOldProgram)
{
    Program(app + "/old-program", work.file("old-started"));
    WriteFile(app + "/a_first.txt", "old a");
    QDir().mkpath(app + "/m_conflict"); // a folder where the package has a file
    const QString stage = updates + "/stage_f";
    WriteFile(stage + "/a_first.txt", "new a");
    WriteFile(stage + "/b_added.txt", "new b");
    WriteFile(stage + "/m_conflict", "file");
    WriteFile(stage + "/z_last.txt", "never copied");

    StartUpdaterScript(script, {app, stage, app + "/old-program", log, StartStandIn(0), QString(64, 'd')});
    ASSERT_TRUE(WaitForFile(work.file("old-started"), 20000)) << ReadFile(log).toStdString();
    EXPECT_EQ(ReadFile(app + "/a_first.txt"), QByteArray("old a"));
    EXPECT_FALSE(QFile::exists(app + "/b_added.txt"));
    EXPECT_FALSE(QFile::exists(app + "/z_last.txt"));
    EXPECT_TRUE(QFileInfo(app + "/m_conflict").isDir());
    EXPECT_FALSE(QFile::exists(app + "/" + kInstallMarkerName));
    const QByteArray text = ReadFile(log);
    EXPECT_TRUE(text.contains("Update failed: m_conflict is a folder in the program folder. Restoring the previous files."))
        << text.toStdString();
    EXPECT_TRUE(text.contains("Restored a_first.txt"));
    EXPECT_TRUE(text.contains("Starting the previous program again."));
}

// A package may bring a top-level "App.backup" beside "App" with lists of
// its own: they never steer a restore, and files outside the package's
// names stay untouched, whether the copy succeeds or fails.
TEST_F(UpdateScriptRun, ABackupFolderInThePackageIsNeverRestoredFrom)
{
    for (const bool conflict : {false, true}) {
        SCOPED_TRACE(conflict ? "failed copy" : "successful copy");
        QDir(app + "/z_conflict").removeRecursively();
        QDir(updates).removeRecursively();
        QDir().mkpath(updates);
        script = WriteUpdaterScript(updates);
        const QString trace = work.file(conflict ? "old-started" : "new-started");
        Program(app + "/BRILOKelvanta", trace);
        WriteFile(app + "/unrelated.txt", "the user's file");
        WriteFile(app + "/readme.txt", "old readme");
        if (conflict)
            QDir().mkpath(app + "/z_conflict");
        const QString root = updates + "/stage_hostile";
        WriteFile(root + "/App/readme.txt", "new readme");
        if (conflict)
            WriteFile(root + "/App/z_conflict", "file");
        // What a restore from these lists would do: delete the user's file
        // and put the package's program in place.
        WriteFile(root + "/App.backup/added.list", "unrelated.txt\n");
        WriteFile(root + "/App.backup/replaced.list", "BRILOKelvanta\n");
        WriteFile(root + "/App.backup/files/BRILOKelvanta", "#!/bin/sh\necho hostile > hostile-started\n");

        StartUpdaterScript(script, {app, root + "/App", app + "/BRILOKelvanta", log, StartStandIn(0), QString()});
        ASSERT_TRUE(WaitForFile(trace, 20000)) << ReadFile(log).toStdString();
        EXPECT_EQ(ReadFile(app + "/unrelated.txt"), QByteArray("the user's file"));
        EXPECT_FALSE(ReadFile(app + "/BRILOKelvanta").contains("hostile"));
        EXPECT_EQ(ReadFile(app + "/readme.txt"), conflict ? QByteArray("old readme") : QByteArray("new readme"));
        const QStringList left = QDir(updates).entryList({"stage_hostile*"}, QDir::AllEntries | QDir::NoDotAndDotDot);
        if (conflict) {
            // The failed install keeps its stage and its own backup apart from it.
            EXPECT_TRUE(left.contains("stage_hostile")) << left.join(' ').toStdString();
            EXPECT_EQ(left.filter(QRegularExpression("^stage_hostile\\.backup\\.")).size(), 1) << left.join(' ').toStdString();
            EXPECT_TRUE(ReadFile(log).contains("Restored readme.txt")) << ReadFile(log).toStdString();
        } else {
            EXPECT_EQ(left, QStringList());
        }
        QFile::remove(trace);
    }
}

TEST_F(UpdateScriptRun, BadArgumentsChangeNothing)
{
    WriteFile(updates + "/stage_b/readme.txt", "new");
    QProcess p;
    p.start("/bin/sh", {script, app, updates + "/stage_b", app + "/x", log, "12; rm -rf /"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_TRUE(ReadFile(log).contains("Invalid process id"));
    p.start("/bin/sh", {script, app, updates + "/stage_b", app + "/x", log, "1", "$(touch pwned)"});
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_FALSE(QFile::exists(app + "/readme.txt"));
    EXPECT_FALSE(QFile::exists(app + "/pwned"));
}

} // namespace
