/*
 * Tests the single-instance guard. The first CheckSingleInstance in a runtime folder returns 0 and
 * leaves a server listening, and a later start hands over its parameters in a message built by
 * BuildHandOffMessage. The test program relaunches itself as that later start: the gtest filter
 * selects InstanceGuardChild.Run, and an environment variable carries the folder. The child's exit
 * code is the guard's result plus 10. Each parent test sets the folder override before the guard
 * runs, and at its end stops the server and clears the override.
 */
#include "UnitInstanceGuard.h"

#include <QCoreApplication>
#include <QDataStream>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// The test program doubles as the second start: with this variable set, the
// "Child" test runs the guard and exits with its result.
const char *kChildEnv = "KELVANTA_GUARD_CHILD_DIR";

// Returns a heap QProcess, which WaitChild deletes. The child gets the whole environment plus the
// folder variable, and params follow the filter on its command line.
QProcess *StartChild(const QString &folder, const QStringList &params)
{
    auto *p = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(kChildEnv), folder);
    p->setProcessEnvironment(env);
    QStringList args{QStringLiteral("--gtest_filter=InstanceGuardChild.Run")};
    args << params;
    p->start(QCoreApplication::applicationFilePath(), args);
    return p;
}

// Gives the child up to 20 s in 20 ms slices. With serveEvents, the parent's event loop runs
// between slices, which the parent's server needs in order to take the hand-off. Without it the
// parent stays busy and never answers.
int WaitChild(QProcess *p, bool serveEvents)
{
    QElapsedTimer t;
    t.start();
    while (p->state() != QProcess::NotRunning && t.elapsed() < 20000) {
        if (serveEvents)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        p->waitForFinished(20);
    }
    const int code = p->exitCode();
    delete p;
    return code;
}

} // namespace

TEST(InstanceGuardChild, Run)
{
    const QByteArray dir = qgetenv(kChildEnv);
    if (dir.isEmpty())
        GTEST_SKIP() << "only runs as the second start";
    SetInstanceRuntimeFolderOverride(QString::fromLocal8Bit(dir));
    // std::exit skips gtest's own reporting. The offset keeps the guard's result apart from
    // gtest's exit codes 0 and 1, so 11 stands for a result of 1 and 12 for a result of 2.
    std::exit(CheckSingleInstance(kInstanceIdentifier) + 10);
}

TEST(InstanceGuard, HandOffMessageFormat)
{
    struct Case {
        QStringList params;
        QByteArray text;
    } cases[] = {
        {{}, QByteArray()},
        {{"a", "b c"}, QByteArray("a\rb c\r")},
        {{""}, QByteArray("\r")},
    };
    for (const Case &c : cases) {
        const QByteArray msg = BuildHandOffMessage(c.params);
        // QDataStream reads big-endian by default: first the parameter count, then the text's byte
        // length, then the text from byte 8. For {"a", "b c"} that is 2, 6 and "a\rb c\r", with
        // each parameter ending in a carriage return.
        QDataStream ds(msg);
        quint32 n = 0, len = 0;
        ds >> n >> len;
        EXPECT_EQ(n, quint32(c.params.size()));
        EXPECT_EQ(len, quint32(c.text.size()));
        EXPECT_EQ(msg.mid(8), c.text);
        int count = -1;
        QStringList back;
        ASSERT_TRUE(ParseHandOffMessage(msg, count, back));
        EXPECT_EQ(count, c.params.size());
        EXPECT_EQ(back, c.params);
    }
    int count = 0;
    QStringList back;
    // These four bytes hold a count of 1 but no length field, so parsing fails.
    EXPECT_FALSE(ParseHandOffMessage(QByteArray("\0\0\0\1", 4), count, back));
}

TEST(InstanceGuard, SecondStartHandsOverOrGivesUp)
{
    // These parent tests do nothing inside the child process.
    if (qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP();
    QTemporaryDir dir;
    SetInstanceRuntimeFolderOverride(dir.path());
    ASSERT_EQ(CheckSingleInstance(kInstanceIdentifier), 0);
    ASSERT_TRUE(TUniqueInstanceServer::Instance());

    int got = -1;
    QStringList gotParams;
    // Records what the server emits when a later start hands over. The values are checked after
    // the served child ends.
    QObject::connect(TUniqueInstanceServer::Instance(), &TUniqueInstanceServer::OtherInstance,
                     [&](int count, const QStringList &params) {
                         got = count;
                         gotParams = params;
                     });
    // Served: the running instance answers and gets the parameters.
    EXPECT_EQ(WaitChild(StartChild(dir.path(), {"a", "b c"}), true), 11);
    EXPECT_EQ(got, 2);
    EXPECT_EQ(gotParams, (QStringList{"a", "b c"}));

    // A running instance that is busy does not answer within 3 s.
    EXPECT_EQ(WaitChild(StartChild(dir.path(), {}), false), 12);
    QCoreApplication::processEvents();

    // Stopping the server and clearing the override keep later tests away from this folder.
    StopUniqueInstanceServer();
    SetInstanceRuntimeFolderOverride(QString());
}

// A socket file left by a run that crashed does not block the next start.
TEST(InstanceGuard, StaleSocketIsTakenOver)
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        GTEST_SKIP();
    QTemporaryDir dir;
    SetInstanceRuntimeFolderOverride(dir.path());
    // The same name the guard uses in the folder: "tuniqueinstance_" followed by the identifier.
    const QByteArray path = QDir(dir.path()).filePath(QStringLiteral("tuniqueinstance_") + kInstanceIdentifier).toLocal8Bit();
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // addr is zeroed and at most one byte less than its size is copied, so the path stays
    // terminated.
    std::strncpy(addr.sun_path, path.constData(), sizeof addr.sun_path - 1);
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    close(fd); // bound, never listening: connecting is refused
    // The guard still returns 0 and ends up listening on that path.
    EXPECT_EQ(CheckSingleInstance(kInstanceIdentifier), 0);
    EXPECT_TRUE(TUniqueInstanceServer::Instance() && TUniqueInstanceServer::Instance()->IsListening());
    StopUniqueInstanceServer();
    SetInstanceRuntimeFolderOverride(QString());
}
