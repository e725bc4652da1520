// Holding-register reads over TCP and RTU against the libmodbus slave, and the
// frames only a scripted peer sends.
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "UnitModbusRead.h"

#include <QElapsedTimer>
#include <QLocale>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>

using namespace modbuspeers;

namespace {

// The text every failed read leaves in its output string, whatever the cause; the tests compare
// against it instead of spelling it out each time.
const QString RE = QStringLiteral("Read Error");

// Register layout of the libmodbus slave shared by both transports.
const QString kRegisters = QStringLiteral(
    "0=1,1=2,"                   // 65538 as two registers
    "10=0xFFFF,"                 // -1 / 65535
    "20=0x4120,21=0,"            // FLOAT 10 (A B C D)
    "30=0,31=0x4120,"            // FLOAT32 LE over TCP: C D A B
    "40=0x4241,41=0x4443,42=0x4645,43=0x4847," // B A D C F E H G
    "50=0x0100,51=0x0001,"       // 16777217
    "60=0xFFFF,61=0xFFFE,"       // -2 as 32 bits
    "80=0,81=0x2041,"            // FLOAT32 LE over RTU: D C B A
    "90=0x449A,91=0x5000");      // 1234.5

// One decoding check run on both transports: read `count` registers from `start`, decode them with
// the named format and compare with the text expected on that transport.
struct DecodeCase {
    const char *name;
    quint16 start;
    quint16 count;
    const char *format;
    const char *tcp; // nullptr: not checked on this transport
    const char *rtu;
};

// Expectations may differ by transport, as in the FLOAT32 LE and ASCII rows. Worked value:
// registers 0=1 and 1=2 read as one unsigned number give 1 * 65536 + 2 = 65538. Registers 50 and
// 51 give 0x01000001 = 16777217, just above 2^24, so any pass through a float would round it.
// Registers 60 and 61 give 0xFFFFFFFE, which is -2 as a signed 32-bit value. The "count 125" row
// reads registers 875 to 999.
const DecodeCase kDecodeCases[] = {
    {"unsigned one register", 10, 1, "UNSIGNED INTEGER", "65535", "65535"},
    {"unsigned two registers", 0, 2, "UNSIGNED INTEGER", "65538", "65538"},
    {"unsigned 32-bit above float precision", 50, 2, "UNSIGNED INTEGER", "16777217", "16777217"},
    {"unsigned three registers", 0, 3, "UNSIGNED INTEGER", "Read Error", "Read Error"},
    {"integer one register", 10, 1, "INTEGER", "-1", "-1"},
    {"integer two registers", 60, 2, "INTEGER", "-2", "-2"},
    {"integer three registers", 0, 3, "INTEGER", "Read Error", "Read Error"},
    {"float", 20, 2, "FLOAT", "10", "10"},
    {"float fraction", 90, 2, "FLOAT", "1234.5", "1234.5"},
    {"float uses the first two of three", 20, 3, "FLOAT", "10", "10"},
    {"float one register", 20, 1, "FLOAT", "Read Error", "Read Error"},
    {"float32 LE in TCP order", 30, 2, "FLOAT32 Little endian", "10", nullptr},
    {"float32 LE in RTU order", 80, 2, "FLOAT32 Little endian", nullptr, "10"},
    {"float32 LE one register", 30, 1, "FLOAT32 Little endian", "Read Error", "Read Error"},
    {"ascii four registers", 40, 4, "ASCII CHAR", "ABCDEF", "ABCDEFGH"},
    {"ascii two registers", 40, 2, "ASCII CHAR", "Read Error", "ABCD"},
    {"unknown format", 0, 1, "DOUBLE", "Read Error", "Read Error"},
    {"format compared exactly", 0, 1, "unsigned integer", "Read Error", "Read Error"},
    {"count 0", 0, 0, "UNSIGNED INTEGER", "Read Error", "Read Error"},
    {"count 126", 0, 126, "UNSIGNED INTEGER", "Read Error", "Read Error"},
    {"count 125 at the top of the map", 875, 125, "ASCII CHAR", "\0\0\0\0\0\0", nullptr},
    {"exception: address outside the map", 2000, 1, "UNSIGNED INTEGER", "Read Error", "Read Error"},
};

// A string literal holding NULs cannot go through fromLatin1(const char *) as it is, because that
// call stops at the first NUL and would yield an empty string. That row is therefore built by
// length here.
QString Expected(const char *text, const DecodeCase &c)
{
    // The zero-filled ASCII case carries six NUL characters.
    if (QByteArray(c.name) == "count 125 at the top of the map")
        return QString(6, QChar(0));
    return QString::fromLatin1(text);
}

// ---- pure decoding ---------------------------------------------------

TEST(ModbusDecode, AnswerTimeoutUsesDefaultBelowOne)
{
    // Each set value is paired with the time-out ModbusAnswerTimeoutMs() should report. Zero and
    // negative values fall back to 5000 ms, while 1 and above are used unchanged.
    const struct {
        int set, used;
    } cases[] = {{0, 5000}, {-7, 5000}, {1, 1}, {300, 300}};
    for (const auto &c : cases) {
        // The global time-out takes c.set for this iteration only, so each row is checked on its
        // own.
        ScopedValue<std::atomic<int>> t(TcpTimeoutMs, c.set);
        EXPECT_EQ(ModbusAnswerTimeoutMs(), c.used) << c.set;
    }
}

TEST(ModbusDecode, FloatUsesTheSystemDecimalSeparatorAndReadsBack)
{
    // German formatting uses a comma as the decimal separator. This checks that decoding follows
    // the default locale and that TryParseFloat reads the comma form back.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    QString text;
    // The four bytes 0x449A5000 are the IEEE 754 single-precision pattern of 1234.5, the same
    // value that registers 90 and 91 hold.
    ASSERT_TRUE(DecodeModbusData(Hex("449A5000"), 2, QStringLiteral("FLOAT"), false, text));
    EXPECT_EQ(text, QStringLiteral("1234,5"));
    double back = 0;
    EXPECT_TRUE(TryParseFloat(text, back));
    EXPECT_DOUBLE_EQ(back, 1234.5);
    // Put the C locale back so later tests see '.' as the separator.
    QLocale::setDefault(QLocale::c());
}

TEST(ModbusDecode, AsciiKeepsZeroBytesAsCharacters)
{
    QString text;
    // With the flag set, the two bytes of each register come out swapped: 00 41 becomes 'A'
    // followed by NUL. Zero bytes stay in the text as characters rather than ending it.
    ASSERT_TRUE(DecodeModbusData(Hex("0041420043000000"), 4, QStringLiteral("ASCII CHAR"), true, text));
    const char expected[] = {'A', 0, 0, 'B', 0, 'C', 0, 0};
    EXPECT_EQ(text, QString::fromLatin1(expected, 8));
}

TEST(ModbusDecode, SerialSettingTexts)
{
    using modbusserial::Parity;
    using modbusserial::StopBits;
    // Parity texts are matched case-insensitively after trimming, and both full words and single
    // letters count. "0" also means None. Empty, blank and unknown texts are rejected; their
    // parity field is then not checked.
    const struct {
        const char *text;
        bool ok;
        Parity parity;
    } parities[] = {{"Even", true, Parity::Even}, {"E", true, Parity::Even}, {" e ", true, Parity::Even},
                    {"None", true, Parity::None}, {"0", true, Parity::None}, {"Odd", true, Parity::Odd},
                    {"mark", true, Parity::Mark}, {"Space", true, Parity::Space},
                    {"x", false, Parity::None}, {"", false, Parity::None}, {"  ", false, Parity::None}};
    for (const auto &c : parities) {
        Parity p = Parity::None;
        EXPECT_EQ(ParseModbusParity(QString::fromLatin1(c.text), p), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(p, c.parity) << c.text;
        }
    }
    // Both "." and "," are accepted as the decimal mark for 1.5. "0" counts as one stop bit, and 3
    // or word forms are rejected.
    const struct {
        const char *text;
        bool ok;
        StopBits bits;
    } stops[] = {{"0", true, StopBits::One},       {"1", true, StopBits::One},
                 {"1.0", true, StopBits::One},     {"1.5", true, StopBits::OneAndHalf},
                 {"1,5", true, StopBits::OneAndHalf}, {"2", true, StopBits::Two},
                 {" 2.0 ", true, StopBits::Two},   {"3", false, StopBits::One},
                 {"", false, StopBits::One},       {"one", false, StopBits::One}};
    for (const auto &c : stops) {
        StopBits s = StopBits::One;
        EXPECT_EQ(ParseModbusStopBits(QString::fromLatin1(c.text), s), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(s, c.bits) << c.text;
        }
    }
    // Only these affirmative words, in any case and with surrounding spaces, count as on. Any
    // other text, including "enabled" and "2", counts as off.
    for (const char *on : {"1", "true", "YES", " On "})
        EXPECT_TRUE(ParseModbusFlag(QString::fromLatin1(on))) << on;
    for (const char *off : {"0", "", "false", "enabled", "2"})
        EXPECT_FALSE(ParseModbusFlag(QString::fromLatin1(off))) << off;
}

// ---- TCP against the libmodbus slave --------------------------------------

class ModbusTcpSlave : public ::testing::Test {
protected:
    // The slave process is started once for the whole suite. If it fails to start, slave_ stays
    // null and error_ keeps the reason, so that every test fails in SetUp with that reason instead
    // of crashing.
    static void SetUpTestSuite()
    {
        slave_ = new SlaveProcess;
        if (!slave_->startTcp({QStringLiteral("--regs"), kRegisters}, error_)) {
            delete slave_;
            slave_ = nullptr;
        }
    }
    static void TearDownTestSuite()
    {
        delete slave_;
        slave_ = nullptr;
    }
    // Each test stops here when the suite's slave did not start.
    void SetUp() override { ASSERT_NE(slave_, nullptr) << error_.toStdString(); }
    // Every test in the suite runs with a 300 ms answer time-out.
    ScopedValue<std::atomic<int>> timeout_{TcpTimeoutMs, 300};
    static SlaveProcess *slave_;
    static QString error_;
};
SlaveProcess *ModbusTcpSlave::slave_ = nullptr;
QString ModbusTcpSlave::error_;

TEST_F(ModbusTcpSlave, EveryDataFormat)
{
    // Rows with no TCP expectation are skipped; the others read through the real libmodbus slave
    // on the loopback interface.
    for (const DecodeCase &c : kDecodeCases) {
        if (!c.tcp)
            continue;
        QString text;
        ReadModbusTcp(text, QStringLiteral("127.0.0.1"), slave_->port(), c.start, c.count,
                      QString::fromLatin1(c.format));
        EXPECT_EQ(text, Expected(c.tcp, c)) << c.name;
    }
}

// Host names are resolved, and surrounding spaces are trimmed, but an empty host gives a read
// error.
TEST_F(ModbusTcpSlave, HostNameIsLookedUp)
{
    QString text;
    ReadModbusTcp(text, QStringLiteral("localhost"), slave_->port(), 0, 2, QStringLiteral("UNSIGNED INTEGER"));
    EXPECT_EQ(text, QStringLiteral("65538"));
    ReadModbusTcp(text, QStringLiteral(" 127.0.0.1 "), slave_->port(), 0, 2, QStringLiteral("UNSIGNED INTEGER"));
    EXPECT_EQ(text, QStringLiteral("65538"));
    ReadModbusTcp(text, QString(), slave_->port(), 0, 2, QStringLiteral("UNSIGNED INTEGER"));
    EXPECT_EQ(text, RE);
}

TEST_F(ModbusTcpSlave, WordsInReplyOrder)
{
    // The words come back in the order of the reply, with no decoding. An exception reply
    // (register 2000 lies outside the map) leaves the array empty.
    arr_word words;
    ModbusTcpReadWords(words, QStringLiteral("127.0.0.1"), slave_->port(), 0, 2);
    EXPECT_EQ(words, (arr_word{1, 2}));
    ModbusTcpReadWords(words, QStringLiteral("127.0.0.1"), slave_->port(), 2000, 2);
    EXPECT_TRUE(words.isEmpty());
}

TEST_F(ModbusTcpSlave, ExceptionReplyEndsWithoutWaitingOutTheTimeout)
{
    // A time-out far above what a busy machine needs for the answer.
    ScopedValue<std::atomic<int>> longer(TcpTimeoutMs, 30000);
    // Staying under 10 s while the time-out is 30 s shows that the exception reply itself ended
    // the read.
    QElapsedTimer clock;
    clock.start();
    QString text;
    ReadModbusTcp(text, QStringLiteral("127.0.0.1"), slave_->port(), 2000, 2,
                  QStringLiteral("UNSIGNED INTEGER"));
    EXPECT_EQ(text, RE);
    EXPECT_LT(clock.elapsed(), 10000);
}

// ---- TCP failures ----------------------------------------------------

TEST(ModbusTcpFailures, ClosedPortAndSilentPeerCostAtMostTheTimeout)
{
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, 300);
    // A peer is opened and closed again only to learn a local port number that nothing then
    // listens on.
    quint16 closedPort = 0;
    {
        ScriptedTcpPeer probe([](const QByteArray &, int) { return ScriptedReply{}; });
        closedPort = probe.port();
    }
    // The silent peer accepts the connection but never writes a reply, so this read can only end
    // by time-out.
    ScriptedTcpPeer silent([](const QByteArray &, int) { return ScriptedReply{}; });
    // The port that refuses the connection and the one that never answers must both give a read
    // error well inside 10 s.
    for (quint16 port : {closedPort, silent.port()}) {
        QElapsedTimer clock;
        clock.start();
        QString text;
        ReadModbusTcp(text, QStringLiteral("127.0.0.1"), port, 0, 1, QStringLiteral("INTEGER"));
        EXPECT_EQ(text, RE) << port;
        EXPECT_LT(clock.elapsed(), 10000) << port;
    }
    // The read of the closed port never reached the silent peer, so that peer saw exactly one
    // connection.
    EXPECT_EQ(silent.connections(), 1);
}

