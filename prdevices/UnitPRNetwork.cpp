/*
 * Keeps PR devices as MODBUS RTU rows of the `net` table, reads their factory serial settings from
 * a JSON file beside the program, and builds one indicator per channel. Each store operation
 * creates its own TNetworkDatabase and calls Open, which begins the transaction. Statements then
 * run through RunBound, which throws, and Commit closes the transaction. The exported functions
 * catch those exceptions and turn them into the English error text, and the destructor rolls back
 * whatever was not committed. SavePRDevice and CreatePRIndicators both validate the device first
 * and then call WritePRDeviceRow, so both apply the same duplicate guard. Both work on a copy that
 * is written back only after a successful commit.
 */
#include "UnitPRNetwork.h"

#include "UnitHistory.h"
#include "UnitIndicatorSchema.h"
#include "UnitIndicatorValue.h"
#include "unitInstrumentsModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <cmath>
#include <stdexcept>

namespace {

// One message for both a missing model entry and an entry whose values fail the checks, so callers
// cannot tell the two apart.
const QString kNoFactorySettings = QStringLiteral("Verified factory settings are unavailable for this model.");
// Returned whenever the `net` write changes a row count other than 1. That covers a blocked
// duplicate, and also an Id that no longer names an RTU row.
const QString kDuplicateConnection = QStringLiteral(
    "Serial port and slave address already exist, or this connection has changed. Refresh the list.");

// Increments for every TNetworkDatabase, so two objects on the same thread still get distinct Qt
// connection names.
std::atomic<quint64> g_networkConnectionSerial{0};

// The `net` flag columns hold the text "1" or "0", and PRDeviceFromNetRow reads only an exact "1"
// as true.
QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

// A JSON member read as a whole number; anything else reads as 0.
qint64 JsonWhole(const QJsonObject &object, const QString &name)
{
    // Only JSON numbers count: the string "9600" reads as 0, like a missing member.
    const QJsonValue v = object.value(name);
    if (!v.isDouble())
        return 0;
    const double d = v.toDouble();
    // 9600 gives 9600, while 9600.5, NaN and 3e9 give 0. The 32-bit bound makes the qint32 casts
    // of the callers lossless.
    if (!std::isfinite(d) || d != std::floor(d) || std::fabs(d) > 2147483647.0)
        return 0;
    return qint64(d);
}

// Exact, case-sensitive spelling: "even" is rejected.
bool IsParityName(const QString &parity)
{
    return parity == QLatin1String("None") || parity == QLatin1String("Even") || parity == QLatin1String("Odd");
}

// "COM" + a whole number from 1, any letter case and leading zeros: the
// number, else 0.
qint64 ComPortNumber(const QString &upper)
{
    // The caller passes the text already upper-cased.
    if (!upper.startsWith(QLatin1String("COM")))
        return 0;
    const QString rest = upper.mid(3);
    // At most nine digits keeps toLongLong in range, and a bare "COM" fails. "COM004" gives 4,
    // while "COM0" gives 0, which callers reject as no port.
    if (rest.isEmpty() || rest.size() > 9 || !IsAllDigits(rest))
        return 0;
    return rest.toLongLong();
}

bool HasControlCharacter(const QString &text)
{
    // Codes below 32 and DEL count as control characters.
    for (QChar ch : text)
        if (ch.unicode() < 32 || ch.unicode() == 127)
            return true;
    return false;
}

// The number text of a gauge limit: up to 15 significant digits, a point
// whatever the locale, exponent form only where needed.
QString LimitText(double value)
{
    // QString::number ignores the locale. With 15 significant digits, 0.1 gives "0.1" and 1e20
    // gives "1e+20".
    QString s = QString::number(value, 'g', 15);
    // Negative zero prints as "-0" and is stored as a plain "0".
    if (s == QLatin1String("-0"))
        s = QStringLiteral("0");
    return s;
}

bool SettingsValid(const TPRIndicatorSettingsArray &settings, const QString &model)
{
    // The array must hold exactly one entry per channel of the model: two for a two-channel model,
    // else one.
    if (settings.size() != PRChannelCount(model))
        return false;
    for (int i = 0; i < settings.size(); ++i) {
        const TPRIndicatorSettings &s = settings.at(i);
        const bool formatOk = s.DataFormat == QLatin1String("INTEGER")
                              || s.DataFormat == QLatin1String("UNSIGNED INTEGER")
                              || s.DataFormat == QLatin1String("FLOAT");
        // Channels must run 1, 2, … in array order, which makes the indicator ids come out in
        // channel order. The limits must differ and the factor must be non-zero, and all four
        // doubles must be finite.
        if (s.Channel != i + 1 || s.Title.trimmed().isEmpty() || s.Decimals < 0 || s.Decimals > 3
            || s.Address < 0 || s.Address > 65535 || (s.Size != 1 && s.Size != 2) || s.Mask < 0
            || s.Mask > 65535 || !formatOk || !std::isfinite(s.MinValue) || !std::isfinite(s.MaxValue)
            || s.MinValue == s.MaxValue || !std::isfinite(s.Factor) || s.Factor == 0.0
            || !std::isfinite(s.Offset))
            return false;
        // A bit mask is accepted only on a single unsigned register; a non-zero mask with "FLOAT"
        // or Size 2 fails the whole array.
        if (s.Mask != 0 && (s.DataFormat != QLatin1String("UNSIGNED INTEGER") || s.Size != 1))
            return false;
    }
    return true;
}

} // namespace

