/*
 * Validates and stores the window's MODBUS RTU and TCP devices in the `net` table and their field
 * values in `registers`, and builds the rows the window's grids list. SaveDevice and
 * SaveFieldValue check every input before writing and return a TSaveResult whose Status tells the
 * window whether a row was refused, failed, added or updated. Deletes of a device or a field value
 * both go through DeleteCascade, which collects the indicators that read the field values and
 * hands one list of statements to RunIndicatorDelete. A test read is two steps: PrepareTestRead
 * checks the editors' values and RunTestRead only reads when that request came back Ok.
 */
#include "unitInstrumentsModel.h"

#include "UnitModbusRead.h"
#include "UnitUiLanguage.h"

#include <QHostAddress>
#include <QSet>

namespace {

// Shorthand for SqlQuote, used for the text values spliced into the SQL statements below.
QString Q(const QString &v) { return SqlQuote(v); }

// Rows of one communication type, stored in any letter case.
QString ComTypeIs(const QString &type)
{
    // The type is lowered here and the column is trimmed and lowered in SQL, so a row stored as "
    // modbus RTU" still matches; NULL becomes '' and so never matches a non-empty type.
    return QStringLiteral("LOWER(TRIM(IFNULL(`comtype`,''))) = ") + Q(type.toLower());
}

// A row id is digits only after trimming: " 12 " and "007" pass, "" and "-3" do not.
bool IsId(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && IsAllDigits(t);
}

// Column 0 of each returned row in order; an empty list when the query returns nothing.
QStringList FirstColumn(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    QStringList out;
    for (const dsa &r : rows)
        out << r.value(0);
    return out;
}

// Refused keeps the message as given, for inputs the user can correct; Fail below prefixes "could
// not be saved" to a database error.
TSaveResult Refuse(const QString &message)
{
    TSaveResult r;
    r.Status = TSaveStatus::Refused;
    r.Message = message;
    return r;
}

TSaveResult Fail(const QString &error)
{
    TSaveResult r;
    r.Status = TSaveStatus::Failed;
    r.Message = TranslateUiText(QStringLiteral("The data could not be saved: ")) + error;
    return r;
}

// Count of devices other than `exceptId` with the same connection; -1 when
// the database cannot be read.
int CountSameConnection(const QString &whereConnection, const QString &exceptId)
{
    QString sql = QStringLiteral("SELECT COUNT(*) FROM `net` WHERE ") + whereConnection;
    // Leaving out the edited device's own row keeps it from counting itself as a conflict; a new
    // device passes an empty id and everything is counted.
    if (!exceptId.isEmpty())
        sql += QStringLiteral(" AND `id` <> ") + Q(exceptId);
    dasa rows;
    DbSelect(rows, sql);
    bool ok = false;
    // COUNT(*) gives one row when the query runs; if DbSelect returned nothing the cell is empty,
    // toInt fails and -1 is returned.
    const int n = TableCell(rows, 0, 0).trimmed().toInt(&ok);
    return ok ? n : -1;
}

// Indicators that read one of the field values (plan indicators excluded).
QStringList IndicatorsOfFieldValues(const QStringList &registryIds)
{
    // No ids means no query, since an empty IN () list would not be valid SQL.
    if (registryIds.isEmpty())
        return {};
    QString sql = QStringLiteral("SELECT `id` FROM `indicator` WHERE TRIM(IFNULL(`linked_registry`,'')) IN (")
                  + SqlQuotedList(registryIds) + QLatin1Char(')');
    // Older schemas lack the column; a NULL type counts as 'registry', so only rows marked 'plan'
    // are left out and survive the delete.
    if (ColumnExists(QStringLiteral("indicator"), QStringLiteral("value_source_type")))
        sql += QStringLiteral(" AND LOWER(TRIM(IFNULL(`value_source_type`,'registry'))) <> 'plan'");
    dasa rows;
    DbSelect(rows, sql + QStringLiteral(" ORDER BY `id`"));
    QStringList ids;
    for (const dsa &r : rows)
        if (IsId(r.value(0)))
            ids << r.value(0).trimmed();
    return ids;
}

TDeleteResult DeleteCascade(const QStringList &registryIds, const QString &deviceId)
{
    // Statements run in list order: the indicator statements first, then display sources, the
    // field value rows, and last the device's remaining registers and its `net` row.
    const QStringList indicatorIds = IndicatorsOfFieldValues(registryIds);
    QStringList app = IndicatorDeleteStatements(indicatorIds);
    if (!registryIds.isEmpty()) {
        if (TableExists(QStringLiteral("pr_display_sources")))
            app << QStringLiteral("DELETE FROM `pr_display_sources` WHERE `registry_id` IN (")
                       + registryIds.join(QLatin1Char(',')) + QLatin1Char(')');
        app << QStringLiteral("DELETE FROM `registers` WHERE `id` IN (") + SqlQuotedList(registryIds) + QLatin1Char(')');
    }
    // Deleting by deviceId also removes field values whose ids FieldValuesOfDevice skipped because
    // they are not numeric.
    if (!deviceId.isEmpty())
        app << QStringLiteral("DELETE FROM `registers` WHERE TRIM(`deviceId`) = ") + Q(deviceId)
            << QStringLiteral("DELETE FROM `net` WHERE `id` = ") + Q(deviceId);
    return RunIndicatorDelete(app, indicatorIds);
}

} // namespace

