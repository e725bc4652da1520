#pragma once
// Small MODBUS RTU master for one serial device: frame builders with CRC, one
// request/response exchange, and a field-by-field check of the reply. Failures
// come back as translated texts; nothing is kept between calls.

#include <QByteArray>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <stdexcept>

class QSerialPort;

using TModbusBytes = QVector<quint8>;  // one RTU frame, CRC included
using TModbusWords = QVector<quint16>; // register values

struct TModbusSerialSettings {
    QString Port;         // serial device path, e.g. /dev/ttyUSB0
    qint32 BaudRate = 9600;
    qint32 DataBits = 8;  // 5..8
    qint32 StopBits = 1;  // 1 or 2
    QChar Parity = QLatin1Char('N'); // N, E, O, M or S
    bool SoftFlow = false;
    bool HardFlow = false;
};

// Raised by the frame builders; what() is the translated text (UTF-8).
class EModbusRtuError : public std::runtime_error {
public:
    explicit EModbusRtuError(const QString &message)
        : std::runtime_error(message.toStdString()), message_(message)
    {
    }
    QString Message() const { return message_; }

private:
    QString message_;
};

// CRC-16/MODBUS (init 0xFFFF, reflected poly 0xA001, no final XOR).
quint16 ModbusCrc16(const quint8 *data, int length);
quint16 ModbusCrc16(const TModbusBytes &data, int length);
void AppendRtuCrc(TModbusBytes &frame);

// The one frame builder of the project. Request PDUs (function code and
// data, 16-bit numbers high byte first); they check nothing.
TModbusBytes BuildReadPdu(quint8 function, quint16 start, quint16 quantity); // 03 or 04
TModbusBytes BuildWriteSinglePdu(quint16 address, quint16 value);             // 06
TModbusBytes BuildWriteMultiplePdu(quint16 address, const TModbusWords &values); // 16
// Unit identifier, PDU and CRC (low byte first).
TModbusBytes BuildRtuFrame(quint8 unit, const TModbusBytes &pdu);
// MBAP header (transaction id, protocol 0, length = PDU + 1, unit) and PDU.
TModbusBytes BuildTcpFrame(quint16 transactionId, quint8 unit, const TModbusBytes &pdu);

// The name of a MODBUS exception code ("MODBUS exception 02: illegal data
// address."), untranslated as the standard names them.
QString ModbusExceptionText(int code);

// The start of the serial-configuration error of the RTU transports
// (translated through TranslateUiText before use); callers that explain it
// recognise it by this text.
inline constexpr const char *kSerialConfigErrorPrefix =
    "Serial config error: the serial driver rejected the RTU serial parameters (";

// Throw EModbusRtuError("Invalid RTU request", translated) on bad arguments.
TModbusBytes BuildRtuReadRequest(quint8 slave, quint16 start, quint16 count);
// The same frame without the client's range checks: the read path accepts
// any slave address 0..255.
TModbusBytes RtuReadFrameUnchecked(quint8 slave, quint16 start, quint16 count);
TModbusBytes BuildRtuWriteRequest(quint8 slave, quint16 start, const TModbusWords &values);

// A whole exception reply to `request` (slave, function + 0x80, CRC).
bool IsRtuExceptionReply(const TModbusBytes &response, const TModbusBytes &request);
bool ValidateRtuResponse(const TModbusBytes &request, const TModbusBytes &response,
                         QString &error);
bool ExecuteRtuTransaction(const TModbusSerialSettings &settings, const TModbusBytes &request,
                           int timeoutMs, TModbusBytes &response, QString &error);
TModbusWords DecodeRtuRegisters(const TModbusBytes &response);

// ---- serial helpers shared with the read path ---------------------------
namespace modbusserial {

enum class Parity { None, Even, Odd, Mark, Space };
enum class StopBits { One, OneAndHalf, Two };

struct PortSettings {
    qint32 baudRate = 9600;
    qint32 dataBits = 8;
    Parity parity = Parity::None;
    StopBits stopBits = StopBits::One;
    bool softFlow = false;
    bool hardFlow = false;
};

// Opens `name` (error: the port's description). The name is used as given.
bool OpenPort(QSerialPort &port, const QString &name, QString &error);
// Applies the settings to an open port; error: the driver's description, or
// a clear text for what Linux cannot do (1.5 stop bits).
bool ConfigurePort(QSerialPort &port, const PortSettings &settings, QString &error);
// Drops whatever is waiting in the input, so a late reply to an earlier
// request is never taken for the answer, and the unsent output.
void DrainPort(QSerialPort &port);
bool SendAll(QSerialPort &port, const QByteArray &data, int timeoutMs, QString &error);
// A reply may still be on its way after an exchange that failed once the
// request was sent (no answer, part of one, a frame that did not check):
// the serial line `name` is then not used again until it has been quiet.
// The wait is for one more answer time-out after the failure, as a late
// reply comes within it, and then for a pause of a few characters.
void NoteLineUnsettled(const QString &name, int timeoutMs);
// Called on the opened, configured port before the request goes out: drops
// what is waiting and, after a failure on this line, reads and drops what
// arrives until the line is quiet. False (error set) when it does not go
// quiet within one more time-out.
bool SettleLine(QSerialPort &port, const QString &name, int timeoutMs, QString &error);
// Appends to `into` until it holds `total` bytes or `timeoutMs` has passed.
// True when all arrived.
bool ReceiveUntil(QSerialPort &port, QByteArray &into, int total, int timeoutMs);

} // namespace modbusserial
