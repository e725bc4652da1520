// The real program with update servers that never answer, drip their answer
// or redirect without end, and with a package too large to stage in the
// check's time: the mandatory check gives up within its limits and the start
// goes on to the main window (which creates its tables).
#include "UnitUpdateStages.h"
#include "UpdateServerFixture.h"
#include "functions4all.h"
#include "unitUpdates.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

bool CopyFolder(const QString &from, const QString &to)
{
    QDir().mkpath(to);
    for (const QFileInfo &fi : QDir(from).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString target = QDir(to).filePath(fi.fileName());
        if (fi.isDir() ? !CopyFolder(fi.filePath(), target) : !QFile::copy(fi.filePath(), target))
            return false;
    }
    return true;
}

bool MainWindowTablesExist()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name='email_servers'"));
    return !rows.isEmpty();
}

// The built program and its data, copied into the working folder.
void PlaceProgram(const testsupport::TempWorkDir &work)
{
    const QDir bin(QStringLiteral(KELVANTA_BIN_DIR));
    ASSERT_TRUE(QFile::copy(bin.filePath("BRILOKelvanta"), work.file("BRILOKelvanta"))) << "build BRILOKelvanta first";
    for (const char *folder : {"languages", "img"})
        ASSERT_TRUE(CopyFolder(bin.filePath(folder), work.file(folder)));
}

// The program started offscreen from the working folder, with its own
// single-instance guard; killed at the end of its scope.
struct TProgram {
    explicit TProgram(const testsupport::TempWorkDir &work)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        Process.setProcessEnvironment(env);
        Process.setProgram(work.file("BRILOKelvanta"));
        Clock.start();
        Process.start();
        Process.waitForStarted(5000);
    }
    ~TProgram()
    {
        Process.kill();
        Process.waitForFinished(5000);
    }
    bool Running() const { return Process.state() == QProcess::Running; }
    // A second start in the same runtime folder: true when this one took it
    // over, which it answers only from its message loop (nothing from the
    // making of the main window until that loop serves events).
    bool HandsOverASecondStart()
    {
        QProcess second;
        second.setProcessEnvironment(Process.processEnvironment());
        second.setProgram(Process.program());
        second.start();
        if (!second.waitForFinished(30000)) {
            second.kill();
            second.waitForFinished(5000);
            return false;
        }
        return second.exitStatus() == QProcess::NormalExit && second.exitCode() == 0
               && !second.readAllStandardError().contains("already starting");
    }
    // Serves this thread's events (the update server lives here) until the
    // main window has made its tables or the program ended; `watch` looks
    // on at every turn.
    bool WaitForMainWindow(qint64 ms, const std::function<void()> &watch = {})
    {
        return testsupport::WaitUntil(
                   [&] {
                       if (watch)
                           watch();
                       return !Running() || MainWindowTablesExist();
                   },
                   int(ms))
               && Running();
    }
    std::string Errors()
    {
        QString ended;
        if (!Running())
            ended = QStringLiteral("ended after %1 ms (%2, code %3); ")
                        .arg(Clock.elapsed())
                        .arg(Process.exitStatus() == QProcess::CrashExit ? "crashed" : "exit")
                        .arg(Process.exitCode());
        return (ended + QString::fromLocal8Bit(Process.readAllStandardError())).toStdString();
    }

    QTemporaryDir runtime;
    QProcess Process;
    QElapsedTimer Clock;
};