TEST(ModbusTcpFailures, BadAddressTextIsAReadError)
{
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, 300);
    QString text;
    // An address text that is neither an IP address nor a resolvable name gives a read error.
    ReadModbusTcp(text, QStringLiteral("not an address"), 502, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
}

// The reply a slave following the protocol gives to a read `request` of
// holding registers, with the values 1, 2, 3...
QByteArray GoodTcpReply(const QByteArray &request)
{
    // Request bytes: 0-1 transaction id, 2-3 protocol id, 4-5 length, 6 unit id, 7 function, 8-9
    // start, 10-11 register count (big-endian).
    const int count = (quint8(request.at(10)) << 8) | quint8(request.at(11));
    QByteArray r = request.left(4); // transaction and protocol ids
    // The length counts unit id, function and byte count plus the data: for 2 registers that is 3
    // + 4 = 7, with a byte count of 4. The length's high byte is written as zero, which holds only
    // while 3 + 2 * count stays below 256.
    r.append(char(0)).append(char(3 + 2 * count)).append(request.at(6)).append(char(3)).append(char(2 * count));
    // Register i of the reply holds the value i, so a two-register read decodes as 1 * 65536 + 2 =
    // 65538.
    for (int i = 1; i <= count; ++i)
        r.append(char(0)).append(char(i));
    return r;
}

