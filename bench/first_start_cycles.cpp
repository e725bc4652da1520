// The read cycle while a large site's first start makes its history tables,
// against the same site's restart (its tables made): the real main window in
// this process on its own 120 ms timer, TCP indicators on a local libmodbus
// slave, storage of every reading (1 minute) on for one indicator in a
// hundred, whose tables a first start has yet to make. Measured per cycle:
// the time between the ends of consecutive cycles, and the main thread's
// history step (the last part of the publication: settings, samples, their
// rows). A first start counts the cycles that end while its tables are being
// made (from the window's creation: a run whose tables are made before two
// cycles end counts none); a restart those of 30 seconds. With "writer", a
// thread beside them writes 64 MiB and syncs it, again and again, as a busy
// disk would be. The kinds take turns; each prints the p50/p90 of the runs
// together, the rows the storing indicators got in each run, and the ratio
// of the two p90s of the gaps.
// Usage: bench_first_start_cycles [runs] [indicators] [writer|quiet|both]
//        (defaults: 3; 10000; both)
#include "BenchDiskWriter.h"
#include "BenchShippedDb.h"
#include "BenchSite.h"
#include "BenchSlave.h"
#include "BenchStats.h"
#include "Unit1.h"
#include "UnitHistory.h"
#include "UnitReadCycle.h"
#include "functions4all.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace {

using benchstats::Percentile;

constexpr int kStoredEvery = 100;
constexpr int kRestartSeconds = 30;
constexpr int kFirstStartCapSeconds = 600;

using benchdisk::TDiskWriter;

struct TRun {
    std::vector<double> gapsMs, stepsMs;
    double tablesSeconds = 0; // a first start: from the window's creation until its tables were made
    double mainCpuSeconds = 0;
    double windowSeconds = 0;
    int rows = 0;             // rows stored for the storing indicators
    bool failed = false;
};

double MainThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