// The real program against hostile update servers: each delays the start
// by at most its deadline and the failure pause, and none crashes it. The
// bound is over a start measured here against a server that answers at once
// (with the same failure pause), so a busy machine does not break it.
TEST(UpdateStartup, HostileUpdateServersDelayTheStartOnlyAFewSeconds)
{
    ClearProxyEnvironment();
    Route drip{200, QByteArray(R"({"version":"99","packages":{}})") + QByteArray(2000, ' ')};
    drip.dripMs = 200; // never silent for a second, never done
    // The metadata transfer's own deadline (connect and receive together).
    const qint64 deadlineMs = UpdateMetadataTimeouts().totalMs;
    const struct {
        const char *what;
        std::function<void(UpdateServer &)> serve;
        QStringList targets;
    } cases[] = {
        {"answers at once", [](UpdateServer &s) { s.Set("/upd/latest.json", {404, "none"}); }, {"/upd/latest.json"}},
        {"silent", [](UpdateServer &s) { s.Set("/upd/latest.json", {200, "", true}); }, {"/upd/latest.json"}},
        {"dripping", [&](UpdateServer &s) { s.Set("/upd/latest.json", drip); }, {"/upd/latest.json"}},
        {"redirect loop",
         [](UpdateServer &s) { s.Set("/upd/latest.json", RedirectTo("/upd/latest.json")); },
         QStringList(kHttpMaxRedirects + 1, "/upd/latest.json")},
        {"redirect to a large body",
         [](UpdateServer &s) {
             s.Set("/upd/latest.json", RedirectTo("/big"));
             s.Set("/big", {200, QByteArray(20 * 1024 * 1024, 'x')});
         },
         {"/upd/latest.json", "/big"}},
    };
    qint64 baselineMs = -1;
    for (const auto &c : cases) {
        testsupport::TempWorkDir work{true};
        ASSERT_NO_FATAL_FAILURE(PlaceProgram(work));
        ASSERT_FALSE(MainWindowTablesExist());

        UpdateServer server;
        c.serve(server);
        WriteUpdateUrl(server.Url("/upd"));

        // Twice the measured start and the whole deadline: only a check that
        // outlives its deadline goes beyond.
        const qint64 atMostMs = baselineMs < 0 ? 60000 : 2 * baselineMs + deadlineMs;
        TProgram program(work);
        const bool started = program.WaitForMainWindow(atMostMs + 10000);
        const qint64 elapsed = program.Clock.elapsed();
        EXPECT_TRUE(started) << c.what << ": " << program.Errors();
        EXPECT_EQ(server.Targets, c.targets) << c.what;
        EXPECT_GE(elapsed, 2500) << c.what << ": the check and its pause run first";
        EXPECT_LT(elapsed, atMostMs) << c.what << " (the start against a server that answers at once: "
                                     << baselineMs << " ms)";
        if (baselineMs < 0)
            baselineMs = elapsed;
    }
}

QStringList Entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// A package that cannot be staged in the check's time. Its server is slow:
// the download takes two thirds of that time, so the stage is made with a
// third left however busy the machine, as the package lists few entries
// and reading them costs next to nothing. (Many empty files would not do:
// listing one costs half of staging it, and a busy machine spent the whole
// time on the list.) Staging takes far longer than that third: 30,000 new
// folders first, whose removal (a discard of each folder's block) takes
// seconds, longer than the main window takes to open, and minutes on a busy
// machine; then zeros deflated to just under the 4 GiB a package may unpack
// to, longer to write than that third on a quiet machine here and cheap to
// remove; then a million more folders for a machine fast enough to write the
// zeros in time. The last file is damaged: staged to the end, the install
// fails all the same and the program is never replaced.
QByteArray OutOfTimePackage()
{
    constexpr int depth = 100;
    QList<RawEntry> entries;
    for (int i = 0; i < 300; ++i)
        entries.append(EmptyFileInNewFolders("App/h" + QByteArray::number(i), depth));
    entries.append(DeflatedZeros("App/zeros.bin", 16'646'384));
    for (int i = 0; i < 10000; ++i)
        entries.append(EmptyFileInNewFolders("App/t" + QByteArray::number(i), depth));
    RawEntry damaged;
    damaged.Name = "App/z.txt";
    damaged.Packed = "x";
    damaged.Size = 1; // its CRC is that of no bytes
    entries.append(damaged);
    return RawZip(entries);
}

