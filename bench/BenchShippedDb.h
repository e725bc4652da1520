#pragma once
// A copy of the shipped application database in a folder of its own, made
// the current folder, for the benchmarks that run the program's windows.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>

namespace benchshipped {

// The database the build generates; the one beside the program may be an
// older user copy, which the build never replaces.
inline bool UseShippedCopy(const QTemporaryDir &work)
{
    QString shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/../shipped/4511modbus.db3");
    if (!QFile::exists(shipped))
        shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/4511modbus.db3");
    if (!work.isValid() || !QFile::copy(shipped, work.filePath(QStringLiteral("4511modbus.db3")))) {
        std::fprintf(stderr, "needs the shipped database beside the program: %s\n", qPrintable(shipped));
        return false;
    }
    QFile::setPermissions(work.filePath(QStringLiteral("4511modbus.db3")), QFile::ReadOwner | QFile::WriteOwner);
    QDir::setCurrent(work.path());
    return true;
}

} // namespace benchshipped
