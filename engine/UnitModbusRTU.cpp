/*
 * The RTU half of the MODBUS layer, with the shared frame builders. Builders turn a function code
 * and 16-bit fields into PDUs, then wrap them as RTU frames (unit, PDU, CRC) or TCP frames (MBAP
 * header). An exchange opens a fresh QSerialPort for each call: OpenAndSend checks the settings,
 * configures the port, settles the line and sends. The reply is then read to a length worked out
 * from its first five bytes and checked by ValidateRtuResponse; the diagnostic exchange also
 * collects trailing bytes. A failed exchange marks its line in a process-wide table guarded by a
 * mutex, and SettleLine makes the next exchange on that line wait out any late reply.
 */
#include "UnitModbusRTU.h"
#include "UnitModbusDiagnostic.h"

#include "UnitUiLanguage.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QSerialPort>

#include <algorithm>
#include <mutex>

namespace {

QByteArray ToByteArray(const TModbusBytes &bytes)
{
    // QByteArray copies `size` bytes from the quint8 storage, read as chars.
    return QByteArray(reinterpret_cast<const char *>(bytes.constData()), bytes.size());
}

TModbusBytes ToBytes(const QByteArray &data)
{
    // Each byte is cast back to quint8, so 0x80..0xFF stay 128..255 instead of turning into
    // negative chars.
    TModbusBytes out(data.size());
    for (int i = 0; i < data.size(); ++i)
        out[i] = static_cast<quint8>(data.at(i));
    return out;
}

} // namespace

quint16 ModbusCrc16(const quint8 *data, int length)
{
    quint16 crc = 0xFFFF;
    // Each byte is XORed into the low byte. Eight shifts follow, and the reflected polynomial is
    // XORed in whenever the bit shifted out is 1.
    for (int i = 0; i < length; ++i) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1) ? static_cast<quint16>((crc >> 1) ^ 0xA001) : static_cast<quint16>(crc >> 1);
    }
    return crc;
}

quint16 ModbusCrc16(const TModbusBytes &data, int length)
{
    // The length is clamped to 0..size: a negative length gives 0xFFFF (no bytes), and one past
    // the end covers the whole vector.
    if (length < 0)
        length = 0;
    if (length > data.size())
        length = data.size();
    return ModbusCrc16(data.constData(), length);
}

void AppendRtuCrc(TModbusBytes &frame)
{
    // The CRC covers every byte so far and is appended low byte first.
    const quint16 crc = ModbusCrc16(frame, frame.size());
    frame.append(static_cast<quint8>(crc & 0xFF));
    frame.append(static_cast<quint8>(crc >> 8));
}

TModbusBytes BuildRtuReadRequest(quint8 slave, quint16 start, quint16 count)
{
    // The count is capped at 125 registers, so the reply's 250 data bytes fit its one-byte count.
    // The last register must be at most 0xFFFF: start 65500 with count 40 gives 65540, which is
    // above 65536, so it throws.
    if (slave < 1 || slave > 247 || count < 1 || count > 125 || int(start) + int(count) > 65536)
        throw EModbusRtuError(TranslateUiText(QStringLiteral("Invalid RTU request")));
    return RtuReadFrameUnchecked(slave, start, count);
}

TModbusBytes RtuReadFrameUnchecked(quint8 slave, quint16 start, quint16 count)
{
    // The frame is 8 bytes: slave, 0x03, start, count (both high byte first), then the CRC.
    return BuildRtuFrame(slave, BuildReadPdu(0x03, start, count));
}

TModbusBytes BuildRtuWriteRequest(quint8 slave, quint16 start, const TModbusWords &values)
{
    const int n = values.size();
    // For n words the frame is 9 + 2n bytes; 123 words fit the one-byte byte count as 246.
    if (slave < 1 || slave > 247 || n < 1 || n > 123 || int(start) + n > 65536)
        throw EModbusRtuError(TranslateUiText(QStringLiteral("Invalid RTU request")));
    return BuildRtuFrame(slave, BuildWriteMultiplePdu(start, values));
}

namespace {
void AppendWord(TModbusBytes &bytes, quint16 v)
{
    // High byte first, as MODBUS sends every 16-bit field.
    bytes.append(static_cast<quint8>(v >> 8));
    bytes.append(static_cast<quint8>(v & 0xFF));
}
} // namespace

