/*
 * Holds the window-free logic of the Modbus tester. It parses register values typed in decimal,
 * hex or binary form, and it checks and decodes read and write replies for RTU and TCP framing. It
 * also renders bytes and registers as text, turns the typed serial settings into driver settings
 * and log lines, runs single transactions through the diagnostic executors, and lists serial ports
 * in natural order. The parsers and reply checks clear their outputs first and return false with a
 * translated message, so callers never see a partial value list. A process-wide port lister,
 * replaceable through SetSerialPortLister, takes the place of QSerialPortInfo when one is set.
 */
#include "UnitModbusTesterCore.h"

#include "UnitModbusRead.h"
#include "UnitUiLanguage.h"

#include <QSerialPortInfo>

#include <algorithm>
#include <cstring>

namespace {

// Tab, space, comma and semicolon separate the tokens of a value list.
QStringList ValueTokens(const QString &text)
{
    QStringList tokens;
    QString current;
    for (const QChar c : text) {
        // A run of separators yields no empty token: "1,,2" gives "1" and "2". A newline is not a
        // separator here and stays inside its token.
        if (c == QLatin1Char('\t') || c == QLatin1Char(' ') || c == QLatin1Char(',') || c == QLatin1Char(';')) {
            if (!current.isEmpty())
                tokens << current;
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.isEmpty())
        tokens << current;
    return tokens;
}

bool AllOf(const QString &text, bool (*accept)(QChar))
{
    // An empty text fails, so a bare "$" or "+" is refused.
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), accept);
}

