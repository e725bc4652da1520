/*
 * Provides the temporary working-folder fixture and two ways to wait for a state. TempWorkDir
 * changes the whole process's working directory in its constructor and restores the earlier one in
 * its destructor, so nested instances must end in reverse order. WaitUntil runs the event loop
 * itself, while WhenReady polls from a timer so that whichever loop is running, such as a modal
 * dialog's, drives the check.
 */
#include "TestSupport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <QThread>
#include <QTimer>

#include <memory>
#include <stdexcept>

namespace testsupport {

QString ShippedDatabasePath() { return QStringLiteral(KELVANTA_SHIPPED_DB); }

TempWorkDir::TempWorkDir(bool withShippedDb) : previous_(QDir::currentPath())
{
    if (!dir_.isValid())
        throw std::runtime_error("cannot create a temporary folder");
    QDir::setCurrent(dir_.path());
    if (withShippedDb)
        copyShippedDb();
}

TempWorkDir::~TempWorkDir() { QDir::setCurrent(previous_); }

void TempWorkDir::copyShippedDb() const
{
    const QString target = dir_.filePath(QStringLiteral("4511modbus.db3"));
    QFile::remove(target);
    if (!QFile::copy(ShippedDatabasePath(), target))
        throw std::runtime_error("cannot copy the shipped database");
    QFile::setPermissions(target, QFile::ReadOwner | QFile::WriteOwner);
}

void TempWorkDir::writeFile(const QString &name, const QByteArray &content) const
{
    const QString target = dir_.filePath(name);
    // A name such as "sub/a.txt" gets its parent folders created first.
    QDir().mkpath(QFileInfo(target).absolutePath());
    QFile f(target);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw std::runtime_error("cannot write test file");
    f.write(content);
}

bool WaitUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer clock;
    clock.start();
    // The clock is only checked after done() is false, so with ms 0 a state that already holds
    // still returns true.
    while (!done()) {
        if (clock.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    return true;
}

void WhenReady(const std::function<bool()> &ready, const std::function<void()> &act, int ms, QObject *context)
{
    auto *timer = new QTimer(context);
    // The clock is shared so every copy of the lambda sees the same start time.
    auto clock = std::make_shared<QElapsedTimer>();
    clock->start();
    timer->setInterval(5);
    // A step left over from a test that ended early never acts in the next.
    const ::testing::TestInfo *test = ::testing::UnitTest::GetInstance()->current_test_info();
    QObject::connect(timer, &QTimer::timeout, [timer, clock, ready, act, ms, test] {
        if (::testing::UnitTest::GetInstance()->current_test_info() != test) {
            timer->stop();
            timer->deleteLater();
            return;
        }
        const bool now = ready();
        if (!now && clock->elapsed() <= ms)
            return;
        timer->stop();
        timer->deleteLater();
        // Once time runs out, the step still acts once, after recording the failure.
        if (!now)
            ADD_FAILURE() << "the awaited state did not come within " << ms << " ms";
        act();
    });
    timer->start();
}

} // namespace testsupport
