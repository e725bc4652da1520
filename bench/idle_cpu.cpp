// The program's own CPU when there is little to do: the real program,
// started as a process on a copy of its folder (offscreen), measured from
// outside as process CPU time (user + system, all threads) over a window of
// wall time once its start is over.
// - Halted (`halt-rover` not "run") and untouched, at 100 and 1000
//   indicators: what the idle program costs, and how much of it is the main
//   thread's.
// - Reading 100 TCP indicators on the shipped schedule (the 120 ms read
//   timer), against libmodbus making the same connect-read-close reads on
//   the same schedule in this process (the CPU time of its thread).
// Usage: bench_idle_cpu [window seconds] [runs] [reading]   (defaults 20; 3)
// "reading" as the third argument runs only the reading part.
#include "BenchProgram.h"
#include "BenchSlave.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <thread>
#include <vector>

namespace {

using namespace benchprogram;

constexpr int kReadTimerMs = 120;

struct TCpu {
    double total = 0; // percent of one core
    double main = 0;  // of which the main thread's
};

// Waits with the event loop running (the update server answers the start's
// check).
void Wait(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(5);
    }
}

// CPU of the running program over `seconds` of wall time.
TCpu MeasureProcess(qint64 pid, double seconds)
{
    QElapsedTimer wall;
    const double total0 = CpuSeconds(pid), main0 = CpuSeconds(pid, pid);
    wall.start();
    Wait(int(seconds * 1000));
    const double total1 = CpuSeconds(pid), main1 = CpuSeconds(pid, pid);
    const double elapsed = double(wall.nsecsElapsed()) / 1e9;
    if (total0 < 0 || total1 < 0 || main0 < 0 || main1 < 0)
        return {-1, -1};
    return {100.0 * (total1 - total0) / elapsed, 100.0 * (main1 - main0) / elapsed};
}

// Waits until the start is over: two one-second windows in a row below 10 %
// of a core (the start itself keeps a core busy).
bool WaitUntilQuiet(const TProgramRun &run)
{
    QElapsedTimer t;
    t.start();
    int quiet = 0;
    while (t.elapsed() < 300000 && run.Running()) {
        const TCpu c = MeasureProcess(run.Pid(), 1.0);
        if (c.total < 0)
            return false;
        quiet = c.total < 10 ? quiet + 1 : 0;
        if (quiet >= 2)
            return true;
    }
    return false;
}

// Halted and untouched, `count` indicators.
TCpu Halted(int count, double seconds, int slavePort, int updatePort)
{
    TProgramRun run;
    const bool made = run.Prepare(updatePort, [&] {
        if (!benchsite::MakeSite(count, slavePort))
            return false;
        DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`='halt'"));
        EnsureIndicatorColumns();
        EnsureAllHistoryTables();
        return true;
    });
    if (!made || !run.Start() || !WaitUntilQuiet(run))
        return {-1, -1};
    Wait(2000);
    return MeasureProcess(run.Pid(), seconds);
}

// Reading `count` indicators on the read timer, storage of every reading
// for the first one; measured once the first reading is stored.
TCpu Reading(int count, double seconds, int slavePort, int updatePort)
{
    TProgramRun run;
    QString firstId;
    const bool made = run.Prepare(updatePort, [&] {
        if (!benchsite::MakeSite(count, slavePort))
            return false;
        DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`='run'"));
        firstId = StoreEveryReadingOfFirstIndicator();
        EnsureIndicatorColumns();
        EnsureAllHistoryTables();
        return true;
    });
    if (!made || !run.Start())
        return {-1, -1};
    QElapsedTimer clock;
    clock.start();
    if (!run.WaitForFirstReading(firstId, clock, 300000))
        return {-1, -1};
    Wait(2000);
    return MeasureProcess(run.Pid(), seconds);
}

double ThreadCpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// libmodbus on the read timer's schedule: a round of `count` reads at each
// 120 ms tick that finds no round running. Percent of a core used by its
// thread; `failed` counts reads that did not return the value.
double LibmodbusOnSchedule(int count, double seconds, int slavePort, int &failed)
{
    double cpu = -1;
    failed = 0;
    std::thread reader([&] {
        using clock = std::chrono::steady_clock;
        const auto start = clock::now();
        const auto end = start + std::chrono::duration_cast<clock::duration>(std::chrono::duration<double>(seconds));
        const double cpu0 = ThreadCpuSeconds();
        auto tick = start;
        while (clock::now() < end) {
            for (int i = 0; i < count; ++i)
                failed += benchslave::ReadWithLibmodbus(slavePort) ? 0 : 1;
            const auto now = clock::now();
            while (tick <= now)
                tick += std::chrono::milliseconds(kReadTimerMs);
            std::this_thread::sleep_until(std::min(tick, end));
        }
        cpu = 100.0 * (ThreadCpuSeconds() - cpu0)
              / std::chrono::duration<double>(clock::now() - start).count();
    });
    reader.join();
    return cpu;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const double seconds = argc > 1 ? std::max(1.0, std::atof(argv[1])) : 20.0;
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const bool onlyReading = argc > 3 && std::strcmp(argv[3], "reading") == 0;

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    TUpdateServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 1;
    std::printf("program CPU in %% of one core over %.0f s of wall time after its start, medians of %d runs\n",
                seconds, runs);

    if (!onlyReading)
        std::printf("halted, untouched:\n");
    for (int count : {100, 1000}) {
        if (onlyReading)
            break;
        std::vector<double> total, main;
        for (int r = 0; r < runs; ++r) {
            const TCpu c = Halted(count, seconds, slave.Port(), server.serverPort());
            if (c.total < 0) {
                std::fprintf(stderr, "halted run with %d indicators failed\n", count);
                slave.Stop();
                return 1;
            }
            total.push_back(c.total);
            main.push_back(c.main);
        }
        std::printf("%8d indicators: %6.2f %%  (main thread %.2f %%; runs:", count, Median(total), Median(main));
        for (double v : total)
            std::printf(" %.2f", v);
        std::printf(")\n");
        std::fflush(stdout);
    }
    if (!onlyReading)
        std::printf("goal: at most 0.50 %%, not growing with the indicators\n");

    constexpr int kReadCount = 100;
    std::printf("reading %d indicators on the %d ms read timer:\n", kReadCount, kReadTimerMs);
    std::vector<double> program, main, reference;
    int failed = 0;
    for (int r = 0; r < runs; ++r) {
        const TCpu c = Reading(kReadCount, seconds, slave.Port(), server.serverPort());
        int f = 0;
        const double lib = LibmodbusOnSchedule(kReadCount, seconds, slave.Port(), f);
        if (c.total < 0 || lib < 0) {
            std::fprintf(stderr, "reading run failed\n");
            slave.Stop();
            return 1;
        }
        failed += f;
        program.push_back(c.total);
        main.push_back(c.main);
        reference.push_back(lib);
    }
    const double p = Median(program), l = Median(reference);
    std::printf("  program %6.2f %% (main thread %.2f %%), libmodbus %6.2f %%, ratio %.2f (goal at most 1.25)%s\n",
                p, Median(main), l, l > 0 ? p / l : 0.0,
                failed ? qPrintable(QStringLiteral("  (%1 failed libmodbus reads)").arg(failed)) : "");
    slave.Stop();
    return failed ? 1 : 0;
}