// ASCII digits only; digits of other scripts are refused.
bool IsDecimalDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool IsHexDigit(QChar c)
{
    return IsDecimalDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
           || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// Big-endian word at a byte offset; the caller keeps at + 1 inside the array.
quint16 WordAt(const TModbusBytes &bytes, int at) { return quint16((bytes[at] << 8) | bytes[at + 1]); }

float FloatOfWords(quint16 high, quint16 low)
{
    // High word first; memcpy reads the 32 bits as a float without aliasing through a pointer
    // cast.
    const quint32 bits = (quint32(high) << 16) | low;
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Where the function byte lies: after the slave address (RTU) or the MBAP header.
int FunctionAt(bool isRtu) { return isRtu ? 1 : 7; }

// The shared first checks of a reply: length, function or exception.
bool CheckReplyFunction(const TModbusBytes &reply, const TModbusBytes &request, bool isRtu, QString &error)
{
    const int f = FunctionAt(isRtu);
    // Shortest frames: RTU is slave, function, count or exception code, and two CRC bytes (5); TCP
    // is the 7-byte MBAP header, function and one more byte (9).
    if (reply.size() < (isRtu ? 5 : 9) || request.size() <= f) {
        error = isRtu ? TranslateUiText(QStringLiteral("RTU response too short.")) : TranslateUiText(QStringLiteral("TCP response too short."));
        return false;
    }
    const quint8 function = request[f];
    // An exception reply sets the function's high bit: function 0x03 comes back as 0x83, followed
    // by the exception code.
    if (reply[f] == (function | 0x80)) {
        error = ModbusExceptionText(reply[f + 1]);
        return false;
    }
    if (reply[f] != function) {
        error = isRtu ? TranslateUiText(QStringLiteral("Unexpected RTU function code.")) : TranslateUiText(QStringLiteral("Unexpected TCP function code."));
        return false;
    }
    return true;
}

TSerialPortLister &PortLister()
{
    // Created on first use and empty until a lister is set; while empty, the system port list is
    // used.
    static TSerialPortLister lister;
    return lister;
}

// A port name as its stem and trailing number (-1 when it has none).
std::pair<QString, qint64> PortKey(const QString &name)
{
    int i = name.size();
    while (i > 0 && IsDecimalDigit(name.at(i - 1)))
        --i;
    // At most 18 digits are kept, so toLongLong cannot overflow. "COM3" gives ("com", 3),
    // "ttyUSB10" gives ("ttyusb", 10), and "x" gives ("x", -1).
    const QString digits = name.mid(i).left(18);
    return {name.left(i).toLower(), digits.isEmpty() ? -1 : digits.toLongLong()};
}

} // namespace

// ---- renderings --------------------------------------------------------------------------

QString BytesToHexText(const TModbusBytes &bytes)
{
    QStringList parts;
    parts.reserve(bytes.size());
    // Two upper-case hex digits per byte, separated by spaces: bytes 1 and 10 give "01 0A".
    for (quint8 b : bytes)
        parts << QStringLiteral("%1").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    return parts.join(QLatin1Char(' '));
}

QString RegistersToHexList(const TModbusWords &values)
{
    // Example: registers 10 and 65535 give "$000A, $FFFF".
    if (values.isEmpty())
        return QStringLiteral("<empty>");
    QStringList parts;
    for (quint16 v : values)
        parts << QLatin1Char('$') + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper();
    return parts.join(QStringLiteral(", "));
}

QString RegisterToBinaryText(quint16 value)
{
    // Groups of four bits, most significant first: 5 gives "0000 0000 0000 0101".
    const QString bits = QStringLiteral("%1").arg(value, 16, 2, QLatin1Char('0'));
    return bits.mid(0, 4) + QLatin1Char(' ') + bits.mid(4, 4) + QLatin1Char(' ') + bits.mid(8, 4)
           + QLatin1Char(' ') + bits.mid(12, 4);
}

// ---- grammars ------------------------------------------------------------------------------

bool TryParseBinaryToken(const QString &text, quint16 &value, bool forceBinary)
{
    QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    // Accepted prefixes are "0b", "b" and "%"; a token without a prefix is binary only when
    // forceBinary is set.
    if (t.startsWith(QLatin1String("0b"), Qt::CaseInsensitive))
        t.remove(0, 2);
    else if (t.startsWith(QLatin1Char('b'), Qt::CaseInsensitive) || t.startsWith(QLatin1Char('%')))
        t.remove(0, 1);
    else if (!forceBinary)
        return false;
    // Underscores and spaces may group the digits. Between 1 and 16 digits remain, the first one
    // most significant, so "0b1_01" gives 5.
    t.remove(QLatin1Char('_'));
    t.remove(QLatin1Char(' '));
    if (t.size() < 1 || t.size() > 16)
        return false;
    quint16 v = 0;
    for (const QChar c : t) {
        if (c != QLatin1Char('0') && c != QLatin1Char('1'))
            return false;
        v = quint16((v << 1) | (c == QLatin1Char('1') ? 1 : 0));
    }
    value = v;
    return true;
}

bool TryParseRegisterValue(const QString &text, quint16 &value)
{
    QString t = text.trimmed();
    // Prefixed binary is tried first, so "b101" is 5 rather than a refused decimal.
    if (TryParseBinaryToken(t, value, false))
        return true;
    // "0x" is rewritten to "$", so both hex forms share one path.
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive))
        t.replace(0, 2, QLatin1Char('$'));
    bool ok = false;
    uint v = 0;
    if (t.startsWith(QLatin1Char('$'))) {
        const QString digits = t.mid(1);
        // At most 8 hex digits keep toUInt within 32 bits; the 65535 test below then refuses
        // "$10000".
        if (!AllOf(digits, IsHexDigit) || digits.size() > 8)
            return false;
        v = digits.toUInt(&ok, 16);
    } else {
        if (t.startsWith(QLatin1Char('+')))
            t.remove(0, 1);
        // An optional "+", then at most 9 digits. "-1" fails because "-" is no digit.
        if (!AllOf(t, IsDecimalDigit) || t.size() > 9)
            return false;
        v = t.toUInt(&ok, 10);
    }
    if (!ok || v > 65535)
        return false;
    value = quint16(v);
    return true;
}

// Every token must be binary, with the prefix optional. One bad token clears all values, so
// nothing is written half-parsed.
bool ParseBinaryRegisters(const QString &text, TModbusWords &values, QString &error)
{
    values.clear();
    error.clear();
    const QStringList tokens = ValueTokens(text);
    if (tokens.isEmpty()) {
        error = TranslateUiText(QStringLiteral("No binary register values were entered."));
        return false;
    }
    for (const QString &token : tokens) {
        quint16 v = 0;
        if (!TryParseBinaryToken(token, v, true)) {
            values.clear();
            error = TranslateUiText(QStringLiteral("Invalid binary register value: ")) + token
                    + TranslateUiText(QStringLiteral(". Use up to 16 bits, for example 0100000100010110 or 0b0000000000000011."));
            return false;
        }
        values << v;
    }
    return true;
}

