#include "UnitModbusRead.h"
#include "UnitModbusDiagnostic.h"

#include "UnitUiLanguage.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QHostInfo>
#include <QSerialPort>
#include <QSet>

#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <list>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

const QString kUnsignedInteger = QStringLiteral("UNSIGNED INTEGER");
const QString kInteger = QStringLiteral("INTEGER");
const QString kFloat = QStringLiteral("FLOAT");
const QString kFloat32Le = QStringLiteral("FLOAT32 Little endian");
const QString kAsciiChar = QStringLiteral("ASCII CHAR");

quint8 Byte(const QByteArray &data, int i)
{
    return static_cast<quint8>(data.at(i));
}

quint16 Word(const QByteArray &data, int i)
{
    return static_cast<quint16>((Byte(data, 2 * i) << 8) | Byte(data, 2 * i + 1));
}

// The float whose big-endian bytes are a b c d.
float FloatFromBytes(quint8 a, quint8 b, quint8 c, quint8 d)
{
    const quint32 bits = (quint32(a) << 24) | (quint32(b) << 16) | (quint32(c) << 8) | quint32(d);
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

bool ParseWholeNumber(const QString &text, int &value)
{
    bool ok = false;
    value = text.trimmed().toInt(&ok, 10);
    return ok;
}

// ---- host lookups -------------------------------------------------------
// A lookup cannot be cancelled, so one that outlives its reader's time-out
// goes on; the next read of the same name waits for that lookup instead of
// starting another, at most kMaxHostLookups run at once, and every lookup
// thread is joined (after it ended, or when the program ends).
constexpr int kMaxHostLookups = 4;

struct THostLookup {
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    QHostInfo info;
};

class THostLookups {
public:
    // At the program's end a lookup still running is waited for; the
    // resolver's own time-outs bound it.
    ~THostLookups()
    {
        std::vector<std::thread> left;
        {
            std::lock_guard<std::mutex> lock(m_);
            for (TRunning &r : running_)
                left.push_back(std::move(r.thread));
            running_.clear();
        }
        JoinAll(left);
    }

    // The lookup of `host`, started now or already running; null when too
    // many are running.
    std::shared_ptr<THostLookup> Start(const QString &host)
    {
        std::vector<std::thread> ended;
        std::shared_ptr<THostLookup> lookup;
        {
            std::lock_guard<std::mutex> lock(m_);
            TakeEnded(ended);
            for (const TRunning &r : running_)
                if (r.host == host)
                    lookup = r.lookup;
            if (!lookup && int(running_.size()) < kMaxHostLookups) {
                lookup = std::make_shared<THostLookup>();
                running_.push_back(TRunning{host, lookup, {}, false});
                const THostLookupFunction fn = lookupFunction_ ? lookupFunction_ : &QHostInfo::fromName;
                running_.back().thread = std::thread([this, host, lookup, fn] { Run(host, lookup, fn); });
            }
        }
        JoinAll(ended);
        return lookup;
    }

    // Lookups still running (those that ended are joined now).
    int Running()
    {
        std::vector<std::thread> ended;
        int n = 0;
        {
            std::lock_guard<std::mutex> lock(m_);
            TakeEnded(ended);
            n = int(running_.size());
        }
        JoinAll(ended);
        return n;
    }

    void SetFunction(THostLookupFunction fn)
    {
        std::lock_guard<std::mutex> lock(m_);
        lookupFunction_ = std::move(fn);
    }

private:
    struct TRunning {
        QString host;
        std::shared_ptr<THostLookup> lookup;
        std::thread thread;
        bool ended;
    };

    void Run(const QString &host, const std::shared_ptr<THostLookup> &lookup, const THostLookupFunction &fn)
    {
        QHostInfo info;
        try {
            info = fn(host);
        } catch (...) {
            info.setError(QHostInfo::UnknownError);
        }
        {
            std::lock_guard<std::mutex> lock(lookup->m);
            lookup->info = info;
            lookup->done = true;
        }
        lookup->cv.notify_all();
        std::lock_guard<std::mutex> lock(m_);
        for (TRunning &r : running_)
            if (r.lookup == lookup)
                r.ended = true;
    }

    // With m_ held: moves the threads of ended lookups out, to be joined
    // once the lock is released.
    void TakeEnded(std::vector<std::thread> &ended)
    {
        for (auto it = running_.begin(); it != running_.end();) {
            if (it->ended) {
                ended.push_back(std::move(it->thread));
                it = running_.erase(it);
            } else {
                ++it;
            }
        }
    }

    static void JoinAll(std::vector<std::thread> &threads)
    {
        for (std::thread &t : threads)
            if (t.joinable())
                t.join();
    }

    std::mutex m_;
    std::list<TRunning> running_;
    THostLookupFunction lookupFunction_;
};

THostLookups &HostLookups()
{
    static THostLookups lookups;
    return lookups;
}

// An IP address as it stands; a host name is looked up within the time-out.
// `timedOut`: the lookup gave no answer in time (or could not be started).
bool ResolveHostBounded(const QString &host, int timeoutMs, QHostAddress &address, bool &timedOut)
{
    timedOut = false;
    // A read cycle asks the same few devices again and again: the last
    // address text read on this thread is kept.
    thread_local QString lastText;
    thread_local QHostAddress lastAddress;
    if (!host.isEmpty() && host == lastText) {
        address = lastAddress;
        return true;
    }
    if (address.setAddress(host)) {
        lastText = host;
        lastAddress = address;
        return true;
    }
    if (host.isEmpty())
        return false;
    const std::shared_ptr<THostLookup> lookup = HostLookups().Start(host);
    if (!lookup) {
        timedOut = true;
        return false;
    }
    QHostInfo info;
    {
        std::unique_lock<std::mutex> lock(lookup->m);
        if (!lookup->cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return lookup->done; })) {
            timedOut = true;
            return false;
        }
        info = lookup->info;
    }
    if (info.error() != QHostInfo::NoError || info.addresses().isEmpty())
        return false;
    address = info.addresses().constFirst();
    for (const QHostAddress &a : info.addresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol) {
            address = a;
            break;
        }
    }
    return true;
}

