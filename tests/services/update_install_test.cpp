// Staging packages from zip archives and the updater script, run for real on
// a temporary program folder.
#include "UnitUpdateInstall.h"
#include "UpdateServerFixture.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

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
    EXPECT_EQ(ReadFile(stage + ".backup/files/readme.txt"), QByteArray("old readme"));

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