// The package above given up without holding the start, measured against a
// start without an update, and removed in the background. An exit does not
// wait for that removal; the next start removes what it left. Leftovers of
// earlier checks go too; a stage handed to its updater, the updater's backup
// and what links point to stay.
TEST(UpdateStartup, APackageOfManyFilesOutOfTimeDoesNotHoldTheStart)
{
    ClearProxyEnvironment();
    const QByteArray package = OutOfTimePackage();

    // A start without an update: the server has none, with the same pause
    // after the failed check as the package's start.
    qint64 baselineMs = 0;
    {
        testsupport::TempWorkDir work{true};
        ASSERT_NO_FATAL_FAILURE(PlaceProgram(work));
        UpdateServer server;
        WriteUpdateUrl(server.Url("/upd"));
        TProgram program(work);
        ASSERT_TRUE(program.WaitForMainWindow(120000)) << program.Errors();
        baselineMs = program.Clock.elapsed();
    }

    testsupport::TempWorkDir work{true};
    ASSERT_NO_FATAL_FAILURE(PlaceProgram(work));
    const QString updates = work.file("updates");
    const QString outside = work.file("outside");
    WriteFile(outside + "/keep.txt", "keep");
    for (const QString name : {"stage_20200101_000000", "stage_20200101_000001.discarded", "stage_20200101_000002",
                               "stage_20200101_000002.backup.a1B2c3"}) {
        WriteFile(updates + "/" + name + "/App/a.txt", "a");
        ASSERT_TRUE(QFile::link(outside, updates + "/" + name + "/App/folderlink"));
    }
    WriteFile(updates + "/stage_20200101_000000.partial", "");
    // The verified package stays for the Updates window.
    const QStringList kept{"stage_20200101_000002", "stage_20200101_000002.backup.a1B2c3", "update.zip"};
    static const QRegularExpression thisStage("^stage_(?!20200101_)[0-9_]+$");
    static const QRegularExpression thisGivenUp("^stage_(?!20200101_)[0-9_]+\\.discarded$");

    UpdateServer server;
    server.Offer("99.1", package);
    Route slow{200, package};
    slow.spreadMs = kStartupCheckLimitMs * 2 / 3;
    server.Set("/pkg/update.zip", slow);
    WriteUpdateUrl(server.Url("/upd"));
    // What the start without an update did besides its check and its pause
    // after the failure.
    const qint64 besidesTheCheckMs = baselineMs - kStartupFailurePauseMs;
    bool leftByTheExit = false;
    {
        TProgram program(work);
        qint64 askedAt = -1, stagedAt = -1, givenUpAt = -1;
        bool stagedToTheEnd = false;
        server.OnRequest = [&](const QString &target) {
            if (askedAt < 0 && target == "/upd/latest.json")
                askedAt = program.Clock.elapsed();
        };
        ASSERT_TRUE(program.WaitForMainWindow(2 * baselineMs + kStartupCheckLimitMs + 60000, [&] {
            const QStringList names = Entries(updates);
            const QStringList staging = names.filter(thisStage);
            // A stage given up was made: seen under either name, however
            // short its life under the first.
            const QStringList stages = staging + names.filter(thisGivenUp);
            if (stagedAt < 0 && !stages.isEmpty())
                stagedAt = program.Clock.elapsed();
            if (givenUpAt < 0 && stagedAt >= 0 && staging.isEmpty())
                givenUpAt = program.Clock.elapsed();
            for (const QString &stage : stages)
                stagedToTheEnd = stagedToTheEnd || QFileInfo::exists(updates + "/" + stage + "/App/z.txt");
        })) << program.Errors();
        const qint64 elapsed = program.Clock.elapsed();
        server.OnRequest = nullptr;
        EXPECT_TRUE(server.Targets.contains("/pkg/update.zip")) << server.Targets.join(' ').toStdString();
        ASSERT_GE(askedAt, 0);
        ASSERT_GE(stagedAt, 0) << "the package was never staged; the start took " << elapsed << " ms";
        EXPECT_FALSE(stagedToTheEnd) << "the whole package was staged in the check's time";
        // The check, from its first request until it gives its stage up,
        // keeps to its limit; the allowance is small beside what a removal of
        // the unpacked folders within it would cost.
        EXPECT_GE(givenUpAt, stagedAt);
        EXPECT_LT(givenUpAt - askedAt, kStartupCheckLimitMs + besidesTheCheckMs)
            << "a start without an update: " << baselineMs << " ms";
        // Twice the start without an update and the check's whole time.
        EXPECT_LT(elapsed, 2 * baselineMs + kStartupCheckLimitMs)
            << "a start without an update: " << baselineMs << " ms";

        // A signal before the message loop ends the start at once; the exit
        // that could wait is the orderly one, from the loop.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return !program.Running() || program.HandsOverASecondStart(); },
                                           60000));
        ASSERT_TRUE(program.Running()) << program.Errors();
        // Ten thousand folders still to remove take longer than an exit: an
        // exit that waited for them would leave none.
        const QStringList given = Entries(updates).filter(thisGivenUp);
        const int chainsLeft =
            given.isEmpty() ? 0
                            : int(QDir(updates + "/" + given.first() + "/App")
                                      .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
                                      .size());
        program.Process.terminate();
        EXPECT_TRUE(program.Process.waitForFinished(30000));
        leftByTheExit = !Entries(updates).filter(thisGivenUp).isEmpty();
        if (chainsLeft >= 100) {
            EXPECT_TRUE(leftByTheExit) << chainsLeft << " chains of a hundred folders were left before the exit";
        }
    }

    // The next start, without an update, removes what is left: minutes for
    // the folders on a busy machine.
    server.Set("/upd/latest.json", {404, "none"});
    TProgram again(work);
    EXPECT_TRUE(testsupport::WaitUntil([&] { return Entries(updates) == kept || !again.Running(); }, 300000))
        << Entries(updates).join(' ').toStdString() << "; asked for " << server.Targets.join(' ').toStdString()
        << "; " << again.Errors();
    EXPECT_EQ(Entries(updates), kept) << "the exit left some: " << leftByTheExit;
    EXPECT_TRUE(again.Running()) << again.Errors();
    EXPECT_EQ(Entries(outside), QStringList({"keep.txt"}));
}

} // namespace
