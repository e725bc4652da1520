// The MODBUS tester without its window: frames of functions 03/04/06/16 over
// RTU and TCP, transaction numbering, the write-value grammars, decoding,
// reply checks and exception names, the serial summary and its advice, the
// port list; then whole exchanges against the libmodbus slave (TCP and a
// socat RTU pair) and scripted peers that answer wrongly, late or never.
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "UnitModbusRead.h"
#include "UnitModbusTesterCore.h"
#include "UnitUiLanguage.h"

#include <QElapsedTimer>
#include <QLocale>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace modbuspeers;

namespace {

// Copies each char into a quint8. The cast maps chars with the high bit set to 128..255 (a char of
// -1 becomes 255), so byte-for-byte comparison with built frames holds.
TModbusBytes Bytes(const QByteArray &b)
{
    TModbusBytes out;
    for (char c : b)
        out.append(static_cast<quint8>(c));
    return out;
}

// Lets test cases write whole frames as hex text, run through Hex and then Bytes.
TModbusBytes HexBytes(const char *hex) { return Bytes(Hex(hex)); }

// Expected UI messages go through TranslateUiText rather than being written as literals, so
// comparisons do not depend on a fixed English wording.
QString Tr(const char *text) { return TranslateUiText(QString::fromUtf8(text)); }

// ---- frames --------------------------------------------------------------------------

TEST(ModbusTesterFrames, RtuAndTcpFrames)
{
    // Each case pairs a frame from the builders with its expected hex. TCP rows carry the MBAP
    // header: transaction id, protocol id 0, then a length counting the unit id and the PDU. For
    // "TCP write 16" that length is 0x0D = 13: unit 1 + function 1 + address 2 + quantity 2 + byte
    // count 1 + six data bytes.
    const struct {
        const char *name;
        TModbusBytes frame;
        const char *hex; // without CRC for RTU frames checked by WithCrc
        bool rtu;
    } cases[] = {
        {"RTU read 03", BuildRtuFrame(1, BuildReadPdu(3, 0, 1)), "010300000001", true},
        {"RTU read 04", BuildRtuFrame(17, BuildReadPdu(4, 0x1234, 125)), "11041234007D", true},
        {"RTU write 06", BuildRtuFrame(1, BuildWriteSinglePdu(10, 0xBEEF)), "0106000ABEEF", true},
        {"RTU write 16, two values", BuildRtuFrame(1, BuildWriteMultiplePdu(3, {0x0102, 0x0304})),
         "01100003000204 01020304", true},
        {"TCP read 03", BuildTcpFrame(7, 1, BuildReadPdu(3, 0, 1)), "000700000006 01 03 0000 0001", false},
        {"TCP read 04 unit 255", BuildTcpFrame(0xFFFF, 255, BuildReadPdu(4, 100, 2)),
         "FFFF00000006 FF 04 0064 0002", false},
        {"TCP write 06", BuildTcpFrame(2, 1, BuildWriteSinglePdu(5, 123)), "000200000006 01 06 0005 007B", false},
        {"TCP write 16", BuildTcpFrame(3, 9, BuildWriteMultiplePdu(0, {1, 2, 3})),
         "00030000000D 09 10 0000 0003 06 0001 0002 0003", false},
    };
    for (const auto &c : cases) {
        const QByteArray plain = Hex(c.hex);
        // TCP frames carry no CRC, so only RTU rows are passed through WithCrc before the
        // comparison.
        EXPECT_EQ(c.frame, Bytes(c.rtu ? WithCrc(plain) : plain)) << c.name;
    }
    // The known frame of a one-register read, CRC included.
    EXPECT_EQ(BytesToHexText(BuildRtuFrame(1, BuildReadPdu(3, 0, 1))), "01 03 00 00 00 01 84 0A");
    // Two registers over RTU give 13 bytes: slave 1 + function 1 + start 2 + quantity 2 + byte
    // count 1 + data 4 + CRC 2.
    EXPECT_EQ(BuildRtuFrame(1, BuildWriteMultiplePdu(0, {1, 2})).size(), 13);
    // Index 6 is the byte count of function 16: two registers of two bytes each make 4.
    EXPECT_EQ(BuildRtuFrame(1, BuildWriteMultiplePdu(0, {1, 2}))[6], 4);
    // The engine's checked builders and its read path use the same builder.
    EXPECT_EQ(BuildRtuReadRequest(1, 0, 1), BuildRtuFrame(1, BuildReadPdu(3, 0, 1)));
    EXPECT_EQ(BuildRtuWriteRequest(2, 16, {0x1234}), BuildRtuFrame(2, BuildWriteMultiplePdu(16, {0x1234})));
    // Going by the comparison, BuildTcpReadFrame takes address 5, quantity 2 and transaction id 9,
    // and fixes unit 1 and function 03. It returns another byte type, hence the Bytes wrapper.
    EXPECT_EQ(Bytes(BuildTcpReadFrame(5, 2, 9)), BuildTcpFrame(9, 1, BuildReadPdu(3, 5, 2)));
}

TEST(ModbusTesterFrames, TransactionIdsWrapPastZero)
{
    // NextTransactionId advances the counter in place and returns the new value. Traced: 0 gives
    // 1, then 2; 65534 gives 65535; the next call gives 1, not 0. The counter then holds 1, so
    // zero is skipped on wrap.
    quint16 counter = 0;
    EXPECT_EQ(NextTransactionId(counter), 1);
    EXPECT_EQ(NextTransactionId(counter), 2);
    counter = 65534;
    EXPECT_EQ(NextTransactionId(counter), 65535);
    EXPECT_EQ(NextTransactionId(counter), 1);
    EXPECT_EQ(counter, 1);
}

// Hex text is upper-case, space-separated bytes, and empty input gives an empty string. Register
// lists use $ with four hex digits, or "<empty>" when there are none. Binary text groups the 16
// bits in nibbles: 123 = 0x007B gives 0000 0000 0111 1011.
TEST(ModbusTesterFrames, Renderings)
{
    EXPECT_EQ(BytesToHexText({}), "");
    EXPECT_EQ(BytesToHexText({0x0A, 0xFF, 0x00}), "0A FF 00");
    EXPECT_EQ(RegistersToHexList({}), "<empty>");
    EXPECT_EQ(RegistersToHexList({0x7B, 0xBEEF}), "$007B, $BEEF");
    EXPECT_EQ(RegisterToBinaryText(123), "0000 0000 0111 1011");
    EXPECT_EQ(RegisterToBinaryText(0x8001), "1000 0000 0000 0001");
}

// ---- grammars ----------------------------------------------------------------------------

TEST(ModbusTesterGrammars, AutoValues)
{
    // Auto grammar: decimal, $hex, 0x/0X hex, and binary prefixed with 0b, 0B, b or %. Surrounding
    // spaces are trimmed. Results must fit 0..65535, so 65536, $10000 and a 17-bit binary are
    // refused, as are a negative sign, a decimal point, a bare prefix and stray letters.
    const struct {
        const char *text;
        bool ok;
        quint16 value;
    } cases[] = {
        {"123", true, 123},        {"$007B", true, 123},      {"$7b", true, 123},        {"0x007B", true, 123},
        {"0X7B", true, 123},       {"0b01111011", true, 123}, {"0B01111011", true, 123}, {"b01111011", true, 123},
        {"%01111011", true, 123},  {" 65535 ", true, 65535},  {"0", true, 0},            {"$FFFF", true, 65535},
        {"65536", false, 0},       {"-1", false, 0},          {"0b", false, 0},          {"$", false, 0},
        {"0x", false, 0},          {"12a", false, 0},         {"$10000", false, 0},      {"99999999999", false, 0},
        {"0b12", false, 0},        {"1.5", false, 0},         {"", false, 0},            {"0b10000000000000000", false, 0},
    };
    for (const auto &c : cases) {
        // The value 7 is a sentinel. It is checked only for accepted texts, so what a refused
        // parse leaves in v is not pinned down.
        quint16 v = 7;
        EXPECT_EQ(TryParseRegisterValue(QString::fromUtf8(c.text), v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
}

TEST(ModbusTesterGrammars, BinaryRegistersAndStream)
{
    // In BinaryRegisters each token is one right-aligned register: "101" gives 5, and an
    // underscore inside a token is ignored. In BinaryStream the bits run MSB-first across
    // registers and the last register is padded with zeros on the right. "1" gives 0x8000, 17 ones
    // give 0xFFFF then 0x8000, and "10,\n01;\r\t_1" gives bits 10011, that is 0x9800.
    const struct {
        TWriteFormat format;
        const char *text;
        TModbusWords values;
    } good[] = {
        {TWriteFormat::BinaryRegisters, "0100_0000_0000_0001", {0x4001}},
        {TWriteFormat::BinaryRegisters, "101", {5}},
        {TWriteFormat::BinaryRegisters, "0b101; %11, b1", {5, 3, 1}},
        {TWriteFormat::BinaryRegisters, "1111111111111111", {0xFFFF}},
        {TWriteFormat::BinaryStream, "1", {0x8000}},
        {TWriteFormat::BinaryStream, "0000 0000 0111 1011", {0x007B}},
        {TWriteFormat::BinaryStream, "1111111111111111_1", {0xFFFF, 0x8000}},
        {TWriteFormat::BinaryStream, "10,\n01;\r\t_1", {0x9800}},
        {TWriteFormat::Auto, "1 2,3;4\t$10", {1, 2, 3, 4, 16}},
    };
    // Every good text must parse, give exactly the listed words and leave the error empty.
    for (const auto &c : good) {
        TModbusWords v;
        QString error;
        EXPECT_TRUE(ParseWriteValues(QString::fromUtf8(c.text), c.format, v, error)) << c.text;
        EXPECT_EQ(v, c.values) << c.text;
        EXPECT_TRUE(error.isEmpty()) << c.text;
    }
    // On each refusal the error names the offending token or character with its translated hint.
    // Texts made only of separators count as no values. "102" fails on the digit 2. In stream mode
    // the prefix letter b of "0b101" is itself a bad character.
    const struct {
        TWriteFormat format;
        const char *text;
        QString error;
    } bad[] = {
        {TWriteFormat::Auto, " ,; ", Tr("No write values were entered.")},
        {TWriteFormat::Auto, "1 65536", Tr("Invalid write value: ") + "65536"
                                            + Tr(". Use decimal, $hex, 0xhex, or prefixed binary like 0b0101 / %0101.")},
        {TWriteFormat::BinaryRegisters, "", Tr("No binary register values were entered.")},
        {TWriteFormat::BinaryRegisters, "10000000000000000",
         Tr("Invalid binary register value: ") + "10000000000000000"
             + Tr(". Use up to 16 bits, for example 0100000100010110 or 0b0000000000000011.")},
        {TWriteFormat::BinaryRegisters, "102", Tr("Invalid binary register value: ") + "102"
                                                   + Tr(". Use up to 16 bits, for example 0100000100010110 or "
                                                        "0b0000000000000011.")},
        {TWriteFormat::BinaryStream, " _ ", Tr("No binary bits were entered.")},
        {TWriteFormat::BinaryStream, "0b101",
         Tr("Invalid binary stream character: ") + "b"
             + Tr(". Only 0, 1, spaces, comma, semicolon and underscore are allowed.")},
    };
    for (const auto &c : bad) {
        // The output starts non-empty ({9}), so the isEmpty check below shows that a failed parse
        // clears what the caller passed in.
        TModbusWords v{9};
        QString error;
        EXPECT_FALSE(ParseWriteValues(QString::fromUtf8(c.text), c.format, v, error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_TRUE(v.isEmpty()) << c.text;
    }
    // With or without the prefix, one binary register is the same value.
    quint16 a = 0, b = 0;
    EXPECT_TRUE(TryParseBinaryToken("0b0000000000000011", a, true));
    EXPECT_TRUE(TryParseBinaryToken("0000000000000011", b, true));
    EXPECT_EQ(a, b);
    // With the last argument false an unprefixed token is refused, while with true, as just above,
    // the same form is accepted.
    EXPECT_FALSE(TryParseBinaryToken("0101", a, false));
}

// ---- decoding -------------------------------------------------------------------------------

TEST(ModbusTesterDecoding, ByDecodeType)
{
    // Pins the C locale so Float lines print '.' whatever the host locale is. QLocale::setDefault
    // is process-wide, which is why the test sets it back to C at its end.
    QLocale::setDefault(QLocale::c());
    // Decode types by number: 0 prints only the register count; 1 is unsigned, 16-bit for one
    // register and 32-bit high word first for two; 2 is signed (0x8000 gives -32768); 3 is a float
    // with the high word first; 4 swaps the words; 5 is ASCII with the low byte first. Float types
    // need two registers and ignore a third. ASCII keeps a NUL byte rather than dropping it.
    const struct {
        TModbusWords values;
        int type;
        QString line;
    } cases[] = {
        {{1, 2, 3}, 0, "Raw registers = 3"},
        {{0xFFFF}, 1, "Unsigned integer = 65535"},
        {{0xFFFF, 0xFFFF}, 1, "Unsigned integer = 4294967295"},
        {{0xFFFF, 0xFFFF}, 2, "Integer = -1"},
        {{0x8000}, 2, "Integer = -32768"},
        {{0x3F80, 0x0000}, 3, "Float = 1"},
        {{0x0000, 0x3F80}, 4, "Float32 little endian = 1"},
        {{0x3FC0, 0x0000, 0x1234}, 3, "Float = 1.5"},
        {{0x3F80}, 3, "Not enough registers for selected decode type."},
        {{0x3F80}, 4, "Not enough registers for selected decode type."},
        {{0x4142}, 5, "ASCII = BA"},
        {{0x4100}, 5, QStringLiteral("ASCII = ") + QChar(0) + QLatin1Char('A')},
    };
    for (const auto &c : cases)
        EXPECT_EQ(DecodeReadValues(c.values, c.type), c.line) << c.type << " " << c.line.toStdString();
    // Singles use the system's decimal separator.
    QLocale::setDefault(QLocale(QStringLiteral("ro_RO")));
    // In ro_RO the decimal separator is a comma, so 1.5 prints as "1,5".
    EXPECT_EQ(DecodeReadValues({0x3FC0, 0}, 3), "Float = 1,5");
    QLocale::setDefault(QLocale::c());
}

// ---- replies ------------------------------------------------------------------------------

TEST(ModbusTesterReplies, ExceptionNames)
{
    // Codes 1 to 6, 8, 10 and 11 have names and print two digits (01, 10). Code 7 and the unknown
    // 200 print only the number. Codes are shown in decimal, so 0x0B reads as 11.
    const struct {
        int code;
        const char *text;
    } cases[] = {
        {1, "MODBUS exception 01: illegal function."},
        {2, "MODBUS exception 02: illegal data address."},
        {3, "MODBUS exception 03: illegal data value."},
        {4, "MODBUS exception 04: slave device failure."},
        {5, "MODBUS exception 05: acknowledge."},
        {6, "MODBUS exception 06: slave device busy."},
        {7, "MODBUS exception 7."},
        {8, "MODBUS exception 08: memory parity error."},
        {10, "MODBUS exception 10: gateway path unavailable."},
        {11, "MODBUS exception 11: gateway target failed to respond."},
        {200, "MODBUS exception 200."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ModbusExceptionText(c.code), QString::fromLatin1(c.text)) << c.code;
}

TEST(ModbusTesterReplies, ReadReplyChecks)
{
    // ParseReadReply gets the request along with the reply, so it can refuse a reply whose
    // function code differs from the request's (03 asked, 04 answered).
    const TModbusBytes tcpRead = BuildTcpFrame(1, 1, BuildReadPdu(3, 0, 2));
    const TModbusBytes rtuRead = BuildRtuFrame(1, BuildReadPdu(4, 0, 1));
    // The request member is a reference bound to tcpRead or rtuRead, which outlive the array.
    // extra defaults to an empty string, so rows without trailing bytes leave it out.
    const struct {
        const char *name;
        TModbusBytes reply;
        const TModbusBytes &request;
        bool rtu;
        QString error;
        TModbusWords values;
        // Rows show a register count that differs from the requested quantity is accepted. What
        // matters is the byte count against the bytes present: too few data bytes, an MBAP length
        // short of the data, or an odd count are refused. Bytes after the data, whether inside or
        // past the MBAP length, or for RTU before or after the CRC, end up in extra.
        const char *extra = ""; // bytes after the data, shown in the log
    } cases[] = {
        {"TCP two registers", HexBytes("000100000007 01 03 04 0001 BEEF"), tcpRead, false, {}, {1, 0xBEEF}},
        {"TCP exception 02", HexBytes("000100000003 01 83 02"), tcpRead, false,
         "MODBUS exception 02: illegal data address.", {}},
        {"TCP exception 0B", HexBytes("000100000003 01 83 0B"), tcpRead, false,
         "MODBUS exception 11: gateway target failed to respond.", {}},
        {"TCP too short", HexBytes("000100000002 01 03"), tcpRead, false, Tr("TCP response too short."), {}},
        {"TCP other function", HexBytes("000100000007 01 04 04 0001 0002"), tcpRead, false,
         Tr("Unexpected TCP function code."), {}},
        {"TCP one register when two were asked", HexBytes("000100000005 01 03 02 0001"), tcpRead, false, {}, {1}},
        {"TCP three registers when two were asked", HexBytes("000100000009 01 03 06 0001 0002 0003"), tcpRead, false, {},
         {1, 2, 3}},
        {"TCP bytes past the MBAP length", HexBytes("000100000007 01 03 04 0001 0002 EEFF"), tcpRead, false, {}, {1, 2},
         "EE FF"},
        {"TCP data missing", HexBytes("000100000007 01 03 04 0001"), tcpRead, false, Tr("TCP data length mismatch."),
         {}},
        {"TCP bytes after the data", HexBytes("000100000009 01 03 04 0001 0002 ABCD"), tcpRead, false, {}, {1, 2},
         "AB CD"},
        {"TCP MBAP length short of the data", HexBytes("000100000005 01 03 04 0001 0002"), tcpRead, false,
         Tr("TCP data length mismatch."), {}},
        {"TCP odd byte count", HexBytes("000100000006 01 03 03 000100"), tcpRead, false,
         Tr("Odd byte count in register response."), {}},
        {"RTU one register", Bytes(WithCrc(Hex("01 04 02 1234"))), rtuRead, true, {}, {0x1234}},
        {"RTU bytes between the data and the CRC", Bytes(WithCrc(Hex("01 04 02 1234 00"))), rtuRead, true, {}, {0x1234},
         "00"},
        {"RTU bytes after the CRC", Bytes(WithCrc(Hex("01 04 02 1234")) + Hex("55AA")), rtuRead, true, {}, {0x1234},
         "55 AA"},
        {"RTU two registers when one was asked", Bytes(WithCrc(Hex("01 04 04 1234 5678"))), rtuRead, true, {},
         {0x1234, 0x5678}},
        {"RTU data cut short", Bytes(WithCrc(Hex("01 04 04 1234"))), rtuRead, true, Tr("RTU data length mismatch."), {}},
        {"RTU exception 0A", Bytes(WithCrc(Hex("01 84 0A"))), rtuRead, true,
         "MODBUS exception 10: gateway path unavailable.", {}},
        {"RTU too short", HexBytes("0104"), rtuRead, true, Tr("RTU response too short."), {}},
        {"RTU other function", Bytes(WithCrc(Hex("01 03 02 1234"))), rtuRead, true,
         Tr("Unexpected RTU function code."), {}},
    };
    for (const auto &c : cases) {
        // Both outputs start as {99}. Success therefore proves they are overwritten, and failure
        // rows (expected extra "" and no values) prove they are cleared.
        TModbusWords values{99};
        TModbusBytes extra{99};
        QString error;
        EXPECT_EQ(ParseReadReply(c.reply, c.request, c.rtu, values, error, &extra), c.error.isEmpty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_EQ(BytesToHexText(extra), QString::fromLatin1(c.extra)) << c.name;
        // Qt's list comparison hands memcmp a null pointer for an empty list.
        if (c.values.isEmpty()) {
            EXPECT_TRUE(values.isEmpty()) << c.name;
        } else {
            EXPECT_EQ(values, c.values) << c.name;
        }
    }
}

TEST(ModbusTesterReplies, WriteReplyChecks)
{
    // A write reply must echo the request: address and value for 06, address and quantity for 16.
    // A truncated echo is reported as no echo rather than as too short. Exception replies carry
    // function 0x90, which is 0x10 with the high bit set. A 06 answer to a 16 request fails on the
    // function code.
    const TModbusBytes tcp06 = BuildTcpFrame(4, 1, BuildWriteSinglePdu(5, 0x007B));
    const TModbusBytes tcp16 = BuildTcpFrame(5, 1, BuildWriteMultiplePdu(0, {1, 2}));
    const TModbusBytes rtu16 = BuildRtuFrame(1, BuildWriteMultiplePdu(0, {1, 2}));
    const QString noEcho = Tr("The write reply does not echo the address and value or quantity of the request.");
    const struct {
        const char *name;
        TModbusBytes reply;
        const TModbusBytes &request;
        bool rtu;
        QString error;
    } cases[] = {
        {"TCP 06 echo", HexBytes("000400000006 01 06 0005 007B"), tcp06, false, {}},
        {"TCP 06 other value", HexBytes("000400000006 01 06 0005 007C"), tcp06, false, noEcho},
        {"TCP 06 other address", HexBytes("000400000006 01 06 0006 007B"), tcp06, false, noEcho},
        {"TCP 16 echo", HexBytes("000500000006 01 10 0000 0002"), tcp16, false, {}},
        {"TCP 16 other quantity", HexBytes("000500000006 01 10 0000 0001"), tcp16, false, noEcho},
        {"TCP 16 truncated", HexBytes("000500000004 01 10 0000"), tcp16, false, noEcho},
        {"TCP 16 exception 04", HexBytes("000500000003 01 90 04"), tcp16, false,
         "MODBUS exception 04: slave device failure."},
        {"TCP 16 answered as 06", HexBytes("000500000006 01 06 0000 0002"), tcp16, false,
         Tr("Unexpected TCP function code.")},
        {"RTU 16 echo", Bytes(WithCrc(Hex("01 10 0000 0002"))), rtu16, true, {}},
        {"RTU 16 exception 02", Bytes(WithCrc(Hex("01 90 02"))), rtu16, true,
         "MODBUS exception 02: illegal data address."},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(CheckWriteReply(c.reply, c.request, c.rtu, error), c.error.isEmpty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
}

// ---- serial settings and ports ------------------------------------------------------------

TEST(ModbusTesterSerial, SummaryAndAdvice)
{
    // The summary joins the raw texts with the parity letter taken from ParityIndex (2 gives E)
    // and the timeout in ms.
    TTesterSerial s;
    s.Port = "/dev/ttyUSB0";
    s.BaudRate = "19200";
    s.DataBits = "8";
    s.ParityIndex = 2;
    s.ParityText = "Even";
    s.StopBits = "1";
    s.TimeoutMs = 5000;
    EXPECT_EQ(SerialSummary(s), "port=/dev/ttyUSB0, baudrate=19200, data bits=8, parity=Even (E), stop bits=1 "
                                "(driver value=0), soft flow=False, hard flow=False, timeout=5000 ms");
    const TModbusSerialSettings settings = SerialSettingsOf(s);
    EXPECT_EQ(settings.BaudRate, 19200);
    EXPECT_EQ(settings.Parity, QLatin1Char('E'));
    EXPECT_EQ(settings.StopBits, 1);
    // Indexes 0..4 map to N, O, E, M, S; index 5, past those, falls back to N.
    const char letters[] = {'N', 'O', 'E', 'M', 'S', 'N'};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(ParityLetter(i), QLatin1Char(letters[i])) << i;
    EXPECT_EQ(StopBitsDriverValue("2"), 2);
    s.BaudRate = "fast";
    // A baud rate that is not a number becomes 0 instead of making SerialSettingsOf fail.
    EXPECT_EQ(SerialSettingsOf(s).BaudRate, 0);

    // A configuration error is the translated prefix followed by the system's text.
    // RtuFailureLines turns it into five lines: the error first, then a line ending with the
    // summary, then advice. A timeout yields only three lines.
    const QString config = TranslateUiText(QString::fromLatin1(kSerialConfigErrorPrefix)) + "Invalid argument).";
    const QStringList configLines = RtuFailureLines(config, s);
    ASSERT_EQ(configLines.size(), 5);
    EXPECT_EQ(configLines[0], Tr("ERROR: ") + config);
    EXPECT_TRUE(configLines[1].endsWith(SerialSummary(s)));
    const QStringList timeoutLines = RtuFailureLines(Tr("Timeout waiting for RTU response."), s);
    EXPECT_EQ(timeoutLines.size(), 3);
    // Worded for Linux.
    for (const QString &line : configLines) {
        EXPECT_FALSE(line.contains("Windows")) << line.toStdString();
        EXPECT_FALSE(line.contains("Device Manager")) << line.toStdString();
    }
}

TEST(ModbusTesterSerial, PortListSortedByNameAndNumber)
{
    // Names are trimmed and empty ones dropped. Numeric suffixes compare as numbers, so ttyUSB2
    // comes before ttyUSB10. The lower-case /dev/ttyusb2 does not appear in the result.
    EXPECT_EQ(SortSerialPortNames({"/dev/ttyUSB10", "/dev/ttyUSB2", " /dev/ttyS1 ", "/dev/ttyACM0", "/dev/ttyS0",
                                   "", "/dev/ttyusb2", "/dev/rfcomm"}),
              (QStringList{"/dev/rfcomm", "/dev/ttyACM0", "/dev/ttyS0", "/dev/ttyS1", "/dev/ttyUSB2",
                           "/dev/ttyUSB10"}));
    // The replaced lister returns names out of order; ListSerialPorts hands them back sorted.
    // Passing nullptr afterwards clears the replacement so later tests do not see it.
    SetSerialPortLister([] { return QStringList{"/dev/ttyUSB1", "/dev/ttyUSB0"}; });
    EXPECT_EQ(ListSerialPorts(), (QStringList{"/dev/ttyUSB0", "/dev/ttyUSB1"}));
    SetSerialPortLister(nullptr);
}

// ---- exchanges over TCP ---------------------------------------------------------------------

class ModbusTesterTcp : public ::testing::Test {
protected:
    // Always targets the loopback address, with a 1000 ms default timeout that cases may shorten.
    bool Run(quint16 port, const TModbusBytes &frame, TModbusBytes &reply, QString &error, int timeout = 1000)
    {
        return RunTcpTransaction(QStringLiteral("127.0.0.1"), port, frame, timeout, reply, error);
    }
    // Transaction counter for each test's requests. gtest builds a fresh fixture for each TEST_F,
    // so it starts at 0 in every test.
    quint16 id = 0;
};

TEST_F(ModbusTesterTcp, ReadsAndWritesTheLibmodbusSlave)
{
    SlaveProcess slave;
    QString error;
    // The slave holds register 0 = 1 and register 1 = 0xBEEF, and port() gives the TCP port it
    // listens on.
    ASSERT_TRUE(slave.startTcp({"--regs", "0=1,1=0xBEEF"}, error)) << error.toStdString();
    TModbusBytes reply;
    TModbusWords values;

    // Each exchange follows the same path: build the frame, run the transaction for the raw reply,
    // then check that reply against the same frame.
    TModbusBytes frame = BuildTcpFrame(NextTransactionId(id), 1, BuildReadPdu(3, 0, 2));
    ASSERT_TRUE(Run(slave.port(), frame, reply, error)) << error.toStdString();
    ASSERT_TRUE(ParseReadReply(reply, frame, false, values, error)) << error.toStdString();
    EXPECT_EQ(values, (TModbusWords{1, 0xBEEF}));

    frame = BuildTcpFrame(NextTransactionId(id), 1, BuildWriteSinglePdu(10, 0x1234));
    ASSERT_TRUE(Run(slave.port(), frame, reply, error)) << error.toStdString();
    EXPECT_TRUE(CheckWriteReply(reply, frame, false, error)) << error.toStdString();
    frame = BuildTcpFrame(NextTransactionId(id), 1, BuildWriteMultiplePdu(11, {7, 8, 9}));
    ASSERT_TRUE(Run(slave.port(), frame, reply, error)) << error.toStdString();
    EXPECT_TRUE(CheckWriteReply(reply, frame, false, error)) << error.toStdString();

    // What was written is read back by the slave, here and by the engine's read.
    frame = BuildTcpFrame(NextTransactionId(id), 1, BuildReadPdu(3, 10, 4));
    ASSERT_TRUE(Run(slave.port(), frame, reply, error)) << error.toStdString();
    ASSERT_TRUE(ParseReadReply(reply, frame, false, values, error));
    EXPECT_EQ(values, (TModbusWords{0x1234, 7, 8, 9}));
    arr_word words;
    // Going by the expected result, this reads one word at address 10 through the read cycle's own
    // path, into words.
    ModbusTcpReadWords(words, "127.0.0.1", slave.port(), 10, 1);
    EXPECT_EQ(words, (arr_word{0x1234}));

    // The slave has no input registers: its exception comes back named.
    frame = BuildTcpFrame(NextTransactionId(id), 1, BuildReadPdu(4, 0, 1));
    ASSERT_TRUE(Run(slave.port(), frame, reply, error)) << error.toStdString();
    EXPECT_FALSE(ParseReadReply(reply, frame, false, values, error));
    EXPECT_EQ(error, "MODBUS exception 02: illegal data address.");
}

TEST_F(ModbusTesterTcp, ScriptedRepliesThatDoNotFit)
{
    // The reply to the request: its own transaction id and unit, then `rest`.
    auto answer = [](const char *hexAfterTid, bool sameId = true) {
        return [=](const QByteArray &request, int) {
            QByteArray tid = request.left(2);
            if (!sameId)
                tid[1] = char(tid[1] + 1);
            return ScriptedReply{tid + Hex(hexAfterTid), 0};
        };
    };
    const struct {
        const char *name;
        Script script;
        QString error;
    } cases[] = {
        {"MBAP length 0", answer("0000000001"), Tr("Invalid TCP MBAP length.")},
        {"MBAP length 260 and fewer bytes", answer("0000010401"), Tr("Timeout waiting for TCP PDU.")},
        {"MBAP length 261", answer("0000010501"), Tr("Invalid TCP MBAP length.")},
        {"MBAP length 1", answer("0000000101"), Tr("TCP response too short.")},
        {"MBAP length longer than the bytes sent", answer("000000090103020001"), Tr("Timeout waiting for TCP PDU.")},
        {"protocol id 1", answer("000100050103020001"), Tr("Invalid TCP protocol identifier.")},
        {"other unit", answer("000000050203020001"), Tr("Unexpected TCP unit id in response.")},
        {"other function", answer("000000050104020001"), Tr("Unexpected TCP function code in response.")},
        {"header cut short", answer("0000"), Tr("Timeout waiting for TCP MBAP header.")},
    };
    for (const auto &c : cases) {
        ScriptedTcpPeer peer(c.script);
        TModbusBytes reply;
        QString error;
        // Each case uses a new peer and the next transaction id, built with the request's unit 1
        // and function 03.
        const TModbusBytes frame = BuildTcpFrame(NextTransactionId(id), 1, BuildReadPdu(3, 0, 1));
        QElapsedTimer clock;
        clock.start();
        // A 400 ms timeout keeps the cases that end in a wait short.
        EXPECT_FALSE(Run(peer.port(), frame, reply, error, 400)) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        EXPECT_LT(clock.elapsed(), 5000) << c.name; // not left waiting: a few time-outs at most
    }

}

// What the tester's rules accept although the read cycle refuses it: every
// byte that came is handed back, the registers that came are decoded, and
// what follows the data is named. A refused reply keeps its bytes too.
TEST_F(ModbusTesterTcp, RepliesTheReadCycleRefusesAreShown)
{
    // The request's transaction id, or the next one, then `rest`.
    auto answer = [](const QByteArray &rest, bool sameId = true) {
        return [=](const QByteArray &request, int) {
            QByteArray tid = request.left(2);
            if (!sameId)
                tid[1] = char(tid[1] + 1);
            return ScriptedReply{tid + rest, 0};
        };
    };
    // PDU bytes: function 1 + byte count 1 + 252 data = 254, plus the unit gives the MBAP length
    // 255, so the whole reply is 6 + 255 = 261 bytes.
    QByteArray pdu254; // function 03 with 126 registers: MBAP length 255
    pdu254 += char(0x03);
    pdu254 += char(252);
    // 126 registers against the 125 requested: the case shows the extra register is still decoded.
    for (int i = 0; i < 126; ++i)
        pdu254 += Hex("0102");
    const struct {
        const char *name;
        Script script;
        int quantity;
        QString error;        // of the exchange or the reply check
        TModbusWords values;
        const char *extra;    // after the data
        int replyBytes;       // everything that came
    } cases[] = {
        {"another transaction id", answer(Hex("0000000501030200 2A"), false), 1, {}, {42}, "", 11},
        {"bytes past the MBAP length", answer(Hex("000000050103020001 DEADBEEF")), 1, {}, {1}, "DE AD BE EF", 15},
        {"MBAP length 255", answer(Hex("000000FF01") + pdu254), 125, {}, TModbusWords(126, 0x0102), "", 261},
        {"two registers when three were asked", answer(Hex("00000007010304 0001 0002")), 3, {}, {1, 2}, "", 13},
        {"four registers when three were asked", answer(Hex("0000000B010308 0001 0002 0003 0004")), 3, {},
         {1, 2, 3, 4}, "", 17},
        {"other unit, bytes kept", answer(Hex("000000050203020001")), 1, Tr("Unexpected TCP unit id in response."),
         {}, "", 11},
        {"MBAP length 0, what followed kept", answer(Hex("0000000001 0302")), 1, Tr("Invalid TCP MBAP length."), {},
         "", 9},
    };
    for (const auto &c : cases) {
        ScriptedTcpPeer peer(c.script);
        TModbusBytes reply;
        QString error;
        const TModbusBytes frame = BuildTcpFrame(NextTransactionId(id), 1, BuildReadPdu(3, 0, quint16(c.quantity)));
        bool ok = Run(peer.port(), frame, reply, error);
        TModbusWords values;
        TModbusBytes extra;
        // The reply check runs only after a successful exchange. Either stage reports through the
        // same error string, which the table matches.
        if (ok)
            ok = ParseReadReply(reply, frame, false, values, error, &extra);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // Checked for failures too: the exchange hands back every byte received even when it
        // refuses the reply.
        EXPECT_EQ(reply.size(), c.replyBytes) << c.name;
        // Values are compared only when some are expected, for the empty-list reason given in
        // ReadReplyChecks.
        if (!c.values.isEmpty()) {
            EXPECT_EQ(values, c.values) << c.name;
        }
        EXPECT_EQ(BytesToHexText(extra), QString::fromLatin1(c.extra)) << c.name;
    }

    // A write reply followed by more bytes still echoes the request.
    ScriptedTcpPeer write([](const QByteArray &request, int) {
        // Echoes the 12-byte write 06 frame (7 MBAP + 5 PDU) and adds two bytes, hence the 14
        // bytes expected below.
        return ScriptedReply{request + Hex("0000"), 0};
    });
    const TModbusBytes frame = BuildTcpFrame(NextTransactionId(id), 1, BuildWriteSinglePdu(5, 0x007B));
    TModbusBytes reply;
    QString error;
    ASSERT_TRUE(Run(write.port(), frame, reply, error)) << error.toStdString();
    EXPECT_EQ(reply.size(), 14);
    EXPECT_TRUE(CheckWriteReply(reply, frame, false, error)) << error.toStdString();
}

TEST_F(ModbusTesterTcp, SilentPeerAndHostThatNeverAcceptsEndWithinTheTimeout)
{
    // A default ScriptedReply sends nothing, so the transaction ends on its own header timeout of
    // 300 ms.
    ScriptedTcpPeer silent([](const QByteArray &, int) { return ScriptedReply{}; });
    TModbusBytes reply;
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(Run(silent.port(), BuildTcpFrame(1, 1, BuildReadPdu(3, 0, 1)), reply, error, 300));
    EXPECT_EQ(error, Tr("Timeout waiting for TCP MBAP header."));
    EXPECT_LT(clock.elapsed(), 5000);

    // A listener that never accepts, its queue full: further connects stay
    // unanswered, as with a host that is down.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    // Port 0 from the zeroed address lets the kernel choose a port, which getsockname reads back.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
    // A backlog of 0 with no accept() leaves pending connections queued. The four non-blocking
    // connects fill that queue, and their results are ignored because a non-blocking connect
    // normally returns before the handshake ends.
    ASSERT_EQ(::listen(listener, 0), 0);
    socklen_t len = sizeof addr;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len);
    std::vector<int> fillers;
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        (void)::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
        fillers.push_back(fd);
    }
    // Gives the filler handshakes time to settle before the measured connect.
    QThread::msleep(100);
    clock.restart();
    EXPECT_FALSE(Run(ntohs(addr.sin_port), BuildTcpFrame(2, 1, BuildReadPdu(3, 0, 1)), reply, error, 500));
    // Which of the two errors appears depends on how the kernel treats the extra connect, so the
    // test accepts either as long as it ends within the time bound.
    EXPECT_TRUE(error.startsWith(Tr("TCP connect error: ")) || error == Tr("Timeout waiting for TCP MBAP header."))
        << error.toStdString();
    EXPECT_LT(clock.elapsed(), 5000);
    for (int fd : fillers)
        ::close(fd);
    ::close(listener);

    // A host made only of spaces is refused before any connect, so port 502 is never used.
    EXPECT_FALSE(RunTcpTransaction("  ", 502, BuildTcpFrame(3, 1, BuildReadPdu(3, 0, 1)), 300, reply, error));
    EXPECT_EQ(error, Tr("TCP IP address is empty."));
}

// ---- exchanges over RTU ----------------------------------------------------------------------

class ModbusTesterRtu : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without socat the pty pair cannot be made. GTEST_SKIP in SetUp skips the test body.
        if (!SocatAvailable())
            GTEST_SKIP() << kNoSocat;
        QString error;
        ASSERT_TRUE(pty.start(error)) << error.toStdString();
        // The tester opens end b, while the slave or scripted peer uses end a. The line runs at
        // 9600 baud, 8 data bits, no parity, 1 stop bit, with a 1000 ms timeout.
        serial.Port = pty.b();
        serial.BaudRate = "9600";
        serial.DataBits = "8";
        serial.ParityIndex = 0;
        serial.ParityText = "None";
        serial.StopBits = "1";
        serial.TimeoutMs = 1000;
    }
    PtyPair pty;
    TTesterSerial serial;
};

TEST_F(ModbusTesterRtu, ReadsAndWritesTheLibmodbusSlave)
{
    SlaveProcess slave;
    QString error;
    // The slave answers as unit 5, so every frame below is addressed to 5.
    ASSERT_TRUE(slave.startRtu(pty.a(), {"--slave", "5", "--regs", "0=11,1=22"}, error)) << error.toStdString();
    TModbusBytes reply;
    TModbusWords values;

    TModbusBytes frame = BuildRtuFrame(5, BuildReadPdu(3, 0, 2));
    ASSERT_TRUE(RunRtuTransaction(serial, frame, reply, error)) << error.toStdString();
    ASSERT_TRUE(ParseReadReply(reply, frame, true, values, error)) << error.toStdString();
    EXPECT_EQ(values, (TModbusWords{11, 22}));

    frame = BuildRtuFrame(5, BuildWriteSinglePdu(3, 0xCAFE));
    ASSERT_TRUE(RunRtuTransaction(serial, frame, reply, error)) << error.toStdString();
    EXPECT_TRUE(CheckWriteReply(reply, frame, true, error)) << error.toStdString();
    frame = BuildRtuFrame(5, BuildWriteMultiplePdu(4, {0x0102, 0x0304}));
    ASSERT_TRUE(RunRtuTransaction(serial, frame, reply, error)) << error.toStdString();
    EXPECT_TRUE(CheckWriteReply(reply, frame, true, error)) << error.toStdString();

    // Reads addresses 3..5: 3 holds the 06 write, and 4 and 5 hold the two registers of the 16
    // write.
    frame = BuildRtuFrame(5, BuildReadPdu(3, 3, 3));
    ASSERT_TRUE(RunRtuTransaction(serial, frame, reply, error)) << error.toStdString();
    ASSERT_TRUE(ParseReadReply(reply, frame, true, values, error)) << error.toStdString();
    EXPECT_EQ(values, (TModbusWords{0xCAFE, 0x0102, 0x0304}));

    // Over RTU too the exception comes back named.
    frame = BuildRtuFrame(5, BuildReadPdu(4, 0, 1));
    ASSERT_TRUE(RunRtuTransaction(serial, frame, reply, error)) << error.toStdString();
    EXPECT_FALSE(ParseReadReply(reply, frame, true, values, error));
    EXPECT_EQ(error, "MODBUS exception 02: illegal data address.");
}

// Over RTU too the tester shows what the device sent: bytes after the frame,
// bytes inside it before a CRC that closes them, another register count;
// a CRC that closes nothing is refused with every byte kept.
TEST_F(ModbusTesterRtu, RepliesTheReadCycleRefusesAreShown)
{
    const struct {
        const char *name;
        QByteArray reply; // after the slave byte
        int quantity;
        QString error;
        TModbusWords values;
        const char *extra;
    } cases[] = {
        {"bytes after the frame", Hex("03 02 0007"), 1, {}, {7}, "55 AA"},
        {"bytes before a CRC that closes them", Hex("03 02 0007 99"), 1, {}, {7}, "99"},
        {"two registers when three were asked", Hex("03 04 0001 0002"), 3, {}, {1, 2}, ""},
        {"a CRC that closes nothing", Hex("03 02 0007"), 1, Tr("RTU CRC error."), {}, ""},
    };
    // The peer builds each answer from the request's slave byte plus the case's bytes, with a CRC
    // appended. Its index picks the case, which assumes one request per case, in order. Case 0
    // appends 55 AA after the CRC. Case 3 XORs the last CRC byte with 0x5A so the CRC no longer
    // matches.
    ScriptedRtuPeer peer(pty.a(), [&cases](const QByteArray &request, int index) {
        const QByteArray frame = WithCrc(request.left(1) + cases[index].reply);
        if (index == 0)
            return ScriptedReply{frame + Hex("55AA"), 0};
        if (index == 3) {
            QByteArray bad = frame;
            bad[bad.size() - 1] = char(bad.at(bad.size() - 1) ^ 0x5A);
            return ScriptedReply{bad, 0};
        }
        return ScriptedReply{frame, 0};
    });
    ASSERT_TRUE(peer.ok());
    int index = 0;
    for (const auto &c : cases) {
        const TModbusBytes frame = BuildRtuFrame(1, BuildReadPdu(3, 0, quint16(c.quantity)));
        TModbusBytes reply;
        QString error;
        bool ok = RunRtuTransaction(serial, frame, reply, error);
        TModbusWords values;
        TModbusBytes extra;
        if (ok)
            ok = ParseReadReply(reply, frame, true, values, error, &extra);
        EXPECT_EQ(ok, c.error.isEmpty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
        // Everything sent comes back: slave byte + case bytes + 2 CRC, plus 2 trailing bytes for
        // case 0. For example, case 0 gives 1 + 4 + 2 + 2 = 9. The refused case 3 still returns
        // its 7 bytes.
        const int sent = 1 + int(c.reply.size()) + 2 + (index == 0 ? 2 : 0);
        EXPECT_EQ(reply.size(), sent) << c.name;
        if (!c.values.isEmpty()) {
            EXPECT_EQ(values, c.values) << c.name;
        }
        EXPECT_EQ(BytesToHexText(extra), QString::fromLatin1(c.extra)) << c.name;
        ++index;
    }
}

TEST_F(ModbusTesterRtu, SilentAndWrongSlavesEndWithinTheTimeout)
{
    // The first request gets silence, the second an answer from slave 9 instead of 1, and every
    // later one a gateway exception: the request's slave byte with function 0x83 and code 0x0B.
    ScriptedRtuPeer peer(pty.a(), [](const QByteArray &request, int index) {
        if (index == 0)
            return ScriptedReply{};
        if (index == 1) // another slave answers
            return ScriptedReply{WithCrc(Hex("0903020001")), 0};
        // a gateway's exception 0x0B
        return ScriptedReply{WithCrc(QByteArray(1, request.at(0)) + Hex("830B")), 0};
    });
    ASSERT_TRUE(peer.ok());
    // A 300 ms timeout keeps the silent case short. The sleep of 400 ms below is longer than it.
    serial.TimeoutMs = 300;
    TModbusBytes reply;
    QString error;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(RunRtuTransaction(serial, BuildRtuFrame(1, BuildReadPdu(3, 0, 1)), reply, error));
    EXPECT_EQ(error, Tr("Timeout waiting for RTU response."));
    EXPECT_LT(clock.elapsed(), 5000);
    // The line settles after a failure: the next exchanges wait for it.
    EXPECT_FALSE(RunRtuTransaction(serial, BuildRtuFrame(1, BuildReadPdu(3, 0, 1)), reply, error));
    EXPECT_FALSE(error.isEmpty());
    QThread::msleep(400);
    const TModbusBytes frame = BuildRtuFrame(1, BuildReadPdu(3, 0, 1));
    // The exchange itself succeeds because a well-formed frame came back; only the reply check
    // turns the exception into its named message.
    ASSERT_TRUE(RunRtuTransaction(serial, frame, reply, error)) << error.toStdString();
    TModbusWords values;
    EXPECT_FALSE(ParseReadReply(reply, frame, true, values, error));
    EXPECT_EQ(error, "MODBUS exception 11: gateway target failed to respond.");

    // Unit 0 (broadcast) and 248..255 are refused before anything is sent.
    const int before = peer.log().count();
    EXPECT_FALSE(RunRtuTransaction(serial, BuildRtuFrame(0, BuildReadPdu(3, 0, 1)), reply, error));
    EXPECT_FALSE(RunRtuTransaction(serial, BuildRtuFrame(248, BuildReadPdu(3, 0, 1)), reply, error));
    EXPECT_EQ(error, Tr("Invalid RTU request"));
    EXPECT_EQ(peer.log().count(), before);
}

} // namespace
