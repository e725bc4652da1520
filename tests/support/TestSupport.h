#pragma once
// Shared test fixtures: every test that touches files works in a fresh
// temporary folder, which becomes the working directory, as the program's
// own folder is at run time.
#include <QObject>
#include <QString>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <functional>

namespace testsupport {

// Path of the database the build generates from the shipped SQL.
QString ShippedDatabasePath();

// Makes a temporary folder the working directory for its lifetime and
// restores the previous one afterwards.
class TempWorkDir {
public:
    explicit TempWorkDir(bool withShippedDb = true);
    ~TempWorkDir();
    TempWorkDir(const TempWorkDir &) = delete;
    TempWorkDir &operator=(const TempWorkDir &) = delete;

    QString path() const { return dir_.path(); }
    QString file(const QString &name) const { return dir_.filePath(name); }
    // Copies the shipped application database in as "4511modbus.db3".
    void copyShippedDb() const;
    // Writes a text file (UTF-8) under the folder.
    void writeFile(const QString &name, const QByteArray &content) const;

private:
    QTemporaryDir dir_;
    QString previous_;
};

// Lets events run until `done` or until `ms` have passed; false when the
// time ran out.
bool WaitUntil(const std::function<bool()> &done, int ms);

// Runs `act` from the event loop once `ready` holds (checked every few ms,
// so a modal dialog's or a transfer's own loop serves it): a step that acts
// on a window opened by a click, or during a transfer, waits for that state
// instead of a fixed delay. After `ms` without it the test fails and `act`
// runs anyway, so nothing waits forever. With a `context`, its end cancels
// the step.
void WhenReady(const std::function<bool()> &ready, const std::function<void()> &act, int ms = 30000,
               QObject *context = nullptr);

// Fixture base for tests that work on a fresh copy of the shipped database.
class ShippedDbTest : public ::testing::Test {
protected:
    TempWorkDir work{true};
};

// The child of `root` named `name`; a missing one fails the test.
template <typename T>
T *FindNamed(const QObject *root, const char *name)
{
    T *w = root->findChild<T *>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
}

} // namespace testsupport
