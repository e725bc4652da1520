// RTU client: frames, reply checks and whole exchanges against the libmodbus
// slave and the scripted peer on a socat pty pair.
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "UnitModbusRTU.h"

#include <QElapsedTimer>
#include <QSerialPort>

#include <functional>

using namespace modbuspeers;

namespace {

// Copies each char into a TModbusBytes element; the cast to quint8 turns bytes 0x80–0xFF into
// 128–255 instead of negative values.
TModbusBytes Bytes(const QByteArray &b)
{
    TModbusBytes out;
    for (char c : b)
        out.append(static_cast<quint8>(c));
    return out;
}

TModbusBytes HexBytes(const char *hex) { return Bytes(Hex(hex)); }

// Reverses Bytes by viewing the buffer as chars without conversion, so a request can be compared
// with what the scripted peer logged as a QByteArray.
QByteArray Raw(const TModbusBytes &b)
{
    return QByteArray(reinterpret_cast<const char *>(b.constData()), b.size());
}

TEST(ModbusRtuFrames, CrcKnownValues)
{
    // CRC-16/MODBUS check value of "123456789".
    const QByteArray check("123456789");
    // Only this first check uses the catalogue value; the frame checks below use the same routine
    // through AppendRtuCrc.
    EXPECT_EQ(ModbusCrc16(reinterpret_cast<const quint8 *>(check.constData()), check.size()), 0x4B37);
    TModbusBytes frame = HexBytes("010300000001");
    // Appends the two CRC bytes low byte first, the order Modbus RTU sends them, so the frame
    // grows from six bytes to eight.
    AppendRtuCrc(frame);
    EXPECT_EQ(frame, HexBytes("01030000000184 0A"));
    // With a count of zero no byte is folded in, so the result is the register's starting value
    // 0xFFFF.
    EXPECT_EQ(ModbusCrc16(frame, 0), 0xFFFF);
}

TEST(ModbusRtuFrames, Builders)
{
    // A read request is slave, function 03, start and count as big-endian words, then the CRC:
    // slave 1, start 0 and count 10 give 01 03 0000 000A.
    EXPECT_EQ(BuildRtuReadRequest(1, 0, 10), HexBytes("01030000000AC5CD"));
    // 247 is the highest slave the builder accepts, 125 the largest read count, and 65411 + 125 =
    // 65536 ends exactly at the top of the address space.
    EXPECT_EQ(BuildRtuReadRequest(247, 65411, 125), Bytes(WithCrc(Hex("F703FF83007D"))));
    // Function 0x10 carries start, register count and a byte count of two per value, so one value
    // 0x1234 gives 0010 0001 02 1234 before the CRC.
    EXPECT_EQ(BuildRtuWriteRequest(2, 0x0010, {0x1234}), HexBytes("0210001000010212 34BD47"));
    EXPECT_EQ(BuildRtuWriteRequest(1, 0, {1, 0xFFFF}), Bytes(WithCrc(Hex("011000000002040001FFFF"))));
}

TEST(ModbusRtuFrames, BuildersRejectBadArguments)
{
    // Each builder call sits in a std::function so that it runs inside the try below rather than
    // while the table is built.
    const struct {
        const char *name;
        std::function<void()> build;
    } cases[] = {
        {"read slave 0", [] { BuildRtuReadRequest(0, 0, 1); }},
        {"read slave 248", [] { BuildRtuReadRequest(248, 0, 1); }},
        {"read count 0", [] { BuildRtuReadRequest(1, 0, 0); }},
        {"read count 126", [] { BuildRtuReadRequest(1, 0, 126); }},
        {"read past the address space", [] { BuildRtuReadRequest(1, 65530, 10); }},
        {"write no values", [] { BuildRtuWriteRequest(1, 0, {}); }},
        {"write 124 values", [] { BuildRtuWriteRequest(1, 0, TModbusWords(124, 0)); }},
        {"write slave 248", [] { BuildRtuWriteRequest(248, 0, {1}); }},
        {"write past the address space", [] { BuildRtuWriteRequest(1, 65535, {1, 2}); }},
    };
    // A builder that returns normally is reported by name; any other outcome must be an
    // EModbusRtuError with the one shared message.
    for (const auto &c : cases) {
        try {
            c.build();
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const EModbusRtuError &e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid RTU request")) << c.name;
        }
    }
    // 65526 + 10 = 65536 still fits, the boundary next to the rejected 65530 + 10 = 65540 and
    // 65535 + 2 = 65537.
    EXPECT_NO_THROW(BuildRtuReadRequest(1, 65526, 10));
}

TEST(ModbusRtuFrames, ValidateResponse)
{
    // Each reply is checked against the request it answers, so the request fixes the slave,
    // function, expected byte count and write echo.
    const TModbusBytes read2 = BuildRtuReadRequest(1, 0, 2);
    const TModbusBytes write1 = BuildRtuWriteRequest(1, 0x10, {7});
    const TModbusBytes write6 = Bytes(WithCrc(Hex("010600100007")));
    const TModbusBytes custom = Bytes(WithCrc(Hex("012B0E0100")));
    const struct {
        const char *name;
        TModbusBytes request;
        QByteArray response;
        const char *error;
    } cases[] = {
        {"read ok", read2, WithCrc(Hex("01030400010002")), ""},
        {"short request", HexBytes("0103000000"), WithCrc(Hex("01030400010002")), "RTU response too short."},
        {"short response", read2, Hex("01030"), "RTU response too short."},
        {"other slave", read2, WithCrc(Hex("02030400010002")), "PR response came from a different slave."},
        {"bad crc", read2, Hex("010304000100020000"), "RTU CRC error."},
        {"exception", read2, WithCrc(Hex("018302")), "MODBUS exception: 2"},
        {"exception 11", read2, WithCrc(Hex("01830B")), "MODBUS exception: 11"},
        {"other function", read2, WithCrc(Hex("01040400010002")), "Unexpected RTU function code in response."},
        {"count 4 in 10 bytes", read2, WithCrc(Hex("0103040001000200")), "PR register count does not match the response."},
        {"byte count wrong", read2, WithCrc(Hex("01030600010002")), "PR register count does not match the response."},
        {"write 16 ok", write1, WithCrc(Hex("011000100001")), ""},
        {"write 16 other start", write1, WithCrc(Hex("011000110001")), "PR write acknowledgement does not match the request."},
        {"write 16 long", write1, WithCrc(Hex("01100010000100")), "Invalid RTU response length."},
        {"write 6 ok", write6, WithCrc(Hex("010600100007")), ""},
        {"write 6 other value", write6, WithCrc(Hex("010600100008")), "PR write acknowledgement does not match the request."},
        {"other function passes", custom + HexBytes("00"), WithCrc(Hex("012B0E01")), ""},
    };
    for (const auto &c : cases) {
        // Starting from a non-empty text shows that the validator writes the error on every call,
        // clearing it when the reply passes.
        QString error = QStringLiteral("stale");
        const bool ok = ValidateRtuResponse(c.request, Bytes(c.response), error);
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.name;
        // The return value and the error text must agree: true only when the text is empty.
        EXPECT_EQ(ok, error.isEmpty()) << c.name;
    }
}

TEST(ModbusRtuFrames, DecodeRegisters)
{
    // Registers are read as big-endian pairs after the byte count: 0001 0002 becomes {1, 2}.
    EXPECT_EQ(DecodeRtuRegisters(Bytes(WithCrc(Hex("01030400010002")))), (TModbusWords{1, 2}));
    EXPECT_EQ(DecodeRtuRegisters(Bytes(WithCrc(Hex("010302FFFE")))), (TModbusWords{0xFFFE}));
    // Every malformed frame gives an empty list rather than a partial one: an odd byte count, a
    // frame whose length disagrees with its byte count, or no byte count at all.
    EXPECT_TRUE(DecodeRtuRegisters(Bytes(WithCrc(Hex("010303000100")))).isEmpty()); // odd count
    EXPECT_TRUE(DecodeRtuRegisters(Bytes(WithCrc(Hex("0103040001")))).isEmpty());   // length differs
    EXPECT_TRUE(DecodeRtuRegisters(HexBytes("0103")).isEmpty());
}

// Baseline of 9600 baud, 8 data bits, no parity and one stop bit; each exchange test starts from
// it and changes at most one field.
TModbusSerialSettings Settings(const QString &port)
{
    TModbusSerialSettings s;
    s.Port = port;
    s.BaudRate = 9600;
    s.DataBits = 8;
    s.StopBits = 1;
    s.Parity = QLatin1Char('N');
    return s;
}

// ---- exchanges ---------------------------------------------------------

class ModbusRtuExchange : public ::testing::Test {
protected:
    // Without socat no pty pair can be made, so the test is skipped rather than failed; side a is
    // given to the peer and side b to the client.
    void SetUp() override
    {
        if (!SocatAvailable())
            GTEST_SKIP() << kNoSocat;
        QString error;
        ASSERT_TRUE(pty_.start(error)) << error.toStdString();
    }
    PtyPair pty_;
};

TEST_F(ModbusRtuExchange, InvalidSettingsDoNotTouchThePort)
{
    // The peer sends nothing back, but it logs anything it receives, and the final check needs
    // that log to stay empty.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int) { return ScriptedReply{}; });
    const TModbusBytes request = BuildRtuReadRequest(1, 0, 1);
    const struct {
        const char *name;
        std::function<void(TModbusSerialSettings &, TModbusBytes &, int &)> change;
    } cases[] = {
        {"data bits 9", [](auto &s, auto &, int &) { s.DataBits = 9; }},
        {"data bits 4", [](auto &s, auto &, int &) { s.DataBits = 4; }},
        {"stop bits 0", [](auto &s, auto &, int &) { s.StopBits = 0; }},
        {"parity X", [](auto &s, auto &, int &) { s.Parity = QLatin1Char('X'); }},
        {"empty port", [](auto &s, auto &, int &) { s.Port.clear(); }},
        {"blank port", [](auto &s, auto &, int &) { s.Port = QStringLiteral("   "); }},
        {"baud 0", [](auto &s, auto &, int &) { s.BaudRate = 0; }},
        {"timeout 0", [](auto &, auto &, int &t) { t = 0; }},
        {"request too short", [](auto &, auto &r, int &) { r.resize(7); }},
        {"slave 0 in request", [](auto &, auto &r, int &) { r[0] = 0; }},
        {"slave 248 in request", [](auto &, auto &r, int &) { r[0] = 248; }},
    };
    // Every case breaks exactly one thing: a serial setting, the time-out, or the request cut to 7
    // bytes or given slave 0 or 248.
    for (const auto &c : cases) {
        TModbusSerialSettings s = Settings(pty_.b());
        TModbusBytes r = request;
        int timeout = 300;
        c.change(s, r, timeout);
        // Pre-filling the response shows that a rejected call clears it instead of leaving old
        // bytes behind.
        TModbusBytes response{1, 2, 3};
        QString error;
        EXPECT_FALSE(ExecuteRtuTransaction(s, r, timeout, response, error)) << c.name;
        EXPECT_EQ(error, QStringLiteral("Invalid RTU request")) << c.name;
        EXPECT_TRUE(response.isEmpty()) << c.name;
    }
    // The pause gives any stray byte time to reach the peer before its log is checked, so an empty
    // log means the port was never written.
    QThread::msleep(50);
    EXPECT_EQ(peer.log().count(), 0);
}

TEST_F(ModbusRtuExchange, AgainstLibmodbusSlave)
{
    // The libmodbus slave answers as slave 17 (0x11) and holds registers 0 = 1, 1 = 2 and 5 =
    // 0xBEEF.
    SlaveProcess slave;
    QString error;
    ASSERT_TRUE(slave.startRtu(pty_.a(), {QStringLiteral("--slave"), QStringLiteral("17"),
                                          QStringLiteral("--regs"), QStringLiteral("0=1,1=2,5=0xBEEF")},
                               error))
        << error.toStdString();
    const TModbusSerialSettings s = Settings(pty_.b());
    TModbusBytes response;

    ASSERT_TRUE(ExecuteRtuTransaction(s, BuildRtuReadRequest(17, 0, 2), 1000, response, error))
        << error.toStdString();
    EXPECT_EQ(DecodeRtuRegisters(response), (TModbusWords{1, 2}));

    // Write, then read back.
    ASSERT_TRUE(ExecuteRtuTransaction(s, BuildRtuWriteRequest(17, 3, {0x1234, 0x5678}), 1000, response,
                                      error))
        << error.toStdString();
    // The write acknowledgement repeats slave, function, start 3 and count 2 without the data.
    EXPECT_EQ(response, Bytes(WithCrc(Hex("111000030002"))));
    ASSERT_TRUE(ExecuteRtuTransaction(s, BuildRtuReadRequest(17, 3, 3), 1000, response, error));
    // Reading 3..5 returns the two values just written, followed by register 5 from the start-up
    // map.
    EXPECT_EQ(DecodeRtuRegisters(response), (TModbusWords{0x1234, 0x5678, 0xBEEF}));

    // Function 06 and 04 frames built by hand, as the tester does.
    ASSERT_TRUE(ExecuteRtuTransaction(s, Bytes(WithCrc(Hex("110600000009"))), 1000, response, error))
        << error.toStdString();
    EXPECT_EQ(response, Bytes(WithCrc(Hex("110600000009"))));

    // Register 1500 lies outside the slave's map, so it answers exception 2.
    EXPECT_FALSE(ExecuteRtuTransaction(s, BuildRtuReadRequest(17, 1500, 1), 1000, response, error));
    EXPECT_EQ(error, QStringLiteral("MODBUS exception: 2"));
    // On an exception the client keeps the whole reply: slave, 0x83, code and two CRC bytes.
    EXPECT_EQ(response.size(), 5);

    QElapsedTimer clock;
    clock.start();
    // No device answers as slave 18, so the 300 ms wait must run out; the 3000 ms bound checks
    // that the call gives up close to its time-out.
    EXPECT_FALSE(ExecuteRtuTransaction(s, BuildRtuReadRequest(18, 0, 1), 300, response, error));
    EXPECT_EQ(error, QStringLiteral("Timeout waiting for RTU response."));
    EXPECT_TRUE(response.isEmpty());
    EXPECT_LT(clock.elapsed(), 3000);
}

TEST_F(ModbusRtuExchange, ScriptedReplies)
{
    const struct {
        const char *name;
        TModbusBytes request;
        QByteArray reply;
        bool ok;
        const char *error;
        int responseSize;
    } cases[] = {
        {"read ok", BuildRtuReadRequest(1, 0, 2), WithCrc(Hex("01030400010002")), true, "", 9},
        {"three bytes", BuildRtuReadRequest(1, 0, 2), Hex("010304"), false,
         "Timeout waiting for RTU response.", 3},
        {"cut short", BuildRtuReadRequest(1, 0, 2), Hex("01030400010002"), false,
         "Timeout waiting for complete RTU response.", 7},
        {"byte count too big", BuildRtuReadRequest(1, 0, 2), Hex("0103FF0001"), false,
         "Invalid RTU response length.", 5},
        {"other slave", BuildRtuReadRequest(1, 0, 2), WithCrc(Hex("07030400010002")), false,
         "PR response came from a different slave.", 9},
        {"bad crc", BuildRtuReadRequest(1, 0, 2), Hex("010304000100020000"), false, "RTU CRC error.", 9},
        {"exception", BuildRtuReadRequest(1, 0, 2), WithCrc(Hex("018302")), false, "MODBUS exception: 2", 5},
        {"write echo wrong", BuildRtuWriteRequest(1, 0x10, {5}), WithCrc(Hex("011000200001")), false,
         "PR write acknowledgement does not match the request.", 8},
        {"function 4 reply", Bytes(WithCrc(Hex("010400000001"))), WithCrc(Hex("0104020009")), true, "", 7},
    };
    // Each case gets a fresh peer, which the lambda captures by reference; c outlives the peer,
    // since both last only for one pass of the loop.
    for (const auto &c : cases) {
        ScriptedRtuPeer peer(pty_.a(), [&](const QByteArray &, int) { return ScriptedReply{c.reply, 0}; });
        ASSERT_TRUE(peer.ok());
        TModbusBytes response;
        QString error;
        // responseSize shows how many bytes the client kept when it stopped. Three bytes end in
        // the plain time-out, seven bytes without a CRC in the "complete" time-out. A byte count
        // of 0xFF announces 3 + 255 + 2 = 260 bytes and is refused after 5. A function 04 reply of
        // one register is 3 + 2 + 2 = 7 bytes.
        EXPECT_EQ(ExecuteRtuTransaction(Settings(pty_.b()), c.request, 300, response, error), c.ok) << c.name;
        EXPECT_EQ(error, QString::fromLatin1(c.error)) << c.name;
        EXPECT_EQ(response.size(), c.responseSize) << c.name;
        // The peer must see exactly one request, identical byte for byte to what was built, so the
        // client sends no retry and no extra bytes.
        ASSERT_EQ(peer.log().count(), 1) << c.name;
        EXPECT_EQ(peer.log().requests().front(), Raw(c.request)) << c.name;
    }
}

TEST_F(ModbusRtuExchange, LateReplyIsDroppedBeforeTheNextRequest)
{
    // The first reply comes after 450 ms, well past the 200 ms time-out; later requests are
    // answered at once with register value 2.
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int index) {
        if (index == 0)
            return ScriptedReply{WithCrc(Hex("0103020001")), 450};
        return ScriptedReply{WithCrc(Hex("0103020002")), 0};
    });
    TModbusBytes response;
    QString error;
    // This call fails by time-out, and the reply it missed is still on its way.
    EXPECT_FALSE(ExecuteRtuTransaction(Settings(pty_.b()), BuildRtuReadRequest(1, 0, 1), 200, response, error));
    // The late reply must be on the line before the next request goes out,
    // however slowly the peer runs; then give socat a moment to relay it.
    ASSERT_TRUE(peer.waitForReplies(1, 5000));
    QThread::msleep(100);
    ASSERT_TRUE(ExecuteRtuTransaction(Settings(pty_.b()), BuildRtuReadRequest(1, 0, 1), 300, response, error))
        << error.toStdString();
    // Getting 2 shows the late reply 0001 was thrown away, not taken as the answer to this
    // request.
    EXPECT_EQ(DecodeRtuRegisters(response), (TModbusWords{2}));
}