// Replies as the scripted peer's answers: each made from the request, so
// the transaction id the reader chose can be echoed or not.
struct TcpReplyCase {
    const char *name;
    // Called once per request with the request bytes received, so the reply can copy or alter the
    // reader's transaction id.
    std::function<QByteArray(const QByteArray &request)> reply;
    // Whether a careful reader accepts this reply and decodes it.
    bool good;
};

const std::vector<TcpReplyCase> &TcpReplyCases()
{
    // The byte indexes the cases change are r[1] for the transaction id's low byte, r[3] for the
    // protocol id, r[4] and r[5] for the length, r[6] for the unit id, r[7] for the function and
    // r[8] for the byte count.
    static const std::vector<TcpReplyCase> cases = {
        {"well-formed", [](const QByteArray &q) { return GoodTcpReply(q); }, true},
        {"trailing bytes after a whole reply are left unread",
         [](const QByteArray &q) { return GoodTcpReply(q) + Hex("DEAD"); }, true},
        {"transaction id of another request",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[1] = char(r[1] ^ 0x01); return r; }, false},
        {"transaction id zero",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[0] = 0; r[1] = 0; return r; }, false},
        {"protocol id not zero",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[3] = 1; return r; }, false},
        {"unit id of another unit",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[6] = 9; return r; }, false},
        {"length field one too large",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[5] = char(r[5] + 1); return r; }, false},
        {"length field one too small",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[5] = char(r[5] - 1); return r; }, false},
        {"length field high byte set",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[4] = 1; return r; }, false},
        {"byte count larger than asked, length to match",
         [](const QByteArray &q) {
             // Two extra data bytes are added and both the length and the byte count grow by 2.
             // The frame stays consistent with itself, so only the mismatch with the requested
             // count is left to reject it.
             QByteArray r = GoodTcpReply(q) + Hex("0009");
             r[5] = char(r[5] + 2);
             r[8] = char(r[8] + 2);
             return r;
         }, false},
        {"byte count larger than asked, data as asked",
         [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[8] = char(r[8] + 2); return r; }, false},
        {"byte count smaller than asked",
         [](const QByteArray &q) {
             // The last register is dropped and both the length and the byte count shrink by 2.
             // The frame is consistent, but it holds one register fewer than asked.
             QByteArray r = GoodTcpReply(q);
             r.chop(2);
             r[5] = char(r[5] - 2);
             r[8] = char(r[8] - 2);
             return r;
         }, false},
        {"odd byte count", [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[8] = char(r[8] - 1); return r; }, false},
        {"function 4", [](const QByteArray &q) { QByteArray r = GoodTcpReply(q); r[7] = 4; return r; }, false},
        {"exception reply",
         [](const QByteArray &q) { return q.left(4) + Hex("0003") + q.mid(6, 1) + Hex("8302"); }, false},
        {"cut short", [](const QByteArray &q) { return GoodTcpReply(q).chopped(1); }, false},
        {"header only", [](const QByteArray &q) { return GoodTcpReply(q).left(9); }, false},
        {"garbage of the right length",
         [](const QByteArray &q) { return QByteArray(GoodTcpReply(q).size(), char(0x5A)); }, false},
        {"text", [](const QByteArray &) { return QByteArray("hello, world!"); }, false},
    };
    return cases;
}

