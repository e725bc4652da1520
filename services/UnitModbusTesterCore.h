#pragma once
// What the MODBUS tester decides, without a window: the grammars of typed
// write values, the checks of read and write replies, the decoded line, the
// renderings of bytes and registers, the serial summary and its diagnostic
// lines, the transaction numbering and the serial-port list. Frames come
// from the engine's builder and go out through its RTU and TCP transports.

#include "UnitModbusDiagnostic.h"
#include "UnitModbusRTU.h"

#include <QString>
#include <QStringList>

#include <functional>

// ---- renderings ------------------------------------------------------------------
// "01 03 00 00 00 01 84 0A"; empty for no bytes.
QString BytesToHexText(const TModbusBytes &bytes);
// "$007B, $0001"; "<empty>" for none.
QString RegistersToHexList(const TModbusWords &values);
// "0000 0000 0111 1011".
QString RegisterToBinaryText(quint16 value);

// ---- write-value grammars (errors translated) --------------------------------------
// "0b0101", "b0101", "%0101" (or, forced, bare digits): 1..16 bits, "_" and
// spaces ignored, read most significant first.
bool TryParseBinaryToken(const QString &text, quint16 &value, bool forceBinary);
// A binary token, a decimal number or "$"/"0x" hexadecimal, 0..65535.
bool TryParseRegisterValue(const QString &text, quint16 &value);
bool ParseBinaryRegisters(const QString &text, TModbusWords &values, QString &error);
// Bits packed most significant first into 16-bit registers, the last one
// filled up with 0 bits.
bool ParseBinaryStream(const QString &text, TModbusWords &values, QString &error);
enum class TWriteFormat { Auto = 0, BinaryRegisters = 1, BinaryStream = 2 };
bool ParseWriteValues(const QString &text, TWriteFormat format, TModbusWords &values, QString &error);

// ---- requests and replies -----------------------------------------------------------
// The next MBAP transaction id: 1..65535, never 0.
quint16 NextTransactionId(quint16 &counter);
// The checks of a read reply to `request` (RTU frame with CRC, or TCP frame
// with MBAP): function or exception, an even byte count and its data
// present (over TCP within the MBAP length); the values high byte first,
// as many as came, also when they are not the quantity asked for. Bytes
// after the announced data are accepted and, when `extra` is given, handed
// back there.
bool ParseReadReply(const TModbusBytes &reply, const TModbusBytes &request, bool isRtu, TModbusWords &values,
                    QString &error, TModbusBytes *extra = nullptr);
// The checks of a write reply: function or exception, and the echo of
// address and value (06) or address and quantity (16).
bool CheckWriteReply(const TModbusBytes &reply, const TModbusBytes &request, bool isRtu, QString &error);

// The decoded line for the log, by the index of the decode-type list: raw,
// "UNSIGNED INTEGER", "INTEGER", "FLOAT", "FLOAT32 Little endian", "ASCII CHAR".
QString DecodeReadValues(const TModbusWords &values, int decodeType);

// ---- serial settings ------------------------------------------------------------------
// The serial controls as they stand.
struct TTesterSerial {
    QString Port;        // trimmed device path
    QString BaudRate;    // texts as the combos show them
    QString DataBits;
    int ParityIndex = 2; // None, Odd, Even, Mark, Space
    QString ParityText;
    QString StopBits;    // "1" or "2"
    bool SoftFlow = false;
    bool HardFlow = false;
    int TimeoutMs = 5000;
};
QChar ParityLetter(int parityIndex);
int StopBitsDriverValue(const QString &stopBits);
TModbusSerialSettings SerialSettingsOf(const TTesterSerial &serial);
QString SerialSummary(const TTesterSerial &serial);
// The log lines after a failed RTU exchange: the error, the settings used,
// the explanation of a rejected configuration, and the advice.
QStringList RtuFailureLines(const QString &error, const TTesterSerial &serial);

// One RTU exchange through the engine's diagnostic client: every byte that
// came is in `reply`, on failure too. An exception reply of the device
// counts as an exchange that came back, so that its name is shown as over
// TCP.
bool RunRtuTransaction(const TTesterSerial &serial, const TModbusBytes &frame, TModbusBytes &reply,
                       QString &error);
// One TCP exchange through the engine's diagnostic transport, bounded by
// `timeoutMs`; every byte that came is in `reply`, on failure too.
bool RunTcpTransaction(const QString &host, quint16 port, const TModbusBytes &frame, int timeoutMs,
                       TModbusBytes &reply, QString &error);

// ---- serial ports ---------------------------------------------------------------------
// Device paths of the serial ports; tests put their own list in place (an
// empty function restores the system's).
using TSerialPortLister = std::function<QStringList()>;
void SetSerialPortLister(TSerialPortLister lister);
QStringList ListSerialPorts();
// By name without regard to case, then by trailing number: ttyUSB2 before
// ttyUSB10; duplicates (without regard to case) dropped.
QStringList SortSerialPortNames(const QStringList &ports);