// The answer comes at 1.5 x the time-out, after the next request went out:
// the line waits for it to pass first, so each answer meets its request.
TEST_F(ModbusRtuExchange, ReplyLaterThanTheTimeoutIsNeverTakenForTheNextAnswer)
{
    ScriptedRtuPeer peer(pty_.a(), [](const QByteArray &, int index) {
        // Each reply carries index + 1 as four hex digits: index 1 gives "2", padded to "0002", so
        // each answer shows which request it belongs to.
        const QByteArray value = QByteArray::number(index + 1, 16).rightJustified(4, '0');
        return ScriptedReply{WithCrc(Hex("010302" + value)), index == 0 ? 450 : 0};
    });
    TModbusBytes response;
    QString error;
    EXPECT_FALSE(ExecuteRtuTransaction(Settings(pty_.b()), BuildRtuReadRequest(1, 0, 1), 300, response, error));
    // Values 2 and 3 prove that each request gets its own answer and the late 0001 never moves the
    // sequence by one.
    for (quint16 expected : {2, 3}) {
        ASSERT_TRUE(ExecuteRtuTransaction(Settings(pty_.b()), BuildRtuReadRequest(1, 0, 1), 300, response, error))
            << error.toStdString();
        EXPECT_EQ(DecodeRtuRegisters(response), (TModbusWords{expected}));
    }
}

