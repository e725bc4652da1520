// A MODBUS slave on libmodbus for trying the program and for the tests:
// holding registers from the command line or a file, served over TCP on
// 127.0.0.1 or over RTU on a serial device until the process is killed.
#include <modbus/modbus.h>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <netinet/in.h>
#include <string>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace {

// Prints the option summary to stderr. main calls it for --help and then exits with 0, and on any
// bad or conflicting option and then exits with 2.
void Usage()
{
    std::fprintf(stderr,
                 "usage: kelvanta_modbus_slave (--tcp PORT | --rtu DEVICE) [options]\n"
                 "  --tcp PORT          serve MODBUS TCP on 127.0.0.1:PORT (0 = any free port)\n"
                 "  --rtu DEVICE        serve MODBUS RTU on the serial DEVICE\n"
                 "  --slave ID          slave address (RTU; default 1)\n"
                 "  --baud N --parity N|E|O --data-bits N --stop-bits N   RTU line (9600 8N1)\n"
                 "  --regs A=V,A=V,...  holding register values (decimal or 0x hex)\n"
                 "  --regs-file FILE    the same, one A=V per line ('#' starts a comment)\n"
                 "  --count N           number of holding registers from 0 (default 1000);\n"
                 "                      reads beyond them get exception 2\n"
                 "Prints one line 'READY tcp 127.0.0.1 PORT' or 'READY rtu DEVICE' when serving.\n");
}

// Base 0 makes strtol accept decimal, 0x hex and leading-zero octal: "0x10" gives 16, "010" gives
// 8. The text must be used up to its end, so "12a" fails with end on 'a'. errno is cleared first
// because strtol only sets it on overflow. An empty text fails before value is touched.
bool ParseNumber(const std::string &text, long &value)
{
    if (text.empty())
        return false;
    char *end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 0);
    return errno == 0 && end && *end == '\0';
}

// Strips spaces, tabs and carriage returns from both ends. "  7\r" becomes "7", and a text of
// blanks only becomes empty.
std::string Trim(const std::string &text)
{
    const size_t first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos)
        return std::string();
    const size_t last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// Both fields are long so that main can reject a negative address or an out-of-range value before
// narrowing it to 16 bits.
struct Assignment {
    long address;
    long value;
};

// Splits list at sep and appends one Assignment per non-empty item. Each item loses everything
// from '#' on and its outer blanks. "5=0x10, 6=7 # pump" yields {5,16} and {6,7}. The first bad
// item is printed and makes the result false, while items parsed before it stay in out. An empty
// list gives one empty item, which is skipped.
bool ParseAssignments(const std::string &list, char sep, std::vector<Assignment> &out)
{
    size_t pos = 0;
    while (pos <= list.size()) {
        size_t next = list.find(sep, pos);
        if (next == std::string::npos)
            next = list.size();
        std::string item = list.substr(pos, next - pos);
        const size_t hash = item.find('#');
        if (hash != std::string::npos)
            item.erase(hash);
        while (!item.empty() && (item.back() == ' ' || item.back() == '\r' || item.back() == '\t'))
            item.pop_back();
        while (!item.empty() && (item.front() == ' ' || item.front() == '\t'))
            item.erase(0, 1);
        if (!item.empty()) {
            const size_t eq = item.find('=');
            Assignment a{};
            // An item needs '=' and a number on each side; each side is trimmed on its own, so "5
            // = 3" is accepted.
            if (eq == std::string::npos || !ParseNumber(Trim(item.substr(0, eq)), a.address)
                || !ParseNumber(Trim(item.substr(eq + 1)), a.value)) {
                std::fprintf(stderr, "bad register assignment: %s\n", item.c_str());
                return false;
            }
            out.push_back(a);
        }
        // When no separator was left, next equals the size, so pos passes the size and the <= test
        // ends the loop. With a trailing separator the last, empty item is still visited and
        // skipped.
        pos = next + 1;
    }
    return true;
}

