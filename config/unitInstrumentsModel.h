#pragma once
// What the devices window decides, kept apart from its widgets: the checks
// and database effects of saving and deleting communication devices, field
// values and the indicators made from them, and the checks of a test read.
// Every value reaches SQL through SqlQuote; every write reports its failure.

#include "UnitIndicatorStore.h"
#include "functions4all.h"

#include <QString>
#include <QStringList>

inline const QString kModbusRtu = QStringLiteral("Modbus RTU");
inline const QString kModbusTcp = QStringLiteral("Modbus TCP");

// Choices of the device editor, as stored.
QStringList InstrumentBaudRates();
QStringList InstrumentDataBits();
QStringList InstrumentParities();
QStringList InstrumentStopBits(); // 1.5 is not offered: Linux serial drivers lack it
int DefaultBaudRateIndex();       // "19200"
int DefaultDataBitsIndex();       // "8"
int DefaultParityIndex();         // "Even"
int DefaultStopBitsIndex();       // "1"

// A MODBUS RTU slave address the reads accept: a whole number 1..247 (blanks
// and leading zeros allowed). False for anything else.
bool ParseRtuAddress(const QString &text, int &address);
// A TCP port 1..65535.
bool ParseTcpPort(const QString &text, int &port);
// A whole number within [lo, hi].
bool ParseWholeNumber(const QString &text, int lo, int hi, int &value);
// A TCP device address the reads can use (blanks around it allowed): an IPv4
// address (four numbers 0..255 without leading zeros), an IPv6 address, or a
// host name as RFC 1123 has it (labels of letters, digits and hyphens, 1..63
// long, no hyphen at either end, joined by dots, 253 characters in all). A
// name whose last label is digits only is read as an IPv4 address.
bool IsValidTcpHost(const QString &text);
// The translated explanation shown when `typed` is refused.
QString TcpHostRule(const QString &typed);
// A serial port entry that names no port ("", "com?").
bool IsPlaceholderComPort(const QString &port);

// ---- communication devices -----------------------------------------------------------
enum class TCommType { None, Rtu, Tcp };

struct TDeviceInput {
    QString DeviceId; // the open device; empty: a new one
    TCommType CommType = TCommType::None;
    QString Name;
    bool Active = false;
    QString Address;  // RTU slave address or TCP IP address, as typed
    QString TcpPort;  // as typed
    QString ComPort;  // RTU serial device path
    QString BaudRate, DataBits, Parity, StopBits; // empty: nothing selected
    bool SoftFlow = false;
    bool HardFlow = false;
};

enum class TSaveStatus {
    Refused,       // a check failed: nothing written, the editor keeps the input
    Added,         // a new row
    Updated,       // the open row changed
    NothingAdded,  // no device open and the connection is used by another one
    Failed,        // a statement failed: nothing written, the editor keeps the input
};

struct TSaveResult {
    TSaveStatus Status = TSaveStatus::Refused;
    QString Message;  // translated, for a message box
    QString Id;       // the row saved (added or updated)
    bool Deactivated = false; // the edited device shares its connection with one other: set inactive
    bool Saved() const { return Status == TSaveStatus::Added || Status == TSaveStatus::Updated; }
};

// Checks and stores a device. A device is added only when no device is open
// and no device of the same type uses the same serial port and slave address
// (RTU) or the same IP address and port (TCP). With a device open the save
// updates it; when another device already has the same connection, the edited
// device is also set inactive (two devices would answer to the same request).
TSaveResult SaveDevice(const TDeviceInput &input);

// ---- field values --------------------------------------------------------------------
struct TFieldValueInput {
    QString DeviceId;   // required
    QString RegistryId; // the open field value; empty: a new one
    QString Designation, StartAddress, Count, DataFormat, Unit; // as typed
};
TSaveResult SaveFieldValue(const TFieldValueInput &input);

// ---- deleting ------------------------------------------------------------------------
// Names of the calculation plans ("id | name") whose operations take one of
// the field values as an input ("FV-<id>").
QStringList PlansUsingFieldValues(const QStringList &registryIds);
// The same for any input codes ("MPD15", "MPGPL", ...), codes in any case.
QStringList PlansUsingInputs(const QStringList &codes, const QStringList &ids);
// The field values of a device.
QStringList FieldValuesOfDevice(const QString &deviceId);

// Removes a device with its field values, the indicators that read them (not
// the plan indicators), their static-text rows and the PR display scaling of
// the field values, in one transaction: a failure leaves everything as it
// was. The history tables and history settings of those indicators stay.
TDeleteResult DeleteDeviceCascade(const QString &deviceId);
// The same for one field value.
TDeleteResult DeleteFieldValueCascade(const QString &registryId);

// Indicators are created and deleted through UnitIndicatorStore.

// ---- lists ---------------------------------------------------------------------------
// Grid rows in the columns of the window's lists.
dasa LoadRtuDeviceRows();       // address, name, port, baud, data bits, parity, stop bits, soft/hard, id, active
dasa LoadTcpDeviceRows();       // name, ip, port, id, active
dasa LoadFieldValueRows();      // id, designation, device id, start, count, data format, unit
dasa LoadIndicatorRows();       // id, value name, linked registry, type, title
QStringList LoadDataFormats();
QStringList LoadUnits();

// A device row by id: the `net` columns name, comtype, port, address, ip,
// baudrate, databits, parity, stopbits, softflow, hardflow, active. Empty
// when there is none.
dsa LoadDevice(const QString &deviceId);

// ---- test read -----------------------------------------------------------------------
struct TTestReadRequest {
    bool Ok = false;
    QString Message; // translated refusal; empty with Ok false: refused silently
    TCommType CommType = TCommType::None;
    QString ComPort, BaudRate, DataBits, Parity, StopBits, SoftFlow, HardFlow;
    int Slave = 0;
    QString Ip;
    int TcpPort = 0;
    int Start = 0;
    int Count = 0;
    QString DataFormat;
};
// Checks the values on screen (saved or not) for a test read.
TTestReadRequest PrepareTestRead(const TDeviceInput &device, const TFieldValueInput &value);
// Runs the read on the calling thread (bounded by the answer time-out): the
// value text or "Read Error", with the reason of an RTU failure after it.
QString RunTestRead(const TTestReadRequest &request);