// ---- models and rows -------------------------------------------------------------------

int PRChannelCount(const QString &model)
{
    // Exact text comparison, so any suffix or other spelling of these model texts gives 1.
    static const QStringList twoChannels = {QStringLiteral("9106"), QStringLiteral("9107"), QStringLiteral("9113"),
                                            QStringLiteral("9202"), QStringLiteral("9203")};
    return twoChannels.contains(model) ? 2 : 1;
}

QString ModelFromDeviceType(const QString &deviceType)
{
    // "PR 4179B" gives "4179B". The prefix is case-sensitive and needs the space, so "PR4179B"
    // gives an empty model.
    if (deviceType.startsWith(QLatin1String("PR ")))
        return deviceType.mid(3);
    return QString();
}

TPRNetworkDevice PRDeviceFromNetRow(const dsa &row)
{
    // An empty or non-numeric column reads as 0, which ValidatePRDevice later rejects for address,
    // baud rate, data and stop bits.
    auto whole = [&](int column) {
        bool ok = false;
        const int v = row.value(column).trimmed().toInt(&ok);
        return ok ? v : 0;
    };
    TPRNetworkDevice d;
    bool ok = false;
    // An unreadable id becomes 0, which WritePRDeviceRow treats as a new row to insert.
    const qint64 id = row.value(0).trimmed().toLongLong(&ok);
    d.Id = ok ? id : 0;
    d.Model = ModelFromDeviceType(row.value(1));
    d.Name = row.value(2);
    d.Port = row.value(3);
    d.SlaveAddress = whole(4);
    d.BaudRate = whole(5);
    d.DataBits = whole(6);
    d.Parity = row.value(7);
    d.StopBits = whole(8);
    d.SoftFlow = row.value(9) == QLatin1String("1");
    d.HardFlow = row.value(10) == QLatin1String("1");
    d.Active = row.value(11) == QLatin1String("1");
    return d;
}

QString PRDataFilePath(const QString &fileName)
{
    // applicationDirPath needs an application object; without one the path is resolved against the
    // current directory.
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("img/pr-electronics/") + fileName);
}

// ---- factory settings ------------------------------------------------------------------

bool LoadFactorySerialSettings(const QString &model, TPRNetworkDevice &device, QString &manualUrl, QString &error)
{
    return LoadFactorySerialSettingsFrom(PRDataFilePath(QStringLiteral("serial-defaults.json")), model, device,
                                         manualUrl, error);
}

