#pragma once
// The process's resident memory, for the benchmarks that measure a peak.
#include <QByteArray>
#include <QFile>

namespace benchmemory {

// A "VmRSS:"/"VmHWM:" line of /proc/self/status, in KiB; -1 when unreadable.
inline long StatusKb(const char *field)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(field))
            return line.mid(int(qstrlen(field))).trimmed().split(' ').value(0).toLong();
    return -1;
}

// Resets the peak resident size to the current one (Linux 4.0 and later).
inline bool ResetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

} // namespace benchmemory