// ---- devices that gave no answer in the running cycle ---------------------
thread_local QSet<QString> *t_timedOutDevices = nullptr;

} // namespace

void SetHostLookupFunction(THostLookupFunction lookup) { HostLookups().SetFunction(std::move(lookup)); }

int RunningHostLookups() { return HostLookups().Running(); }

TDeviceTimeoutScope::TDeviceTimeoutScope() : outer_(t_timedOutDevices)
{
    t_timedOutDevices = &devices_;
}

TDeviceTimeoutScope::~TDeviceTimeoutScope() { t_timedOutDevices = outer_; }

QString TcpDeviceKey(const QString &host, quint16 port)
{
    // Asked for every read: the last device's key on this thread is kept.
    thread_local QString lastHost;
    thread_local quint16 lastPort = 0;
    thread_local QString lastKey;
    if (lastKey.isEmpty() || port != lastPort || host != lastHost) {
        lastKey = QStringLiteral("tcp:") + host.trimmed().toLower() + QLatin1Char(':') + QString::number(port);
        lastHost = host;
        lastPort = port;
    }
    return lastKey;
}

QString RtuDeviceKey(const QString &port, quint8 slave)
{
    return QStringLiteral("rtu:") + port + QLatin1Char('#') + QString::number(slave);
}

bool DeviceTimedOutThisCycle(const QString &device)
{
    return t_timedOutDevices && t_timedOutDevices->contains(device);
}

void NoteDeviceTimedOut(const QString &device)
{
    if (t_timedOutDevices)
        t_timedOutDevices->insert(device);
}

int ModbusAnswerTimeoutMs()
{
    const int t = TcpTimeoutMs.load();
    return t < 1 ? 5000 : t;
}

QString ModbusFloatText(float value)
{
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, value);
    QString s = QString::fromLatin1(buf, int(res.ptr - buf));
    const QString &point = NumberSeparators().decimalPoint;
    if (point != QLatin1String("."))
        s.replace(QLatin1Char('.'), point);
    return s;
}

QByteArray BuildTcpReadFrame(quint16 start, quint16 count, quint16 transactionId)
{
    const TModbusBytes frame = BuildTcpFrame(transactionId, 1, BuildReadPdu(0x03, start, count));
    return QByteArray(reinterpret_cast<const char *>(frame.constData()), frame.size());
}

QByteArray BuildRtuReadFrame(quint8 slave, quint16 start, quint16 count)
{
    const TModbusBytes frame = RtuReadFrameUnchecked(slave, start, count);
    return QByteArray(reinterpret_cast<const char *>(frame.constData()), frame.size());
}

