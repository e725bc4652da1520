// Reading a device's history file as the history window does after a
// download (format, time stamps, interval) and exporting it whole: rows per
// second and columns per second on a wide and a long 64 MiB CSV file, the
// time of other 64 MiB shapes (hostile ones too), the export of each whole
// file as a multiple of the plain CSV's export in the same run (the long
// CSV, always measured first), and the peak memory of scan and export above
// the file itself, also as a multiple of the file's size; then the
// header-name normalisation against a regex compiled per field (the earlier
// way) on a million-column header.
// Wall and CPU time are both printed: on a shared machine the CPU time of
// the reading thread is the steadier figure (rates and ratios are from it).
// Usage: bench_remote_history_read [runs [shape-word]]   (default: 5 runs,
// every shape; medians printed)
#include "BenchMemory.h"
#include "UnitRemoteHistoryFiles.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {

constexpr qsizetype kSize = 64 * 1024 * 1024;

// Two preamble lines, a header of `columns` names, then rows of `columns`
// fields (a two-digit-year date, a time, values) up to about 64 MiB.
QByteArray WideFile(int columns, qint64 &rows)
{
    QByteArray text = "Device 7\nExport\nData;Ora";
    for (int c = 2; c < columns; ++c)
        text += ";Channel " + QByteArray::number(c);
    text += '\n';
    rows = 0;
    while (text.size() < kSize) {
        text += "05.01.24;10:" + QByteArray::number(10 + rows % 50) + ":00";
        for (int c = 2; c < columns; ++c)
            text += ";1.5";
        text += '\n';
        ++rows;
    }
    return text;
}

// `head`, then line(i) for i = 0, 1, ... up to about 64 MiB.
QByteArray LinesFile(const QByteArray &head, const std::function<QByteArray(qint64)> &line, qint64 &rows)
{
    QByteArray text = head;
    for (rows = 0; text.size() < kSize; ++rows)
        text += line(rows);
    return text;
}

double Median(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v.at(v.size() / 2);
}

double ThreadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double TimeMs(const std::function<void()> &fn, double *cpuMs = nullptr)
{
    QElapsedTimer t;
    const double cpu0 = ThreadCpuMs();
    t.start();
    fn();
    if (cpuMs)
        *cpuMs = ThreadCpuMs() - cpu0;
    return double(t.nsecsElapsed()) / 1e6;
}

