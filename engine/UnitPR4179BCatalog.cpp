/*
 * Builds and runs the SQL that installs a device register catalog into the SQLite database: three
 * tables for configuration parameters, process parameters and display units, filled from the
 * static rows below. Pr4179BCatalogStatements produces the statements in a fixed order. The
 * migration table comes first, then each catalog table followed by its row inserts, then the
 * `types` entry, and last the migration record. Each statement can be run again without effect:
 * tables are created only when absent, and rows are inserted only when their key is absent.
 * InstallPr4179BCatalog skips the batch when the migration record is already present, otherwise
 * runs it, and raises std::runtime_error on failure.
 */
#include "UnitPR4179BCatalog.h"

#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <stdexcept>

namespace {

// The PR 4179B's published MODBUS register map.
struct ConfigRow {
    // Every column, numbers included, is held as UTF-8 text and stored as a TEXT value through
    // Lit.
    const char *category, *name, *address, *size, *access, *type, *description, *values;
};
struct ProcessRow {
    // Same layout as ConfigRow without the category column.
    const char *name, *address, *size, *access, *type, *description, *values;
};
struct UnitRow {
    const char *id, *unit;
};

// Each row is inserted keyed by its address, so the addresses must stay distinct: a later row that
// reused an address would be skipped by its NOT EXISTS test, because the earlier row of the same
// batch is already there.
const ConfigRow kConfigRows[] = {
    {"GENERAL", "DEVICE NUMBER", "0", "1", "RO", "UNSIGNED INTEGER", "Defines the actual device type", "4179 = 16761 (0x4179)"},
    {"GENERAL", "DEVICE VERSION", "1", "1", "RO", "UNSIGNED INTEGER", "Product version", "0"},
    {"GENERAL", "VARIANT", "2", "1", "RO", "UNSIGNED INTEGER", "Device variant", "4179=0 4179B=1"},
    {"GENERAL", "SERIAL NUMBER", "3", "2", "RO", "UNSIGNED INTEGER", "Serial number of the device", ""},
    {"GENERAL", "PASSWORD", "5", "1", "R/W", "UNSIGNED INTEGER", "Password that protects the configuration", ""},
    {"INPUT", "INPUT TYPE", "6", "1", "R/W", "UNSIGNED INTEGER", "Selected input type (voltage or current)", ""},
    {"INPUT", "INPUT VOLTAGE RANGE", "7", "1", "R/W", "UNSIGNED INTEGER", "Selected voltage input range", ""},
    {"INPUT", "INPUT CURRENT RANGE", "8", "1", "R/W", "UNSIGNED INTEGER", "Selected current input range", ""},
    {"INPUT", "INPUT CUST. VOLTAGE RANGE LOW", "9", "2", "R/W", "INTEGER", "Low end of the customised voltage input range", ""},
    {"INPUT", "INPUT CUST. VOLTAGE RANGE HIGH", "11", "2", "R/W", "INTEGER", "High end of the customised voltage input range", ""},
    {"INPUT", "INPUT CUST. CURRENT RANGE LOW", "13", "2", "R/W", "INTEGER", "Low end of the customised current input range", ""},
    {"INPUT", "INPUT CUST. CURRENT RANGE HIGH", "15", "2", "R/W", "INTEGER", "High end of the customised current input range", ""},
    {"INPUT", "ENABLE INPUT LIMIT LOW", "17", "1", "R/W", "UNSIGNED INTEGER", "Enables the low input limit", ""},
    {"INPUT", "ENABLE INPUT LIMIT HIGH", "18", "1", "R/W", "UNSIGNED INTEGER", "Enables the high input limit", ""},
    {"INPUT", "INPUT LIMIT LOW", "19", "2", "R/W", "INTEGER", "Low input limit", ""},
    {"INPUT", "INPUT LIMIT HIGH", "21", "2", "R/W", "UNSIGNED INTEGER", "High input limit", ""},
    {"DISPLAY", "DISPLAY UNIT", "23", "1", "R/W", "UNSIGNED INTEGER", "Units shown as display units for input", "Acc. to table 1"},
    {"DISPLAY", "DECIMAL POINT", "24", "1", "R/W", "UNSIGNED INTEGER", "Decimal point place for display reading", "XXXX = 0 X.XXX = 1 XX.XX = 2 XXX.X = 3"},
    {"DISPLAY", "DISPLAY LOW", "25", "1", "R/W", "INTEGER", "Low display range for display reading of input", "Range: -1999…9999"},
    {"DISPLAY", "DISPLAY HIGH", "26", "1", "R/W", "INTEGER", "High display range for display reading of input", "Range: -1999…9999"},
    {"INPUT", "CALIB RANGE LOW", "35", "2", "R/W", "FLOAT", "Low end of the process calibration range", ""},
    {"INPUT", "CALIB RANGE HIGH", "37", "2", "R/W", "FLOAT", "High end of the process calibration range", ""},
    {"INPUT", "CALIB POINT LOW", "39", "2", "R/W", "FLOAT", "Input value measured at the low calibration point", ""},
    {"INPUT", "CALIB POINT HIGH", "41", "2", "R/W", "FLOAT", "Input value measured at the high calibration point", ""},
    {"INPUT", "USE CALIB", "43", "1", "R/W", "UNSIGNED INTEGER", "Use the process calibration", ""},
    {"DISPLAY", "DISPLAY CONTRAST", "44", "1", "R/W", "UNSIGNED INTEGER", "Contrast of the display", ""},
    {"DISPLAY", "DISPLAY BACKLIGHT", "45", "1", "R/W", "UNSIGNED INTEGER", "Backlight of the display", ""},
    {"DISPLAY", "TAG TEXT", "46", "3", "R/W", "ASCII CHAR", "Tag of the device (6 characters)", ""},
    {"GENERAL", "ENABLE PASSWORD", "50", "1", "R/W", "UNSIGNED INTEGER", "Enables the password protection of the configuration", ""},
    {"GENERAL", "HELPTEXT LANGUAGE", "51", "1", "R/W", "UNSIGNED INTEGER", "Language of the help texts on the display", ""},
    {"RELAY", "RELAY UNIT", "52", "1", "R/W", "UNSIGNED INTEGER", "Unit of the relay set points", ""},
    {"RELAY", "RELAY 1 FUNCTION", "53", "1", "R/W", "UNSIGNED INTEGER", "Function of relay 1", ""},
    {"RELAY", "RELAY 1 CONTACT", "54", "1", "R/W", "UNSIGNED INTEGER", "Contact type of relay 1", ""},
    {"RELAY", "RELAY 1 ACTION DIRECTION", "55", "1", "R/W", "UNSIGNED INTEGER", "Action direction of relay 1", ""},
    {"RELAY", "RELAY 1 SETPOINT LOW", "56", "1", "R/W", "INTEGER", "Low set point of relay 1", ""},
    {"RELAY", "RELAY 1 SETPOINT HIGH", "57", "1", "R/W", "INTEGER", "High set point of relay 1", ""},
    {"RELAY", "RELAY 1 HYSTERESIS", "58", "1", "R/W", "UNSIGNED INTEGER", "Hysteresis of relay 1", ""},
    {"RELAY", "RELAY 1 ON DELAY", "59", "1", "R/W", "UNSIGNED INTEGER", "Switch-on delay of relay 1", ""},
    {"RELAY", "RELAY 1 OFF DELAY", "60", "1", "R/W", "UNSIGNED INTEGER", "Switch-off delay of relay 1", ""},
    {"RELAY", "RELAY 1 LOW INPUT ERROR ACTION", "61", "1", "R/W", "UNSIGNED INTEGER", "Action of relay 1 on a low input error", ""},
    {"RELAY", "RELAY 1 HIGH INPUT ERROR ACTION", "62", "1", "R/W", "UNSIGNED INTEGER", "Action of relay 1 on a high input error", ""},
    {"RELAY", "RELAY 2 FUNCTION", "63", "1", "R/W", "UNSIGNED INTEGER", "Function of relay 2", ""},
    {"RELAY", "RELAY 2 CONTACT", "64", "1", "R/W", "UNSIGNED INTEGER", "Contact type of relay 2", ""},
    {"RELAY", "RELAY 2 ACTION DIRECTION", "65", "1", "R/W", "UNSIGNED INTEGER", "Action direction of relay 2", ""},
    {"RELAY", "RELAY 2 SETPOINT LOW", "66", "1", "R/W", "INTEGER", "Low set point of relay 2", ""},
    {"RELAY", "RELAY 2 SETPOINT HIGH", "67", "1", "R/W", "INTEGER", "High set point of relay 2", ""},
    {"RELAY", "RELAY 2 HYSTERESIS", "68", "1", "R/W", "UNSIGNED INTEGER", "Hysteresis of relay 2", ""},
    {"RELAY", "RELAY 2 ON DELAY", "69", "1", "R/W", "UNSIGNED INTEGER", "Switch-on delay of relay 2", ""},
    {"RELAY", "RELAY 2 OFF DELAY", "70", "1", "R/W", "UNSIGNED INTEGER", "Switch-off delay of relay 2", ""},
    {"RELAY", "RELAY 2 LOW INPUT ERROR ACTION", "71", "1", "R/W", "UNSIGNED INTEGER", "Action of relay 2 on a low input error", ""},
    {"RELAY", "RELAY 2 HIGH INPUT ERROR ACTION", "72", "1", "R/W", "UNSIGNED INTEGER", "Action of relay 2 on a high input error", ""},
    {"RELAY", "RELAY POWER ON DELAY", "73", "1", "R/W", "UNSIGNED INTEGER", "Relay delay after power-on", ""},
    {"RELAY", "ENABLE FAST SET", "74", "1", "R/W", "UNSIGNED INTEGER", "Enables the fast set-point adjustment", ""},
    {"RELAY", "RELAY 1 LATCH ENABLE", "75", "1", "R/W", "UNSIGNED INTEGER", "Enables latching of relay 1", ""},
    {"RELAY", "RELAY 2 LATCH ENABLE", "76", "1", "R/W", "UNSIGNED INTEGER", "Enables latching of relay 2", ""},
    {"GENERAL", "CONFIGURATION COUNTER", "101", "1", "RO", "UNSIGNED INTEGER", "Number of configuration changes", ""},
    {"GENERAL", "CHECKSUM", "102", "1", "RO", "UNSIGNED INTEGER", "Checksum of the configuration", ""},
};

// Names repeat (INPUT VALUE at 1000 and at 2001) but addresses do not, and the address is the
// insert key, so both rows are stored.
const ProcessRow kProcessRows[] = {
    {"INPUT VALUE", "1000", "2", "RO", "FLOAT", "Measured input value", ""},
    {"MEASURE STATUS", "1002", "1", "RO", "UNSIGNED INTEGER", "Status of the measurement", ""},
    {"RELATIVE INPUT", "1003", "2", "RO", "FLOAT", "Input value relative to the input range", ""},
    {"PRIMARY RAW VALUE", "1007", "2", "RO", "FLOAT", "Raw value of the primary input", ""},
    {"ERROR STATUS", "1009", "1", "RO", "UNSIGNED INTEGER", "Error status of the device", ""},
    {"RELAY STATE", "1010", "1", "RO", "UNSIGNED INTEGER", "Switching state of the relays", ""},
    {"SIMULATION CONTROL", "2000", "1", "R/W", "UNSIGNED INTEGER", "Switches the simulation of the input on or off", ""},
    {"INPUT VALUE", "2001", "2", "R/W", "FLOAT", "Simulated input value", ""},
    {"SIMULATION TIMEOUT", "2005", "1", "R/W", "UNSIGNED INTEGER", "Time after which a simulation ends by itself", ""},
    {"RELAY 1 SIMULATION CONTROL", "2006", "1", "R/W", "UNSIGNED INTEGER", "Switches the simulation of relay 1 on or off", ""},
    {"RELAY 2 SIMULATION CONTROL", "2007", "1", "R/W", "UNSIGNED INTEGER", "Switches the simulation of relay 2 on or off", ""},
    {"RELAY 1 SETPOINT", "2008", "1", "R/W", "INTEGER", "Set point of relay 1 while simulated", ""},
    {"RELAY 2 SETPOINT", "2009", "1", "R/W", "INTEGER", "Set point of relay 2 while simulated", ""},
};

// Keyed by id; several unit texts hold non-ASCII characters, so this source must stay UTF-8 for
// Lit to decode them correctly.
const UnitRow kDisplayUnits[] = {
    {"0", "°C"}, {"1", "°F"}, {"2", "K"}, {"3", "%"}, {"4", "m"}, {"5", "cm"}, {"6", "mm"},
    {"7", "µm"}, {"8", "ft"}, {"9", "in"}, {"10", "mils"}, {"11", "yd"}, {"12", "m3"}, {"13", "l"},
    {"14", "s"}, {"15", "min"}, {"16", "m/s"}, {"17", "mm/s"}, {"18", "m/min"}, {"19", "m/h"},
    {"20", "in/s"}, {"21", "ips"}, {"22", "ft/s"}, {"23", "in/min"}, {"24", "ft/min"},
    {"25", "in/h"}, {"26", "ft/h"}, {"27", "m/s2"}, {"28", "rpm"}, {"29", "Hz"}, {"30", "t"},
    {"31", "kg"}, {"32", "g"}, {"33", "N"}, {"34", "Pa"}, {"35", "MPa"}, {"36", "kPa"},
    {"37", "hPa"}, {"38", "bar"}, {"39", "mbar"}, {"40", "kJ"}, {"41", "Wh"}, {"42", "MWh"},
    {"43", "kWh"}, {"44", "W"}, {"45", "GW"}, {"46", "MW"}, {"47", "kW"}, {"48", "hp"}, {"49", "A"},
    {"50", "kA"}, {"51", "mA"}, {"52", "µA"}, {"53", "V"}, {"54", "kV"}, {"55", "mV"}, {"56", "Ω"},
    {"57", "S"}, {"58", "µS"}, {"59", "m3/min"}, {"60", "m3/h"}, {"61", "l/s"}, {"62", "l/min"},
    {"63", "l/h"}, {"64", "gal/min"}, {"65", "gal/h"}, {"66", "t/h"}, {"67", "mol"}, {"68", "pH"},
    {"69", "V RMS"}, {"70", "A RMS"}, {"71", "[blank]"},
};

// Decodes the bytes as UTF-8, then turns them into an SQL literal with SqlQuote.
QString Lit(const char *utf8) { return SqlQuote(QString::fromUtf8(utf8)); }

// Keeps the given order, which must match the column list passed to InsertIfMissing.
QString JoinLiterals(std::initializer_list<const char *> values)
{
    QStringList parts;
    for (const char *v : values)
        parts << Lit(v);
    return parts.join(QLatin1Char(','));
}

// Adds a row only when its key is not there yet: a partly present table is
// completed, never duplicated or overwritten.
QString InsertIfMissing(const QString &table, const QString &columns, const QString &values,
                        const QString &keyColumn, const char *key)
{
    // For the units table with key column id and key "3", this gives INSERT INTO the table
    // (`id`,`unit`) SELECT the literals of "3" and "%" WHERE NOT EXISTS a row whose id equals the
    // literal "3". Names go through SqlIdent and values through SqlQuote. The key is compared as
    // text, so a stored "03" would not count as present.
    return QStringLiteral("INSERT INTO ") + SqlIdent(table) + QStringLiteral(" (") + columns
           + QStringLiteral(") SELECT ") + values + QStringLiteral(" WHERE NOT EXISTS (SELECT 1 FROM ")
           + SqlIdent(table) + QStringLiteral(" WHERE ") + SqlIdent(keyColumn) + QLatin1Char('=')
           + Lit(key) + QLatin1Char(')');
}

} // namespace