// Each case is read twice, once as 2 registers at 100 and once as 1 register at 7. A good reply to
// the second read yields the single word 1.
TEST(ModbusTcpFailures, RepliesAreCheckedAsACarefulMasterChecksThem)
{
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, 300);
    for (const TcpReplyCase &c : TcpReplyCases()) {
        // A fresh peer per case, so its log holds just this case's two requests. The lambda
        // captures c by reference, which is safe because the peer ends with this iteration.
        ScriptedTcpPeer peer([&](const QByteArray &q, int) { return ScriptedReply{c.reply(q), 0}; });
        QString text;
        ReadModbusTcp(text, QStringLiteral("127.0.0.1"), peer.port(), 100, 2, QStringLiteral("UNSIGNED INTEGER"));
        EXPECT_EQ(text, c.good ? QStringLiteral("65538") : RE) << c.name;
        arr_word words;
        ModbusTcpReadWords(words, QStringLiteral("127.0.0.1"), peer.port(), 7, 1);
        EXPECT_EQ(words, c.good ? arr_word{1} : arr_word{}) << c.name;
        ASSERT_EQ(peer.log().count(), 2) << c.name;
        const QByteArray first = peer.log().requests().front();
        // After the transaction id, the first request must be protocol 0000, length 6, unit 1,
        // function 3, start 0x0064 (100) and count 2.
        EXPECT_EQ(first.mid(2), Hex("00000006010300640002")) << c.name;
        // Every request has a transaction id of its own.
        EXPECT_NE(first.left(2), peer.log().requests().back().left(2)) << c.name;
    }
}

// A reply whose header already shows it is not the answer ends the read at
// once; only a reply that stops short waits out the time-out.
TEST(ModbusTcpFailures, WrongHeaderEndsTheReadWithoutWaiting)
{
    // With a 30 s time-out, finishing under 10 s shows that the reader gave up on the 9-byte
    // header alone.
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, 30000);
    ScriptedTcpPeer peer([](const QByteArray &q, int) {
        QByteArray r = GoodTcpReply(q);
        // Flipping a bit of the transaction id's low byte marks the reply as the answer to some
        // other request.
        r[1] = char(r[1] ^ 0x01);
        return ScriptedReply{r.left(9), 0};
    });
    QElapsedTimer clock;
    clock.start();
    QString text;
    ReadModbusTcp(text, QStringLiteral("127.0.0.1"), peer.port(), 0, 2, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST(ModbusTcpFailures, RequestFrame)
{
    // The arguments run start, count, then transaction id, as the bytes show: id 1234, protocol
    // 0000, length 0006, unit 01, function 03, start 0064, count 0002. Without the third argument
    // the id is 0000, and 125 is 0x007D.
    EXPECT_EQ(BuildTcpReadFrame(0x64, 2, 0x1234), Hex("123400000006010300640002"));
    EXPECT_EQ(BuildTcpReadFrame(0xFFFF, 125), Hex("0000000000060103FFFF007D"));
}

TEST(ModbusTcpFailures, DeviceThatGaveNoAnswerIsAskedOncePerCycle)
{
    // Asking again would cost the 2 s time-out; skipping costs nothing.
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, 2000);
    ScriptedTcpPeer silent([](const QByteArray &, int) { return ScriptedReply{}; });
    ScriptedTcpPeer exception([](const QByteArray &q, int) {
        // An exception reply with function 0x83 and code 2, of length 3, echoing the request's
        // transaction and unit ids.
        return ScriptedReply{q.left(4) + Hex("0003") + q.mid(6, 1) + Hex("8302"), 0};
    });
    quint16 closedPort = 0;
    {
        ScriptedTcpPeer probe([](const QByteArray &, int) { return ScriptedReply{}; });
        closedPort = probe.port();
    }
    QString text;
    {
        // While this scope lives, a device that gave no answer is recorded and skipped by later
        // reads. Devices() lists the devices recorded so far.
        const TDeviceTimeoutScope cycle;
        for (int i = 0; i < 3; ++i) {
            QElapsedTimer clock;
            clock.start();
            ReadModbusTcp(text, QStringLiteral("127.0.0.1"), silent.port(), quint16(i), 1, QStringLiteral("INTEGER"));
            EXPECT_EQ(text, RE);
            // The first read of the silent peer waits out the 2 s time-out. Later reads in the
            // same cycle must return under 1 s because they are not sent at all.
            if (i > 0) {
                EXPECT_LT(clock.elapsed(), 1000) << i;
            }
            // Answers, even refusals and exceptions, keep a device in the cycle.
            ReadModbusTcp(text, QStringLiteral("127.0.0.1"), exception.port(), 0, 1, QStringLiteral("INTEGER"));
            ReadModbusTcp(text, QStringLiteral("127.0.0.1"), closedPort, 0, 1, QStringLiteral("INTEGER"));
        }
        // Only the silent peer is recorded. The exception reply and the refused connection leave
        // their devices out.
        EXPECT_EQ(cycle.Devices(), QSet<QString>{TcpDeviceKey(QStringLiteral("127.0.0.1"), silent.port())});
    }
    // The peers count a connection when their thread takes it.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return exception.connections() >= 3; }, 10000));
    // The silent peer was connected to once in three rounds, while the exception peer was
    // connected to every round.
    EXPECT_EQ(silent.connections(), 1);
    EXPECT_EQ(exception.connections(), 3);
    // Outside a cycle every read asks.
    ReadModbusTcp(text, QStringLiteral("127.0.0.1"), silent.port(), 0, 1, QStringLiteral("INTEGER"));
    // Once the cycle scope is gone, the silent device is connected to again.
    EXPECT_TRUE(testsupport::WaitUntil([&] { return silent.connections() >= 2; }, 10000));
    EXPECT_EQ(silent.connections(), 2);
}

