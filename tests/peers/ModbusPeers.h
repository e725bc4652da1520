/*
 * Provides the test-side peers for the MODBUS tests: helpers that run external programs and
 * threads that answer requests on a socket or on one end of a pty. SlaveProcess starts the slave
 * and waits for its READY line, and takes the TCP port from that line. PtyPair runs socat and
 * waits until both link paths exist; a ScriptedRtuPeer can then open one end and leave the other
 * to the client. Each scripted peer owns a thread that reads a request, records it in a PeerLog,
 * asks its Script for a ScriptedReply and writes the bytes after the delay; its destructor sets a
 * stop flag and joins.
 */
#pragma once
// Stand-ins for field devices in the MODBUS tests:
//  - SlaveProcess: the libmodbus slave program (bin/kelvanta_modbus_slave),
//  - PtyPair: a socat pseudo-terminal pair standing in for a serial line,
//  - ScriptedTcpPeer / ScriptedRtuPeer: answer each request with scripted
//    bytes, for frames libmodbus never sends (bad CRC, other slave, short...).
// Header only; plain POSIX in the peer threads so they need no event loop.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace modbuspeers {

inline QString SlaveProgram()
{
    return QDir(QStringLiteral(KELVANTA_BIN_DIR)).filePath(QStringLiteral("kelvanta_modbus_slave"));
}

inline bool SocatAvailable()
{
    // Tests can check this first and skip with kNoSocat when it is false.
    return !QStandardPaths::findExecutable(QStringLiteral("socat")).isEmpty();
}

inline const char *kNoSocat = "socat is not installed: the RTU tests need a socat pty pair";

// CRC-16/MODBUS, kept apart from the code under test on purpose.
inline QByteArray WithCrc(QByteArray frame)
{
    // CRC-16/MODBUS starts at 0xFFFF and shifts each byte through the reflected polynomial 0xA001
    // bit by bit; the result is appended low byte first, as RTU frames carry it.
    quint16 crc = 0xFFFF;
    for (char c : frame) {
        crc ^= static_cast<quint8>(c);
        for (int i = 0; i < 8; ++i)
            crc = (crc & 1) ? quint16((crc >> 1) ^ 0xA001) : quint16(crc >> 1);
    }
    frame.append(char(crc & 0xFF));
    frame.append(char(crc >> 8));
    return frame;
}

inline QByteArray Hex(const char *hex) { return QByteArray::fromHex(hex); }

// A test that crashes or is killed by its time-out leaves no slave or socat
// running behind it: the child gets SIGKILL when the test process ends.
inline void EndWithTheTest(QProcess &proc)
{
    // The modifier runs in the child before exec; PR_SET_PDEATHSIG is Linux-specific.
    proc.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
}