// The earlier normalisation: one regular expression compiled per field.
QString RegexNormalize(const QString &text)
{
    QString n = text.trimmed().toLower();
    n.remove(QRegularExpression(QStringLiteral("[ \\t_\\-/.]")));
    return n;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    const QByteArray only = argc > 2 ? QByteArray(argv[2]) : QByteArray();

    // Each text is made when its shape runs, and freed after: they would
    // not all fit at once on a small machine.
    struct Shape {
        const char *name;
        std::function<QByteArray(qint64 &rows)> make;
        qint64 rows = 0;
        qint64 columns = 0; // per row
    };
    QList<Shape> shapes;
    shapes << Shape{"long CSV (3 columns)", [](qint64 &rows) {
        return LinesFile("Device 7\nExport\nData;Ora;Valoare\n", [](qint64 i) {
            return "05.01.24;" + QByteArray::number(10 + i % 14) + ":15:30;" + QByteArray::number(i % 1000) + ",5\n";
        }, rows);
    }, 0, 3};
    shapes << Shape{"wide CSV (100000 columns)", [](qint64 &rows) { return WideFile(100000, rows); }, 0, 100000};
    shapes << Shape{"GND values", [](qint64 &rows) {
        return LinesFile("[BASICS]\nDEVICE;tank\nSTART_TIME;45296.5\n[VALUES]\n", [](qint64 i) {
            return QByteArray::number(i % 1000) + ",25;0;" + QByteArray::number(1704412800 + 60 * i) + '\n';
        }, rows);
    }, 0, 3};
    // Shapes no device writes, that must still read in seconds.
    shapes << Shape{"one header of 8388608 columns, no rows", [](qint64 &) {
        return QByteArray("a\nb\n" + QByteArray("Colum n;").repeated(kSize / 8));
    }, 0, 0};
    shapes << Shape{"one 64 MiB line without delimiters", [](qint64 &) {
        return QByteArray("a\nb\nc\n" + QByteArray(kSize, 'x'));
    }, 1, 1};
    shapes << Shape{"one 64 MiB date field of dashes", [](qint64 &) {
        return QByteArray("a\nb\nc\n" + QByteArray("1-").repeated(kSize / 2));
    }, 1, 1};
    shapes << Shape{"one 64 MiB field of blanks and quotes", [](qint64 &) {
        return QByteArray("a\nb\nc\n\"" + QByteArray(kSize, ' ') + "\"");
    }, 1, 1};
    // A quoted field that is one run of delimiters, alone and as a row's date.
    shapes << Shape{"one quoted field of 67108864 \";\"", [](qint64 &) {
        return QByteArray("a\nb\nc\n\"" + QByteArray(kSize, ';') + "\"\n");
    }, 1, 1};
    shapes << Shape{"a date of 67108864 quoted \";\"", [](qint64 &) {
        return QByteArray("a\nb\nData;Ora\n\"" + QByteArray(kSize, ';') + "\";10:15\n");
    }, 1, 1};
    shapes << Shape{"64 MiB of empty lines", [](qint64 &) { return QByteArray(kSize, '\n'); }, 0, 0};
    shapes << Shape{"64 MiB of CR", [](qint64 &) { return QByteArray(kSize, '\r'); }, 0, 0};
    shapes << Shape{"64 MiB of CR LF", [](qint64 &) { return QByteArray("\r\n").repeated(kSize / 2); }, 0, 0};
    // Fields without end: a header, a row and a GND sample of ";" only, a
    // date-time of "T"s, blanks between date and time, a time of ":"s.
    shapes << Shape{"header line of 67108864 empty fields", [](qint64 &) {
        return QByteArray("a\nb\n" + QByteArray(kSize, ';'));
    }, 0, 0};
    shapes << Shape{"first row of 67108864 empty fields", [](qint64 &) {
        return QByteArray("a\nb\nc\n" + QByteArray(kSize, ';'));
    }, 0, 0};
    shapes << Shape{"data row of 67108864 fields", [](qint64 &) {
        return QByteArray("a\nb\nData;Ora\n05.01.24;10:15" + QByteArray(kSize, ';'));
    }, 1, 1};
    shapes << Shape{"one field 1TTT...T", [](qint64 &) {
        return QByteArray("a\nb\nc\n1" + QByteArray(kSize, 'T'));
    }, 1, 1};
    shapes << Shape{"64 MiB of blanks inside a date-time", [](qint64 &) {
        return QByteArray("a\nb\nc\n05.01.2024" + QByteArray(kSize, ' ') + "10:15");
    }, 1, 1};
    shapes << Shape{"64 MiB of TABs and Ts inside a date-time", [](qint64 &) {
        return QByteArray("a\nb\nc\n05.01.2024" + QByteArray("\tT").repeated(kSize / 2) + "10:15");
    }, 1, 1};
    shapes << Shape{"one time field of 33554432 colons", [](qint64 &) {
        return QByteArray("a\nb\nData;Ora\n05.01.24;" + QByteArray("1:").repeated(kSize / 2));
    }, 1, 1};
    shapes << Shape{"GND sample of 67108864 fields", [](qint64 &) {
        return QByteArray("[BASICS]\n[VALUES]\n1;0;1704412800" + QByteArray(kSize, ';'));
    }, 1, 1};
    shapes << Shape{"GND of 16777216 BASICS entries", [](qint64 &) {
        return QByteArray("[BASICS]\n" + QByteArray("k v\n").repeated(kSize / 4) + "[VALUES]\n1;0;1704412800\n");
    }, 1, 1};

    QTemporaryDir out;
    const QString exportFile = out.filePath(QStringLiteral("export.csv"));
    std::printf("%-42s %6s %9s %9s %12s %14s %10s %10s %10s %9s %9s %7s\n", "shape (64 MiB)", "MiB", "wall ms",
                "CPU ms", "rows/s", "columns/s", "rows found", "export ms", "exp CPU", "x plain", "peak MiB",
                "x file");
    double plainExportCpu = 0; // the plain CSV's export, the reference
    for (Shape s : std::as_const(shapes)) {
        const bool reference = plainExportCpu == 0;
        if (!reference && !only.isEmpty() && !QByteArray(s.name).contains(only))
            continue;
        qint64 made = 0;
        const QByteArray text = s.make(made);
        if (made > 0)
            s.rows = made;
        QList<double> wall, cpu, exportMs, exportCpu;
        TRemoteScan scan;
        // The peak above what the file itself holds, over scans and exports.
        const long before = benchmemory::StatusKb("VmRSS:");
        benchmemory::ResetPeak();
        for (int r = 0; r < runs; ++r) {
            double c = 0;
            wall << TimeMs([&] { scan = ScanRemoteInterval(text); }, &c);
            cpu << c;
            // The export of everything, as after a download.
            exportMs << TimeMs([&] {
                WriteRemoteExport(exportFile, text, scan.Format, EarliestHistoryMoment(), LatestHistoryMoment());
            }, &c);
            exportCpu << c;
        }
        const long peak = benchmemory::StatusKb("VmHWM:");
        const double m = Median(cpu);
        const double rowsPerS = m > 0 ? double(s.rows) * 1000.0 / m : 0;
        if (reference)
            plainExportCpu = std::max(Median(exportCpu), 0.001);
        const double above = double(std::max(0L, peak - before)) / 1024.0;
        std::printf("%-42s %6.1f %9.1f %9.1f %12.0f %14.0f %10lld %10.1f %10.1f %9.2f %9.0f %7.2f\n", s.name,
                    double(text.size()) / 1048576.0, Median(wall), m, rowsPerS, rowsPerS * double(s.columns),
                    static_cast<long long>(scan.RowsWithTime), Median(exportMs), Median(exportCpu),
                    Median(exportCpu) / plainExportCpu, above, above * 1048576.0 / double(text.size()));
        std::fflush(stdout);
    }
    if (!only.isEmpty())
        return 0;

    // Header names of a million-column header, against the earlier way.
    QStringList names;
    names.reserve(1000000);
    for (int i = 0; i < 1000000; ++i)
        names << QStringLiteral("Channel_%1 / raw").arg(i);
    QList<double> now, before;
    qsizetype sink = 0;
    for (int r = 0; r < runs; ++r) {
        now << TimeMs([&] {
            for (const QString &n : std::as_const(names))
                sink += NormalizeHeaderName(n).size();
        });
        before << TimeMs([&] {
            for (const QString &n : std::as_const(names))
                sink += RegexNormalize(n).size();
        });
    }
    std::printf("\nheader names, 1000000 fields: %.1f ms (regex per field: %.1f ms, ratio %.1fx) [%lld]\n",
                Median(now), Median(before), Median(before) / std::max(Median(now), 0.001),
                static_cast<long long>(sink % 10));
    return 0;
}