bool LoadFactorySerialSettingsFrom(const QString &path, const QString &model, TPRNetworkDevice &device,
                                   QString &manualUrl, QString &error)
{
    // The device is reset before anything can fail. On every return it therefore holds the model,
    // the name "PR <model>", DataBits 0 and Active false, unless the values further down were
    // reached.
    device = TPRNetworkDevice();
    device.Model = model;
    device.Name = QStringLiteral("PR ") + model;
    manualUrl.clear();
    error.clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // The reason is followed by the path in native separators.
        error = file.errorString() + QStringLiteral(": ") + QDir::toNativeSeparators(path);
        return false;
    }
    QJsonParseError parse;
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parse);
    if (parse.error != QJsonParseError::NoError) {
        // The offset is the position in the file's bytes where parsing stopped.
        error = parse.errorString() + QStringLiteral(" (") + QString::number(parse.offset) + QLatin1Char(')');
        return false;
    }
    // The model is a member name, never a path: "4179.B" names no nested member.
    const QJsonValue entryValue = doc.object().value(QStringLiteral("models")).toObject().value(model);
    if (!entryValue.isObject()) {
        error = kNoFactorySettings;
        return false;
    }
    const QJsonObject entry = entryValue.toObject();
    // Missing or non-whole values become 0 here and are rejected by the check below.
    device.BaudRate = qint32(JsonWhole(entry, QStringLiteral("baud_rate")));
    device.SlaveAddress = qint32(JsonWhole(entry, QStringLiteral("slave_address")));
    device.Parity = entry.value(QStringLiteral("parity")).toString();
    device.StopBits = qint32(JsonWhole(entry, QStringLiteral("stop_bits")));
    manualUrl = entry.value(QStringLiteral("manual_url")).toString();
    // Data bits and the active flag do not come from the file: every factory device gets 8 and
    // active.
    device.DataBits = 8;
    device.Active = true;
    // No manual shipped is allowed (the window then has none to open); a
    // manual address must lie in the maker's document archive.
    const bool manualOk = manualUrl.isEmpty() || manualUrl.startsWith(kPRDocumentArchivePrefix);
    // For example, baud_rate 9600, slave_address 1, parity "Even" and stop_bits 1 pass.
    // slave_address 0, 248 or missing fails, as does stop_bits 1.5, which reads as 0.
    if (device.BaudRate >= 1 && device.SlaveAddress >= 1 && device.SlaveAddress <= 247 && IsParityName(device.Parity)
        && (device.StopBits == 1 || device.StopBits == 2) && manualOk)
        return true;
    // On failure the device and manualUrl keep whatever was read above; only the return value and
    // error mark them as unusable.
    error = kNoFactorySettings;
    return false;
}

namespace {

QSqlQuery RunBound(QSqlDatabase &db, const QString &sql, const QVector<std::pair<QString, QVariant>> &values)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    bool ok = values.isEmpty() ? q.exec(sql) : q.prepare(sql);
    if (ok && !values.isEmpty()) {
        for (const auto &v : values)
            q.bindValue(QLatin1Char(':') + v.first, v.second);
        ok = q.exec();
    }
    if (!ok) {
        QString msg = q.lastError().text().trimmed();
        if (msg.isEmpty())
            msg = QStringLiteral("SQL statement failed");
        throw std::runtime_error(msg.toStdString());
    }
    // The query is returned still active, so callers can read rows, the affected count or the
    // insert id.
    return q;
}

} // namespace

// ---- the database object ---------------------------------------------------------------

TNetworkDatabase::TNetworkDatabase()
{
    // The current thread id plus the serial gives a unique connection name, for example
    // "kelvanta-pr-<thread>-3" for the third object.
    name_ = QStringLiteral("kelvanta-pr-%1-%2")
                .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                .arg(++g_networkConnectionSerial);
}