// The libmodbus slave, started for the lifetime of the object.
class SlaveProcess {
public:
    ~SlaveProcess() { stop(); }
    bool startTcp(const QStringList &extra, QString &error)
    {
        // The actual listening port comes back on the READY line and is read by start().
        return start(QStringList{QStringLiteral("--tcp"), QStringLiteral("0")} + extra, error);
    }
    bool startRtu(const QString &device, const QStringList &extra, QString &error)
    {
        return start(QStringList{QStringLiteral("--rtu"), device} + extra, error);
    }
    // Stays 0 until a TCP start reads a port; an RTU start leaves it at 0.
    quint16 port() const { return port_; }
    void stop()
    {
        if (proc_.state() != QProcess::NotRunning) {
            // kill, not terminate, then waits up to 3 s, so a stuck slave cannot hold up the test.
            proc_.kill();
            proc_.waitForFinished(3000);
        }
    }

private:
    bool start(const QStringList &args, QString &error)
    {
        proc_.setProgram(SlaveProgram());
        EndWithTheTest(proc_);
        proc_.setArguments(args);
        proc_.start();
        if (!proc_.waitForStarted(5000)) {
            error = QStringLiteral("cannot start ") + SlaveProgram() + QStringLiteral(": ")
                    + proc_.errorString();
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        QByteArray out;
        // Reads whole lines for up to 5 s and discards any that do not start with READY. When the
        // second word is "tcp", the fourth word is parsed as the port, and text that is not a
        // number gives 0.
        while (clock.elapsed() < 5000) {
            // canReadLine is tried first because a line already buffered does not signal readyRead
            // again.
            if (proc_.canReadLine() || proc_.waitForReadyRead(200)) {
                out += proc_.readLine();
                if (out.startsWith("READY")) {
                    const QList<QByteArray> parts = out.trimmed().split(' ');
                    if (parts.value(1) == "tcp")
                        port_ = quint16(parts.value(3).toUInt());
                    return true;
                }
                out.clear();
            }
            // Leaves early if the slave has exited, so its stderr can be reported without waiting
            // out the 5 s.
            if (proc_.state() == QProcess::NotRunning)
                break;
        }
        error = QStringLiteral("slave not ready: ") + QString::fromLocal8Bit(proc_.readAllStandardError());
        stop();
        return false;
    }
    QProcess proc_;
    quint16 port_ = 0;
};

// socat pty,raw,echo=0,link=A pty,raw,echo=0,link=B
class PtyPair {
public:
    ~PtyPair()
    {
        // Asks socat to end with terminate first, and kills it only if it is still running after 2
        // s.
        if (proc_.state() != QProcess::NotRunning) {
            proc_.terminate();
            if (!proc_.waitForFinished(2000)) {
                proc_.kill();
                proc_.waitForFinished(2000);
            }
        }
    }
    bool start(QString &error)
    {
        // The link paths are in a temporary directory; dir_ is declared first, so it is destroyed
        // last, after the destructor body has stopped socat.
        a_ = dir_.filePath(QStringLiteral("A"));
        b_ = dir_.filePath(QStringLiteral("B"));
        EndWithTheTest(proc_);
        proc_.start(QStringLiteral("socat"),
                    {QStringLiteral("pty,raw,echo=0,link=") + a_, QStringLiteral("pty,raw,echo=0,link=") + b_});
        if (!proc_.waitForStarted(5000)) {
            error = QStringLiteral("cannot start socat");
            return false;
        }
        QElapsedTimer clock;
        clock.start();
        // socat creates the links only after it starts, so both paths are polled every 20 ms for
        // up to 5 s.
        while (clock.elapsed() < 5000) {
            if (QFileInfo::exists(a_) && QFileInfo::exists(b_))
                return true;
            QThread::msleep(20);
        }
        error = QStringLiteral("socat made no pty pair");
        return false;
    }
    QString a() const { return a_; }
    QString b() const { return b_; }

private:
    QTemporaryDir dir_;
    QProcess proc_;
    QString a_, b_;
};

struct ScriptedReply {
    QByteArray bytes;  // sent as they are; empty = stay silent
    int delayMs = 0;   // wait before answering
};
using Script = std::function<ScriptedReply(const QByteArray &request, int index)>;

// Records what a peer received.
class PeerLog {
public:
    // Guarded by the mutex because the peer thread adds entries while the test thread reads them.
    void add(const QByteArray &r)
    {
        std::lock_guard<std::mutex> lock(m_);
        requests_.push_back(r);
    }
    // Returns a copy so the caller can go through it without holding the lock.
    std::vector<QByteArray> requests() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return requests_;
    }
    int count() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return int(requests_.size());
    }

private:
    mutable std::mutex m_;
    std::vector<QByteArray> requests_;
};

inline bool WaitReadable(int fd, int ms)
{
    pollfd p{fd, POLLIN, 0};
    // True also on hangup or error, so the caller's read then returns 0 or -1 and ends its loop;
    // false on timeout.
    return ::poll(&p, 1, ms) > 0 && (p.revents & (POLLIN | POLLHUP | POLLERR));
}