// A resolver that does not answer: each read gives up after its time-out,
// but the lookups do not pile up (one per name, a few names at once), and
// every lookup thread ends once the resolver answers.
TEST(ModbusTcpFailures, SlowHostLookupsDoNotPileUp)
{
    ScopedValue<std::atomic<int>> t(TcpTimeoutMs, 100);
    ScriptedTcpPeer peer([](const QByteArray &q, int) {
        // The reply is length 5, unit 1, function 3, byte count 2 and the register value 0x0007,
        // which reads as "7".
        return ScriptedReply{q.left(4) + Hex("000501030200") + QByteArray(1, char(7)), 0};
    });
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    std::atomic<int> calls{0}, running{0}, mostAtOnce{0};
    // Each lookup counts itself, tracks how many run at once, and blocks until release is set or
    // 10 s pass. It then answers with the loopback address.
    SetHostLookupFunction([&](const QString &) {
        ++calls;
        mostAtOnce = std::max(mostAtOnce.load(), ++running);
        {
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return release; });
        }
        --running;
        QHostInfo info;
        info.setAddresses({QHostAddress(QHostAddress::LocalHost)});
        return info;
    });
    QString text;
    for (int i = 0; i < 20; ++i) {
        QElapsedTimer clock;
        clock.start();
        ReadModbusTcp(text, QStringLiteral("slow.plant.test"), peer.port(), 0, 1, QStringLiteral("INTEGER"));
        EXPECT_EQ(text, RE);
        // The time-out (0.1 s) ends it, not the held lookup (10 s).
        EXPECT_LT(clock.elapsed(), 5000);
    }
    // Twenty reads of one name started only one lookup; later reads did not start another while it
    // was still running.
    EXPECT_EQ(calls.load(), 1);
    // Ten further names, each with its own lookup, check how many lookups may run at the same
    // time.
    for (int i = 0; i < 10; ++i)
        ReadModbusTcp(text, QStringLiteral("slow%1.plant.test").arg(i), peer.port(), 0, 1, QStringLiteral("INTEGER"));
    // At most four lookups ran at once, and four are still running while the resolver holds them.
    EXPECT_LE(mostAtOnce.load(), 4);
    EXPECT_EQ(RunningHostLookups(), 4);
    {
        std::lock_guard<std::mutex> lock(m);
        // Setting release under the mutex before notify_all ensures no held lookup misses the
        // wake-up.
        release = true;
    }
    cv.notify_all();
    EXPECT_TRUE(testsupport::WaitUntil([] { return RunningHostLookups() == 0; }, 10000))
        << RunningHostLookups();
    // The resolver answers now: the name reads.
    ScopedValue<std::atomic<int>> longer(TcpTimeoutMs, 2000);
    // The longer time-out leaves room for a real lookup and exchange now that the resolver
    // answers.
    ReadModbusTcp(text, QStringLiteral("slow.plant.test"), peer.port(), 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, QStringLiteral("7"));
    // Clears the lookup function set above so that later tests do not use this one.
    SetHostLookupFunction({});
    // The lookup thread hands its answer over before it counts as ended.
    EXPECT_TRUE(testsupport::WaitUntil([] { return RunningHostLookups() == 0; }, 10000))
        << RunningHostLookups();
}

TEST(ModbusTcpFailures, BadCountSendsNothing)
{
    ScriptedTcpPeer peer([](const QByteArray &, int) { return ScriptedReply{}; });
    // 0 and 126 lie outside the 1 to 125 registers a single read-holding-registers request may ask
    // for. They must be refused before any connection is made.
    for (quint16 count : {0, 126}) {
        QString text;
        ReadModbusTcp(text, QStringLiteral("127.0.0.1"), peer.port(), 0, count,
                      QStringLiteral("ASCII CHAR"));
        EXPECT_EQ(text, RE);
    }
    // Gives the peer's thread time to take any connection that was made before the count is
    // checked.
    QThread::msleep(50);
    EXPECT_EQ(peer.connections(), 0);
}