// Serves every TCP client from one thread with select on the listener and all accepted sockets.
// Before each receive the readable socket becomes the context's socket, so one libmodbus context
// answers each connection in turn and shares one register map. Returns only when select fails for
// a reason other than EINTR.
void ServeTcp(modbus_t *ctx, modbus_mapping_t *map, int listener)
{
    fd_set all;
    FD_ZERO(&all);
    FD_SET(listener, &all);
    int maxFd = listener;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        // select overwrites the set it is given, so it gets a copy and `all` keeps the full
        // membership.
        fd_set ready = all;
        if (select(maxFd + 1, &ready, nullptr, nullptr, nullptr) < 0) {
            if (errno == EINTR)
                continue;
            std::perror("select");
            return;
        }
        // maxFd only grows; sockets closed earlier are no longer in `all`, so FD_ISSET skips them.
        for (int fd = 0; fd <= maxFd; ++fd) {
            if (!FD_ISSET(fd, &ready))
                continue;
            if (fd == listener) {
                sockaddr_in addr{};
                socklen_t len = sizeof addr;
                // A failed accept is ignored and the loop goes on.
                const int client = accept(listener, reinterpret_cast<sockaddr *>(&addr), &len);
                if (client >= 0) {
                    FD_SET(client, &all);
                    if (client > maxFd)
                        maxFd = client;
                }
                continue;
            }
            // modbus_reply answers on the socket set here.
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

// Handles one serial line: waits for a frame, answers it from map, and never returns.
void ServeRtu(modbus_t *ctx, modbus_mapping_t *map)
{
    uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
    for (;;) {
        const int rc = modbus_receive(ctx, query);
        if (rc > 0)
            modbus_reply(ctx, query, rc, map);
        else if (rc == -1)
            usleep(2000); // a closed peer or a bad frame: keep serving
    }
}

} // namespace

// Parses options, builds the holding registers, then serves over TCP or RTU. Exit status: 0 after
// --help, 2 for bad input, 1 when setting up or serving fails.
int main(int argc, char **argv)
{
    std::string tcpPort, device, regs, regsFile;
    long slave = 1, baud = 9600, dataBits = 8, stopBits = 1, count = 1000;
    char parity = 'N';
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // Takes the following argument as the option's value; an option at the end of argv fails.
        auto next = [&](std::string &v) {
            if (i + 1 >= argc)
                return false;
            v = argv[++i];
            return true;
        };
        auto nextNum = [&](long &v) {
            std::string s;
            return next(s) && ParseNumber(s, v);
        };
        std::string s;
        bool ok = true;
        if (a == "--tcp")
            ok = next(tcpPort);
        else if (a == "--rtu")
            ok = next(device);
        else if (a == "--slave")
            ok = nextNum(slave) && slave >= 1 && slave <= 247;
        else if (a == "--baud")
            ok = nextNum(baud) && baud > 0;
        else if (a == "--data-bits")
            ok = nextNum(dataBits) && dataBits >= 5 && dataBits <= 8;
        else if (a == "--stop-bits")
            ok = nextNum(stopBits) && (stopBits == 1 || stopBits == 2);
        else if (a == "--parity")
            ok = next(s) && s.size() == 1 && (s[0] == 'N' || s[0] == 'E' || s[0] == 'O') && (parity = s[0]);
        else if (a == "--regs")
            ok = next(regs);
        else if (a == "--regs-file")
            ok = next(regsFile);
        else if (a == "--count")
            ok = nextNum(count) && count >= 1 && count <= 65536;
        else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else
            ok = false;
        if (!ok) {
            std::fprintf(stderr, "bad argument: %s\n", a.c_str());
            Usage();
            return 2;
        }
    }
    // Exactly one of --tcp and --rtu must be given: neither or both print the usage.
    if (tcpPort.empty() == device.empty()) {
        Usage();
        return 2;
    }

    std::vector<Assignment> values;
    if (!ParseAssignments(regs, ',', values))
        return 2;
    // The file is parsed after --regs and appended to the same list. The loop below applies
    // entries in order, so a file entry overrides a command-line one for the same address.
    if (!regsFile.empty()) {
        std::ifstream in(regsFile);
        if (!in) {
            std::fprintf(stderr, "cannot read %s\n", regsFile.c_str());
            return 2;
        }
        std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!ParseAssignments(content, '\n', values))
            return 2;
    }
    // Only holding registers are allocated, count of them from address 0; a read past them gets
    // exception 2.
    modbus_mapping_t *map = modbus_mapping_new_start_address(0, 0, 0, 0, 0, int(count), 0, 0);
    if (!map) {
        std::fprintf(stderr, "cannot allocate registers\n");
        return 1;
    }
    for (const Assignment &v : values) {
        // Values from -32768 to 65535 are allowed, so signed and unsigned forms both work. Masking
        // keeps 16 bits: -1 is stored as 0xFFFF and -32768 as 0x8000.
        if (v.address < 0 || v.address >= count || v.value < -32768 || v.value > 65535) {
            std::fprintf(stderr, "register %ld=%ld out of range\n", v.address, v.value);
            return 2;
        }
        map->tab_registers[v.address] = static_cast<uint16_t>(v.value & 0xFFFF);
    }

    if (!tcpPort.empty()) {
        long port = 0;
        // Port 0 lets the system pick a free port; getsockname below reads the port actually
        // bound.
        if (!ParseNumber(tcpPort, port) || port < 0 || port > 65535) {
            std::fprintf(stderr, "bad TCP port: %s\n", tcpPort.c_str());
            return 2;
        }
        modbus_t *ctx = modbus_new_tcp("127.0.0.1", int(port));
        if (!ctx) {
            std::fprintf(stderr, "modbus_new_tcp: %s\n", modbus_strerror(errno));
            return 1;
        }
        const int listener = modbus_tcp_listen(ctx, 16);
        if (listener < 0) {
            std::fprintf(stderr, "listen: %s\n", modbus_strerror(errno));
            return 1;
        }
        sockaddr_in addr{};
        socklen_t len = sizeof addr;
        getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
        // The flush makes the READY line reach a reading parent at once even when stdout is a pipe
        // and therefore block-buffered.
        std::printf("READY tcp 127.0.0.1 %u\n", unsigned(ntohs(addr.sin_port)));
        std::fflush(stdout);
        // ServeTcp returns only when select fails, which ends the process with 1.
        ServeTcp(ctx, map, listener);
        return 1;
    }

    modbus_t *ctx = modbus_new_rtu(device.c_str(), int(baud), parity, int(dataBits), int(stopBits));
    if (!ctx) {
        std::fprintf(stderr, "modbus_new_rtu: %s\n", modbus_strerror(errno));
        return 1;
    }
    // The slave address is applied only here, for RTU; the TCP context is left with its default.
    modbus_set_slave(ctx, int(slave));
    // After a request for another address libmodbus takes the next frame as
    // that slave's reply and drops it. No other slave is on this line, so
    // wait for that reply only briefly: the client's next request (sent after
    // its own answer time-out) is then served, not swallowed.
    modbus_set_response_timeout(ctx, 0, 1000);
    if (modbus_connect(ctx) == -1) {
        std::fprintf(stderr, "cannot open %s: %s\n", device.c_str(), modbus_strerror(errno));
        return 1;
    }
    std::printf("READY rtu %s\n", device.c_str());
    std::fflush(stdout);
    ServeRtu(ctx, map);
    return 1;
}