// Accepts connections on 127.0.0.1 (any free port); per connection reads one
// 12-byte request, answers by the script and waits for the client to close.
class ScriptedTcpPeer {
public:
    explicit ScriptedTcpPeer(Script script) : script_(std::move(script))
    {
        // addr is zero-initialised, so sin_port is 0 and bind takes any free port; getsockname
        // then reads back the port that was chosen.
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        ::listen(listener_, 8);
        socklen_t len = sizeof addr;
        ::getsockname(listener_, reinterpret_cast<sockaddr *>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~ScriptedTcpPeer()
    {
        // The thread checks stop_ between polls of at most 20 ms, so the join waits for at most
        // one poll.
        stop_ = true;
        thread_.join();
        ::close(listener_);
    }
    quint16 port() const { return port_; }
    int connections() const { return connections_; }
    const PeerLog &log() const { return log_; }

private:
    void run()
    {
        // Counts connections, not bytes, so a script can answer the first, second and later
        // connections differently.
        int index = 0;
        while (!stop_) {
            if (!WaitReadable(listener_, 20))
                continue;
            const int fd = ::accept(listener_, nullptr, nullptr);
            if (fd < 0)
                continue;
            ++connections_;
            QByteArray request;
            QElapsedTimer clock;
            clock.start();
            // 12 bytes is a MODBUS TCP read request: the 7-byte MBAP header plus function code,
            // start address and count. A read can return up to 64 bytes, and a request that is cut
            // short by EOF or the 2 s limit is still logged and passed to the script.
            while (request.size() < 12 && clock.elapsed() < 2000 && !stop_) {
                if (!WaitReadable(fd, 20))
                    continue;
                char buf[64];
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n <= 0)
                    break;
                request.append(buf, int(n));
            }
            log_.add(request);
            const ScriptedReply reply = script_(request, index++);
            if (reply.delayMs > 0)
                QThread::msleep(reply.delayMs);
            if (!reply.bytes.isEmpty())
                (void)!::write(fd, reply.bytes.constData(), size_t(reply.bytes.size()));
            // Keep the connection until the client closes it (or a bound).
            clock.restart();
            while (clock.elapsed() < 10000 && !stop_) {
                if (!WaitReadable(fd, 20))
                    continue;
                char buf[64];
                if (::read(fd, buf, sizeof buf) <= 0)
                    break;
            }
            ::close(fd);
        }
    }
    Script script_;
    int listener_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    PeerLog log_;
    std::thread thread_;
};

// Serves one end of a pty pair: collects a whole request frame (function 16
// by its byte count, others 8 bytes), answers by the script.
class ScriptedRtuPeer {
public:
    ScriptedRtuPeer(const QString &device, Script script) : script_(std::move(script))
    {
        // If the open fails, no thread is started and ok() returns false.
        fd_ = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        if (fd_ >= 0) {
            // cfmakeraw turns off echo and byte translation on this end, so frames pass through
            // unchanged.
            termios t{};
            ::tcgetattr(fd_, &t);
            ::cfmakeraw(&t);
            ::tcsetattr(fd_, TCSANOW, &t);
            thread_ = std::thread([this] { run(); });
        }
    }
    ~ScriptedRtuPeer()
    {
        stop_ = true;
        // The thread exists only if the open succeeded, hence the joinable check.
        if (thread_.joinable())
            thread_.join();
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool ok() const { return fd_ >= 0; }
    const PeerLog &log() const { return log_; }
    // Waits (bounded) until the peer has written `count` replies to its end.
    bool waitForReplies(int count, int ms) const
    {
        QElapsedTimer clock;
        clock.start();
        while (replies_ < count && clock.elapsed() < ms)
            QThread::msleep(5);
        return replies_ >= count;
    }

private:
    // For function 16 (0x10), byte 6 holds the data byte count; the frame is then 7 header bytes,
    // the data and 2 CRC bytes, so 4 data bytes make a 13-byte frame. Every other function is
    // taken as 8 bytes: address, function, two 16-bit fields and the CRC.
    static int FrameLength(const QByteArray &b)
    {
        if (b.size() >= 7 && static_cast<quint8>(b.at(1)) == 0x10)
            return 9 + static_cast<quint8>(b.at(6));
        return 8;
    }
    void run()
    {
        QByteArray buf;
        int index = 0;
        while (!stop_) {
            if (!WaitReadable(fd_, 20))
                continue;
            char chunk[300];
            const ssize_t n = ::read(fd_, chunk, sizeof chunk);
            // On a read error or EOF, such as a closed far end that keeps polling as ready, the
            // short sleep stops the loop from spinning.
            if (n <= 0) {
                QThread::msleep(5);
                continue;
            }
            buf.append(chunk, int(n));
            // Every complete frame in the buffer is taken out, and any partial tail is kept for
            // the next read. The size check of 8 first makes sure byte 6 exists before FrameLength
            // reads it.
            while (buf.size() >= 8 && buf.size() >= FrameLength(buf)) {
                const int len = FrameLength(buf);
                const QByteArray request = buf.left(len);
                buf.remove(0, len);
                log_.add(request);
                const ScriptedReply reply = script_(request, index++);
                if (reply.delayMs > 0)
                    QThread::msleep(reply.delayMs);
                if (!reply.bytes.isEmpty()) {
                    (void)!::write(fd_, reply.bytes.constData(), size_t(reply.bytes.size()));
                    ++replies_;
                }
            }
        }
    }
    Script script_;
    int fd_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<int> replies_{0};
    PeerLog log_;
    std::thread thread_;
};

// Sets TcpTimeoutMs for a scope.
template <typename Atomic>
class ScopedValue {
public:
    // Takes the previous value with load() and stores it back on destruction; both values go
    // through int, so the template fits targets such as std::atomic<int>.
    ScopedValue(Atomic &target, int value) : target_(target), old_(target.load()) { target_ = value; }
    ~ScopedValue() { target_ = old_; }

private:
    Atomic &target_;
    int old_;
};

} // namespace modbuspeers
