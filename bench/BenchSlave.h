#pragma once
// A libmodbus TCP slave served on a thread of the benchmark itself, and the
// libmodbus client read the benchmarks compare against.
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <thread>

namespace benchslave {

inline std::atomic<bool> g_stop{false};

// A select()-based libmodbus TCP slave; holding registers 0..99.
inline void Serve(int listener, modbus_t *ctx, modbus_mapping_t *map)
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

inline bool ReadWithLibmodbus(int port)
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

// Holding registers 0..99 with 1234.5 as FLOAT at 0; serves until Stop().
class Slave {
public:
    bool Start()
    {
        g_stop = false;
        server_ = modbus_new_tcp("127.0.0.1", 0);
        map_ = modbus_mapping_new(0, 0, 100, 0);
        map_->tab_registers[0] = 0x449A;
        map_->tab_registers[1] = 0x5000;
        listener_ = modbus_tcp_listen(server_, 64);
        if (listener_ < 0) {
            std::fprintf(stderr, "cannot listen: %s\n", modbus_strerror(errno));
            return false;
        }
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread(Serve, listener_, server_, map_);
        return true;
    }
    void Stop()
    {
        g_stop = true;
        if (thread_.joinable())
            thread_.join();
        if (listener_ >= 0)
            close(listener_);
        modbus_mapping_free(map_);
        modbus_free(server_);
    }
    int Port() const { return port_; }

private:
    modbus_t *server_ = nullptr;
    modbus_mapping_t *map_ = nullptr;
    int listener_ = -1;
    int port_ = 0;
    std::thread thread_;
};

} // namespace benchslave