bool DecodeModbusData(const QByteArray &data, quint16 count, const QString &dataFormat, bool rtu,
                      QString &text)
{
    text = kReadError;
    if (count == 0 || data.size() < 2 * int(count))
        return false;
    if (dataFormat == kUnsignedInteger || dataFormat == kInteger) {
        const bool isSigned = dataFormat == kInteger;
        if (count == 1) {
            const quint16 w = Word(data, 0);
            text = isSigned ? QString::number(qint16(w)) : QString::number(w);
        } else if (count == 2) {
            const quint32 v = (quint32(Word(data, 0)) << 16) | Word(data, 1);
            text = isSigned ? QString::number(qint32(v)) : QString::number(v);
        } else {
            return false;
        }
        return true;
    }
    if (dataFormat == kFloat) {
        if (count < 2)
            return false;
        text = ModbusFloatText(FloatFromBytes(Byte(data, 0), Byte(data, 1), Byte(data, 2), Byte(data, 3)));
        return true;
    }
    if (dataFormat == kFloat32Le) {
        if (count < 2)
            return false;
        const float f = rtu ? FloatFromBytes(Byte(data, 3), Byte(data, 2), Byte(data, 1), Byte(data, 0))
                            : FloatFromBytes(Byte(data, 2), Byte(data, 3), Byte(data, 0), Byte(data, 1));
        text = ModbusFloatText(f);
        return true;
    }
    if (dataFormat == kAsciiChar) {
        int used = count;
        if (!rtu) {
            if (count < 3)
                return false;
            used = 3;
        }
        QString s;
        s.reserve(2 * used);
        for (int i = 0; i < used; ++i) {
            s.append(QChar(Byte(data, 2 * i + 1)));
            s.append(QChar(Byte(data, 2 * i)));
        }
        text = s;
        return true;
    }
    return false;
}

bool ParseModbusParity(const QString &text, modbusserial::Parity &parity)
{
    using modbusserial::Parity;
    const QString t = text.trimmed().toLower();
    if (t.isEmpty())
        return false;
    switch (t.at(0).unicode()) {
    case '0':
    case 'n': parity = Parity::None; return true;
    case 'e': parity = Parity::Even; return true;
    case 'o': parity = Parity::Odd; return true;
    case 'm': parity = Parity::Mark; return true;
    case 's': parity = Parity::Space; return true;
    default: return false;
    }
}

bool ParseModbusStopBits(const QString &text, modbusserial::StopBits &stopBits)
{
    using modbusserial::StopBits;
    const QString t = text.trimmed().toLower();
    if (t == QLatin1String("0") || t == QLatin1String("1") || t == QLatin1String("1.0")) {
        stopBits = StopBits::One;
        return true;
    }
    if (t == QLatin1String("1.5") || t == QLatin1String("1,5")) {
        stopBits = StopBits::OneAndHalf;
        return true;
    }
    if (t == QLatin1String("2") || t == QLatin1String("2.0")) {
        stopBits = StopBits::Two;
        return true;
    }
    return false;
}

bool ParseModbusFlag(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")
           || t == QLatin1String("on");
}

// ---- TCP ---------------------------------------------------------------

namespace {

// The header of a reply to `request` (its first 9 bytes) as a careful master
// checks it (libmodbus does the same): the transaction and protocol ids and
// the unit id are echoed, the function is 3, the length field counts exactly
// the bytes that follow it and the byte count is exactly the registers asked
// for. Anything else is not this request's answer.
bool TcpReplyHeaderFits(const QByteArray &reply, const QByteArray &request, quint16 count)
{
    QString error;
    if (request.size() != 12 || reply.size() < 9 || !CheckTcpMbapHeader(request, reply, error)
        || static_cast<quint8>(reply.at(7)) != 3)
        return false;
    const int length = (static_cast<quint8>(reply.at(4)) << 8) | static_cast<quint8>(reply.at(5));
    return length == 3 + 2 * count && static_cast<quint8>(reply.at(8)) == 2 * count;
}

} // namespace

namespace {
// Transaction ids go up with every request, as libmodbus numbers them, so an
// answer meant for another request does not pass for this one's.
std::atomic<quint16> g_nextTransactionId{1};
} // namespace