TModbusBytes BuildReadPdu(quint8 function, quint16 start, quint16 quantity)
{
    TModbusBytes pdu;
    // 5 bytes: the function code and two words.
    pdu.reserve(5);
    pdu.append(function);
    AppendWord(pdu, start);
    AppendWord(pdu, quantity);
    return pdu;
}

TModbusBytes BuildWriteSinglePdu(quint16 address, quint16 value)
{
    TModbusBytes pdu{0x06};
    AppendWord(pdu, address);
    AppendWord(pdu, value);
    return pdu;
}

TModbusBytes BuildWriteMultiplePdu(quint16 address, const TModbusWords &values)
{
    // For three values the PDU reads: 0x10, the address, 0x0003, the byte count 0x06, then six
    // data bytes.
    TModbusBytes pdu{0x10};
    AppendWord(pdu, address);
    AppendWord(pdu, static_cast<quint16>(values.size()));
    pdu.append(static_cast<quint8>(2 * values.size()));
    for (quint16 v : values)
        AppendWord(pdu, v);
    return pdu;
}

TModbusBytes BuildRtuFrame(quint8 unit, const TModbusBytes &pdu)
{
    // The unit byte goes first; the CRC then covers unit and PDU.
    TModbusBytes frame{unit};
    frame += pdu;
    AppendRtuCrc(frame);
    return frame;
}

TModbusBytes BuildTcpFrame(quint16 transactionId, quint8 unit, const TModbusBytes &pdu)
{
    TModbusBytes frame;
    frame.reserve(7 + pdu.size());
    // Transaction id and protocol id 0 come first. The length counts the unit byte plus the PDU,
    // so a 5-byte read PDU gives 6. No CRC is added.
    AppendWord(frame, transactionId);
    AppendWord(frame, 0);
    AppendWord(frame, static_cast<quint16>(pdu.size() + 1));
    frame.append(unit);
    frame += pdu;
    return frame;
}

QString ModbusExceptionText(int code)
{
    switch (code) {
    case 1: return QStringLiteral("MODBUS exception 01: illegal function.");
    case 2: return QStringLiteral("MODBUS exception 02: illegal data address.");
    case 3: return QStringLiteral("MODBUS exception 03: illegal data value.");
    case 4: return QStringLiteral("MODBUS exception 04: slave device failure.");
    case 5: return QStringLiteral("MODBUS exception 05: acknowledge.");
    case 6: return QStringLiteral("MODBUS exception 06: slave device busy.");
    case 8: return QStringLiteral("MODBUS exception 08: memory parity error.");
    case 10: return QStringLiteral("MODBUS exception 10: gateway path unavailable.");
    case 11: return QStringLiteral("MODBUS exception 11: gateway target failed to respond.");
    // Codes not listed get the bare number, e.g. "MODBUS exception 7."
    default: return QStringLiteral("MODBUS exception ") + QString::number(code) + QLatin1Char('.');
    }
}

bool ValidateRtuResponse(const TModbusBytes &request, const TModbusBytes &response,
                         QString &error)
{
    error.clear();
    // 8 bytes is the smallest request frame here, and 5 bytes is a whole exception reply.
    if (request.size() < 8 || response.size() < 5) {
        error = TranslateUiText(QStringLiteral("RTU response too short."));
        return false;
    }
    if (response[0] != request[0]) {
        error = TranslateUiText(QStringLiteral("PR response came from a different slave."));
        return false;
    }
    const int n = response.size();
    // The CRC covers everything but the last two bytes, which hold it low byte first.
    const quint16 crc = ModbusCrc16(response, n - 2);
    if (crc != quint16(response[n - 2] | (response[n - 1] << 8))) {
        error = TranslateUiText(QStringLiteral("RTU CRC error."));
        return false;
    }
    const int fn = request[1];
    // An exception echoes the function with the high bit set (0x03 becomes 0x83); only the raw
    // exception code is reported.
    if (response[1] == ((fn + 0x80) & 0xFF)) {
        error = TranslateUiText(QStringLiteral("MODBUS exception: ")) + QString::number(response[2]);
        return false;
    }
    if (response[1] != fn) {
        error = TranslateUiText(QStringLiteral("Unexpected RTU function code in response."));
        return false;
    }
    if (fn == 3 || fn == 4) {
        // The quantity comes from request bytes 4..5. A read of 2 registers needs a 9-byte reply
        // with byte count 4.
        const int count = (request[4] << 8) + request[5];
        if (n != 2 * count + 5 || response[2] != 2 * count) {
            error = TranslateUiText(QStringLiteral("PR register count does not match the response."));
            return false;
        }
    } else if (fn == 6 || fn == 16) {
        // Functions 6 and 16 echo address and value (or address and quantity), so bytes 2..5 must
        // equal the request. Any other function gets no length check here.
        if (n != 8) {
            error = TranslateUiText(QStringLiteral("Invalid RTU response length."));
            return false;
        }
        for (int i = 2; i <= 5; ++i) {
            if (response[i] != request[i]) {
                error = TranslateUiText(QStringLiteral("PR write acknowledgement does not match the request."));
                return false;
            }
        }
    }
    return true;
}