// ---- choices -------------------------------------------------------------------------

QStringList InstrumentBaudRates()
{
    return {QStringLiteral("110"),   QStringLiteral("300"),   QStringLiteral("600"),    QStringLiteral("1200"),
            QStringLiteral("2400"),  QStringLiteral("4800"),  QStringLiteral("9600"),   QStringLiteral("14400"),
            QStringLiteral("19200"), QStringLiteral("38400"), QStringLiteral("57600"),  QStringLiteral("115200"),
            QStringLiteral("128000"), QStringLiteral("256000")};
}
QStringList InstrumentDataBits() { return {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}; }
QStringList InstrumentParities()
{
    return {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"), QStringLiteral("Space")};
}
QStringList InstrumentStopBits() { return {QStringLiteral("1"), QStringLiteral("2")}; }
// Indexes into the lists above: 8 is "19200" baud, 3 is "8" data bits, 2 is "Even" parity and 0 is
// "1" stop bit.
int DefaultBaudRateIndex() { return 8; }
int DefaultDataBitsIndex() { return 3; }
int DefaultParityIndex() { return 2; }
int DefaultStopBitsIndex() { return 0; }

bool ParseWholeNumber(const QString &text, int lo, int hi, int &value)
{
    const QString t = text.trimmed();
    // At most nine digits keeps toInt inside int (999999999 fits), and digits only refuses signs
    // and spaces inside; leading zeros pass, so "05" gives 5.
    if (t.isEmpty() || t.size() > 9 || !IsAllDigits(t))
        return false;
    const int v = t.toInt();
    if (v < lo || v > hi)
        return false;
    value = v;
    return true;
}

// Addresses 1 to 247 are accepted, so 0 and 248 to 255 are refused.
bool ParseRtuAddress(const QString &text, int &address) { return ParseWholeNumber(text, 1, 247, address); }
bool ParseTcpPort(const QString &text, int &port) { return ParseWholeNumber(text, 1, 65535, port); }

namespace {

bool IsAsciiLetterOrDigit(QChar c)
{
    // ASCII only: accented or other non-Latin letters are refused in host names.
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9');
}

bool IsDottedQuad(const QString &text)
{
    const QStringList parts = text.split(QLatin1Char('.'));
    // "1.2.3" gives three parts and "1.2.3.4." five with an empty last one; both are refused.
    if (parts.size() != 4)
        return false;
    for (const QString &p : parts) {
        // "010" would be octal to some readers: leading zeros are refused.
        if (p.isEmpty() || p.size() > 3 || !IsAllDigits(p) || (p.size() > 1 && p.startsWith(QLatin1Char('0'))))
            return false;
        // A part has at most three digits here, so values such as "256" and "999" are the ones
        // stopped by this check.
        if (p.toInt() > 255)
            return false;
    }
    return true;
}

} // namespace

// The text shown after "IP is invalid..." when SaveDevice refuses a TCP host.
QString TcpHostRule(const QString &typed)
{
    return TranslateUiText(QStringLiteral("Not an IP address or host name: ")) + typed.trimmed() + QLatin1Char('\n')
           + TranslateUiText(QStringLiteral("Enter an IPv4 address (four numbers from 0 to 255, e.g. 192.168.1.10), an "
                                            "IPv6 address (e.g. fd00::10) or a host name of letters, digits, hyphens "
                                            "and dots (e.g. plc-1.site.local)."));
}

bool IsValidTcpHost(const QString &text)
{
    const QString t = text.trimmed();
    // 253 characters is the upper bound on the whole trimmed text, name or address.
    if (t.isEmpty() || t.size() > 253)
        return false;
    // Any colon makes the text an IPv6 candidate only, so "plc1:502" is refused rather than read
    // as host and port.
    if (t.contains(QLatin1Char(':'))) {
        QHostAddress address;
        return address.setAddress(t) && address.protocol() == QAbstractSocket::IPv6Protocol;
    }
    const QStringList labels = t.split(QLatin1Char('.'));
    // A last part of digits only is an IPv4 address, never a name.
    if (IsAllDigits(labels.constLast()))
        return IsDottedQuad(t);
    for (const QString &label : labels) {
        // Each dot-separated label must hold 1 to 63 letters, digits or hyphens and not begin or
        // end with a hyphen: "plc-1.site.local" passes, "a..b" and "-plc.local" do not.
        if (label.isEmpty() || label.size() > 63 || label.startsWith(QLatin1Char('-')) || label.endsWith(QLatin1Char('-')))
            return false;
        for (QChar c : label)
            if (!IsAsciiLetterOrDigit(c) && c != QLatin1Char('-'))
                return false;
    }
    return true;
}

bool IsPlaceholderComPort(const QString &port)
{
    const QString p = port.trimmed();
    // "com?" in any letter case, or an empty port, means no real port was chosen.
    return p.isEmpty() || p.compare(QStringLiteral("com?"), Qt::CaseInsensitive) == 0;
}

// ---- devices -------------------------------------------------------------------------

TSaveResult SaveDevice(const TDeviceInput &in)
{
    // Checks run in this order and the first failing one gives the message.
    if (in.CommType == TCommType::None)
        return Refuse(TranslateUiText(QStringLiteral("Cannot SAVE - please choose Modbus communication type !")));
    if (in.Name.trimmed().isEmpty())
        return Refuse(TranslateUiText(QStringLiteral("Please add a Name to this device. Thank you!")));
    const QString active = in.Active ? QStringLiteral("1") : QStringLiteral("0");
    const QString id = in.DeviceId.trimmed();
    // The window passes an empty id for a new device; any other non-numeric id is refused before a
    // query is built from it.
    if (!id.isEmpty() && !IsId(id))
        return Refuse(TranslateUiText(QStringLiteral("Cannot read instruments database")));

    QString where, insert, update;
    if (in.CommType == TCommType::Rtu) {
        // Each serial value must equal one entry of the offered lists exactly, without trimming:
        // "19200" passes, " 19200" does not.
        if (!InstrumentBaudRates().contains(in.BaudRate) || !InstrumentDataBits().contains(in.DataBits)
            || !InstrumentParities().contains(in.Parity) || !InstrumentStopBits().contains(in.StopBits))
            return Refuse(TranslateUiText(QStringLiteral("Select all serial parameters before saving.")));
        const QString port = in.ComPort.trimmed();
        if (IsPlaceholderComPort(port))
            return Refuse(TranslateUiText(QStringLiteral("COM port is invalid !")));
        int address = 0;
        if (!ParseRtuAddress(in.Address, address))
            return Refuse(TranslateUiText(QStringLiteral("Device Modbus Adress is incorrect!")));
        // The address is stored normalised: "05" is saved as "5", while the CAST in the conflict
        // query still matches older rows that hold "05".
        const QString addr = QString::number(address);
        // Older rows may hold the address as typed ("05").
        where = ComTypeIs(kModbusRtu) + QStringLiteral(" AND TRIM(`port`) = ") + Q(port)
                + QStringLiteral(" AND CAST(TRIM(`address`) AS INTEGER) = ") + addr;
        const QString soft = in.SoftFlow ? QStringLiteral("1") : QStringLiteral("0");
        const QString hard = in.HardFlow ? QStringLiteral("1") : QStringLiteral("0");
        insert = QStringLiteral("INSERT INTO `net`(`name`,`comtype`,`port`,`address`,`baudrate`,`databits`,`parity`,"
                                "`stopbits`,`softflow`,`hardflow`,`active`) VALUES(")
                 + QStringList{Q(in.Name), Q(kModbusRtu), Q(port), Q(addr), Q(in.BaudRate), Q(in.DataBits),
                               Q(in.Parity), Q(in.StopBits), Q(soft), Q(hard), Q(active)}
                       .join(QLatin1Char(','))
                 + QLatin1Char(')');
        // The statement ends at `active`= on purpose: the stored value is appended below once the
        // conflict count is known.
        update = QStringLiteral("UPDATE `net` SET `name`=") + Q(in.Name) + QStringLiteral(",`comtype`=")
                 + Q(kModbusRtu) + QStringLiteral(",`port`=") + Q(port) + QStringLiteral(",`address`=") + Q(addr)
                 + QStringLiteral(",`baudrate`=") + Q(in.BaudRate) + QStringLiteral(",`databits`=") + Q(in.DataBits)
                 + QStringLiteral(",`parity`=") + Q(in.Parity) + QStringLiteral(",`stopbits`=") + Q(in.StopBits)
                 + QStringLiteral(",`softflow`=") + Q(soft) + QStringLiteral(",`hardflow`=") + Q(hard)
                 + QStringLiteral(",`active`=");
    } else {
        const QString ip = in.Address.trimmed();
        if (ip.isEmpty())
            return Refuse(TranslateUiText(QStringLiteral("IP is invalid...")));
        if (!IsValidTcpHost(ip))
            return Refuse(TranslateUiText(QStringLiteral("IP is invalid...")) + QStringLiteral("\n\n") + TcpHostRule(ip));
        int portNumber = 0;
        if (!ParseTcpPort(in.TcpPort, portNumber))
            return Refuse(TranslateUiText(QStringLiteral("Port is wrong")));
        const QString port = QString::number(portNumber);
        where = ComTypeIs(kModbusTcp) + QStringLiteral(" AND TRIM(`port`) = ") + Q(port)
                + QStringLiteral(" AND TRIM(`ip`) = ") + Q(ip);
        insert = QStringLiteral("INSERT INTO `net`(`name`,`comtype`,`port`,`ip`,`active`) VALUES(")
                 + QStringList{Q(in.Name), Q(kModbusTcp), Q(port), Q(ip), Q(active)}.join(QLatin1Char(','))
                 + QLatin1Char(')');
        update = QStringLiteral("UPDATE `net` SET `name`=") + Q(in.Name) + QStringLiteral(",`comtype`=")
                 + Q(kModbusTcp) + QStringLiteral(",`port`=") + Q(port) + QStringLiteral(",`ip`=") + Q(ip)
                 + QStringLiteral(",`active`=");
    }

    // A negative count means the database could not be read; nothing is written then.
    const int others = CountSameConnection(where, id);
    if (others < 0)
        return Refuse(TranslateUiText(QStringLiteral("Cannot read instruments database")));

    TSaveResult r;
    QString error;
    if (id.isEmpty()) {
        // A new device that conflicts with any existing one is not written at all.
        if (others > 0) {
            r.Status = TSaveStatus::NothingAdded;
            r.Message = TranslateUiText(QStringLiteral("Nothing was added: another device of this type already uses this connection."));
            return r;
        }
        QString newId;
        if (!DbInsertGetId(insert, newId, error))
            return Fail(error);
        r.Status = TSaveStatus::Added;
        r.Id = newId;
        r.Message = TranslateUiText(QStringLiteral("Add command sent to instruments database"));
        return r;
    }
    // Exactly one other device with this connection: the edit is kept but
    // the edited device stops reading, so the two never answer together.
    r.Deactivated = others == 1 && active == QLatin1String("1");
    // With one other device the stored value is "0" whatever was chosen, while Deactivated is only
    // reported when the user asked for active; with two or more others the chosen value is stored
    // as it is.
    const QString storedActive = others == 1 ? QStringLiteral("0") : active;
    if (!DbTryExec(update + Q(storedActive) + QStringLiteral(" WHERE `id` = ") + Q(id), error))
        return Fail(error);
    // Re-reading the row turns an id that no longer has a row into a failure instead of Updated.
    if (LoadDevice(id).isEmpty())
        return Fail(TranslateUiText(QStringLiteral("the device no longer exists.")));
    r.Status = TSaveStatus::Updated;
    r.Id = id;
    // RTU and TCP edits report different texts; the deactivation note is added under either.
    r.Message = in.CommType == TCommType::Rtu ? TranslateUiText(QStringLiteral("Device data changed")) : TranslateUiText(QStringLiteral("Device updated!"));
    if (r.Deactivated)
        r.Message += QStringLiteral("\n\n")
                     + TranslateUiText(QStringLiteral("Another device uses the same connection: this device was set inactive."));
    return r;
}

// ---- field values ----------------------------------------------------------------------

TSaveResult SaveFieldValue(const TFieldValueInput &in)
{
    const QString deviceId = in.DeviceId.trimmed();
    // The field value's device must be a numeric id with a stored row before anything else is
    // checked.
    if (!IsId(deviceId) || LoadDevice(deviceId).isEmpty())
        return Refuse(TranslateUiText(QStringLiteral("Open the device of this field value first.")));
    const QString designation = in.Designation.trimmed();
    if (designation.isEmpty())
        return Refuse(TranslateUiText(QStringLiteral("Enter Value Designation !")));
    int start = 0, count = 0;
    if (!ParseWholeNumber(in.StartAddress, 0, 65535, start))
        return Refuse(TranslateUiText(QStringLiteral("The start address must be a whole number from 0 to 65535.")));
    if (!ParseWholeNumber(in.Count, 1, 125, count))
        return Refuse(TranslateUiText(QStringLiteral("The length must be a whole number of registers from 1 to 125.")));
    // Start plus count may reach 65536 but not pass it: start 65535 with count 1 passes, start
    // 65530 with count 10 gives 65540 and is refused.
    if (start + count > 65536)
        return Refuse(TranslateUiText(QStringLiteral("The registers read must end at address 65535 or below.")));
    const QString format = in.DataFormat.trimmed();
    // The format must be one of the `dataformat` rows exactly, after trimming the input.
    if (!LoadDataFormats().contains(format))
        return Refuse(TranslateUiText(QStringLiteral("Choose a data format.")));
    const QString unit = in.Unit.trimmed();
    if (unit.isEmpty())
        return Refuse(TranslateUiText(QStringLiteral("Choose or type a unit.")));

    const QString id = in.RegistryId.trimmed();
    TSaveResult r;
    QString error;
    const QString s = QString::number(start), c = QString::number(count);
    // An empty registry id adds a new field value; unlike SaveDevice, no message is set on
    // success.
    if (id.isEmpty()) {
        QString newId;
        if (!DbInsertGetId(QStringLiteral("INSERT INTO `registers`(`deviceId`,`designation`,`startAddress`,"
                                          "`regToRead`,`dataFormat`,`units`) VALUES(")
                               + QStringList{Q(deviceId), Q(designation), Q(s), Q(c), Q(format), Q(unit)}.join(
                                   QLatin1Char(','))
                               + QLatin1Char(')'),
                           newId, error))
            return Fail(error);
        r.Status = TSaveStatus::Added;
        r.Id = newId;
        return r;
    }
    // A non-numeric id is refused before the UPDATE is built from it.
    if (!IsId(id))
        return Refuse(TranslateUiText(QStringLiteral("Cannot read instruments database")));
    if (!DbTryExec(QStringLiteral("UPDATE `registers` SET `deviceId`=") + Q(deviceId) + QStringLiteral(",`designation`=")
                       + Q(designation) + QStringLiteral(",`startAddress`=") + Q(s) + QStringLiteral(",`regToRead`=")
                       + Q(c) + QStringLiteral(",`dataFormat`=") + Q(format) + QStringLiteral(",`units`=") + Q(unit)
                       + QStringLiteral(" WHERE `id` = ") + Q(id),
                   error))
        return Fail(error);
    dasa rows;
    // Re-selecting the id turns an update that found no row into a failure.
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `registers` WHERE `id` = ") + Q(id));
    if (rows.isEmpty())
        return Fail(TranslateUiText(QStringLiteral("the field value no longer exists.")));
    r.Status = TSaveStatus::Updated;
    r.Id = id;
    return r;
}

// ---- deleting --------------------------------------------------------------------------

QStringList PlansUsingInputs(const QStringList &codes, const QStringList &ids)
{
    QStringList names;
    // Empty codes or ids run no query and return no plans.
    if (ids.isEmpty() || codes.isEmpty())
        return names;
    const QSet<QString> wanted(ids.begin(), ids.end());
    dasa plans;
    DbSelect(plans, QStringLiteral("SELECT `id`,IFNULL(`name`,'') FROM `plans_all` ORDER BY `id`"));
    for (const dsa &plan : plans) {
        const QString planId = plan.value(0).trimmed();
        // Only numeric plan ids are used, since each builds the table name "plan_" plus the id.
        if (!IsId(planId))
            continue;
        dasa ops;
        DbSelect(ops, QStringLiteral("SELECT IFNULL(`inputs`,'') FROM ") + SqlIdent(QStringLiteral("plan_") + planId));
        bool uses = false;
        for (const dsa &op : ops) {
            // `inputs` is a comma list of CODE-id entries; "FV-12" splits at its first dash into
            // code "FV" (matched in any case) and id "12", which must equal a wanted id as text,
            // so "012" does not match "12".
            for (const QString &entry : op.value(0).split(QLatin1Char(','))) {
                const QString e = entry.trimmed();
                const int dash = e.indexOf(QLatin1Char('-'));
                // dash > 0 also refuses entries with no dash or an empty code such as "-12".
                if (dash > 0 && codes.contains(e.left(dash).trimmed(), Qt::CaseInsensitive)
                    && wanted.contains(e.mid(dash + 1).trimmed()))
                    uses = true;
            }
        }
        if (uses)
            names << planId + QStringLiteral(" | ") + plan.value(1);
    }
    return names;
}

QStringList PlansUsingFieldValues(const QStringList &registryIds)
{
    return PlansUsingInputs({QStringLiteral("FV")}, registryIds);
}

QStringList FieldValuesOfDevice(const QString &deviceId)
{
    dasa rows;
    // The stored deviceId is trimmed so " 7" matches device 7.
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `registers` WHERE TRIM(`deviceId`) = ") + Q(deviceId.trimmed())
                       + QStringLiteral(" ORDER BY `id`"));
    QStringList ids;
    for (const dsa &r : rows)
        if (IsId(r.value(0)))
            ids << r.value(0).trimmed();
    return ids;
}

