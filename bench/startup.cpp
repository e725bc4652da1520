// Start-up at site scale: the real program, started as a process on a copy
// of its folder, from the process start to its first reading (the first
// history row of its first indicator, which stores every reading), for 10,
// 1000 and 10,000 TCP indicators on a local libmodbus slave, on a site that
// has run before (a restart: its caption rows and history tables exist) and
// on one that has not (a first start: the program makes them). The
// mandatory update check is answered at once by a local server ("up to
// date"). Each count starts a few times; the medians are compared, of the
// wall time and of the program's CPU time until that reading (which a busy
// machine stretches less). The counts take turns, one start each.
// Usage: bench_startup [--restart | --first] [runs] [counts...]
//        (defaults: both kinds; 3; 10 1000 10000)
#include "BenchProgram.h"
#include "BenchSlave.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace benchprogram;

struct TStart {
    double seconds = -1; // wall time from the process start to the first stored reading
    double cpu = -1;     // the program's CPU time (all threads) until then
};

// One start; seconds < 0 on failure.
TStart StartOnce(int count, bool restart, int slavePort, int updatePort)
{
    TProgramRun run;
    QString firstId;
    const bool made = run.Prepare(updatePort, [&] {
        if (!benchsite::MakeSite(count, slavePort))
            return false;
        firstId = StoreEveryReadingOfFirstIndicator();
        if (restart) {
            // A site that has run before: its caption rows and history
            // tables exist. (Creating ten thousand tables is a first start's
            // one-off cost, and SQLite's own: each new table costs in
            // proportion to the tables already there.)
            EnsureIndicatorColumns();
            EnsureAllHistoryTables();
        }
        return true;
    });
    if (!made)
        return {};
    QElapsedTimer clock;
    clock.start();
    qint64 seenNs = 0;
    if (!run.Start() || !run.WaitForFirstReading(firstId, clock, 300000, &seenNs))
        return {};
    TStart out;
    out.seconds = double(seenNs) / 1e9;
    out.cpu = CpuSeconds(run.Pid());
    return out;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int arg = 1;
    std::vector<bool> kinds = {true, false}; // restart, first start
    if (arg < argc && std::strcmp(argv[arg], "--restart") == 0) {
        kinds = {true};
        ++arg;
    } else if (arg < argc && std::strcmp(argv[arg], "--first") == 0) {
        kinds = {false};
        ++arg;
    }
    const int runs = arg < argc ? std::max(1, std::atoi(argv[arg++])) : 3;
    QList<int> counts;
    for (; arg < argc; ++arg)
        counts << std::max(1, std::atoi(argv[arg]));
    if (counts.isEmpty())
        counts = {10, 1000, 10000};

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    TUpdateServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("process start to first reading (medians of %d starts; includes the update check's "
                "up-to-date pause and one full read cycle)\n",
                runs);
    for (const bool restart : kinds) {
        std::printf("%s\n", restart ? "restart (caption rows and history tables exist)"
                                    : "first start (the program makes caption rows and history tables)");
        // The counts take turns, so that a machine that is slower for a while
        // slows each of them alike.
        std::vector<std::vector<double>> times(counts.size()), cpus(counts.size());
        for (int r = 0; r < runs; ++r)
            for (int c = 0; c < counts.size(); ++c) {
                const TStart s = StartOnce(counts.at(c), restart, slave.Port(), server.serverPort());
                if (s.seconds < 0) {
                    std::fprintf(stderr, "start with %d indicators failed\n", counts.at(c));
                    slave.Stop();
                    return 1;
                }
                times[c].push_back(s.seconds);
                cpus[c].push_back(s.cpu);
            }
        QList<double> medians, cpuMedians;
        for (int c = 0; c < counts.size(); ++c) {
            medians << Median(times[c]);
            cpuMedians << Median(cpus[c]);
            std::printf("%8d indicators: %8.3f s, program CPU %7.3f s  (runs:", counts.at(c), medians.last(),
                        cpuMedians.last());
            for (double t : times[c])
                std::printf(" %.3f", t);
            std::printf(")\n");
            std::fflush(stdout);
        }
        for (int i = 1; i < counts.size(); ++i)
            std::printf("ratio %d / %d indicators: %.2f (program CPU %.2f)\n", counts.at(i), counts.at(i - 1),
                        medians.at(i - 1) > 0 ? medians.at(i) / medians.at(i - 1) : 0.0,
                        cpuMedians.at(i - 1) > 0 ? cpuMedians.at(i) / cpuMedians.at(i - 1) : 0.0);
        std::printf("goals: 1000 within 2x of 10; 10000 within %dx of 1000\n", restart ? 3 : 5);
        std::fflush(stdout);
    }
    slave.Stop();
    return 0;
}