// ---- RTU against the libmodbus slave on a socat pty pair ------------------

void ReadRtu(QString &text, QString &error, const QString &port, quint8 slave, quint16 start,
             quint16 count, const QString &format, const QString &parity = QStringLiteral("N"),
             const QString &stop = QStringLiteral("1"))
{
    // Fixes the line at 9600 baud and 8 data bits, and passes "0" for the two further settings.
    // Only parity and stop bits vary between callers.
    ReadModbusRtuDetailed(text, error, port, QStringLiteral("9600"), QStringLiteral("8"), parity, stop,
                          QStringLiteral("0"), QStringLiteral("0"), slave, start, count, format);
}

class ModbusRtuSlave : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // Without socat, no pty pair can be made. The suite then starts nothing, and SetUp skips
        // every test.
        if (!SocatAvailable())
            return;
        pty_ = new PtyPair;
        slave_ = new SlaveProcess;
        // Side a of the pty pair goes to the slave and side b to the reader. failed_ makes every
        // test fail with error_ rather than run against a half-started setup.
        if (!pty_->start(error_)
            || !slave_->startRtu(pty_->a(), {QStringLiteral("--regs"), kRegisters}, error_))
            failed_ = true;
    }
    static void TearDownTestSuite()
    {
        delete slave_;
        delete pty_;
        slave_ = nullptr;
        pty_ = nullptr;
    }
    void SetUp() override
    {
        if (!SocatAvailable())
            GTEST_SKIP() << kNoSocat;
        ASSERT_FALSE(failed_) << error_.toStdString();
    }
    ScopedValue<std::atomic<int>> timeout_{TcpTimeoutMs, 300};
    static PtyPair *pty_;
    static SlaveProcess *slave_;
    static QString error_;
    static bool failed_;
};
PtyPair *ModbusRtuSlave::pty_ = nullptr;
SlaveProcess *ModbusRtuSlave::slave_ = nullptr;
QString ModbusRtuSlave::error_;
bool ModbusRtuSlave::failed_ = false;

TEST_F(ModbusRtuSlave, EveryDataFormat)
{
    for (const DecodeCase &c : kDecodeCases) {
        // Rows with no RTU expectation are skipped. The rest read from slave 1 through side b with
        // 8 data bits, no parity and one stop bit.
        if (!c.rtu)
            continue;
        QString text;
        ReadModbusRtu(text, pty_->b(), QStringLiteral("9600"), QStringLiteral("8"), QStringLiteral("None"),
                      QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), 1, c.start, c.count,
                      QString::fromLatin1(c.format));
        EXPECT_EQ(text, Expected(c.rtu, c)) << c.name;
    }
}

TEST_F(ModbusRtuSlave, ExceptionAndOtherSlave)
{
    QString text, error;
    // Register 2000 lies outside the map, so the slave answers with exception code 2, which
    // appears in the error text.
    ReadRtu(text, error, pty_->b(), 1, 2000, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    EXPECT_EQ(error, QStringLiteral("MODBUS exception: 2"));
    // Slave 2 is not there: libmodbus keeps quiet.
    ReadRtu(text, error, pty_->b(), 2, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    EXPECT_EQ(error, QStringLiteral("Timeout waiting for RTU response."));
}

// ---- RTU frames from the scripted peer -------------------------------------

class ModbusRtuScripted : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!SocatAvailable())
            GTEST_SKIP() << kNoSocat;
        QString error;
        ASSERT_TRUE(pty_.start(error)) << error.toStdString();
    }
    PtyPair pty_;
    ScopedValue<std::atomic<int>> timeout_{TcpTimeoutMs, 300};
};

// Each frame is what the peer sends back for a 2-register read from slave 1. Every case checks the
// decoded text, the error message and that exactly one request was sent.
TEST_F(ModbusRtuScripted, RepliesAndTheirErrors)
{
    const struct {
        const char *name;
        QByteArray reply;
        const char *text;
        const char *error;
    } cases[] = {
        {"well-formed", WithCrc(Hex("01030400010002")), "65538", ""},
        {"another slave", WithCrc(Hex("02030400010002")), "Read Error",
         "RTU response came from a different slave."},
        {"bad CRC", Hex("010304000100020000"), "Read Error", "RTU CRC error."},
        {"exception", WithCrc(Hex("018302")), "Read Error", "MODBUS exception: 2"},
        {"byte count differs", WithCrc(Hex("0103020001")), "Read Error",
         "RTU register count does not match the response."},
        {"other function", WithCrc(Hex("01040400010002")), "Read Error",
         "Unexpected RTU function code in response."},
        {"three bytes", Hex("010304"), "Read Error", "Timeout waiting for RTU response."},
        {"cut short", Hex("0103040001"), "Read Error", "Timeout waiting for complete RTU response."},
        {"silence", QByteArray(), "Read Error", "Timeout waiting for RTU response."},
    };
    for (const auto &c : cases) {
        // A fresh peer on side a for each case replies with the frame at once and logs each
        // request it receives.
        ScriptedRtuPeer peer(pty_.a(), [&](const QByteArray &, int) { return ScriptedReply{c.reply, 0}; });
        ASSERT_TRUE(peer.ok());
        QString text, error;
        ReadRtu(text, error, pty_.b(), 1, 0, 2, QStringLiteral("UNSIGNED INTEGER"));
        EXPECT_EQ(text, QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.name;
        ASSERT_EQ(peer.log().count(), 1) << c.name;
        // The request must be slave 01, function 03, start 0000 and count 0002, followed by its
        // CRC.
        EXPECT_EQ(peer.log().requests().front(), WithCrc(Hex("010300000002"))) << c.name;
    }
}

TEST_F(ModbusRtuScripted, RequestFrameBytes)
{
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int) { return ScriptedReply{}; });
    QString text, error;
    // The peer never answers. Only the bytes of the request are checked: slave 1, function 3,
    // start 0, count 10 and its two CRC bytes.
    ReadRtu(text, error, pty_.b(), 1, 0, 10, QStringLiteral("ASCII CHAR"));
    ASSERT_EQ(peer.log().count(), 1);
    EXPECT_EQ(peer.log().requests().front(), Hex("01030000000AC5CD"));
}