// A whole frame (its CRC checked) reporting an exception for `request`: the
// device answered, and nothing more is on its way.
bool IsRtuExceptionReply(const TModbusBytes &response, const TModbusBytes &request)
{
    // An exception reply is exactly slave, function | 0x80, code and the two CRC bytes.
    if (response.size() != 5 || request.size() < 2 || response[0] != request[0]
        || response[1] != ((request[1] + 0x80) & 0xFF))
        return false;
    return ModbusCrc16(response, 3) == quint16(response[3] | (response[4] << 8));
}

namespace {

bool ReceiveRtuResponse(QSerialPort &port, const TModbusBytes &request, int timeoutMs,
                        TModbusBytes &response, QString &error)
{
    using namespace modbusserial;
    QByteArray got;
    // Five bytes are enough to know the function and, for reads, the byte count; they are also a
    // whole exception reply.
    if (!ReceiveUntil(port, got, 5, timeoutMs)) {
        // Partial bytes are still handed back, so the caller can tell a complete exception reply
        // from a broken frame.
        response = ToBytes(got);
        error = TranslateUiText(QStringLiteral("Timeout waiting for RTU response."));
        return false;
    }
    const quint8 fn = static_cast<quint8>(got.at(1));
    // Exception: 5 bytes; read: byte count + 5 (count 4 gives 9); anything else is taken as the
    // 8-byte write echo.
    int total = 8;
    if (fn & 0x80)
        total = 5;
    else if (fn == 3 || fn == 4)
        total = static_cast<quint8>(got.at(2)) + 5;
    // A byte count above 251 would exceed the 256-byte RTU frame limit and is refused.
    if (total < 5 || total > 256) {
        response = ToBytes(got);
        error = TranslateUiText(QStringLiteral("Invalid RTU response length."));
        return false;
    }
    // At 5 bytes an exception reply is already complete.
    if (total > 5 && !ReceiveUntil(port, got, total, timeoutMs)) {
        response = ToBytes(got);
        error = TranslateUiText(QStringLiteral("Timeout waiting for complete RTU response."));
        return false;
    }
    response = ToBytes(got);
    return ValidateRtuResponse(request, response, error);
}

} // namespace

