// The real read cycle of the real main window against plain libmodbus reads:
// 10 indicators on 10 devices and 100 indicators (10 devices x 10), gauges
// and text tiles on the dashboard's pages, history settings for each,
// storage off. The program's side is the whole cycle as the timer starts it:
// start, the reads on the worker, the hand-over, the publication on the
// dashboard's widgets, the end (the running flag clear). The reference is the
// same connect-read-close reads made with libmodbus on the main thread, no
// thread involved. Both run in the same run on the same slave, alternating,
// with the slave's value changed before every cycle and every reference round
// (or kept, for the constant case); the medians are compared. The painting
// that follows a publication is done after each cycle, untimed (in the
// program it runs while the timer waits for its next tick). Offscreen.
// Usage: bench_read_cycle [indicators...]   (default: 10 100; at most 10
// devices, the indicators spread evenly over them)
#include "BenchSite.h"
#include "BenchSlave.h"
#include "BenchStats.h"
#include "Unit1.h"
#include "UnitIndicatorValue.h"
#include "functions4all.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

using benchstats::Percentile;

QString ShippedDatabase()
{
    QString shipped = QStringLiteral(KELVANTA_SHIPPED_DB);
    if (!QFile::exists(shipped))
        shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/4511modbus.db3");
    return shipped;
}

struct TResult {
    double cycleMs = 0, libMs = 0, cycleP90 = 0, libP90 = 0, paintMs = 0;
    int failed = 0, libFailed = 0;
    QString lastValue;
};

// The value the slave serves in round `k`: a new one every time, or always
// the same.
float RoundValue(int k, bool changing) { return changing ? 1000.5f + float(k % 900) : 1234.5f; }

TResult Measure(int count, int devices, bool changing, int rounds, benchslave::Slave &slave)
{
    TResult out;
    QTemporaryDir work;
    if (!work.isValid()
        || !QFile::copy(ShippedDatabase(), work.filePath(QStringLiteral("4511modbus.db3")))) {
        std::fprintf(stderr, "needs the shipped database: %s\n", qPrintable(ShippedDatabase()));
        out.failed = -1;
        return out;
    }
    QFile::setPermissions(work.filePath(QStringLiteral("4511modbus.db3")), QFile::ReadOwner | QFile::WriteOwner);
    const QString previous = QDir::currentPath();
    QDir::setCurrent(work.path());
    const int perDevice = count / devices;
    QList<int> ports;
    for (int d = 0; d < devices; ++d)
        ports << slave.Port(d);
    if (!benchsite::MakeSiteOnDevices(ports, perDevice)) {
        out.failed = -1;
        QDir::setCurrent(previous);
        return out;
    }
    {
        auto *form = new TForm1;
        Form1 = form;
        form->resize(1600, 1000);
        form->show();
        QApplication::processEvents();
        // The cycles are started here, one after the other, as the timer
        // would start them; the timer itself stays off.
        form->Timer1->stop();

        int value = 0;
        std::vector<double> cycles, refs, paints;
        QElapsedTimer clock;
        auto runCycle = [&](bool timed) {
            const float v = RoundValue(value++, changing);
            slave.SetFloat(v);
            clock.start();
            form->THstuff();
            // The main thread sleeps between its events, as in the program;
            // the cycle's end comes to it as an event.
            while (ThreadRunning)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            clock.start();
            QCoreApplication::processEvents(QEventLoop::AllEvents);
            if (!timed)
                return;
            cycles.push_back(ms);
            paints.push_back(double(clock.nsecsElapsed()) / 1e6);
            const QString expected = FormatIndicatorValue(double(v), QStringLiteral("1"), QString(),
                                                          QStringLiteral("bar"));
            for (const dsa &r : std::as_const(form->CurrentReads))
                out.failed += r.value(0) == expected ? 0 : 1;
            out.lastValue = form->CurrentReads.value(0).value(0);
        };
        auto runReference = [&](bool timed) {
            const float v = RoundValue(value++, changing);
            slave.SetFloat(v);
            uint16_t wantHigh = 0, wantLow = 0;
            benchslave::FloatWords(v, wantHigh, wantLow);
            int failed = 0;
            clock.start();
            for (int i = 0; i < count; ++i) {
                uint16_t high = 0, low = 0;
                if (!benchslave::ReadWordsWithLibmodbus(ports.at(i / perDevice), &high, &low) || high != wantHigh
                    || low != wantLow)
                    ++failed;
            }
            const double ms = double(clock.nsecsElapsed()) / 1e6;
            if (!timed)
                return;
            refs.push_back(ms);
            out.libFailed += failed;
        };
        // Warm-up: the first cycles make the history rows and the caches.
        for (int k = 0; k < 3; ++k) {
            runCycle(false);
            runReference(false);
        }
        // Alternating, each side first every other round, so that a change
        // of the machine's load weighs on both alike.
        for (int r = 0; r < rounds; ++r) {
            if (r % 2 == 0) {
                runCycle(true);
                runReference(true);
            } else {
                runReference(true);
                runCycle(true);
            }
        }
        out.cycleMs = Percentile(cycles, 0.5);
        out.libMs = Percentile(refs, 0.5);
        out.cycleP90 = Percentile(cycles, 0.9);
        out.libP90 = Percentile(refs, 0.9);
        out.paintMs = Percentile(paints, 0.5);
        delete form;
        Form1 = nullptr;
    }
    QDir::setCurrent(previous);
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    for (int i = 1; i < argc; ++i)
        counts << std::max(1, std::atoi(argv[i]));
    if (counts.isEmpty())
        counts = {10, 100};
    TcpTimeoutMs = 2000;

    benchslave::Slave slave;
    if (!slave.Start(10))
        return 1;
    std::printf("the real read cycle (start, reads, hand-over, publication on the dashboard, end) against the same\n"
                "reads made with libmodbus on the main thread; medians of alternating rounds; p90 for the spread;\n"
                "paint: the painting after a cycle (untimed in the cycle)\n");
    std::printf("%10s %8s %8s %7s %9s %10s %7s %5s %9s %9s %8s\n", "indicators", "devices", "values", "rounds",
                "cycle ms", "libmodbus", "ratio", "goal", "cycle p90", "lib p90", "paint ms");
    bool allRead = true;
    for (int count : counts) {
        const int devices = std::min(10, count);
        const int used = count / devices * devices;
        const int rounds = used <= 10 ? 1000 : used <= 100 ? 200 : 20;
        for (const bool changing : {true, false}) {
            const TResult r = Measure(used, devices, changing, rounds, slave);
            if (r.failed || r.libFailed)
                allRead = false;
            const double goal = used <= 10 ? 1.6 : 1.25;
            std::printf("%10d %8d %8s %7d %9.3f %10.3f %7.3f %5.2f %9.3f %9.3f %8.3f%s\n", used, devices,
                        changing ? "change" : "constant", rounds, r.cycleMs, r.libMs,
                        r.libMs > 0 ? r.cycleMs / r.libMs : 0.0, goal, r.cycleP90, r.libP90, r.paintMs,
                        r.failed || r.libFailed ? qPrintable(QStringLiteral("  (%1 wrong readings, %2 libmodbus; last %3)")
                                                                 .arg(r.failed)
                                                                 .arg(r.libFailed)
                                                                 .arg(r.lastValue))
                                                : "");
            std::fflush(stdout);
        }
    }
    slave.Stop();
    return allRead ? 0 : 1;
}
