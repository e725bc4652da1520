#pragma once
// PR electronics devices kept as MODBUS RTU rows of `net` ("PR " + model in
// `type`): the records a device and its indicators travel in, the checks and
// the store of a device, its channel count, its factory serial settings from
// "serial-defaults.json", and the creation of its indicators in one
// transaction over both database files. No widget; every database operation
// uses a connection of its own for that one call.

#include "functions4all.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

#include <utility>

struct TPRNetworkDevice {
    qint64 Id = 0;       // `net`.`id`; 0: not stored yet
    QString Model;       // without "PR ", e.g. "4179B"
    QString Name;
    QString Port;        // serial device path, or "COM" + number as older rows hold it
    QString Parity;      // "None", "Even" or "Odd"
    qint32 SlaveAddress = 0;
    qint32 BaudRate = 0;
    qint32 DataBits = 0;
    qint32 StopBits = 0;
    bool Active = false;
    bool SoftFlow = false;
    bool HardFlow = false;
};

// One measuring channel's indicator, as the parameter reader derives it.
struct TPRIndicatorSettings {
    qint32 Channel = 0;  // 1-based
    qint32 Decimals = 0; // 0..3
    qint32 Address = 0;  // value register
    qint32 Size = 0;     // 1 or 2 registers
    qint32 Mask = 0;     // 0: no mask
    QString Title;
    QString UnitText;
    QString DataFormat;  // "INTEGER", "UNSIGNED INTEGER" or "FLOAT"
    double MinValue = 0;
    double MaxValue = 0;
    double Factor = 0;   // display scaling: value * Factor + Offset
    double Offset = 0;
};
using TPRIndicatorSettingsArray = QVector<TPRIndicatorSettings>;

// The fixed web address under which the maker's manuals lie; a manual
// address elsewhere is never opened.
inline const QString kPRDocumentArchivePrefix = QStringLiteral("https://documents.pr-devices.example/archive/");

// 2 for "9106", "9107", "9113", "9202" and "9203", else 1.
int PRChannelCount(const QString &model);
// The model of a `type` text "PR <model>"; empty for any other text.
QString ModelFromDeviceType(const QString &deviceType);
// A device from a row of LoadPRNetworkRows.
TPRNetworkDevice PRDeviceFromNetRow(const dsa &row);

// The PR data files beside the program: img/pr-electronics/<name>.
QString PRDataFilePath(const QString &fileName);

// Factory serial settings of a model from "serial-defaults.json". False with
// the English reason (callers translate it) when the file cannot be read or
// holds no valid entry for the model.
bool LoadFactorySerialSettings(const QString &model, TPRNetworkDevice &device, QString &manualUrl,
                               QString &error);
// The same from a given file.
bool LoadFactorySerialSettingsFrom(const QString &path, const QString &model, TPRNetworkDevice &device,
                                   QString &manualUrl, QString &error);

// The stored MODBUS RTU connections (only the PR ones unless includeAllRtu),
// as rows of id, type, name, port, address, baudrate, databits, parity,
// stopbits, softflow, hardflow, active; ordered by port, address, id.
bool LoadPRNetworkRows(bool includeAllRtu, dasa &rows, QString &error);

// Trims and normalises the device in place ("com04" becomes "COM4"; a device
// path keeps its case) and checks it. False with the English reason.
bool ValidatePRDevice(TPRNetworkDevice &device, QString &error);

// A connection of its own to "4511modbus.db3" with its transaction begun;
// whatever is not committed is rolled back when the object goes.
class TNetworkDatabase {
public:
    TNetworkDatabase();
    ~TNetworkDatabase();
    TNetworkDatabase(const TNetworkDatabase &) = delete;
    TNetworkDatabase &operator=(const TNetworkDatabase &) = delete;

    // Opens the file (never creates it), attaches `historyFile` (when
    // given) as `pr_history` and begins the transaction, for writing with
    // the write locks of every file taken at once; throws
    // std::runtime_error with the reason.
    void Open(bool forWriting = true, const QString &historyFile = QString());
    // Commits; throws on failure (the transaction is then rolled back).
    void Commit();
    // Runs one statement with its named values bound; throws with the
    // database's message. Returns the rows affected.
    int Exec(const QString &sql, const QVector<std::pair<QString, QVariant>> &values = {});
    // Exec of an insert: the new row's id; throws when there is none.
    qint64 ExecInsert(const QString &sql, const QVector<std::pair<QString, QVariant>> &values = {});
    // The rows of a query as texts (NULL as empty); throws like Exec.
    dasa Select(const QString &sql, const QVector<std::pair<QString, QVariant>> &values = {});
    qint64 LastInsertId() const { return lastInsertId_; }

private:
    QString name_;
    QSqlDatabase db_;
    bool inTransaction_ = false;
    qint64 lastInsertId_ = 0;
};

// Writes the device's `net` row inside the caller's transaction (no commit):
// a new row for Id 0, else the row Id. Refuses a model without its register
// map and a port and slave address another RTU connection already uses.
bool WritePRDeviceRow(TNetworkDatabase &database, TPRNetworkDevice &device, QString &error);

// Validates and stores the device in a transaction of its own; on success
// the device holds the stored values and, when new, its Id.
bool SavePRDevice(TPRNetworkDevice &device, QString &error);

// Stores the device and, per channel, its field value, display scaling,
// gauge, caption row, history table and history settings, all in one
// transaction over both files: everything or nothing. indicatorIds gets the
// new indicator ids in channel order.
bool CreatePRIndicators(TPRNetworkDevice &device, const TPRIndicatorSettingsArray &settings,
                        dsa &indicatorIds, QString &error);