namespace {

// Checks the request and settings, opens and configures the port, lets the
// line settle and sends the request. False with the translated reason.
bool OpenAndSend(QSerialPort &port, const TModbusSerialSettings &settings, const TModbusBytes &request,
                 int timeoutMs, QString &error)
{
    using namespace modbusserial;
    // The accepted parity letters; any other character is refused.
    static const QString parities = QStringLiteral("EMNOS");
    // The slave is taken from request[0], and the request must be a full frame of at least 8
    // bytes.
    if (request.size() < 8 || settings.Port.trimmed().isEmpty() || timeoutMs < 1
        || settings.BaudRate < 1 || settings.DataBits < 5 || settings.DataBits > 8
        || (settings.StopBits != 1 && settings.StopBits != 2) || !parities.contains(settings.Parity)
        || request[0] < 1 || request[0] > 247) {
        error = TranslateUiText(QStringLiteral("Invalid RTU request"));
        return false;
    }
    PortSettings ps;
    ps.baudRate = settings.BaudRate;
    ps.dataBits = settings.DataBits;
    ps.stopBits = settings.StopBits == 2 ? StopBits::Two : StopBits::One;
    // 'N' falls through to the default, which means no parity.
    switch (settings.Parity.toLatin1()) {
    case 'E': ps.parity = Parity::Even; break;
    case 'O': ps.parity = Parity::Odd; break;
    case 'M': ps.parity = Parity::Mark; break;
    case 'S': ps.parity = Parity::Space; break;
    default: ps.parity = Parity::None; break;
    }
    ps.softFlow = settings.SoftFlow;
    ps.hardFlow = settings.HardFlow;

    QString detail;
    if (!OpenPort(port, settings.Port, detail)) {
        error = TranslateUiText(QStringLiteral("Serial connect error: cannot open ")) + settings.Port + QStringLiteral(" (")
                + detail + QStringLiteral(").");
        return false;
    }
    if (!ConfigurePort(port, ps, detail)) {
        // The shared prefix lets callers recognise this error by its text.
        error = TranslateUiText(QString::fromLatin1(kSerialConfigErrorPrefix))
                + detail + QStringLiteral(").");
        return false;
    }
    // SettleLine always drains stale input, and after an earlier failure on this port it also
    // waits for quiet.
    if (!SettleLine(port, settings.Port, timeoutMs, error))
        return false;
    if (!SendAll(port, ToByteArray(request), timeoutMs, detail)) {
        // Part of the request may already be on the line, so the line is marked as unsettled.
        NoteLineUnsettled(settings.Port, timeoutMs);
        error = TranslateUiText(QStringLiteral("Serial send error: ")) + detail;
        return false;
    }
    return true;
}

// Appends what arrives until the line has been quiet for `quietMs`, at most
// `maxBytes` more and not past `deadline`.
void ReceiveUntilQuiet(QSerialPort &port, QByteArray &into, int quietMs, qsizetype maxBytes,
                       const QDeadlineTimer &deadline)
{
    // The limit is counted from what `into` already holds, so `maxBytes` bounds only the new
    // bytes.
    const qsizetype limit = into.size() + maxBytes;
    while (into.size() < limit) {
        if (port.bytesAvailable() > 0) {
            into.append(port.read(limit - into.size()));
            continue;
        }
        // Each wait lasts at most `quietMs`, or the time left before `deadline`. A quiet pause of
        // that length, or the deadline, ends the loop.
        const qint64 left = std::min<qint64>(quietMs, deadline.remainingTime());
        if (left <= 0 || !port.waitForReadyRead(int(left)))
            return;
    }
}

bool CrcCloses(const TModbusBytes &frame, int length)
{
    // At least 4 bytes (slave, function, CRC), and the two bytes at `length` - 2 must match the
    // CRC of what comes before them.
    return length >= 4 && length <= frame.size()
           && ModbusCrc16(frame, length - 2) == quint16(frame[length - 2] | (frame[length - 1] << 8));
}

} // namespace

bool ExecuteRtuTransaction(const TModbusSerialSettings &settings, const TModbusBytes &request,
                           int timeoutMs, TModbusBytes &response, QString &error)
{
    using namespace modbusserial;
    error.clear();
    response.clear();
    // A new port for each call; it closes when it goes out of scope, so nothing stays open between
    // exchanges.
    QSerialPort port;
    if (!OpenAndSend(port, settings, request, timeoutMs, error))
        return false;
    const bool ok = ReceiveRtuResponse(port, request, timeoutMs, response, error);
    // A whole exception reply means nothing more is coming; any other failure after the send marks
    // the line.
    if (!ok && !IsRtuExceptionReply(response, request))
        NoteLineUnsettled(settings.Port, timeoutMs);
    return ok;
}