TDeleteResult DeleteDeviceCascade(const QString &deviceId)
{
    const QString id = deviceId.trimmed();
    // An empty or non-numeric id deletes nothing and reports only the error.
    if (!IsId(id)) {
        TDeleteResult r;
        r.Error = TranslateUiText(QStringLiteral("Nothing was deleted: ")) + TranslateUiText(QStringLiteral("no device is open."));
        return r;
    }
    return DeleteCascade(FieldValuesOfDevice(id), id);
}

TDeleteResult DeleteFieldValueCascade(const QString &registryId)
{
    const QString id = registryId.trimmed();
    if (!IsId(id)) {
        TDeleteResult r;
        r.Error = TranslateUiText(QStringLiteral("Nothing was deleted: ")) + TranslateUiText(QStringLiteral("no field value is open."));
        return r;
    }
    // A single field value: no device id, so the device row and its other registers stay.
    return DeleteCascade({id}, QString());
}

// ---- lists -------------------------------------------------------------------------------

dasa LoadRtuDeviceRows()
{
    dasa rows, out;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`address`,''),IFNULL(`name`,''),IFNULL(`port`,''),"
                                  "IFNULL(`baudrate`,''),IFNULL(`databits`,''),IFNULL(`parity`,''),"
                                  "IFNULL(`stopbits`,''),IFNULL(`softflow`,''),IFNULL(`hardflow`,''),`id`,"
                                  "IFNULL(`active`,'') FROM `net` WHERE ")
                       + ComTypeIs(kModbusRtu) + QStringLiteral(" ORDER BY CAST(`address` AS INTEGER), `id`"));
    // Ten columns for the RTU grid: address, name, port, baud rate, data bits, parity, stop bits,
    // "soft/hard" flow such as "1/0", id and active, sorted by numeric address.
    for (const dsa &r : rows)
        out << dsa{r.value(0), r.value(1), r.value(2), r.value(3), r.value(4), r.value(5), r.value(6),
                   r.value(7) + QLatin1Char('/') + r.value(8), r.value(9), r.value(10)};
    return out;
}

