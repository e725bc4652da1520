// The real read cycle of the real main window against the reads it makes:
// for 10, 100 and 1000 TCP indicators (gauges and text tiles on the
// dashboard's pages, history settings for each, storage off), the time from
// starting a cycle to its results being on the dashboard and through the
// history store, against libmodbus making the same connect-read-close reads
// on the same slave (timed on their thread from the first connect to the
// last close). Both run in the same run, alternating, and the medians are
// compared. Offscreen.
// Usage: bench_read_cycle [counts...]   (default: 10 100 1000)
#include "BenchSite.h"
#include "BenchSlave.h"
#include "Unit1.h"
#include "UnitHistory.h"
#include "functions4all.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <thread>
#include <cstdlib>
#include <vector>

namespace {

QString ShippedDatabase()
{
    QString shipped = QStringLiteral(KELVANTA_SHIPPED_DB);
    if (!QFile::exists(shipped))
        shipped = QCoreApplication::applicationDirPath() + QStringLiteral("/4511modbus.db3");
    return shipped;
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A thread that makes `count` libmodbus reads whenever it is asked to and
// then calls back; it waits between rounds.
class TReferenceReader {
public:
    TReferenceReader(int count, int port) : count_(count), port_(port)
    {
        thread_ = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex_);
            for (;;) {
                wake_.wait(lock, [this] { return stop_ || job_; });
                if (stop_)
                    return;
                std::function<void()> done = std::move(job_);
                job_ = nullptr;
                lock.unlock();
                QElapsedTimer t;
                t.start();
                int failed = 0;
                for (int i = 0; i < count_; ++i)
                    failed += benchslave::ReadWithLibmodbus(port_) ? 0 : 1;
                lastMs_ = double(t.nsecsElapsed()) / 1e6;
                failed_ += failed;
                done();
                lock.lock();
            }
        });
    }
    ~TReferenceReader()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    void Run(std::function<void()> done)
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = std::move(done);
        }
        wake_.notify_one();
    }
    double LastMs() const { return lastMs_; }
    int Failed() const { return failed_; }
    void ResetFailed() { failed_ = 0; }

private:
    int count_, port_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::function<void()> job_;
    bool stop_ = false;
    std::atomic<double> lastMs_{0};
    std::atomic<int> failed_{0};
    std::thread thread_;
};

struct TResult {
    double cycleMs = 0, libMs = 0, bareMs = 0;
    int failed = 0, libFailed = 0;
    QString lastValue;
};

TResult Measure(int count, int rounds, benchslave::Slave &slave)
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
    if (!benchsite::MakeSite(count, slave.Port())) {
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

        auto runCycle = [&]() {
            form->THstuff();
            // The main thread sleeps between its events, as in the program;
            // the cycle's end comes to it as an event.
            while (ThreadRunning)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        };
        // The reference: libmodbus making the same reads on a thread that
        // waits for work and reports back to the main thread's event loop,
        // as the cycle's worker does (two hand-overs per round, the setting
        // the cycle runs in); its bare read time is kept as well.
        QEventLoop loop;
        TReferenceReader reference(count, slave.Port());
        auto runReference = [&]() {
            reference.Run([&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); });
            loop.exec();
        };
        // Warm-up: the first cycle makes the history rows and the caches.
        runCycle();
        runCycle();
        runReference();
        reference.ResetFailed();

        std::vector<double> cycles, refs, bare;
        QElapsedTimer clock;
        for (int r = 0; r < rounds; ++r) {
            clock.start();
            runCycle();
            cycles.push_back(double(clock.nsecsElapsed()) / 1e6);
            clock.start();
            runReference();
            refs.push_back(double(clock.nsecsElapsed()) / 1e6);
            bare.push_back(reference.LastMs());
        }
        out.cycleMs = Median(cycles);
        out.libMs = Median(refs);
        out.bareMs = Median(bare);
        out.libFailed = reference.Failed();
        for (const dsa &r : std::as_const(form->CurrentReads))
            out.failed += r.value(0).contains(QLatin1String("234.5")) ? 0 : 1;
        out.lastValue = form->CurrentReads.value(0).value(0);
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
        counts = {10, 100, 1000};
    TcpTimeoutMs = 2000;

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    std::printf("real read cycle (main window, dashboard, history store) against libmodbus, medians\n"
                "libmodbus: the same reads on a waiting thread that reports back to the event loop, as the\n"
                "cycle's worker does; bare: the reads alone, timed on their thread\n");
    std::printf("%11s %7s %10s %13s %8s %6s %10s %12s\n", "indicators", "rounds", "cycle ms", "libmodbus ms",
                "ratio", "goal", "bare ms", "cycle/bare");
    bool allRead = true;
    for (int count : counts) {
        const int rounds = count <= 10 ? 300 : count <= 100 ? 60 : 15;
        const TResult r = Measure(count, rounds, slave);
        if (r.failed || r.libFailed)
            allRead = false;
        const double goal = count <= 10 ? 1.6 : 1.25;
        std::printf("%11d %7d %10.3f %13.3f %8.3f %6.2f %10.3f %12.3f%s\n", count, rounds, r.cycleMs, r.libMs,
                    r.libMs > 0 ? r.cycleMs / r.libMs : 0.0, goal, r.bareMs, r.bareMs > 0 ? r.cycleMs / r.bareMs : 0.0,
                    r.failed || r.libFailed ? qPrintable(QStringLiteral("  (%1 failed reads, %2 libmodbus; last %3)")
                                                             .arg(r.failed)
                                                             .arg(r.libFailed)
                                                             .arg(r.lastValue))
                                            : "");
        std::fflush(stdout);
    }
    slave.Stop();
    return allRead ? 0 : 1;
}