bool ExecuteRtuDiagnosticTransaction(const TModbusSerialSettings &settings, const TModbusBytes &request,
                                     int timeoutMs, TModbusBytes &response, QString &error)
{
    using namespace modbusserial;
    error.clear();
    response.clear();
    QSerialPort port;
    if (!OpenAndSend(port, settings, request, timeoutMs, error))
        return false;
    // The deadline starts after the send and bounds only the collection of trailing bytes.
    const QDeadlineTimer deadline(2LL * timeoutMs);
    // Bytes a device sends after its frame come within a few character
    // times; a pause this long ends them.
    const int quietMs = std::max(50, int(40000 / std::max(1, settings.BaudRate)));
    QByteArray got;
    // Used only for time-outs: it gathers what else arrives, returns all of it and marks the line.
    const auto fail = [&](const QString &text) {
        ReceiveUntilQuiet(port, got, quietMs, kDiagnosticTrailingBytes, deadline);
        response = ToBytes(got);
        error = text;
        NoteLineUnsettled(settings.Port, timeoutMs);
        return false;
    };
    if (!ReceiveUntil(port, got, 5, timeoutMs))
        return fail(TranslateUiText(QStringLiteral("Timeout waiting for RTU response.")));
    // The same length rule as ReceiveRtuResponse, without the 256-byte bound.
    const quint8 fn = static_cast<quint8>(got.at(1));
    int total = 8;
    if (fn & 0x80)
        total = 5;
    else if (fn == 3 || fn == 4)
        total = static_cast<quint8>(got.at(2)) + 5;
    if (total > 5 && !ReceiveUntil(port, got, total, timeoutMs))
        return fail(TranslateUiText(QStringLiteral("Timeout waiting for complete RTU response.")));
    // Trailing bytes are gathered on success too, up to 4096 more, and returned with the frame.
    ReceiveUntilQuiet(port, got, quietMs, kDiagnosticTrailingBytes, deadline);
    response = ToBytes(got);
    // At least 5 bytes are present here, since the first ReceiveUntil succeeded.
    if (response[0] != request[0]) {
        error = TranslateUiText(QStringLiteral("PR response came from a different slave."));
        return false;
    }
    // The CRC closes the frame at its own length (bytes after it follow the
    // frame) or after everything that came (bytes inside it, before the CRC).
    if (!CrcCloses(response, total) && !CrcCloses(response, int(response.size()))) {
        error = TranslateUiText(QStringLiteral("RTU CRC error."));
        return false;
    }
    // An exception reply counts as success; the caller reads its code from the bytes.
    if (fn != request[1] && fn != ((request[1] + 0x80) & 0xFF)) {
        error = TranslateUiText(QStringLiteral("Unexpected RTU function code in response."));
        return false;
    }
    return true;
}

TModbusWords DecodeRtuRegisters(const TModbusBytes &response)
{
    TModbusWords words;
    if (response.size() < 5)
        return words;
    // Example: 07 03 04 00 0A 01 F4 and the CRC decode to the words 10 and 500. An odd byte count
    // or a wrong frame length gives an empty vector.
    const int byteCount = response[2];
    if (byteCount % 2 != 0 || response.size() != byteCount + 5)
        return words;
    words.reserve(byteCount / 2);
    for (int i = 0; i < byteCount / 2; ++i)
        words.append(static_cast<quint16>((response[3 + 2 * i] << 8) | response[4 + 2 * i]));
    return words;
}