namespace {

enum class TTcpConnect { Ok, Failed, TimedOut };

// The reason of a socket failure in the words Qt's sockets use for it, so the
// tester shows the same texts as before.
QString TcpErrorText(int code)
{
    switch (code) {
    case ECONNREFUSED: return QStringLiteral("Connection refused");
    case ENETUNREACH: return QStringLiteral("Network unreachable");
    case EHOSTUNREACH: return QStringLiteral("Host unreachable");
    case EPIPE:
    case ECONNRESET: return QStringLiteral("The remote host closed the connection");
    case ETIMEDOUT: return QStringLiteral("Connection timed out");
    case EACCES:
    case EPERM: return QStringLiteral("Permission denied");
    case EADDRNOTAVAIL: return QStringLiteral("The address is not available");
    default: return QString::fromLocal8Bit(std::strerror(code));
    }
}

// One plain non-blocking socket, waited on with poll(): the exchange runs on
// a worker thread without an event loop, and Qt's socket layer cost several
// times libmodbus's work per read (notifiers, proxy and engine set-up).
// Closed when it goes.
class TTcpLink {
public:
    TTcpLink() = default;
    TTcpLink(const TTcpLink &) = delete;
    TTcpLink &operator=(const TTcpLink &) = delete;
    ~TTcpLink() { Close(); }

    void Close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = -1;
    }