dasa LoadTcpDeviceRows()
{
    dasa rows;
    // Name, ip, port, id and active, newest device first.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''),IFNULL(`ip`,''),IFNULL(`port`,''),`id`,IFNULL(`active`,'') "
                                  "FROM `net` WHERE ")
                       + ComTypeIs(kModbusTcp) + QStringLiteral(" ORDER BY `id` DESC"));
    return rows;
}

dasa LoadFieldValueRows()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`designation`,''),IFNULL(`deviceId`,''),IFNULL(`startAddress`,''),"
                                  "IFNULL(`regToRead`,''),IFNULL(`dataFormat`,''),IFNULL(`units`,'') FROM `registers` "
                                  "ORDER BY `id` ASC"));
    return rows;
}

namespace {

// Every character QString::trimmed() removes, for SQL's TRIM: a key trimmed
// in SQL then matches as the same key trimmed here did.
QString TrimmedCharactersSql()
{
    // Built once per run: every space character QChar::isSpace reports in the 16-bit range,
    // starting at 1, quoted as one SQL literal.
    static const QString quoted = [] {
        QString all;
        for (char32_t c = 1; c <= 0xFFFF; ++c)
            if (QChar::isSpace(c))
                all += QChar(char16_t(c));
        return Q(all);
    }();
    return quoted;
}

// The name of `key`'s row in `table`, or NULL when there is none: the
// text is marked with a leading '+' so that an empty name is still found.
QString NameLookupSql(const QString &table, const QString &column, const QString &key)
{
    // `key` is an SQL expression, not a value, so the lookup follows each indicator row; no row
    // gives NULL, which then does not start with '+'.
    return QStringLiteral("(SELECT '+'||IFNULL(t.") + SqlIdent(column) + QStringLiteral(",'') FROM ") + SqlIdent(table)
           + QStringLiteral(" t WHERE t.`id` = TRIM(") + key + QStringLiteral(",") + TrimmedCharactersSql()
           + QStringLiteral("))");
}

} // namespace