// The bits form one continuous stream. Blanks, newlines, commas, semicolons and underscores are
// skipped, and every 16 bits make one register, most significant bit first.
bool ParseBinaryStream(const QString &text, TModbusWords &values, QString &error)
{
    values.clear();
    error.clear();
    QVector<bool> bits;
    for (const QChar c : text) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char(' ')
            || c == QLatin1Char(',') || c == QLatin1Char(';') || c == QLatin1Char('_'))
            continue;
        if (c != QLatin1Char('0') && c != QLatin1Char('1')) {
            error = TranslateUiText(QStringLiteral("Invalid binary stream character: ")) + c
                    + TranslateUiText(QStringLiteral(". Only 0, 1, spaces, comma, semicolon and underscore are allowed."));
            return false;
        }
        bits << (c == QLatin1Char('1'));
    }
    if (bits.isEmpty()) {
        error = TranslateUiText(QStringLiteral("No binary bits were entered."));
        return false;
    }
    // The last register is padded with zero bits at its low end: "101" gives a single register
    // 0xA000.
    values.fill(0, int((bits.size() + 15) / 16));
    for (int i = 0; i < bits.size(); ++i)
        if (bits[i])
            values[i / 16] = quint16(values[i / 16] | (0x8000 >> (i % 16)));
    return true;
}

bool ParseWriteValues(const QString &text, TWriteFormat format, TModbusWords &values, QString &error)
{
    if (format == TWriteFormat::BinaryRegisters)
        return ParseBinaryRegisters(text, values, error);
    if (format == TWriteFormat::BinaryStream)
        return ParseBinaryStream(text, values, error);
    values.clear();
    error.clear();
    // Formats other than the two binary ones read each token with TryParseRegisterValue.
    const QStringList tokens = ValueTokens(text);
    if (tokens.isEmpty()) {
        error = TranslateUiText(QStringLiteral("No write values were entered."));
        return false;
    }
    for (const QString &token : tokens) {
        quint16 v = 0;
        if (!TryParseRegisterValue(token, v)) {
            values.clear();
            error = TranslateUiText(QStringLiteral("Invalid write value: ")) + token
                    + TranslateUiText(QStringLiteral(". Use decimal, $hex, 0xhex, or prefixed binary like 0b0101 / %0101."));
            return false;
        }
        values << v;
    }
    return true;
}

// ---- requests and replies ---------------------------------------------------------------

quint16 NextTransactionId(quint16 &counter)
{
    ++counter;
    // Zero is skipped: after 65535 the counter wraps to 0 and moves on to 1.
    if (counter == 0)
        ++counter;
    return counter;
}

bool ParseReadReply(const TModbusBytes &reply, const TModbusBytes &request, bool isRtu, TModbusWords &values,
                    QString &error, TModbusBytes *extra)
{
    values.clear();
    error.clear();
    if (extra)
        extra->clear();
    if (!CheckReplyFunction(reply, request, isRtu, error))
        return false;
    const int f = FunctionAt(isRtu);
    // The byte count announced by the device follows the function byte.
    const int n = reply[f + 1];
    // RTU: slave, function, count, data, CRC; TCP: MBAP, function, count, data.
    // Bytes after the announced data are shown, not refused: the tester is
    // where a technician sees what the device really sends. So is a count
    // other than the quantity asked for: what came is decoded.
    const int wanted = isRtu ? n + 5 : n + 9;
    // Example: two registers (n = 4) need at least 9 bytes over RTU. Over TCP, the MBAP length
    // field at bytes 4-5 must also cover unit, function, count and data (n + 3).
    if (reply.size() < wanted || (!isRtu && WordAt(reply, 4) < n + 3)) {
        error = isRtu ? TranslateUiText(QStringLiteral("RTU data length mismatch.")) : TranslateUiText(QStringLiteral("TCP data length mismatch."));
        return false;
    }
    // An odd count cannot be split into 16-bit words.
    if (n % 2 != 0) {
        error = TranslateUiText(QStringLiteral("Odd byte count in register response."));
        return false;
    }
    values.reserve(n / 2);
    for (int i = 0; i < n / 2; ++i)
        values << WordAt(reply, f + 2 + 2 * i);
    if (extra) {
        // Over RTU the CRC closes the frame at its own length, the extra
        // bytes after it; or after the extra bytes, when it closes them too.
        const int from = f + 2 + n;
        // The CRC over the first n + 3 bytes is compared with the little-endian pair that follows
        // them. Example: with n = 4 and 11 bytes whose CRC matches at bytes 7-8, the extra bytes
        // are 9-10. Without a match, the last two bytes are taken as the CRC and left out.
        const bool crcAtFrame = isRtu && ModbusCrc16(reply, n + 3) == quint16(reply[n + 3] | (reply[n + 4] << 8));
        const int skip = isRtu ? (crcAtFrame ? 2 : 0) : 0;
        const int to = isRtu && !crcAtFrame ? int(reply.size()) - 2 : int(reply.size());
        if (to > from + skip)
            *extra = reply.mid(from + skip, to - from - skip);
    }
    return true;
}

