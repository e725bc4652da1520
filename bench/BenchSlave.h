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
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace benchslave {

// The two registers of a FLOAT (big-endian words, as the devices send it).
inline void FloatWords(float value, uint16_t &high, uint16_t &low)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    high = uint16_t(bits >> 16);
    low = uint16_t(bits & 0xFFFF);
}

// A select()-based libmodbus TCP slave on one or more listening sockets (one
// per device); holding registers 0..99, read under `lock`.
inline void Serve(const std::atomic<bool> &stop, const std::vector<int> &listeners, modbus_t *ctx,
                  modbus_mapping_t *map, std::mutex &lock)
{
    fd_set all;
    FD_ZERO(&all);
    int maxFd = -1;
    for (int l : listeners) {
        FD_SET(l, &all);
        maxFd = std::max(maxFd, l);
    }
    auto isListener = [&listeners](int fd) {
        for (int l : listeners)
            if (l == fd)
                return true;
        return false;
    };
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    while (!stop) {
        fd_set ready = all;
        timeval tv{0, 100000};
        if (select(maxFd + 1, &ready, nullptr, nullptr, &tv) <= 0)
            continue;
        for (int fd = 0; fd <= maxFd; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (isListener(fd)) {
                const int client = accept(fd, nullptr, nullptr);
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
                std::lock_guard<std::mutex> guard(lock);
                modbus_reply(ctx, query, rc, map);
            } else if (rc == -1) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}

// One connect-read-close read of the FLOAT at register 0 on `port`; the two
// words read, when `high`/`low` are given.
inline bool ReadWordsWithLibmodbus(int port, uint16_t *high, uint16_t *low)
{
    modbus_t *ctx = modbus_new_tcp("127.0.0.1", port);
    if (!ctx)
        return false;
    uint16_t regs[2] = {0, 0};
    bool ok = false;
    if (modbus_connect(ctx) == 0) {
        modbus_set_slave(ctx, 1);
        ok = modbus_read_registers(ctx, 0, 2, regs) == 2;
        modbus_close(ctx);
    }
    modbus_free(ctx);
    if (high)
        *high = regs[0];
    if (low)
        *low = regs[1];
    return ok;
}

inline bool ReadWithLibmodbus(int port)
{
    uint16_t high = 0, low = 0;
    return ReadWordsWithLibmodbus(port, &high, &low) && high == 0x449A && low == 0x5000;
}

// Holding registers 0..99 with 1234.5 as FLOAT at 0, served on `ports`
// listening sockets by one thread until Stop().
class Slave {
public:
    ~Slave() { Stop(); }

    bool Start(int ports = 1)
    {
        stop_ = false;
        server_ = modbus_new_tcp("127.0.0.1", 0);
        map_ = modbus_mapping_new(0, 0, 100, 0);
        map_->tab_registers[0] = 0x449A;
        map_->tab_registers[1] = 0x5000;
        for (int k = 0; k < ports; ++k) {
            const int listener = modbus_tcp_listen(server_, 64);
            if (listener < 0) {
                std::fprintf(stderr, "cannot listen: %s\n", modbus_strerror(errno));
                return false;
            }
            sockaddr_in addr{};
            socklen_t len = sizeof addr;
            getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
            listeners_.push_back(listener);
            ports_.push_back(ntohs(addr.sin_port));
        }
        thread_ = std::thread([this] { Serve(stop_, listeners_, server_, map_, lock_); });
        return true;
    }
    void Stop()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        for (int l : listeners_)
            close(l);
        listeners_.clear();
        if (map_)
            modbus_mapping_free(map_);
        if (server_)
            modbus_free(server_);
        map_ = nullptr;
        server_ = nullptr;
    }
    // The FLOAT at register 0 that every port serves from now on.
    void SetFloat(float value)
    {
        uint16_t high = 0, low = 0;
        FloatWords(value, high, low);
        std::lock_guard<std::mutex> guard(lock_);
        map_->tab_registers[0] = high;
        map_->tab_registers[1] = low;
    }
    int Port(int k = 0) const { return k >= 0 && k < int(ports_.size()) ? ports_[size_t(k)] : 0; }

private:
    std::atomic<bool> stop_{false};
    modbus_t *server_ = nullptr;
    modbus_mapping_t *map_ = nullptr;
    std::vector<int> listeners_;
    std::vector<int> ports_;
    std::mutex lock_;
    std::thread thread_;
};

} // namespace benchslave
