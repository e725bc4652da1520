// Times one automatic read cycle over N TCP indicators on loopback against
// the sum of N libmodbus connect-read-close reads of the same registers.
// Both run on a worker thread while the main thread waits in its event loop,
// as the cycle does in the program: on this kind of machine a thread that
// sleeps and wakes reads at a very different speed from a busy one, so the
// two are compared in the same setting.
// Usage: bench_read_cycle [N] [rounds]   (defaults 50 and 20)
#include "BenchSlave.h"
#include "UnitIndicatorValue.h"
#include "UnitReadCycle.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>

#include <cstdlib>

namespace {

dsa TcpConfig(int port, int i)
{
    return {QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("FLOAT"),
            QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("Modbus TCP"),
            QStringLiteral("127.0.0.1"), QString::number(port), QStringLiteral("T%1").arg(i),
            QString(), QString(), QString(), QString(), QString(), QString()};
}

dsa IndicatorRow(int i)
{
    // Only the columns the value path reads matter: registry, min, max,
    // decimals, unit and the source id.
    dsa row(33);
    row[0] = QString::number(i + 1);
    row[3] = QStringLiteral("9999");
    row[6] = QStringLiteral("0");
    row[7] = QStringLiteral("2000");
    row[8] = QStringLiteral("1");
    row[9] = QStringLiteral("bar");
    row[27] = QStringLiteral("analog");
    row[31] = QStringLiteral("9999");
    return row;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 50;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    TcpTimeoutMs = 2000;

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    dasa configs, rows;
    for (int i = 0; i < n; ++i) {
        configs << TcpConfig(slave.Port(), i);
        rows << IndicatorRow(i);
    }

    QObject context;
    QString lastStatus;
    dasa results;
    TReadCycleHost host;
    host.context = &context;
    host.showStatus = [&](const QString &s) { lastStatus = s; };
    QEventLoop loop;
    host.publishResults = [&](const dasa &r, const QString &s) {
        results = r;
        lastStatus = s;
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    };
    host.readTcp = [&](int i) { return readAndScaleModbusValTCP(configs, rows, i, QStringLiteral("scaled")); };

    // The main thread sleeps in its event loop while the cycle runs, as in
    // the program; busy-polling here would compete with the worker.
    auto runCycle = [&]() {
        QString error;
        if (!StartReadCycle(configs, host, error))
            return;
        loop.exec();
        while (ThreadRunning)
            QThread::yieldCurrentThread();
    };
    // Warm-up, then alternate so drift hits both alike.
    runCycle();
    for (int i = 0; i < n; ++i)
        benchslave::ReadWithLibmodbus(slave.Port());

    qint64 cycleNs = 0, libNs = 0;
    int libFailed = 0;
    QElapsedTimer clock;
    for (int r = 0; r < rounds; ++r) {
        clock.start();
        runCycle();
        cycleNs += clock.nsecsElapsed();
        clock.start();
        QThread *reference = QThread::create([&]() {
            for (int i = 0; i < n; ++i)
                libFailed += benchslave::ReadWithLibmodbus(slave.Port()) ? 0 : 1;
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        reference->start();
        loop.exec();
        reference->wait();
        delete reference;
        libNs += clock.nsecsElapsed();
    }
    slave.Stop();

    int failed = 0;
    for (const dsa &r : results)
        failed += r.value(0).contains(QLatin1String("234.5")) ? 0 : 1;
    const double cycleMs = cycleNs / 1e6 / rounds, libMs = libNs / 1e6 / rounds;
    std::printf("read cycle over %d TCP indicators (mean of %d)\n", n, rounds);
    std::printf("read cycle:         %8.2f ms  (%d failed; last value %s)\n", cycleMs, failed,
                qPrintable(results.value(0).value(0)));
    std::printf("libmodbus, %d reads: %8.2f ms  (%d failed)\n", n, libMs, libFailed);
    std::printf("ratio cycle/libmodbus: %.3f (goal < 1.3)\n", libMs > 0 ? cycleMs / libMs : 0.0);
    return (failed || libFailed) ? 1 : 0;
}