    // Host lookup and connect together bounded by `timeoutMs`: a dead address
    // costs one time-out, not the platform's minutes. `error` names the reason.
    TTcpConnect Connect(const QString &host, quint16 port, int timeoutMs, QString &error)
    {
        QElapsedTimer clock;
        clock.start();
        QHostAddress address;
        bool lookupTimedOut = false;
        if (!ResolveHostBounded(host, timeoutMs, address, lookupTimedOut)) {
            error = TranslateUiText(lookupTimedOut ? QStringLiteral("host name lookup timed out")
                                                   : QStringLiteral("host not found"));
            return lookupTimedOut ? TTcpConnect::TimedOut : TTcpConnect::Failed;
        }
        sockaddr_storage to{};
        socklen_t toSize = 0;
        if (!ToSockAddr(address, port, to, toSize)) {
            error = TranslateUiText(QStringLiteral("host not found"));
            return TTcpConnect::Failed;
        }
        fd_ = ::socket(to.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd_ < 0) {
            error = TcpErrorText(errno);
            return TTcpConnect::Failed;
        }
        int rc;
        do
            rc = ::connect(fd_, reinterpret_cast<const sockaddr *>(&to), toSize);
        while (rc < 0 && errno == EINTR);
        if (rc < 0 && errno != EINPROGRESS) {
            error = TcpErrorText(errno);
            Close();
            return TTcpConnect::Failed;
        }
        if (rc < 0) {
            // A refused connection is an answer; a connection that never came
            // is a device that does not answer.
            short ready = 0;
            if (!Wait(POLLOUT, timeoutMs - clock.elapsed(), &ready)) {
                error = TranslateUiText(QStringLiteral("no connection within the time-out"));
                Close();
                return TTcpConnect::TimedOut;
            }
            // Writable without an error or hang-up is a connection made; only
            // otherwise is the reason asked for.
            int failure = 0;
            socklen_t size = sizeof failure;
            if ((ready & (POLLERR | POLLHUP | POLLNVAL)) != 0 || (ready & POLLOUT) == 0)
                if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &failure, &size) < 0)
                    failure = errno;
            if (failure != 0) {
                error = TcpErrorText(failure);
                Close();
                return TTcpConnect::Failed;
            }
        }
        return TTcpConnect::Ok;
    }

    bool Send(const QByteArray &data, int timeoutMs, QString &error)
    {
        QElapsedTimer clock;
        clock.start();
        qsizetype sent = 0;
        while (sent < data.size()) {
            const ssize_t n = ::send(fd_, data.constData() + sent, size_t(data.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
                error = TcpErrorText(errno);
                return false;
            }
            if (!Wait(POLLOUT, timeoutMs - clock.elapsed())) {
                error = QStringLiteral("Network operation timed out");
                return false;
            }
        }
        return true;
    }

    // Reads until `into` holds `total` bytes, the peer closes or `timeoutMs`
    // has passed, taking what has come up to `upTo` bytes in all (a reply read
    // in one call where its first part decides). True when `total` arrived;
    // `timedOut` when the time ran out.
    bool ReceiveUntil(QByteArray &into, int total, int timeoutMs, bool &timedOut, int upTo = 0)
    {
        timedOut = false;
        QElapsedTimer clock;
        clock.start();
        char buf[512];
        const int limit = std::max(total, upTo);
        while (into.size() < total) {
            const int want = std::min<int>(limit - int(into.size()), int(sizeof buf));
            const ssize_t n = ::recv(fd_, buf, size_t(want), 0);
            if (n > 0) {
                into.append(buf, qsizetype(n));
                continue;
            }
            if (n == 0)
                return false; // the peer closed
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            const qint64 left = timeoutMs - clock.elapsed();
            if (left <= 0 || !Wait(POLLIN, left)) {
                timedOut = true;
                return false;
            }
        }
        return true;
    }

    // Appends, without waiting, what has come and was not read yet: at
    // most `maxBytes`.
    void TakeWaiting(QByteArray &into, qsizetype maxBytes)
    {
        char buf[512];
        qsizetype taken = 0;
        while (taken < maxBytes) {
            const int want = int(std::min<qsizetype>(maxBytes - taken, qsizetype(sizeof buf)));
            const ssize_t n = ::recv(fd_, buf, size_t(want), 0);
            if (n > 0) {
                into.append(buf, qsizetype(n));
                taken += n;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            return;
        }
    }

    // Bytes that came and were not read yet.
    bool HasUnreadBytes() const
    {
        int n = 0;
        return ::ioctl(fd_, FIONREAD, &n) == 0 && n > 0;
    }

private:
    // Waits up to `leftMs` for `events` (an error or hang-up counts as ready:
    // the next call says which). False when the time ran out.
    // `ready`, when given, receives the events that came (0 after a poll
    // failure).
    bool Wait(short events, qint64 leftMs, short *ready = nullptr) const
    {
        QElapsedTimer clock;
        clock.start();
        for (;;) {
            const qint64 left = leftMs - clock.elapsed();
            if (left <= 0)
                return false;
            pollfd p{fd_, events, 0};
            const int rc = ::poll(&p, 1, int(std::min<qint64>(left, INT_MAX)));
            if (rc > 0) {
                if (ready)
                    *ready = p.revents;
                return true;
            }
            if (rc == 0)
                return false;
            if (errno != EINTR) {
                if (ready)
                    *ready = 0;
                return true;
            }
        }
    }

    static bool ToSockAddr(const QHostAddress &address, quint16 port, sockaddr_storage &to, socklen_t &size)
    {
        if (address.protocol() == QAbstractSocket::IPv4Protocol) {
            auto *in = reinterpret_cast<sockaddr_in *>(&to);
            in->sin_family = AF_INET;
            in->sin_port = htons(port);
            in->sin_addr.s_addr = htonl(address.toIPv4Address());
            size = sizeof(sockaddr_in);
            return true;
        }
        if (address.protocol() == QAbstractSocket::IPv6Protocol) {
            auto *in6 = reinterpret_cast<sockaddr_in6 *>(&to);
            in6->sin6_family = AF_INET6;
            in6->sin6_port = htons(port);
            const Q_IPV6ADDR bytes = address.toIPv6Address();
            std::memcpy(&in6->sin6_addr, &bytes, sizeof bytes);
            const QString scope = address.scopeId();
            if (!scope.isEmpty()) {
                bool numeric = false;
                const uint id = scope.toUInt(&numeric);
                in6->sin6_scope_id = numeric ? id : ::if_nametoindex(scope.toLocal8Bit().constData());
            }
            size = sizeof(sockaddr_in6);
            return true;
        }
        return false;
    }

    int fd_ = -1;
};

quint16 Word16(const QByteArray &data, int at)
{
    return static_cast<quint16>((static_cast<quint8>(data.at(at)) << 8) | static_cast<quint8>(data.at(at + 1)));
}

// Checks the request, connects and sends it: the start of every TCP
// exchange. False with the translated reason.
bool OpenTcpExchange(TTcpLink &link, const QString &host, quint16 port, const QByteArray &request, int timeoutMs,
                     QString &error)
{
    const QString h = host.trimmed();
    if (h.isEmpty()) {
        error = TranslateUiText(QStringLiteral("TCP IP address is empty."));
        return false;
    }
    if (request.size() < 8 || timeoutMs < 1) {
        error = TranslateUiText(QStringLiteral("Invalid TCP request."));
        return false;
    }
    QString detail;
    if (link.Connect(h, port, timeoutMs, detail) != TTcpConnect::Ok) {
        error = TranslateUiText(QStringLiteral("TCP connect error: ")) + detail;
        return false;
    }
    if (!link.Send(request, timeoutMs, detail)) {
        error = TranslateUiText(QStringLiteral("TCP send error: ")) + detail;
        return false;
    }
    return true;
}

} // namespace

