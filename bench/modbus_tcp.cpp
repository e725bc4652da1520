// Times N connect-read-close reads of ReadModbusTcp against the same N reads
// done with libmodbus, on one libmodbus slave served in this process.
// Usage: bench_modbus_tcp [N]   (default 2000)
#include "UnitModbusRead.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

namespace {

std::atomic<bool> g_stop{false};

// A select()-based libmodbus TCP slave; holding registers 0..99.
void Serve(int listener, modbus_t *ctx, modbus_mapping_t *map)
{
    fd_set all;
    FD_ZERO(&all);
    FD_SET(listener, &all);
    int maxFd = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!g_stop) {
        fd_set ready = all;
        timeval tv{0, 100000};
        if (select(maxFd + 1, &ready, nullptr, nullptr, &tv) <= 0)
            continue;
        for (int fd = 0; fd <= maxFd; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == listener) {
                const int client = accept(listener, nullptr, nullptr);
                if (client >= 0) {
                    FD_SET(client, &all);
                    if (client > maxFd)
                        maxFd = client;
                }
                continue;
            }
            modbus_set_socket(ctx, fd);
            const int rc = modbus_receive(ctx, query);
            if (rc > 0) {
                modbus_reply(ctx, query, rc, map);
            } else if (rc == -1) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}

bool ReadWithLibmodbus(int port)
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx)
        return false;
    uint16_t regs[2] = {0, 0};
    bool ok = false;
    if (modbus_connect(ctx) == 0) {
        modbus_set_slave(ctx, 1);
        ok = modbus_read_registers(ctx, 0, 2, regs) == 2 && regs[0] == 0x449A && regs[1] == 0x5000;
        modbus_close(ctx);
    }
    modbus_free(ctx);
    return ok;
}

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

    modbus_t *server = modbus_new_tcp("127.0.0.1", 0);
    modbus_mapping_t *map = modbus_mapping_new(0, 0, 100, 0);
    map->tab_registers[0] = 0x449A; // 1234.5 as FLOAT
    map->tab_registers[1] = 0x5000;
    const int listener = modbus_tcp_listen(server, 64);
    if (listener < 0) {
        std::fprintf(stderr, "cannot listen: %s\n", modbus_strerror(errno));
        return 1;
    }
    sockaddr_in addr{};
    socklen_t len = sizeof addr;
    getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    const quint16 port = ntohs(addr.sin_port);
    std::thread slave(Serve, listener, server, map);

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

    g_stop = true;
    slave.join();
    close(listener);
    modbus_mapping_free(map);
    modbus_free(server);

    const double oursMs = oursNs / 1e6, libMs = libNs / 1e6;
    std::printf("%d connect-read-close reads of 2 registers on 127.0.0.1\n", n);
    std::printf("ReadModbusTcp: %10.1f ms  (%7.1f us/read, %d failed)\n", oursMs, oursNs / 1e3 / n, oursFailed);
    std::printf("libmodbus:     %10.1f ms  (%7.1f us/read, %d failed)\n", libMs, libNs / 1e3 / n, libFailed);
    std::printf("ratio ours/libmodbus: %.3f (goal <= 1.25)\n", libMs > 0 ? oursMs / libMs : 0.0);
    return (oursFailed || libFailed) ? 1 : 0;
}
