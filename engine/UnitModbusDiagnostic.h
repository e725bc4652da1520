#pragma once
// Exchanges for the MODBUS tester, a diagnostic tool: every byte that came
// is handed back, on failure too, and a reply is held to the checks of the
// tester's own rules only. The read cycle keeps the strict exchanges of
// UnitModbusRead and UnitModbusRTU.
#include "UnitModbusRTU.h"

#include <QByteArray>
#include <QString>

// Bytes kept after a frame (or after a reply that failed): enough for any
// frame a device sends, and a bound on a peer that never stops.
inline constexpr int kDiagnosticTrailingBytes = 4096;

// One TCP exchange on a new connection, each wait bounded by `timeoutMs`:
// the 7 header bytes, then MBAP length - 1 bytes (a length of 0 or above
// 260 is refused), then whatever else has already come. Checked: protocol
// id, unit id, at least a function byte, and the request's function or its
// exception; the transaction id is not compared.
bool ExecuteTcpDiagnosticTransaction(const QString &host, quint16 port, const QByteArray &request, int timeoutMs,
                                     QByteArray &reply, QString &error);

// One RTU exchange: the frame read by its length (as ExecuteRtuTransaction
// reads it), then what follows until the line is quiet. Checked: length,
// slave, the CRC (closing the frame's own length, or closing everything that
// came), and the request's function or its exception; the byte count and
// the echo are left to the tester's reply checks.
bool ExecuteRtuDiagnosticTransaction(const TModbusSerialSettings &settings, const TModbusBytes &request,
                                     int timeoutMs, TModbusBytes &response, QString &error);