// Needs no pty: the port does not exist, so opening it fails.
TEST(ModbusRtuPort, OpenErrorNamesThePort)
{
    TModbusBytes response;
    QString error;
    EXPECT_FALSE(ExecuteRtuTransaction(Settings(QStringLiteral("/dev/kelvanta-none")),
                                       BuildRtuReadRequest(1, 0, 1), 200, response, error));
    // The system's reason sits between the parentheses, so only the fixed start, which includes
    // the port name, and the end are compared.
    EXPECT_TRUE(error.startsWith(QStringLiteral("Serial connect error: cannot open /dev/kelvanta-none (")))
        << error.toStdString();
    EXPECT_TRUE(error.endsWith(QStringLiteral(").")));
}

TEST(ModbusRtuPort, OneAndAHalfStopBitsFailClearly)
{
    if (!SocatAvailable())
        GTEST_SKIP() << kNoSocat;
    PtyPair pty;
    QString error;
    ASSERT_TRUE(pty.start(error));
    QSerialPort port;
    // Opens side b directly through the serial helpers, bypassing ExecuteRtuTransaction, so the
    // configuration step is tested alone.
    ASSERT_TRUE(modbusserial::OpenPort(port, pty.b(), error)) << error.toStdString();
    modbusserial::PortSettings s;
    // Only the stop bits are changed; every other field keeps its PortSettings default.
    s.stopBits = modbusserial::StopBits::OneAndHalf;
    EXPECT_FALSE(modbusserial::ConfigurePort(port, s, error));
    EXPECT_EQ(error, QStringLiteral("1.5 stop bits are not supported on Linux"));
}

} // namespace