bool CheckWriteReply(const TModbusBytes &reply, const TModbusBytes &request, bool isRtu, QString &error)
{
    error.clear();
    if (!CheckReplyFunction(reply, request, isRtu, error))
        return false;
    const int f = FunctionAt(isRtu);
    // Address and value (06) or address and quantity (16) come back as sent.
    // Bytes after the frame are shown in the log, not refused.
    const int wanted = isRtu ? 8 : 12;
    // RTU needs slave, function, four echoed bytes and CRC (8); TCP needs the MBAP header,
    // function and four bytes (12). Bytes f+1 to f+4 of the reply must equal those of the request.
    bool echoed = reply.size() >= wanted && request.size() >= f + 5;
    for (int i = f + 1; echoed && i <= f + 4; ++i)
        echoed = reply[i] == request[i];
    if (echoed && !isRtu)
        echoed = WordAt(reply, 4) == 6;
    if (!echoed) {
        error = TranslateUiText(QStringLiteral("The write reply does not echo the address and value or quantity of the request."));
        return false;
    }
    return true;
}

QString DecodeReadValues(const TModbusWords &values, int decodeType)
{
    const int n = values.size();
    const QString notEnough = QStringLiteral("Not enough registers for selected decode type.");
    switch (decodeType) {
    // With one register the value is 16-bit. With two or more, the first two form a 32-bit value,
    // high word first, and the rest are ignored: {1, 2} gives 65538.
    case 1:
        if (n < 1)
            return notEnough;
        return QStringLiteral("Unsigned integer = ")
               + (n == 1 ? QString::number(values[0]) : QString::number((quint32(values[0]) << 16) | values[1]));
    case 2:
        if (n < 1)
            return notEnough;
        return QStringLiteral("Integer = ")
               + (n == 1 ? QString::number(qint16(values[0]))
                         : QString::number(qint32((quint32(values[0]) << 16) | values[1])));
    case 3:
        if (n < 2)
            return notEnough;
        return QStringLiteral("Float = ") + ModbusFloatText(FloatOfWords(values[0], values[1]));
    case 4:
        if (n < 2)
            return notEnough;
        // The same two words in swapped order, low word first.
        return QStringLiteral("Float32 little endian = ") + ModbusFloatText(FloatOfWords(values[1], values[0]));
    case 5: {
        QString s;
        // Low byte first, then high byte, for every register; a zero byte stays in the text as a
        // zero character.
        for (quint16 v : values) {
            s += QChar(ushort(v & 0xFF));
            s += QChar(ushort(v >> 8));
        }
        return QStringLiteral("ASCII = ") + s;
    }
    default:
        return QStringLiteral("Raw registers = ") + QString::number(n);
    }
}

// ---- serial settings ---------------------------------------------------------------------

QChar ParityLetter(int parityIndex)
{
    // Index order: none, odd, even, mark, space. Any other index gives N.
    switch (parityIndex) {
    case 1: return QLatin1Char('O');
    case 2: return QLatin1Char('E');
    case 3: return QLatin1Char('M');
    case 4: return QLatin1Char('S');
    default: return QLatin1Char('N');
    }
}

// Only "2" gives the driver 2; every other text, "1" and "1.5" included, gives 0.
int StopBitsDriverValue(const QString &stopBits) { return stopBits.trimmed() == QLatin1String("2") ? 2 : 0; }

TModbusSerialSettings SerialSettingsOf(const TTesterSerial &serial)
{
    auto number = [](const QString &text) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok, 10);
        // A text that is not a number becomes 0 here instead of being refused.
        return ok ? v : 0;
    };
    TModbusSerialSettings s;
    s.Port = serial.Port.trimmed();
    s.BaudRate = number(serial.BaudRate);
    s.DataBits = number(serial.DataBits);
    s.Parity = ParityLetter(serial.ParityIndex);
    // SerialSettingsOf counts stop bits plainly as 1 or 2, unlike the driver value used in the
    // summary.
    s.StopBits = serial.StopBits.trimmed() == QLatin1String("2") ? 2 : 1;
    s.SoftFlow = serial.SoftFlow;
    s.HardFlow = serial.HardFlow;
    return s;
}