TNetworkDatabase::~TNetworkDatabase()
{
    // Skipped when Open never called addDatabase, since the connection name was then never
    // registered.
    if (db_.isValid()) {
        if (inTransaction_) {
            // Rolls back the transaction that Open began and Commit never finished, including
            // tables created inside it.
            QSqlQuery rollback(db_);
            rollback.exec(QStringLiteral("ROLLBACK"));
        }
        if (db_.isOpen())
            db_.close();
        // The handle is released before removeDatabase; Qt warns when a connection is removed
        // while a QSqlDatabase still refers to it.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
}

void TNetworkDatabase::Open(bool forWriting, const QString &historyFile)
{
    // Fails early with a clear message instead of the SQLite error for a missing file.
    if (!QFileInfo::exists(kAppDatabase))
        throw std::runtime_error("Cannot read instruments database");
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
        throw std::runtime_error("The SQLite database driver could not be loaded.");
    db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
    // Opened for reading and writing only: a file removed meanwhile is
    // reported, never replaced by an empty one.
    db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
    // The absolute path becomes an encoded file URI with "?mode=rw", which SQLite opens only if
    // the file already exists.
    db_.setDatabaseName(QUrl::fromLocalFile(QFileInfo(kAppDatabase).absoluteFilePath()).toString(QUrl::FullyEncoded)
                        + QStringLiteral("?mode=rw"));
    if (!db_.open())
        throw std::runtime_error(db_.lastError().text().toStdString());
    // While another connection holds a lock, statements wait up to 15000 ms before failing as
    // busy.
    RunBound(db_, QStringLiteral("PRAGMA busy_timeout=15000"), {});
    // The file name is bound as a value, so a path containing quotes needs no escaping in the
    // statement.
    if (!historyFile.isEmpty())
        RunBound(db_, QStringLiteral("ATTACH DATABASE :history AS pr_history"),
                 {{QStringLiteral("history"), historyFile}});
    // A writer takes the write locks of every file at once, waiting out a
    // busy file: a lock upgraded later, after a read, would fail at once
    // whenever another connection is writing (SQLite does not wait where
    // waiting could deadlock).
    RunBound(db_, forWriting ? QStringLiteral("BEGIN IMMEDIATE") : QStringLiteral("BEGIN"), {});
    // Set only after BEGIN succeeded. An exception before this point leaves the destructor with
    // nothing to roll back.
    inTransaction_ = true;
}

void TNetworkDatabase::Commit()
{
    if (!inTransaction_)
        throw std::runtime_error("No transaction to commit");
    // A failed COMMIT is rolled back here and the flag cleared before rethrowing, so the
    // destructor does not roll back a second time.
    try {
        RunBound(db_, QStringLiteral("COMMIT"), {});
    } catch (...) {
        QSqlQuery rollback(db_);
        rollback.exec(QStringLiteral("ROLLBACK"));
        inTransaction_ = false;
        throw;
    }
    inTransaction_ = false;
}


// Every statement stores its insert id, and an invalid id is stored as 0. ExecInsert relies on
// this value right after its own insert.
int TNetworkDatabase::Exec(const QString &sql, const QVector<std::pair<QString, QVariant>> &values)
{
    QSqlQuery q = RunBound(db_, sql, values);
    const int affected = q.numRowsAffected();
    const QVariant id = q.lastInsertId();
    lastInsertId_ = id.isValid() ? id.toLongLong() : 0;
    return affected;
}

qint64 TNetworkDatabase::ExecInsert(const QString &sql, const QVector<std::pair<QString, QVariant>> &values)
{
    Exec(sql, values);
    // An id of 0 or below counts as "no new row" and aborts the caller's transaction through the
    // exception.
    if (lastInsertId_ <= 0)
        throw std::runtime_error("The database did not return the identifier of the new record.");
    return lastInsertId_;
}

dasa TNetworkDatabase::Select(const QString &sql, const QVector<std::pair<QString, QVariant>> &values)
{
    QSqlQuery q = RunBound(db_, sql, values);
    dasa out;
    // The column count is taken once from the query record and used for every row.
    const int columns = q.record().count();
    while (q.next()) {
        dsa row;
        for (int c = 0; c < columns; ++c)
            row << (q.value(c).isNull() ? QString() : q.value(c).toString());
        out.append(row);
    }
    // A step that failed part-way ends next() as the last row does.
    if (q.lastError().isValid())
        throw std::runtime_error(q.lastError().text().toStdString());
    return out;
}

// ---- the store ------------------------------------------------------------------------

bool LoadPRNetworkRows(bool includeAllRtu, dasa &rows, QString &error)
{
    // Cleared first, so a failure returns empty rows together with the reason.
    rows.clear();
    error.clear();
    try {
        TNetworkDatabase database;
        // A plain BEGIN takes no write lock; nothing is committed, and the destructor rolls the
        // read transaction back at return.
        database.Open(false);
        // In SQLite, LIKE ignores ASCII case, so a type "pr 4179B" is also listed. Rows are sorted
        // by lower-cased port, numeric address, then id.
        const QString sql = QStringLiteral("SELECT id,type,name,port,address,baudrate,databits,parity,stopbits,"
                                           "softflow,hardflow,active FROM net WHERE comtype='Modbus RTU'")
                            + (includeAllRtu ? QString() : QStringLiteral(" AND type LIKE 'PR %'"))
                            + QStringLiteral(" ORDER BY LOWER(port),CAST(address AS INTEGER),id");
        rows = database.Select(sql);
        return true;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

bool ValidatePRDevice(TPRNetworkDevice &device, QString &error)
{
    error.clear();
    device.Port = TrimCtl(device.Port);
    device.Name = TrimCtl(device.Name);
    // A port counts as a device path when it starts with "/", has more than one character and
    // contains no control character. Anything else must be a COM name.
    const bool isPath = device.Port.startsWith(QLatin1Char('/')) && device.Port.size() > 1
                        && !HasControlCharacter(device.Port);
    const qint64 comNumber = isPath ? 0 : ComPortNumber(device.Port.toUpper());
    // Checks run in this order and only the first failure is reported. For example, an empty name
    // hides a bad slave address.
    if (device.Id < 0)
        error = QStringLiteral("Invalid device identifier.");
    else if (device.Name.isEmpty())
        error = QStringLiteral("Enter a device name.");
    else if (!isPath && comNumber < 1)
        error = QStringLiteral("Enter a serial port, for example /dev/ttyUSB0.");
    else if (device.SlaveAddress < 1 || device.SlaveAddress > 247)
        error = QStringLiteral("Slave address must be between 1 and 247.");
    else if (device.BaudRate < 1)
        error = QStringLiteral("Baud rate must be a positive whole number.");
    else if (device.DataBits < 5 || device.DataBits > 8)
        error = QStringLiteral("Data bits must be between 5 and 8.");
    else if (device.StopBits != 1 && device.StopBits != 2)
        error = QStringLiteral("Select 1 or 2 stop bits.");
    else if (!IsParityName(device.Parity))
        error = QStringLiteral("Select a valid parity.");
    if (!error.isEmpty())
        return false;
    // "com04" is stored as "COM4". A device path keeps its exact text.
    if (!isPath)
        device.Port = QStringLiteral("COM") + QString::number(comNumber);
    return true;
}

bool WritePRDeviceRow(TNetworkDatabase &database, TPRNetworkDevice &device, QString &error)
{
    error.clear();
    // A model is supported only when its register map table "<model>process-par-list" exists; for
    // "4179B" that is "4179Bprocess-par-list".
    if (database.Select(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=:model"),
                        {{QStringLiteral("model"), device.Model + QStringLiteral("process-par-list")}})
            .isEmpty()) {
        error = QStringLiteral("Select a supported PR model.");
        return false;
    }
    // Another RTU connection on the same port and slave blocks the write;
    // ports are compared without blanks around them and without regard to
    // case, so an older row " com4 " holds COM4.
    const QString guard = QStringLiteral(
        "NOT EXISTS (SELECT 1 FROM net n WHERE n.comtype='Modbus RTU' "
        "AND UPPER(TRIM(n.port,' '||char(9)||char(10)||char(13)))=UPPER(:port) "
        "AND CAST(n.address AS INTEGER)=:address AND n.id<>:id)");
    QString sql;
    // An update touches only row Id among the RTU rows. An insert is an INSERT … SELECT … WHERE,
    // so a blocked duplicate inserts nothing and reports 0 rows.
    if (device.Id != 0)
        sql = QStringLiteral("UPDATE net SET type=:model,name=:name,port=:port,address=:address,baudrate=:baud,"
                             "databits=:data,parity=:parity,stopbits=:stop,softflow=:soft,hardflow=:hard,"
                             "active=:active WHERE id=:id AND comtype='Modbus RTU' AND ")
              + guard;
    else
        sql = QStringLiteral("INSERT INTO net(type,name,comtype,ip,port,address,baudrate,databits,parity,stopbits,"
                             "softflow,hardflow,active) SELECT :model,:name,'Modbus RTU','',:port,:address,:baud,"
                             ":data,:parity,:stop,:soft,:hard,:active WHERE ")
              + guard;
    // Numbers and flags are bound as text, the same form LoadPRNetworkRows reads back. In the
    // guard an Id of 0 excludes no existing row.
    const int affected = database.Exec(
        sql, {{QStringLiteral("id"), device.Id},
              {QStringLiteral("model"), QString(QStringLiteral("PR ") + device.Model)},
              {QStringLiteral("name"), device.Name},
              {QStringLiteral("port"), device.Port},
              {QStringLiteral("address"), QString::number(device.SlaveAddress)},
              {QStringLiteral("baud"), QString::number(device.BaudRate)},
              {QStringLiteral("data"), QString::number(device.DataBits)},
              {QStringLiteral("parity"), device.Parity},
              {QStringLiteral("stop"), QString::number(device.StopBits)},
              {QStringLiteral("soft"), Flag(device.SoftFlow)},
              {QStringLiteral("hard"), Flag(device.HardFlow)},
              {QStringLiteral("active"), Flag(device.Active)}});
    // 0 rows means the guard found the same port and slave on another RTU row, or the Id no longer
    // names an RTU row.
    if (affected != 1) {
        error = kDuplicateConnection;
        return false;
    }
    // Safe to read here because the insert just ran and reported one row.
    if (device.Id == 0)
        device.Id = database.LastInsertId();
    return true;
}

bool SavePRDevice(TPRNetworkDevice &device, QString &error)
{
    error.clear();
    // Validation runs before any database work and normalises the caller's device even when the
    // save later fails.
    if (!ValidatePRDevice(device, error))
        return false;
    // The copy takes the new Id, which reaches the caller only after Commit succeeds.
    TPRNetworkDevice working = device;
    try {
        TNetworkDatabase database;
        database.Open();
        // Returning here destroys the database object, which rolls back the uncommitted write.
        if (!WritePRDeviceRow(database, working, error))
            return false;
        database.Commit();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    device = working;
    return true;
}

// ---- indicator creation -------------------------------------------------------------------

bool CreatePRIndicators(TPRNetworkDevice &device, const TPRIndicatorSettingsArray &settings, dsa &indicatorIds,
                        QString &error)
{
    indicatorIds.clear();
    error.clear();
    if (!ValidatePRDevice(device, error))
        return false;
    if (!SettingsValid(settings, device.Model)) {
        error = QStringLiteral("Invalid PR indicator settings.");
        return false;
    }
    TPRNetworkDevice working = device;
    dsa ids;
    try {
        // Checked before EnsureIndicatorColumns, which runs outside this transaction.
        if (!QFileInfo::exists(kAppDatabase))
            throw std::runtime_error("Cannot read instruments database");
        // The columns a new indicator fills (display order, visibility, value
        // source) exist before the transaction starts.
        EnsureIndicatorColumns();
        // The history file attached to the same connection: both files
        // commit or roll back together (rollback journals and a master
        // journal); closing the connection detaches it.
        TNetworkDatabase database;
        // Opening for writing takes the write locks of both files immediately.
        database.Open(true, QFileInfo(kHistoryDatabase).absoluteFilePath());
        database.Exec(kPrDisplaySourcesSql);
        // Created inside the transaction, so a failed creation leaves no new table behind.
        database.Exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS pr_history.istoric_config (indicator_id TEXT PRIMARY KEY,"
            "table_name TEXT NOT NULL,enabled INTEGER DEFAULT 0,sample_interval_min INTEGER DEFAULT 0,"
            "last_saved_at TEXT DEFAULT '',last_saved_days TEXT DEFAULT '',created_at TEXT DEFAULT "
            "CURRENT_TIMESTAMP,updated_at TEXT DEFAULT '',remote_csv_url TEXT DEFAULT '')"));
        // A refused device write returns false, and the destructor rolls back the tables created
        // above.
        if (!WritePRDeviceRow(database, working, error))
            return false;
        // One timestamp is shared by every channel's history settings.
        const QString now = NowSystemDateTimeText();
        for (const TPRIndicatorSettings &s : settings) {
            // The new register id ties the rows together: pr_display_sources.registry_id, and the
            // indicator's linked_registry and value_source_id all use it.
            const qint64 registry = database.ExecInsert(QStringLiteral("INSERT INTO registers(deviceId,designation,startAddress,regToRead,dataFormat,"
                                         "units) VALUES(:device,:name,:address,:size,:format,:unit)"),
                          {{QStringLiteral("device"), QString::number(working.Id)},
                           {QStringLiteral("name"), s.Title},
                           {QStringLiteral("address"), QString::number(s.Address)},
                           {QStringLiteral("size"), QString::number(s.Size)},
                           {QStringLiteral("format"), s.DataFormat},
                           {QStringLiteral("unit"), s.UnitText}});
            const QString registryText = QString::number(registry);
            database.Exec(QStringLiteral("INSERT INTO pr_display_sources(registry_id,model,channel,address,data_format,"
                                         "factor,offset,mask) VALUES(:registry,:model,:channel,:address,:format,"
                                         ":factor,:offset,:mask)"),
                          {{QStringLiteral("registry"), registry},
                           {QStringLiteral("model"), working.Model},
                           {QStringLiteral("channel"), s.Channel},
                           {QStringLiteral("address"), s.Address},
                           {QStringLiteral("format"), s.DataFormat},
                           {QStringLiteral("factor"), s.Factor},
                           {QStringLiteral("offset"), s.Offset},
                           {QStringLiteral("mask"), s.Mask}});
            // The display order is one past the current end in steps of 10. With a highest order
            // of 40, channel 1 gets 50 and channel 2 gets 60, because the earlier insert is
            // visible inside the same transaction. An empty table gives 10, since the aggregate
            // still yields one row.
            const qint64 indicator = database.ExecInsert(
                QStringLiteral(
                    "INSERT INTO indicator(tip,tipindicator,backcolor,heightwidth,percentsize,percentfont,percentcolor,"
                    "knobcolor,circlecolor,centercolor,centersize,centerfont,titluposition,titlucolor,titlusize,"
                    "titlufont,text2,text1,titlu,unit,decimals,max,min,datatype,registry_size,linked_registry,"
                    "linked_address,type,display_order,visible,value_source_type,value_source_id,htmlindicatortext) "
                    "SELECT '-','analog','clWhite','300','25','Arial','clGray','$00D1CE00','$00D1CE00','clBlack','9',"
                    "'Arial','cpTop','clGray','14','default','','',:title,:unit,:decimals,:max,:min,:format,:size,"
                    ":registry,:address,'-',COALESCE(MAX(display_order),0)+10,1,'registry',:registry,:html "
                    "FROM indicator"),
                {{QStringLiteral("title"), s.Title},
                 {QStringLiteral("unit"), s.UnitText},
                 {QStringLiteral("decimals"), QString::number(s.Decimals)},
                 {QStringLiteral("max"), LimitText(s.MaxValue)},
                 {QStringLiteral("min"), LimitText(s.MinValue)},
                 {QStringLiteral("format"), s.DataFormat},
                 {QStringLiteral("size"), QString::number(s.Size)},
                 {QStringLiteral("registry"), registryText},
                 {QStringLiteral("address"), QString::number(s.Address)},
                 {QStringLiteral("html"), NewIndicatorTemplate()}});
            // The indicator id as text names the caption row, the history table and its settings
            // row.
            const QString id = QString::number(indicator);
            database.Exec(QStringLiteral("INSERT INTO indicatorstatictext(fontColor,fontName,fontSize,fsBold,fsItalic,"
                                         "fsStrike,fsUnder,topMargin,visible,indicatorAlocat) VALUES('clBlack','Arial',"
                                         "'18','0','0','0','0','196','1',:indicator)"),
                          {{QStringLiteral("indicator"), id}});
            // No IF NOT EXISTS: a table left under this name by something
            // else must stop the whole creation, not receive its rows.
            database.Exec(QStringLiteral("CREATE TABLE pr_history.") + SqlIdent(HistoryTableName(id))
                          + QLatin1Char(' ') + HistoryTableColumnsSql());
            // History starts disabled with a sample interval of 0.
            database.Exec(QStringLiteral("INSERT INTO pr_history.istoric_config(indicator_id,table_name,enabled,"
                                         "sample_interval_min,created_at) VALUES(:indicator,:table,0,0,:created)"),
                          {{QStringLiteral("indicator"), id},
                           {QStringLiteral("table"), HistoryTableName(id)},
                           {QStringLiteral("created"), now}});
            // Settings are in channel order, so the ids are in channel order too.
            ids << id;
        }
        database.Commit();
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    // The caller's device and id list change only after a successful commit.
    device = working;
    indicatorIds = ids;
    return true;
}
