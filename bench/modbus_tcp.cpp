// Times N connect-read-close reads of ReadModbusTcp against the same N reads
// done with libmodbus, on one libmodbus slave served in this process.
// Usage: bench_modbus_tcp [N]   (default 2000)
#include "UnitModbusRead.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include "BenchSlave.h"

#include <cstdlib>

namespace {

using benchslave::ReadWithLibmodbus;

bool ReadWithOurs(quint16 port)
{
    QString text;
    ReadModbusTcp(text, QStringLiteral("127.0.0.1"), port, 0, 2, QStringLiteral("FLOAT"));
    return text == QLatin1String("1234.5");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int n = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
    TcpTimeoutMs = 2000;

    benchslave::Slave slave;
    if (!slave.Start())
        return 1;
    const quint16 port = quint16(slave.Port());

    // Warm both paths up, then alternate rounds so drift hits both alike.
    for (int i = 0; i < 50; ++i) {
        ReadWithOurs(port);
        ReadWithLibmodbus(port);
    }
    qint64 oursNs = 0, libNs = 0;
    int oursFailed = 0, libFailed = 0;
    const int rounds = 10;
    QElapsedTimer clock;
    for (int r = 0; r < rounds; ++r) {
        const int count = n / rounds + (r < n % rounds ? 1 : 0);
        clock.start();
        for (int i = 0; i < count; ++i)
            oursFailed += ReadWithOurs(port) ? 0 : 1;
        oursNs += clock.nsecsElapsed();
        clock.start();
        for (int i = 0; i < count; ++i)
            libFailed += ReadWithLibmodbus(port) ? 0 : 1;
        libNs += clock.nsecsElapsed();
    }

    slave.Stop();

    const double oursMs = oursNs / 1e6, libMs = libNs / 1e6;
    std::printf("%d connect-read-close reads of 2 registers on 127.0.0.1\n", n);
    std::printf("ReadModbusTcp: %10.1f ms  (%7.1f us/read, %d failed)\n", oursMs, oursNs / 1e3 / n, oursFailed);
    std::printf("libmodbus:     %10.1f ms  (%7.1f us/read, %d failed)\n", libMs, libNs / 1e3 / n, libFailed);
    std::printf("ratio ours/libmodbus: %.3f (goal <= 1.1)\n", libMs > 0 ? oursMs / libMs : 0.0);
    return (oursFailed || libFailed) ? 1 : 0;
}
