// The real program with an update server that never answers: the mandatory
// check gives up within a few seconds and the start goes on to the main
// window (which creates its tables).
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

TEST(UpdateStartup, SilentUpdateServerDelaysTheStartOnlyAFewSeconds)
{
    ClearProxyEnvironment();
    testsupport::TempWorkDir work{true};
    const QDir bin(QStringLiteral(KELVANTA_BIN_DIR));
    ASSERT_TRUE(QFile::copy(bin.filePath("BRILOKelvanta"), work.file("BRILOKelvanta"))) << "build BRILOKelvanta first";
    for (const char *folder : {"languages", "img"})
        ASSERT_TRUE(CopyFolder(bin.filePath(folder), work.file(folder)));
    ASSERT_FALSE(MainWindowTablesExist());

    UpdateServer silent;
    silent.Set("/upd/latest.json", {200, "", true});
    WriteUpdateUrl(silent.Url("/upd"));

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
    ASSERT_TRUE(program.waitForStarted(5000));
    bool started = false;
    while (t.elapsed() < 30000 && program.state() == QProcess::Running) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50); // the server answers nothing, but accepts
        if (MainWindowTablesExist()) {
            started = true;
            break;
        }
        QThread::msleep(50);
    }
    const qint64 elapsed = t.elapsed();
    program.kill();
    program.waitForFinished(5000);
    ASSERT_TRUE(started) << program.readAllStandardError().toStdString();
    EXPECT_EQ(silent.Targets, QStringList({"/upd/latest.json"}));
    EXPECT_GE(elapsed, 2500) << "the check and its pause run first";
    EXPECT_LT(elapsed, 15000);
}

} // namespace