dasa LoadIndicatorRows()
{
    // Both source columns must exist to read the source id; otherwise every indicator counts as a
    // registry indicator.
    const bool sourceColumns = ColumnExists(QStringLiteral("indicator"), QStringLiteral("value_source_type"))
                               && ColumnExists(QStringLiteral("indicator"), QStringLiteral("value_source_id"));
    // A non-empty value_source_id wins, otherwise the linked calculations plan, otherwise ''.
    const QString sourceId = sourceColumns
                                 ? QStringLiteral("COALESCE(NULLIF(i.`value_source_id`,''),i.`linked_calculations_plan`,'')")
                                 : QStringLiteral("IFNULL(i.`linked_calculations_plan`,'')");
    const QString sourceType = sourceColumns ? QStringLiteral("IFNULL(i.`value_source_type`,'registry')")
                                             : QStringLiteral("'registry'");
    const QString registry = QStringLiteral("IFNULL(i.`linked_registry`,'')");
    // One statement: a query per indicator held the window for seconds at a
    // large site. Both names are looked up by the rowid, as before.
    dasa rows, out;
    QString error;
    // Eight columns when it runs: id, registry, type, title, source type, source id, register name
    // and plan name, the last two each '+'-prefixed or NULL.
    const bool joined = DbTrySelectFile(
        rows, kAppDatabase,
        QStringLiteral("SELECT i.`id`,") + registry + QStringLiteral(",IFNULL(i.`tipindicator`,''),IFNULL(i.`titlu`,''),")
            + sourceType + QLatin1Char(',') + sourceId + QLatin1Char(',')
            + NameLookupSql(QStringLiteral("registers"), QStringLiteral("designation"), registry) + QLatin1Char(',')
            + NameLookupSql(QStringLiteral("plans_all"), QStringLiteral("name"), sourceId)
            + QStringLiteral(" FROM `indicator` i ORDER BY i.`id` ASC"),
        error);
    // The fallback has only six columns, so names are looked up row by row in the loop below.
    if (!joined) // a site without one of the named tables: each name alone
        DbSelect(rows, QStringLiteral("SELECT i.`id`,") + registry
                           + QStringLiteral(",IFNULL(i.`tipindicator`,''),IFNULL(i.`titlu`,''),") + sourceType
                           + QLatin1Char(',') + sourceId + QStringLiteral(" FROM `indicator` i ORDER BY i.`id` ASC"));
    for (const dsa &r : rows) {
        const bool plan = r.value(4).trimmed().compare(QStringLiteral("plan"), Qt::CaseInsensitive) == 0;
        // A plan indicator takes its name from the plan lookup, any other from the register
        // lookup.
        QString found = plan ? r.value(7) : r.value(6);
        if (!joined) {
            dasa one;
            DbSelect(one, plan ? QStringLiteral("SELECT '+'||IFNULL(`name`,'') FROM `plans_all` WHERE `id` = ")
                                     + Q(r.value(5).trimmed())
                               : QStringLiteral("SELECT '+'||IFNULL(`designation`,'') FROM `registers` WHERE `id` = ")
                                     + Q(r.value(1).trimmed()));
            found = TableCell(one, 0, 0);
        }
        QString name;
        // A missing plan is labelled "Missing register" too, since only the '+' mark is tested.
        if (!found.startsWith(QLatin1Char('+')))
            name = TranslateUiText(QStringLiteral("Missing register"));
        else if (plan)
            name = TranslateUiText(QStringLiteral("Calculation Plan")) + QStringLiteral(" | ") + found.mid(1);
        else
            name = found.mid(1);
        // Each grid row is id, shown name, linked registry, indicator type and title.
        out << dsa{r.value(0), name, r.value(1), r.value(2), r.value(3)};
    }
    return out;
}