TEST_F(ModbusRtuScripted, ExceptionReplyDoesNotWaitForMoreBytes)
{
    ScopedValue<std::atomic<int>> longer(TcpTimeoutMs, 30000);
    // The exception frame (slave 01, function 0x83, code 4 and its CRC) is five bytes long. The
    // reader is expected to stop once it has these, not wait for a longer reply.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int) {
        return ScriptedReply{WithCrc(Hex("018304")), 0};
    });
    QElapsedTimer clock;
    clock.start();
    QString text, error;
    ReadRtu(text, error, pty_.b(), 1, 0, 2, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    EXPECT_EQ(error, QStringLiteral("MODBUS exception: 4"));
    // With a 30 s time-out, finishing under 10 s shows that the read ended on the exception frame.
    EXPECT_LT(clock.elapsed(), 10000);
}

TEST_F(ModbusRtuScripted, LateReplyToAnEarlierRequestIsNotTakenAsTheAnswer)
{
    // The first answer comes after the reader gave up; it must not be read
    // as the answer to the second request.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int index) {
        // The first reply comes 450 ms after the request, past the 300 ms time-out, and holds the
        // value 1. Every later reply comes at once and holds 2.
        if (index == 0)
            return ScriptedReply{WithCrc(Hex("0103020001")), 450};
        return ScriptedReply{WithCrc(Hex("0103020002")), 0};
    });
    QString text, error;
    ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    // The late reply must be on the line before the next request goes out,
    // however slowly the peer runs; then give socat a moment to relay it.
    ASSERT_TRUE(peer.waitForReplies(1, 5000));
    QThread::msleep(100);
    ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
    // The reader must discard the stale frame holding 1 and take the new answer, 2.
    EXPECT_EQ(text, QStringLiteral("2")) << error.toStdString();
}

// The case seen on site: the answer comes at 1.5 x the time-out, after the
// reader gave up, and would arrive while the next request waits for its own.
TEST_F(ModbusRtuScripted, ReplyLaterThanTheTimeoutIsNeverTakenForTheNextAnswer)
{
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int index) {
        // Reply n holds the value n + 1 as four hex digits: index 0 gives "0001" and index 1 gives
        // "0002". Only the first reply is delayed, by 450 ms or 1.5 × 300.
        const QByteArray value = QByteArray::number(index + 1, 16).rightJustified(4, '0');
        return ScriptedReply{WithCrc(Hex("010302" + value)), index == 0 ? 450 : 0};
    });
    QString text, error;
    ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    EXPECT_EQ(error, QStringLiteral("Timeout waiting for RTU response."));
    QElapsedTimer clock;
    clock.start();
    ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, QStringLiteral("2")) << error.toStdString();
    // The line waited one more time-out for the late reply, no longer.
    EXPECT_LT(clock.elapsed(), 2000);
    ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, QStringLiteral("3")) << error.toStdString();
    // Three reads, three requests: the reader does not retry on its own.
    EXPECT_EQ(peer.log().count(), 3);
}

