#pragma once
// Holding-register reads (function 03) over MODBUS TCP and MODBUS RTU, each a
// complete open-exchange-close, decoded to one text by the block's data format.
// Every failure gives exactly "Read Error". Safe on any thread: nothing shared
// but the read-only TcpTimeoutMs.

#include "UnitModbusRTU.h"
#include "UnitReadingMarkers.h"
#include "functions4all.h"

#include <QByteArray>
#include <QHostInfo>
#include <QSet>
#include <QString>
#include <QtGlobal>

#include <functional>

// TCP read of `count` holding registers from `start` (unit 1): the text by
// data format, or "Read Error".
void ReadModbusTcp(QString &text, const QString &ip, quint16 port, quint16 start,
                   quint16 count, const QString &dataFormat);

// The register values in reply order, or an empty array on any failure.
void ModbusTcpReadWords(arr_word &words, const QString &ip, quint16 port, quint16 start,
                        quint16 count);

// RTU read over the serial device `port`. The serial settings are texts as
// stored (parity by its first letter, stop bits "1", "1.5", "2", flow "1"/"true"...).
void ReadModbusRtu(QString &text, const QString &port, const QString &baudRate,
                   const QString &dataBits, const QString &parity, const QString &stopBits,
                   const QString &softFlow, const QString &hardFlow, quint8 slave,
                   quint16 start, quint16 count, const QString &dataFormat);

// ---- helpers shared with the tests and the other transports ----------------
// The answer time-out in use: TcpTimeoutMs, or 5000 when that is below 1.
int ModbusAnswerTimeoutMs();
// ---- one MODBUS TCP exchange, any function --------------------------------
// The MBAP header of a reply (its first 7 bytes) against the request's: a
// length of 1..254, the transaction id and unit id echoed, protocol id 0.
// False with the translated reason.
bool CheckTcpMbapHeader(const QByteArray &request, const QByteArray &reply, QString &error);
// One exchange on a new connection: host lookup and connect, send, and each
// wait for the reply bounded by `timeoutMs`; the reply is read by its MBAP
// length, which must cover exactly the bytes that came. Succeeds for a reply
// or exception reply of the request's function whose header checks; the
// PDU's own checks are the caller's. False with the translated reason.
bool ExecuteTcpTransaction(const QString &host, quint16 port, const QByteArray &request, int timeoutMs,
                           QByteArray &reply, QString &error);

// Request frames of function 03.
QByteArray BuildTcpReadFrame(quint16 start, quint16 count, quint16 transactionId = 0);
QByteArray BuildRtuReadFrame(quint8 slave, quint16 start, quint16 count);
// Decodes register data bytes (big-endian words, wire order) by data format.
// `rtu` selects the RTU forms of "FLOAT32 Little endian" and "ASCII CHAR".
// False (text "Read Error") for an unknown format or a count it does not take.
bool DecodeModbusData(const QByteArray &data, quint16 count, const QString &dataFormat,
                      bool rtu, QString &text);

// Serial setting texts, parsed as the stored configuration writes them.
bool ParseModbusParity(const QString &text, modbusserial::Parity &parity);
bool ParseModbusStopBits(const QString &text, modbusserial::StopBits &stopBits);
bool ParseModbusFlag(const QString &text);
// General text of a single-precision number: the shortest digits that read
// back to the same value, with the system's decimal separator.
QString ModbusFloatText(float value);

// ReadModbusRtu with the reason of a failure in `error` (empty on success),
// for callers that can show it; `text` is "Read Error" as usual.
void ReadModbusRtuDetailed(QString &text, QString &error, const QString &port,
                           const QString &baudRate, const QString &dataBits,
                           const QString &parity, const QString &stopBits,
                           const QString &softFlow, const QString &hardFlow, quint8 slave,
                           quint16 start, quint16 count, const QString &dataFormat);

// ---- devices that gave no answer ----------------------------------------
// While a scope lives on a thread (the read cycle keeps one per cycle), a
// device that let a read of this thread time out is not asked again: its
// further reads give "Read Error" at once, so a dead device costs one
// time-out per cycle. A device that answered, even with an error, is asked
// again. Scopes nest; without one every read asks the device.
class TDeviceTimeoutScope {
public:
    TDeviceTimeoutScope();
    ~TDeviceTimeoutScope();
    TDeviceTimeoutScope(const TDeviceTimeoutScope &) = delete;
    TDeviceTimeoutScope &operator=(const TDeviceTimeoutScope &) = delete;
    const QSet<QString> &Devices() const { return devices_; }

private:
    QSet<QString> devices_;
    QSet<QString> *outer_;
};
// A TCP device is its host and port, an RTU device its serial port and slave.
QString TcpDeviceKey(const QString &host, quint16 port);
QString RtuDeviceKey(const QString &port, quint8 slave);
bool DeviceTimedOutThisCycle(const QString &device);
void NoteDeviceTimedOut(const QString &device);

// ---- host lookups ----------------------------------------------------------
// The lookup used for host names (QHostInfo::fromName; tests put a slow one
// in its place, an empty function restores it), and how many lookups are
// still running.
using THostLookupFunction = std::function<QHostInfo(const QString &host)>;
void SetHostLookupFunction(THostLookupFunction lookup);
int RunningHostLookups();