bool CheckTcpMbapHeader(const QByteArray &request, const QByteArray &reply, QString &error)
{
    error.clear();
    if (request.size() < 7 || reply.size() < 7) {
        error = TranslateUiText(QStringLiteral("Timeout waiting for TCP MBAP header."));
        return false;
    }
    const int length = Word16(reply, 4);
    if (length == 0 || length > 254)
        error = TranslateUiText(QStringLiteral("Invalid TCP MBAP length."));
    else if (Word16(reply, 0) != Word16(request, 0))
        error = TranslateUiText(QStringLiteral("Unexpected TCP transaction id in response."));
    else if (Word16(reply, 2) != 0)
        error = TranslateUiText(QStringLiteral("Invalid TCP protocol identifier."));
    else if (reply.at(6) != request.at(6))
        error = TranslateUiText(QStringLiteral("Unexpected TCP unit id in response."));
    return error.isEmpty();
}

bool ExecuteTcpTransaction(const QString &host, quint16 port, const QByteArray &request, int timeoutMs,
                           QByteArray &reply, QString &error)
{
    reply.clear();
    error.clear();
    try {
        TTcpLink link;
        if (!OpenTcpExchange(link, host, port, request, timeoutMs, error))
            return false;
        bool timedOut = false;
        if (!link.ReceiveUntil(reply, 7, timeoutMs, timedOut)) {
            error = TranslateUiText(QStringLiteral("Timeout waiting for TCP MBAP header."));
            return false;
        }
        if (!CheckTcpMbapHeader(request, reply, error))
            return false;
        const int length = Word16(reply, 4);
        if (!link.ReceiveUntil(reply, 6 + length, timeoutMs, timedOut)) {
            error = TranslateUiText(QStringLiteral("Timeout waiting for TCP PDU."));
            return false;
        }
        // The length field must cover exactly what the device sent.
        if (link.HasUnreadBytes()) {
            error = TranslateUiText(QStringLiteral("The TCP reply is longer than its MBAP length."));
            return false;
        }
        if (reply.size() < 9) {
            error = TranslateUiText(QStringLiteral("TCP response too short."));
            return false;
        }
        const quint8 function = static_cast<quint8>(request.at(7));
        const quint8 got = static_cast<quint8>(reply.at(7));
        if (got != function && got != (function | 0x80)) {
            error = TranslateUiText(QStringLiteral("Unexpected TCP function code in response."));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = TranslateUiText(QStringLiteral("Unexpected error"));
    }
    return false;
}

bool ExecuteTcpDiagnosticTransaction(const QString &host, quint16 port, const QByteArray &request, int timeoutMs,
                                     QByteArray &reply, QString &error)
{
    reply.clear();
    error.clear();
    try {
        TTcpLink link;
        if (!OpenTcpExchange(link, host, port, request, timeoutMs, error))
            return false;
        // What has come besides is kept on every path: it is shown.
        const auto fail = [&](const QString &text) {
            link.TakeWaiting(reply, kDiagnosticTrailingBytes);
            error = text;
            return false;
        };
        bool timedOut = false;
        if (!link.ReceiveUntil(reply, 7, timeoutMs, timedOut))
            return fail(TranslateUiText(QStringLiteral("Timeout waiting for TCP MBAP header.")));
        const int length = Word16(reply, 4);
        if (length == 0 || length > 260)
            return fail(TranslateUiText(QStringLiteral("Invalid TCP MBAP length.")));
        if (!link.ReceiveUntil(reply, 6 + length, timeoutMs, timedOut))
            return fail(TranslateUiText(QStringLiteral("Timeout waiting for TCP PDU.")));
        link.TakeWaiting(reply, kDiagnosticTrailingBytes);
        if (Word16(reply, 2) != 0) {
            error = TranslateUiText(QStringLiteral("Invalid TCP protocol identifier."));
            return false;
        }
        if (reply.at(6) != request.at(6)) {
            error = TranslateUiText(QStringLiteral("Unexpected TCP unit id in response."));
            return false;
        }
        if (6 + length < 9) {
            error = TranslateUiText(QStringLiteral("TCP response too short."));
            return false;
        }
        const quint8 function = static_cast<quint8>(request.at(7));
        const quint8 got = static_cast<quint8>(reply.at(7));
        if (got != function && got != (function | 0x80)) {
            error = TranslateUiText(QStringLiteral("Unexpected TCP function code in response."));
            return false;
        }
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = TranslateUiText(QStringLiteral("Unexpected error"));
    }
    return false;
}

void ModbusTcpReadWords(arr_word &words, const QString &ip, quint16 port, quint16 start,
                        quint16 count)
{
    words.clear();
    if (count < 1 || count > 125)
        return;
    const int expected = 9 + 2 * count;
    const int timeout = ModbusAnswerTimeoutMs();
    const QString host = ip.trimmed();
    const QString device = TcpDeviceKey(host, port);
    if (DeviceTimedOutThisCycle(device))
        return;

    TTcpLink link;
    QString detail;
    switch (link.Connect(host, port, timeout, detail)) {
    case TTcpConnect::Ok: break;
    case TTcpConnect::TimedOut: NoteDeviceTimedOut(device); return;
    case TTcpConnect::Failed: return;
    }
    const QByteArray request = BuildTcpReadFrame(start, count, g_nextTransactionId++);
    if (!link.Send(request, timeout, detail))
        return;
    QElapsedTimer clock;
    clock.start();
    // The header first (with what came along in the same call): once it is
    // known not to fit, nothing that follows can make the reply good, so the
    // read ends at once (an exception reply or a wrong one: answered, but not
    // read).
    QByteArray reply;
    bool timedOut = false;
    reply.reserve(expected);
    if (link.ReceiveUntil(reply, 9, timeout, timedOut, expected) && TcpReplyHeaderFits(reply, request, count)
        && reply.size() < expected) {
        const qint64 left = timeout - clock.elapsed();
        if (left <= 0)
            timedOut = true;
        else
            link.ReceiveUntil(reply, expected, int(left), timedOut);
    }
    link.Close();
    if (timedOut)
        NoteDeviceTimedOut(device);
    if (reply.size() != expected || !TcpReplyHeaderFits(reply, request, count))
        return;
    words.resize(count);
    for (int i = 0; i < count; ++i)
        words[i] = static_cast<quint16>((static_cast<quint8>(reply.at(9 + 2 * i)) << 8)
                                        | static_cast<quint8>(reply.at(10 + 2 * i)));
}

void ReadModbusTcp(QString &text, const QString &ip, quint16 port, quint16 start, quint16 count,
                   const QString &dataFormat)
{
    text = kReadError;
    arr_word words;
    ModbusTcpReadWords(words, ip, port, start, count);
    if (count == 0 || words.size() < count)
        return;
    QByteArray data(2 * count, '\0');
    for (int i = 0; i < count; ++i) {
        data[2 * i] = char(words[i] >> 8);
        data[2 * i + 1] = char(words[i] & 0xFF);
    }
    DecodeModbusData(data, count, dataFormat, false, text);
}

// ---- RTU ---------------------------------------------------------------

void ReadModbusRtuDetailed(QString &text, QString &error, const QString &portName,
                           const QString &baudRate, const QString &dataBits,
                           const QString &parity, const QString &stopBits,
                           const QString &softFlow, const QString &hardFlow, quint8 slave,
                           quint16 start, quint16 count, const QString &dataFormat)
{
    using namespace modbusserial;
    text = kReadError;
    error.clear();
    if (count < 1 || count > 125) {
        error = TranslateUiText(QStringLiteral("Invalid RTU request"));
        return;
    }
    const int expected = 5 + 2 * count;
    const int timeout = ModbusAnswerTimeoutMs();
    const QByteArray request = BuildRtuReadFrame(slave, start, count);

    PortSettings ps;
    if (!ParseWholeNumber(baudRate, ps.baudRate) || !ParseWholeNumber(dataBits, ps.dataBits)
        || !ParseModbusParity(parity, ps.parity) || !ParseModbusStopBits(stopBits, ps.stopBits)) {
        error = TranslateUiText(QStringLiteral("Invalid RTU serial settings."));
        return;
    }
    if (ps.stopBits == StopBits::OneAndHalf) {
        error = TranslateUiText(QStringLiteral("Serial config error: 1.5 stop bits are not supported on Linux."));
        return;
    }
    ps.softFlow = ParseModbusFlag(softFlow);
    ps.hardFlow = ParseModbusFlag(hardFlow);
    const QString device = RtuDeviceKey(portName, slave);
    if (DeviceTimedOutThisCycle(device)) {
        error = TranslateUiText(QStringLiteral("Not asked again in this read cycle: the device did not answer."));
        return;
    }
    // After the request went out, a failure that may leave an answer on its
    // way keeps the line from the next request until it is quiet; one with
    // no answer at all also skips the device for the rest of the cycle.
    bool sent = false;
    bool answered = false;
    bool timedOut = false;
    struct TAfterExchange {
        const QString &port;
        const QString &device;
        int timeout;
        const bool &sent, &answered, &timedOut;
        ~TAfterExchange()
        {
            if (sent && !answered)
                NoteLineUnsettled(port, timeout);
            if (timedOut)
                NoteDeviceTimedOut(device);
        }
    } after{portName, device, timeout, sent, answered, timedOut};

    try {
        QSerialPort port;
        QString detail;
        if (!OpenPort(port, portName, detail)) {
            error = TranslateUiText(QStringLiteral("Serial connect error: cannot open ")) + portName + QStringLiteral(" (")
                    + detail + QStringLiteral(").");
            return;
        }
        if (!ConfigurePort(port, ps, detail)) {
            error = TranslateUiText(QString::fromLatin1(kSerialConfigErrorPrefix))
                    + detail + QStringLiteral(").");
            return;
        }
        if (!SettleLine(port, portName, timeout, error))
            return;
        sent = true;
        if (!SendAll(port, request, timeout, detail)) {
            error = TranslateUiText(QStringLiteral("Serial send error: ")) + detail;
            return;
        }
        QByteArray reply;
        if (!ReceiveUntil(port, reply, 5, timeout)) {
            timedOut = true;
            error = TranslateUiText(QStringLiteral("Timeout waiting for RTU response."));
            return;
        }
        if (Byte(reply, 0) != slave) {
            error = TranslateUiText(QStringLiteral("RTU response came from a different slave."));
            return;
        }
        int total = expected;
        if (Byte(reply, 1) & 0x80)
            total = 5;
        else if (Byte(reply, 1) == 3)
            total = Byte(reply, 2) + 5;
        if (total < 5 || total > 256) {
            error = TranslateUiText(QStringLiteral("Invalid RTU response length."));
            return;
        }
        if (total > reply.size() && !ReceiveUntil(port, reply, total, timeout)) {
            timedOut = true;
            error = TranslateUiText(QStringLiteral("Timeout waiting for complete RTU response."));
            return;
        }
        port.clear(QSerialPort::AllDirections);
        const quint16 crc = ModbusCrc16(reinterpret_cast<const quint8 *>(reply.constData()), total - 2);
        if (crc != quint16(Byte(reply, total - 2) | (Byte(reply, total - 1) << 8))) {
            error = TranslateUiText(QStringLiteral("RTU CRC error."));
            return;
        }
        // A whole answer to this request: nothing more is on its way. A frame
        // that is not one may be an earlier request's, with this one's to come.
        if (Byte(reply, 1) == 0x83) {
            answered = true;
            error = TranslateUiText(QStringLiteral("MODBUS exception: ")) + QString::number(Byte(reply, 2));
            return;
        }
        if (Byte(reply, 1) != 3) {
            error = TranslateUiText(QStringLiteral("Unexpected RTU function code in response."));
            return;
        }
        if (Byte(reply, 2) != 2 * count) {
            error = TranslateUiText(QStringLiteral("RTU register count does not match the response."));
            return;
        }
        answered = true;
        if (!DecodeModbusData(reply.mid(3, 2 * count), count, dataFormat, true, text))
            error = TranslateUiText(QStringLiteral("The data format does not fit the register count."));
    } catch (const std::exception &e) {
        text = kReadError;
        error = QString::fromUtf8(e.what());
    } catch (...) {
        text = kReadError;
        error = TranslateUiText(QStringLiteral("Unexpected error"));
    }
}

void ReadModbusRtu(QString &text, const QString &port, const QString &baudRate,
                   const QString &dataBits, const QString &parity, const QString &stopBits,
                   const QString &softFlow, const QString &hardFlow, quint8 slave, quint16 start,
                   quint16 count, const QString &dataFormat)
{
    QString error;
    ReadModbusRtuDetailed(text, error, port, baudRate, dataBits, parity, stopBits, softFlow,
                          hardFlow, slave, start, count, dataFormat);
}