// A line that keeps talking after a failed exchange is not used for the
// next request; the request goes out once it is quiet.
TEST_F(ModbusRtuScripted, LineThatDoesNotGoQuietIsNotUsed)
{
    std::atomic<bool> chatter{true};
    // The peer never answers, so the first read fails, and the next read comes after a failed
    // exchange.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int) { return ScriptedReply{}; });
    // At 300 baud the line counts as quiet after a pause of 147 ms (four
    // characters), a pause that a busy machine does not put into the noise.
    const auto read = [&](QString &text, QString &error) {
        ReadModbusRtuDetailed(text, error, pty_.b(), QStringLiteral("300"), QStringLiteral("8"), QStringLiteral("N"),
                              QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0"), 1, 0, 1,
                              QStringLiteral("INTEGER"));
    };
    QString text, error;
    read(text, error);
    ASSERT_EQ(text, RE);
    // The read starts once the noise is on the line, not before.
    std::promise<void> talking;
    // This thread writes 0x55 bytes onto side a about every millisecond, and socat passes them to
    // the reader's side b. The promise is fulfilled on the first write that succeeds, or at the
    // end if none did, so the wait below never outlasts its 10 s.
    std::thread noise([&] {
        const int fd = ::open(pty_.a().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        bool told = false;
        while (chatter) {
            if (::write(fd, "\x55\x55\x55\x55", 4) > 0 && !told) {
                told = true;
                talking.set_value();
            }
            QThread::msleep(1);
        }
        if (!told)
            talking.set_value();
        ::close(fd);
    });
    // The second read runs only once noise is flowing, so the result cannot come from a quiet line
    // before the noise began.
    const bool started = talking.get_future().wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    if (started)
        read(text, error);
    // The noise thread is stopped and joined before the ASSERT. An ASSERT that returned with the
    // thread still joinable would destroy a joinable std::thread, which calls std::terminate.
    chatter = false;
    noise.join();
    ASSERT_TRUE(started);
    EXPECT_EQ(text, RE);
    EXPECT_EQ(error, QStringLiteral("The serial line did not go quiet after a failed exchange."));
    // The second request was never sent, because the line stayed busy.
    EXPECT_EQ(peer.log().count(), 1);
}

// Within a read cycle a slave that did not answer is not asked again; the
// other slaves of the line still are.
TEST_F(ModbusRtuScripted, SilentSlaveIsAskedOncePerCycle)
{
    // Asking again would cost the 2 s time-out; skipping costs nothing.
    ScopedValue<std::atomic<int>> longer(TcpTimeoutMs, 2000);
    // Slave 2 answers with the value 7, slave 3 answers with exception 2, and every other slave,
    // including 1, gets no reply.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &q, int) {
        if (q.at(0) == 2)
            return ScriptedReply{WithCrc(Hex("0203020007")), 0};
        if (q.at(0) == 3)
            return ScriptedReply{WithCrc(Hex("038302")), 0};
        return ScriptedReply{};
    });
    QString text, error;
    {
        const TDeviceTimeoutScope cycle;
        ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
        EXPECT_EQ(error, QStringLiteral("Timeout waiting for RTU response."));
        QElapsedTimer clock;
        clock.start();
        // The silent slave is skipped even for another register, and the read returns under 1 s
        // with its own message.
        ReadRtu(text, error, pty_.b(), 1, 5, 1, QStringLiteral("INTEGER"));
        EXPECT_EQ(text, RE);
        EXPECT_EQ(error, QStringLiteral("Not asked again in this read cycle: the device did not answer."));
        EXPECT_LT(clock.elapsed(), 1000);
        ReadRtu(text, error, pty_.b(), 2, 0, 1, QStringLiteral("INTEGER"));
        EXPECT_EQ(text, QStringLiteral("7")) << error.toStdString();
        // An exception is an answer: that slave is asked again.
        ReadRtu(text, error, pty_.b(), 3, 0, 1, QStringLiteral("INTEGER"));
        ReadRtu(text, error, pty_.b(), 3, 0, 1, QStringLiteral("INTEGER"));
        EXPECT_EQ(error, QStringLiteral("MODBUS exception: 2"));
        EXPECT_EQ(cycle.Devices(), QSet<QString>{RtuDeviceKey(pty_.b(), 1)});
    }
    // Four requests in the cycle: slave 1 once, slave 2 once and slave 3 twice. The skipped read
    // sent nothing.
    EXPECT_EQ(peer.log().count(), 4);
    // The next cycle asks it again.
    const TDeviceTimeoutScope next;
    ReadRtu(text, error, pty_.b(), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(peer.log().count(), 5);
}

TEST_F(ModbusRtuScripted, BadSettingsSendNothing)
{
    // Every case must fail before anything is written to the line, which the empty log checks at
    // the end.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int) { return ScriptedReply{}; });
    const struct {
        const char *name;
        const char *baud, *bits, *parity, *stop;
        quint16 count;
        const char *error;
    } cases[] = {
        {"parity x", "9600", "8", "x", "1", 1, "Invalid RTU serial settings."},
        {"empty parity", "9600", "8", "", "1", 1, "Invalid RTU serial settings."},
        {"stop bits 3", "9600", "8", "N", "3", 1, "Invalid RTU serial settings."},
        {"baud text", "fast", "8", "N", "1", 1, "Invalid RTU serial settings."},
        {"1.5 stop bits", "9600", "8", "N", "1,5", 1,
         "Serial config error: 1.5 stop bits are not supported on Linux."},
        {"count 0", "9600", "8", "N", "1", 0, "Invalid RTU request"},
        {"count 126", "9600", "8", "N", "1", 126, "Invalid RTU request"},
    };
    for (const auto &c : cases) {
        QString text, error;
        ReadModbusRtuDetailed(text, error, pty_.b(), QString::fromLatin1(c.baud), QString::fromLatin1(c.bits),
                              QString::fromLatin1(c.parity), QString::fromLatin1(c.stop), QStringLiteral("0"),
                              QStringLiteral("0"), 1, 0, c.count, QStringLiteral("INTEGER"));
        EXPECT_EQ(text, RE) << c.name;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.name;
    }
    // Gives the peer time to log any bytes that were written before the log is checked as empty.
    QThread::msleep(50);
    EXPECT_EQ(peer.log().count(), 0);
}

// A pty takes no parity (the kernel clears it), so the line stays 8N.
TEST_F(ModbusRtuScripted, SerialSettingsReachThePort)
{
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int) {
        return ScriptedReply{WithCrc(Hex("0103020007")), 0};
    });
    QString text, error;
    // Lower-case "n", "2.0" for two stop bits and the flag words "off" and "yes" are all accepted,
    // and the read then succeeds with the value 7.
    ReadModbusRtuDetailed(text, error, pty_.b(), QStringLiteral("19200"), QStringLiteral("8"),
                          QStringLiteral("n"), QStringLiteral("2.0"), QStringLiteral("off"),
                          QStringLiteral("yes"), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, QStringLiteral("7")) << error.toStdString();
}

TEST(ModbusRtuFailures, MissingPortIsAConnectError)
{
    QString text, error;
    ReadRtu(text, error, QStringLiteral("/dev/kelvanta-no-such-port"), 1, 0, 1, QStringLiteral("INTEGER"));
    EXPECT_EQ(text, RE);
    // The message must name the path and go on with a parenthesis; only this prefix is compared.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Serial connect error: cannot open /dev/kelvanta-no-such-port (")))
        << error.toStdString();
}

} // namespace