namespace modbusserial {

bool OpenPort(QSerialPort &port, const QString &name, QString &error)
{
    error.clear();
    port.setPortName(name);
    if (!port.open(QIODevice::ReadWrite)) {
        error = port.errorString();
        return false;
    }
    return true;
}

bool ConfigurePort(QSerialPort &port, const PortSettings &s, QString &error)
{
    error.clear();
    // Linux serial drivers know one or two stop bits only.
    if (s.stopBits == StopBits::OneAndHalf) {
        error = TranslateUiText(QStringLiteral("1.5 stop bits are not supported on Linux"));
        return false;
    }
    QSerialPort::DataBits bits;
    switch (s.dataBits) {
    case 5: bits = QSerialPort::Data5; break;
    case 6: bits = QSerialPort::Data6; break;
    case 7: bits = QSerialPort::Data7; break;
    case 8: bits = QSerialPort::Data8; break;
    default:
        error = TranslateUiText(QStringLiteral("unsupported number of data bits"));
        return false;
    }
    QSerialPort::Parity parity = QSerialPort::NoParity;
    switch (s.parity) {
    case Parity::None: parity = QSerialPort::NoParity; break;
    case Parity::Even: parity = QSerialPort::EvenParity; break;
    case Parity::Odd: parity = QSerialPort::OddParity; break;
    case Parity::Mark: parity = QSerialPort::MarkParity; break;
    case Parity::Space: parity = QSerialPort::SpaceParity; break;
    }
    // QSerialPort knows one flow-control mode; hardware wins when both are set.
    const QSerialPort::FlowControl flow = s.hardFlow   ? QSerialPort::HardwareControl
                                          : s.softFlow ? QSerialPort::SoftwareControl
                                                       : QSerialPort::NoFlowControl;
    // The && chain stops at the first setter that fails; a baud rate below 1 stops it before any
    // setter.
    const bool ok = s.baudRate >= 1 && port.setBaudRate(s.baudRate) && port.setDataBits(bits)
                    && port.setParity(parity)
                    && port.setStopBits(s.stopBits == StopBits::Two ? QSerialPort::TwoStop
                                                                    : QSerialPort::OneStop)
                    && port.setFlowControl(flow);
    if (!ok) {
        error = port.errorString();
        if (s.baudRate < 1 || error.isEmpty())
            error = TranslateUiText(QStringLiteral("unsupported serial setting"));
        return false;
    }
    return true;
}

void DrainPort(QSerialPort &port)
{
    // clear() discards the driver's buffers both ways, and readAll() empties what Qt has already
    // buffered.
    port.clear(QSerialPort::AllDirections);
    port.readAll();
}

bool SendAll(QSerialPort &port, const QByteArray &data, int timeoutMs, QString &error)
{
    error.clear();
    // The write must accept every byte, then the loop waits for the output buffer to empty.
    if (port.write(data) != data.size()) {
        error = port.errorString();
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    while (port.bytesToWrite() > 0) {
        // Time is measured from the first wait, so `timeoutMs` bounds the whole flush.
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0 || !port.waitForBytesWritten(int(left))) {
            error = port.errorString();
            // A failed wait that still left nothing to write counts as sent.
            if (port.bytesToWrite() == 0)
                break;
            return false;
        }
    }
    return true;
}

namespace {
// Exchanges on different threads share the table below through this mutex.
std::mutex g_unsettledMutex;
// Serial line name -> the monotonic time (ms) at which it counts as settled.
QHash<QString, qint64> g_unsettledLines;

// Monotonic milliseconds, comparable across threads.
qint64 NowMs() { return QDeadlineTimer::current().deadline(); }
} // namespace

void NoteLineUnsettled(const QString &name, int timeoutMs)
{
    std::lock_guard<std::mutex> lock(g_unsettledMutex);
    // A later failure overwrites the mark; the line counts as settled one time-out (at least 1 ms)
    // after now.
    g_unsettledLines.insert(name, NowMs() + std::max(1, timeoutMs));
}

bool SettleLine(QSerialPort &port, const QString &name, int timeoutMs, QString &error)
{
    error.clear();
    // The drain happens on every call, marked line or not.
    DrainPort(port);
    qint64 settleAt = 0;
    {
        std::lock_guard<std::mutex> lock(g_unsettledMutex);
        const auto it = g_unsettledLines.constFind(name);
        if (it == g_unsettledLines.constEnd())
            return true;
        settleAt = it.value();
    }
    // A pause of four characters (11 bits each), at least 20 ms.
    const qint32 baud = std::max<qint32>(1, port.baudRate());
    // Four characters of 11 bits, rounded up: 9600 baud gives 5 ms, raised to 20; 1200 baud gives
    // 37 ms.
    const qint64 gap = std::max<qint64>(20, (4 * 11 * 1000 + baud - 1) / baud);
    // The wait gives up one time-out after the later of the mark and now.
    const qint64 giveUpAt = std::max(settleAt, NowMs()) + std::max(1, timeoutMs);
    qint64 lastByteAt = NowMs();
    for (;;) {
        const qint64 now = NowMs();
        // Settled only when the mark's time has passed and no byte has come for `gap`.
        if (now >= settleAt && now - lastByteAt >= gap)
            break;
        if (now >= giveUpAt) {
            error = TranslateUiText(QStringLiteral("The serial line did not go quiet after a failed exchange."));
            return false;
        }
        // Sleeps until the earliest moment either condition could change, never past giving up.
        const qint64 until = std::min(giveUpAt, std::max(settleAt, lastByteAt + gap));
        if (port.bytesAvailable() > 0 || port.waitForReadyRead(int(std::max<qint64>(1, until - now)))) {
            port.readAll();
            lastByteAt = NowMs();
        }
    }
    // The lock was released while waiting, so other threads could note failures meanwhile.
    std::lock_guard<std::mutex> lock(g_unsettledMutex);
    // A newer failure on this line (another exchange) keeps its own mark.
    if (g_unsettledLines.value(name) == settleAt)
        g_unsettledLines.remove(name);
    return true;
}

bool ReceiveUntil(QSerialPort &port, QByteArray &into, int total, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (into.size() < total) {
        if (port.bytesAvailable() > 0) {
            // Only the missing bytes are read, so anything after `total` stays in the port for
            // later reads.
            into.append(port.read(total - into.size()));
            continue;
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (left <= 0)
            return false;
        // A plain time-out loops back, and the time check then returns false; any other port error
        // returns at once.
        if (!port.waitForReadyRead(int(left))) {
            const auto err = port.error();
            if (err != QSerialPort::NoError && err != QSerialPort::TimeoutError)
                return false;
        }
    }
    return true;
}

} // namespace modbusserial