QString SerialSummary(const TTesterSerial &serial)
{
    auto flag = [](bool on) { return on ? QStringLiteral("True") : QStringLiteral("False"); };
    // The typed texts go into the log as entered, with the derived parity letter and driver value
    // in brackets.
    return QStringLiteral("port=") + serial.Port.trimmed() + QStringLiteral(", baudrate=") + serial.BaudRate
           + QStringLiteral(", data bits=") + serial.DataBits + QStringLiteral(", parity=") + serial.ParityText
           + QStringLiteral(" (") + ParityLetter(serial.ParityIndex) + QStringLiteral("), stop bits=")
           + serial.StopBits + QStringLiteral(" (driver value=") + QString::number(StopBitsDriverValue(serial.StopBits))
           + QStringLiteral("), soft flow=") + flag(serial.SoftFlow) + QStringLiteral(", hard flow=")
           + flag(serial.HardFlow) + QStringLiteral(", timeout=") + QString::number(serial.TimeoutMs)
           + QStringLiteral(" ms");
}

QStringList RtuFailureLines(const QString &error, const TTesterSerial &serial)
{
    QStringList lines;
    lines << TranslateUiText(QStringLiteral("ERROR: ")) + error;
    lines << TranslateUiText(QStringLiteral("PARAMETRI FOLOSITI: ")) + SerialSummary(serial);
    // The two extra lines appear only for a configuration error. The prefix is compared in its
    // translated form, so it matches only an error text built with the same translation.
    if (error.contains(TranslateUiText(QString::fromLatin1(kSerialConfigErrorPrefix)))) {
        lines << TranslateUiText(QStringLiteral("CE INSEAMNA: portul serial a fost deschis, dar combinatia baudrate/data bits/parity/stop "
                   "bits/flow control nu este acceptata de driver sau adaptor."));
        lines << TranslateUiText(QStringLiteral("DETALIU STOP BITS: in GUI valoarea 1 este 1 stop bit; catre driver se trimite valoarea "
                   "interna 0. Valoarea interna 1 ar insemna 1.5 stop bits, pe care driverele seriale Linux nu "
                   "le accepta."));
    }
    lines << TranslateUiText(QStringLiteral("REZOLVARE: asteapta status \"Modbus idle\", inchide alte programe seriale, verifica numele "
               "portului (de exemplu /dev/ttyUSB0) si dreptul de acces la el (grupul dialout) si reconecteaza "
               "adaptorul USB-RS485."));
    return lines;
}

bool RunRtuTransaction(const TTesterSerial &serial, const TModbusBytes &frame, TModbusBytes &reply,
                       QString &error)
{
    // The timeout comes from the same serial settings that name the port.
    return ExecuteRtuDiagnosticTransaction(SerialSettingsOf(serial), frame, serial.TimeoutMs, reply, error);
}

bool RunTcpTransaction(const QString &host, quint16 port, const TModbusBytes &frame, int timeoutMs,
                       TModbusBytes &reply, QString &error)
{
    const QByteArray request(reinterpret_cast<const char *>(frame.constData()), frame.size());
    QByteArray got;
    const bool ok = ExecuteTcpDiagnosticTransaction(host, port, request, timeoutMs, got, error);
    // The received bytes are copied one by one even when the call fails, so a partial reply can
    // still be shown.
    reply.resize(got.size());
    for (int i = 0; i < got.size(); ++i)
        reply[i] = static_cast<quint8>(got.at(i));
    return ok;
}

// ---- serial ports ------------------------------------------------------------------------

void SetSerialPortLister(TSerialPortLister lister) { PortLister() = std::move(lister); }

QStringList ListSerialPorts()
{
    QStringList ports;
    // A set lister replaces the system list; either list is then cleaned and sorted the same way.
    if (PortLister()) {
        ports = PortLister()();
    } else {
        for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
            ports << info.systemLocation();
    }
    return SortSerialPortNames(ports);
}

QStringList SortSerialPortNames(const QStringList &ports)
{
    QStringList list;
    for (const QString &p : ports) {
        const QString t = p.trimmed();
        // Names are trimmed, empty ones dropped, and duplicates differing only in letter case
        // dropped, keeping the first.
        if (!t.isEmpty() && !list.contains(t, Qt::CaseInsensitive))
            list << t;
    }
    // Sorted by stem, then number, then case-insensitive text, with stable order for ties. COM9
    // comes before COM10, and a stem without a number before the numbered ones.
    std::stable_sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        const auto ka = PortKey(a), kb = PortKey(b);
        if (ka.first != kb.first)
            return ka.first < kb.first;
        if (ka.second != kb.second)
            return ka.second < kb.second;
        return a.compare(b, Qt::CaseInsensitive) < 0;
    });
    return list;
}
