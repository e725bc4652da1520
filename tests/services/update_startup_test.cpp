// The real program with update servers that never answer, drip their answer
// or redirect without end: the mandatory check gives up within seconds and
// the start goes on to the main window (which creates its tables).
#include "UpdateServerFixture.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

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
        const QDir bin(QStringLiteral(KELVANTA_BIN_DIR));
        ASSERT_TRUE(QFile::copy(bin.filePath("BRILOKelvanta"), work.file("BRILOKelvanta"))) << "build BRILOKelvanta first";
        for (const char *folder : {"languages", "img"})
            ASSERT_TRUE(CopyFolder(bin.filePath(folder), work.file(folder)));
        ASSERT_FALSE(MainWindowTablesExist());

        UpdateServer server;
        c.serve(server);
        WriteUpdateUrl(server.Url("/upd"));

        // Twice the measured start and the whole deadline: only a check that
        // outlives its deadline goes beyond.
        const qint64 atMostMs = baselineMs < 0 ? 60000 : 2 * baselineMs + deadlineMs;
        QTemporaryDir runtime;
        QProcess program;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("XDG_RUNTIME_DIR", runtime.path()); // its own single-instance guard
        program.setProcessEnvironment(env);
        program.setProgram(work.file("BRILOKelvanta"));
        QElapsedTimer t;
        t.start();
        program.start();
        ASSERT_TRUE(program.waitForStarted(5000)) << c.what;
        bool started = false;
        while (t.elapsed() < atMostMs + 10000 && program.state() == QProcess::Running) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50); // the server lives on this thread
            if (MainWindowTablesExist()) {
                started = true;
                break;
            }
            QThread::msleep(50);
        }
        const qint64 elapsed = t.elapsed();
        const bool running = program.state() == QProcess::Running;
        program.kill();
        program.waitForFinished(5000);
        EXPECT_TRUE(started) << c.what << ": " << program.readAllStandardError().toStdString();
        EXPECT_TRUE(running) << c.what << ": the program ended (crashed?)";
        EXPECT_EQ(server.Targets, c.targets) << c.what;
        EXPECT_GE(elapsed, 2500) << c.what << ": the check and its pause run first";
        EXPECT_LT(elapsed, atMostMs) << c.what << " (the start against a server that answers at once: "
                                     << baselineMs << " ms)";
        if (baselineMs < 0)
            baselineMs = elapsed;
    }
}

} // namespace