TRun RunOnce(bool first, int count, int restartSeconds, benchslave::Slave &slave)
{
    TRun out;
    QTemporaryDir work;
    const QString previous = QDir::currentPath();
    if (!benchshipped::UseShippedCopy(work) || !benchsite::MakeSite(count, slave.Port())) {
        out.failed = true;
        QDir::setCurrent(previous);
        return out;
    }
    // Storage switched on for some indicators: their settings rows say so,
    // their tables exist only on a restart.
    dasa ids;
    DbSelect(ids, QStringLiteral("SELECT `id` FROM `indicator` ORDER BY `id`"));
    EnsureHistoryConfig();
    QStringList rows;
    QStringList stored;
    for (int i = 0; i < ids.size(); i += kStoredEvery) {
        const QString id = SanitizeIndicatorId(ids.at(i).value(0));
        stored << id;
        rows << QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`,"
                               "`sample_interval_min`) VALUES(")
                    + SqlQuote(id) + QLatin1Char(',') + SqlQuote(HistoryTableName(id)) + QStringLiteral(",1,1)");
    }
    QString error;
    if (!DbExecBatchFile(kHistoryDatabase, rows, error)) {
        std::fprintf(stderr, "cannot switch storage on: %s\n", qPrintable(error));
        out.failed = true;
        QDir::setCurrent(previous);
        return out;
    }
    if (!first)
        EnsureAllHistoryTables();
    CloseThreadDatabaseConnections();

    QElapsedTimer clock;
    clock.start();
    auto *form = new TForm1;
    Form1 = form;
    form->resize(1600, 1000);
    form->show();
    // The cycles as the timer starts them, with the publication's steps
    // timed: the widgets, then the history step, then the status.
    qint64 lastEndNs = -1;
    bool counting = true;
    form->rover = [&, form] {
        if (ThreadRunning)
            return;
        TReadCycleHost host = form->ReadCycleHost();
        host.publishResults = [&, form](const dasa &results, const QString &status) {
            if (!results.isEmpty())
                form->CurrentReads = results;
            form->ShowCurrentReadsOnWidgets();
            const qint64 stepStart = clock.nsecsElapsed();
            form->SaveHistoryForCurrentReads();
            const qint64 endNs = clock.nsecsElapsed();
            if (!status.isEmpty())
                form->SetStatusPanelText(3, form->HistoryProblem.isEmpty()
                                                ? status
                                                : status + QStringLiteral(" | ") + form->HistoryProblem);
            form->UpdateDashboardStatus();
            if (!counting)
                return;
            // The first cycle's gap is the window's start, not a cycle's.
            if (lastEndNs >= 0) {
                out.gapsMs.push_back(double(endNs - lastEndNs) / 1e6);
                out.stepsMs.push_back(double(endNs - stepStart) / 1e6);
            }
            lastEndNs = endNs;
        };
        QString failure;
        if (!StartReadCycle(IndicatorConfigs, host, failure))
            throw std::runtime_error(failure.toStdString());
    };
    AutoReadEnabled = true;
    form->ResumeReading();
    const double cpu0 = MainThreadCpuSeconds();
    const qint64 window0 = clock.nsecsElapsed();
    const qint64 limitMs = first ? qint64(kFirstStartCapSeconds) * 1000 : qint64(restartSeconds) * 1000;
    // The main thread sleeps between its events, as in the program; a look
    // every 50 ms ends the window.
    QEventLoop loop;
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (first && WaitForHistoryTables(0)) {
            out.tablesSeconds = double(clock.nsecsElapsed()) / 1e9;
            loop.quit();
        } else if (clock.elapsed() >= limitMs) {
            loop.quit();
        }
    });
    look.start(50);
    loop.exec();
    look.stop();
    counting = false;
    out.windowSeconds = double(clock.nsecsElapsed() - window0) / 1e9;
    out.mainCpuSeconds = MainThreadCpuSeconds() - cpu0;
    form->Timer1->stop();
    while (ThreadRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    delete form;
    Form1 = nullptr;
    StopMakingHistoryTables(120000);
    WaitForHistoryTables(120000);
    for (const QString &id : std::as_const(stored))
        out.rows += int(CountHistoryRows(id));
    CloseThreadDatabaseConnections();
    QDir::setCurrent(previous);
    return out;
}

void Print(const char *kind, const std::vector<TRun> &runs)
{
    std::vector<double> gaps, steps;
    double cpu = 0, window = 0;
    int rows = 0;
    std::printf("  %-12s", kind);
    for (const TRun &r : runs) {
        gaps.insert(gaps.end(), r.gapsMs.begin(), r.gapsMs.end());
        steps.insert(steps.end(), r.stepsMs.begin(), r.stepsMs.end());
        cpu += r.mainCpuSeconds;
        window += r.windowSeconds;
        rows += r.rows;
    }
    std::printf(" cycles %4zu  gap p50 %7.0f p90 %7.0f ms  history step p50 %6.1f p90 %6.1f max %7.1f ms  "
                "main CPU %4.0f %%  rows %d",
                gaps.size(), Percentile(gaps, 0.5), Percentile(gaps, 0.9), Percentile(steps, 0.5),
                Percentile(steps, 0.9), Percentile(steps, 1.0), window > 0 ? 100 * cpu / window : 0.0, rows);
    std::printf(" (");
    for (const TRun &r : runs)
        std::printf("%s%d", &r == &runs.front() ? "" : " ", r.rows);
    std::printf(")");
    if (!runs.empty() && runs.front().tablesSeconds > 0) {
        std::printf("  tables made in");
        for (const TRun &r : runs)
            std::printf(" %.1f", r.tablesSeconds);
        std::printf(" s");
    }
    std::printf("\n");
}

double GapP90(const std::vector<TRun> &runs)
{
    std::vector<double> gaps;
    for (const TRun &r : runs)
        gaps.insert(gaps.end(), r.gapsMs.begin(), r.gapsMs.end());
    return Percentile(gaps, 0.9);
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const int count = argc > 2 ? std::max(kStoredEvery, std::atoi(argv[2])) : 10000;
    const char *mode = argc > 3 ? argv[3] : "both";
    std::vector<bool> writers;
    if (std::strcmp(mode, "writer") != 0)
        writers.push_back(false);
    if (std::strcmp(mode, "quiet") != 0)
        writers.push_back(true);
    TcpTimeoutMs = 2000;

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    std::printf("%d indicators, %d runs of each kind; gap: from one cycle's end to the next one's\n", count, runs);
    bool ok = true;
    for (const bool withWriter : writers) {
        TDiskWriter writer(QDir::temp().filePath(QStringLiteral("bench-disk-writer-%1").arg(::getpid())));
        if (withWriter)
            writer.Start();
        std::vector<TRun> firsts, restarts;
        for (int r = 0; r < runs && ok; ++r)
            for (const bool first : {true, false}) {
                const TRun run = RunOnce(first, count, kRestartSeconds, slave);
                ok = ok && !run.failed;
                (first ? firsts : restarts).push_back(run);
            }
        writer.Stop();
        std::printf("%s\n", withWriter ? "with a disk writer beside (64 MiB written and synced, in a loop)"
                                       : "quiet disk");
        Print("first start", firsts);
        Print("restart", restarts);
        const double restartP90 = GapP90(restarts);
        std::printf("  gap p90 first start / restart: %.2f (goal: at most 2); history step p90 goal: at most "
                    "100 ms\n",
                    restartP90 > 0 ? GapP90(firsts) / restartP90 : 0.0);
        std::fflush(stdout);
    }
    slave.Stop();
    return ok ? 0 : 1;
}