// No ORDER BY here, so the formats come in the order the database returns them.
QStringList LoadDataFormats() { return FirstColumn(QStringLiteral("SELECT `tip` FROM `dataformat`")); }

QStringList LoadUnits() { return FirstColumn(QStringLiteral("SELECT `unit` FROM `units` ORDER BY `unit` ASC")); }

dsa LoadDevice(const QString &deviceId)
{
    // An empty row is returned for a non-numeric id or when no row has it; callers test isEmpty.
    if (!IsId(deviceId))
        return {};
    dasa rows;
    // Twelve columns: name, comtype, port, address, ip, baud rate, data bits, parity, stop bits,
    // soft flow, hard flow and active.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''),IFNULL(`comtype`,''),IFNULL(`port`,''),IFNULL(`address`,''),"
                                  "IFNULL(`ip`,''),IFNULL(`baudrate`,''),IFNULL(`databits`,''),IFNULL(`parity`,''),"
                                  "IFNULL(`stopbits`,''),IFNULL(`softflow`,''),IFNULL(`hardflow`,''),"
                                  "IFNULL(`active`,'') FROM `net` WHERE `id` = ")
                       + Q(deviceId.trimmed()));
    return rows.value(0);
}

// ---- test read ---------------------------------------------------------------------------

TTestReadRequest PrepareTestRead(const TDeviceInput &device, const TFieldValueInput &value)
{
    TTestReadRequest r;
    r.CommType = device.CommType;
    // No type or no format returns Ok false with an empty Message, so nothing is shown.
    if (device.CommType == TCommType::None || value.DataFormat.trimmed().isEmpty())
        return r;
    if (device.CommType == TCommType::Rtu
        && (IsPlaceholderComPort(device.ComPort) || device.BaudRate.isEmpty() || device.DataBits.isEmpty()
            || device.Parity.isEmpty() || device.StopBits.isEmpty())) {
        r.Message = TranslateUiText(QStringLiteral("Select all serial parameters before saving."));
        return r;
    }
    if (value.Designation.trimmed().isEmpty() || value.StartAddress.trimmed().isEmpty()
        || value.Count.trimmed().isEmpty()) {
        r.Message = TranslateUiText(QStringLiteral("Input some data, my friend..."));
        return r;
    }
    // ParseWholeNumber writes Start and Count only on success, and a failed check returns with Ok
    // still false.
    if (!ParseWholeNumber(value.StartAddress, 0, 65535, r.Start)) {
        r.Message = TranslateUiText(QStringLiteral("The start address must be a whole number from 0 to 65535."));
        return r;
    }
    if (!ParseWholeNumber(value.Count, 1, 125, r.Count)) {
        r.Message = TranslateUiText(QStringLiteral("The length must be a whole number of registers from 1 to 125."));
        return r;
    }
    if (r.Start + r.Count > 65536) {
        r.Message = TranslateUiText(QStringLiteral("The registers read must end at address 65535 or below."));
        return r;
    }
    r.DataFormat = value.DataFormat.trimmed();
    if (device.CommType == TCommType::Rtu) {
        // The RTU slave address follows the same 1 to 247 rule as a saved device.
        if (!ParseRtuAddress(device.Address, r.Slave)) {
            r.Message = TranslateUiText(QStringLiteral("Device Modbus Address is incorrect!"));
            return r;
        }
        r.ComPort = device.ComPort.trimmed();
        r.BaudRate = device.BaudRate;
        r.DataBits = device.DataBits;
        r.Parity = device.Parity;
        r.StopBits = device.StopBits;
        r.SoftFlow = device.SoftFlow ? QStringLiteral("1") : QStringLiteral("0");
        r.HardFlow = device.HardFlow ? QStringLiteral("1") : QStringLiteral("0");
    } else {
        r.Ip = device.Address.trimmed();
        // Only an empty host is refused here; the host-name rules of SaveDevice are not applied
        // before a test read.
        if (r.Ip.isEmpty()) {
            r.Message = TranslateUiText(QStringLiteral("IP is invalid..."));
            return r;
        }
        if (!ParseTcpPort(device.TcpPort, r.TcpPort)) {
            r.Message = TranslateUiText(QStringLiteral("Port is wrong"));
            return r;
        }
    }
    // Ok is set only after every check above has passed.
    r.Ok = true;
    return r;
}

QString RunTestRead(const TTestReadRequest &q)
{
    QString text;
    // A request that is not Ok returns kReadError whatever its Message says.
    if (!q.Ok)
        return kReadError;
    if (q.CommType == TCommType::Rtu) {
        QString error;
        // The casts fit because PrepareTestRead bounded the values: slave at most 247, start at
        // most 65535, count at most 125.
        ReadModbusRtuDetailed(text, error, q.ComPort, q.BaudRate, q.DataBits, q.Parity, q.StopBits, q.SoftFlow,
                              q.HardFlow, quint8(q.Slave), quint16(q.Start), quint16(q.Count), q.DataFormat);
        // A read error is added under the values after a blank line, so both are shown.
        if (!error.isEmpty())
            text += QStringLiteral("\n\n") + error;
        return text;
    }
    // The TCP read has no separate error text; whatever it writes to text is returned.
    ReadModbusTcp(text, q.Ip, quint16(q.TcpPort), quint16(q.Start), quint16(q.Count), q.DataFormat);
    return text;
}