// Touches no database; the list depends only on the static rows and the migration name.
QStringList Pr4179BCatalogStatements()
{
    const QString config = QStringLiteral("4179Bconfig-par-list");
    const QString process = QStringLiteral("4179Bprocess-par-list");
    const QString units = QStringLiteral("4179Bdisplay-units");
    QStringList sql;
    // Created first, so the final INSERT OR IGNORE has its table even on a database that never had
    // one; the primary key on name makes that insert do nothing when the batch runs again.
    sql << QStringLiteral("CREATE TABLE IF NOT EXISTS `schema_migrations` (`name` TEXT PRIMARY KEY, "
                          "`applied_at` TEXT DEFAULT CURRENT_TIMESTAMP)");

    // The table name written in this text must equal `config` above, which the inserts use.
    sql << QStringLiteral("CREATE TABLE IF NOT EXISTS `4179Bconfig-par-list` (`category` TEXT,"
                          "`parameter_name` TEXT,`modbus_address` TEXT,`register_size` TEXT,"
                          "`read_access` TEXT,`type` TEXT,`description` TEXT,`values` TEXT)");
    const QString configColumns = QStringLiteral("`category`,`parameter_name`,`modbus_address`,"
                                                 "`register_size`,`read_access`,`type`,`description`,`values`");
    // One insert per row, keyed by modbus_address; rows already present keep their stored values,
    // because nothing here updates them.
    for (const ConfigRow &r : kConfigRows)
        sql << InsertIfMissing(config, configColumns,
                               JoinLiterals({r.category, r.name, r.address, r.size, r.access, r.type,
                                             r.description, r.values}),
                               QStringLiteral("modbus_address"), r.address);

    sql << QStringLiteral("CREATE TABLE IF NOT EXISTS `4179Bprocess-par-list` (`name` TEXT,"
                          "`register_address` TEXT,`size` TEXT,`read_access` TEXT,`type` TEXT,"
                          "`description` TEXT,`values` TEXT)");
    const QString processColumns = QStringLiteral("`name`,`register_address`,`size`,`read_access`,"
                                                  "`type`,`description`,`values`");
    // Keyed by register_address, so a stored process row is left as it is.
    for (const ProcessRow &r : kProcessRows)
        sql << InsertIfMissing(process, processColumns,
                               JoinLiterals({r.name, r.address, r.size, r.access, r.type, r.description,
                                             r.values}),
                               QStringLiteral("register_address"), r.address);

    sql << QStringLiteral("CREATE TABLE IF NOT EXISTS `4179Bdisplay-units` (`id` TEXT,`unit` TEXT)");
    // Keyed by id; an id already present keeps its stored unit text.
    for (const UnitRow &r : kDisplayUnits)
        sql << InsertIfMissing(units, QStringLiteral("`id`,`unit`"), JoinLiterals({r.id, r.unit}),
                               QStringLiteral("id"), r.id);

    // The `types` table is not created by these statements and must already exist. The NOCASE test
    // counts a name stored in other letter case as present.
    sql << QStringLiteral("INSERT INTO `types`(`name`,`version`,`is_implemented`) SELECT '4179B','0','yes' "
                          "WHERE NOT EXISTS (SELECT 1 FROM `types` WHERE `name`='4179B' COLLATE NOCASE)");
    // Runs even when the row already existed, so a row stored earlier with another is_implemented
    // value is marked implemented too.
    sql << QStringLiteral("UPDATE `types` SET `is_implemented`='yes' WHERE `name`='4179B' COLLATE NOCASE");
    // Last in the list, after every catalog statement; InstallPr4179BCatalog looks for this record
    // to decide whether to skip the whole batch.
    sql << QStringLiteral("INSERT OR IGNORE INTO `schema_migrations`(`name`) VALUES(")
               + SqlQuote(kPr4179BMigrationName) + QLatin1Char(')');
    return sql;
}

// Needs the `types` table to exist before the batch runs; raises std::runtime_error with the
// translated prefix and the reason given by DbExecBatch.
void InstallPr4179BCatalog()
{
    dasa rows;
    // Checked first, because a query on schema_migrations would fail on a database without that
    // table; with no table the batch runs.
    DbSelect(rows, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND "
                                  "name='schema_migrations'"));
    if (!rows.isEmpty()) {
        DbSelect(rows, QStringLiteral("SELECT `name` FROM `schema_migrations` WHERE `name`=")
                           + SqlQuote(kPr4179BMigrationName));
        // Only the migration record is checked; the catalog tables themselves are not inspected,
        // so a recorded migration skips the batch whatever the tables hold.
        if (!rows.isEmpty())
            return;
    }
    QString error;
    // All statements go to DbExecBatch as one list, in the order built above.
    if (!DbExecBatch(Pr4179BCatalogStatements(), error))
        throw std::runtime_error(
            (TranslateUiText(QStringLiteral("Cannot install PR 4179B register catalog: ")) + error)
                .toStdString());
}
