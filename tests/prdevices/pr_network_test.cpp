// The PR device store: channel counts, the device checks with Linux ports,
// factory serial settings, saving and listing devices, and the creation of
// a device's indicators in one transaction over both database files.
#include "PRPeer.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitIndicatorSchema.h"
#include "UnitPR4179BCatalog.h"
#include "UnitPRNetwork.h"
#include "unitInstrumentsModel.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QThread>
#include <QRegularExpression>

#include <cmath>
#include <future>
#include <limits>
#include <thread>

namespace {

// Converts a QString to std::string so that gtest prints the text itself in failure messages and
// in EXPECT_EQ comparisons.
std::string S(const QString &s) { return s.toStdString(); }

// Runs a query on the instruments database and returns only the first cell of the first row, for
// the single values the tests check, such as counts, ids and concatenated columns.
QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// The table name goes through SqlIdent, so it is quoted as an identifier rather than pasted into
// the statement as raw text.
int Count(const QString &table)
{
    return One(QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(table)).toInt();
}

// Same as One, but the query runs on the history database, which holds istoric_config and the
// per-indicator history tables.
QString HistoryOne(const QString &sql)
{
    dasa rows;
    HistorySelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// A baseline indicator setting that the tests change one field at a time: a two-register FLOAT at
// address 1003, scaled by factor 100 over 0 to 100. Channel 1 suits the one-channel models, and
// two-channel tests pass 2 for the second setting.
TPRIndicatorSettings Gauge(int channel = 1)
{
    TPRIndicatorSettings s;
    s.Channel = channel;
    s.Decimals = 1;
    s.Address = 1003;
    s.Size = 2;
    s.Title = QStringLiteral("PT-101");
    s.UnitText = QStringLiteral("bar");
    s.DataFormat = QStringLiteral("FLOAT");
    s.MinValue = 0;
    s.MaxValue = 100;
    s.Factor = 100;
    s.Offset = 0;
    return s;
}

// Each test starts from the shipped database. SetUp installs the 4179B catalog, so that model
// counts as supported while 4116 does not.
class PRNetworkTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override { InstallPr4179BCatalog(); }
    // One test switches the default locale to German, so restoring the C locale here keeps its
    // comma decimals out of later tests.
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // An RTU row written as the devices window writes one (no PR type).
    QString AddPlainRtu(const QString &port, const QString &address)
    {
        // The row is inserted directly with SQL instead of through SavePRDevice, so the duplicate
        // rule is checked against rows the store did not write. The address is stored as text,
        // here for example "05", and the type column is left empty.
        QString id, error;
        EXPECT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO net(name,comtype,port,address,baudrate,databits,parity,"
                                                 "stopbits,softflow,hardflow,active,type) VALUES('Meter','Modbus RTU',")
                                      + SqlQuote(port) + QLatin1Char(',') + SqlQuote(address)
                                      + QStringLiteral(",'9600','8','None','1','0','0','1','')"),
                                  id, error))
            << S(error);
        return id;
    }
};

} // namespace

// Only the exact names of the two-channel models give 2. A trailing space ("9106 "), an extra
// digit ("91060") and the empty name all fall back to 1. A type yields a model only after the
// exact upper-case prefix "PR " with its space; otherwise the model is empty.
TEST(PRModels, ChannelCountAndModelOfAType)
{
    struct {
        const char *model;
        int channels;
    } counts[] = {{"9106", 2}, {"9107", 2}, {"9113", 2}, {"9202", 2}, {"9203", 2},
                  {"4116", 1}, {"4179B", 1}, {"", 1},    {"9106 ", 1}, {"91060", 1}};
    for (const auto &c : counts)
        EXPECT_EQ(PRChannelCount(QString::fromUtf8(c.model)), c.channels) << c.model;
    struct {
        const char *type, *model;
    } types[] = {{"PR 4116", "4116"}, {"PR 4179B", "4179B"}, {"pr 4116", ""}, {"PR", ""}, {"4116", ""}, {"PR4116", ""}};
    for (const auto &t : types)
        EXPECT_EQ(S(ModelFromDeviceType(QString::fromUtf8(t.type))), t.model) << t.type;
}

TEST(PRModels, DeviceFromAStoredRow)
{
    // The stored address "05" reads as slave 5. The flag columns count as set only on the text
    // "1", so "true" in the hard-flow column reads as false.
    const TPRNetworkDevice d = PRDeviceFromNetRow({"7", "PR 4179B", "Tank", "/dev/ttyUSB1", "05", "19200", "8", "Even",
                                                   "1", "0", "true", "1"});
    EXPECT_EQ(d.Id, 7);
    EXPECT_EQ(S(d.Model), "4179B");
    EXPECT_EQ(S(d.Port), "/dev/ttyUSB1");
    EXPECT_EQ(d.SlaveAddress, 5);
    EXPECT_EQ(d.BaudRate, 19200);
    EXPECT_FALSE(d.SoftFlow);
    EXPECT_FALSE(d.HardFlow); // only "1" is set
    EXPECT_TRUE(d.Active);
    // A short row whose id is not a number gives a device with Id 0.
    EXPECT_EQ(PRDeviceFromNetRow({"x", "other"}).Id, 0);
}

TEST(PRModels, DeviceChecksAndPortForms)
{
    struct Case {
        const char *name, *port;
        int slave, baud, dataBits, stopBits;
        const char *parity;
        const char *error;   // null: valid
        const char *stored;  // the port afterwards
    } cases[] = {
        {"Tank", "  com04 ", 1, 19200, 8, 1, "Even", nullptr, "COM4"},
        {"Tank", "/dev/ttyUSB0", 247, 1, 5, 2, "None", nullptr, "/dev/ttyUSB0"},
        {"Tank", " /dev/serial/by-id/usb-FTDI_FT232R-if00-port0\t", 1, 9600, 8, 1, "Odd", nullptr,
         "/dev/serial/by-id/usb-FTDI_FT232R-if00-port0"},
        {"Tank", "/dev/pts/7", 1, 9600, 8, 1, "None", nullptr, "/dev/pts/7"},
        {"   ", "COM4", 1, 9600, 8, 1, "None", "Enter a device name.", "COM4"},
        {"Tank", "COM0", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", "COM0"},
        {"Tank", "COM", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", "COM"},
        {"Tank", "COMX", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", "COMX"},
        {"Tank", "LPT1", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", "LPT1"},
        {"Tank", "ttyUSB0", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", "ttyUSB0"},
        {"Tank", "/", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", "/"},
        {"Tank", "COM99999999999", 1, 9600, 8, 1, "None", "Enter a serial port, for example /dev/ttyUSB0.", nullptr},
        {"Tank", "/dev/ttyUSB0", 0, 9600, 8, 1, "None", "Slave address must be between 1 and 247.", nullptr},
        {"Tank", "/dev/ttyUSB0", 248, 9600, 8, 1, "None", "Slave address must be between 1 and 247.", nullptr},
        {"Tank", "/dev/ttyUSB0", 1, 0, 8, 1, "None", "Baud rate must be a positive whole number.", nullptr},
        {"Tank", "/dev/ttyUSB0", 1, 9600, 9, 1, "None", "Data bits must be between 5 and 8.", nullptr},
        {"Tank", "/dev/ttyUSB0", 1, 9600, 8, 3, "None", "Select 1 or 2 stop bits.", nullptr},
        {"Tank", "/dev/ttyUSB0", 1, 9600, 8, 1, "even", "Select a valid parity.", nullptr},
    };
    // Each case starts from the peer's default device on the given port and overrides one field to
    // hit one rule. COM names are trimmed, upper-cased and lose leading zeros ("  com04 " becomes
    // "COM4"). Absolute Linux device paths are only trimmed, even of a tab. COM0, a bare COM, a
    // non-numeric or overflowing COM number, LPT ports, relative paths and "/" alone are refused.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.name) + "|" + c.port + "|" + c.parity);
        TPRNetworkDevice d = prpeer::Device(QString::fromUtf8(c.port));
        d.Name = QString::fromUtf8(c.name);
        d.SlaveAddress = c.slave;
        d.BaudRate = c.baud;
        d.DataBits = c.dataBits;
        d.StopBits = c.stopBits;
        d.Parity = QString::fromUtf8(c.parity);
        QString error;
        // The result and the message must agree: success leaves the error empty, and failure sets
        // exactly the listed text.
        EXPECT_EQ(ValidatePRDevice(d, error), c.error == nullptr);
        EXPECT_EQ(S(error), c.error ? c.error : "");
        // A null stored value skips the port check. The refused ports that are checked stay
        // exactly as entered.
        if (c.stored) {
            EXPECT_EQ(S(d.Port), c.stored);
        }
        // The name is trimmed in every case, even a failing one, so the blank name "   " ends up
        // empty.
        EXPECT_EQ(d.Name, QString::fromUtf8(c.name).trimmed());
    }
    // A negative id is refused on its own, while 0 means a new device in the save tests below.
    TPRNetworkDevice bad = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
    bad.Id = -1;
    QString error;
    EXPECT_FALSE(ValidatePRDevice(bad, error));
    EXPECT_EQ(S(error), "Invalid device identifier.");
}

TEST(PRFactorySettings, ShippedFileGivesTheSerialLineDefaultsOf4179B)
{
    TPRNetworkDevice d;
    QString url, error;
    // The shipped defaults for 4179B give 19200 baud, even parity, 1 stop bit, 8 data bits and
    // slave 1. They leave the port empty for the user to choose and give no manual link.
    ASSERT_TRUE(LoadFactorySerialSettings(QStringLiteral("4179B"), d, url, error)) << S(error);
    EXPECT_EQ(d.Id, 0);
    EXPECT_EQ(S(d.Model), "4179B");
    EXPECT_EQ(S(d.Name), "PR 4179B");
    EXPECT_EQ(d.BaudRate, 19200);
    EXPECT_EQ(S(d.Parity), "Even");
    EXPECT_EQ(d.StopBits, 1);
    EXPECT_EQ(d.DataBits, 8);
    EXPECT_EQ(d.SlaveAddress, 1);
    EXPECT_TRUE(d.Active);
    EXPECT_TRUE(d.Port.isEmpty());
    EXPECT_TRUE(url.isEmpty());
    // No other model's map ships, so no other model has settings.
    EXPECT_FALSE(LoadFactorySerialSettings(QStringLiteral("4116"), d, url, error));
    EXPECT_EQ(S(error), "Verified factory settings are unavailable for this model.");
}

TEST(PRFactorySettings, EntriesThatFailTheChecks)
{
    testsupport::TempWorkDir work(false);
    const QString good = QStringLiteral(R"("baud_rate":19200,"slave_address":1,"parity":"Even","stop_bits":1)");
    struct Case {
        const char *name;
        QString file;
        QString model;
        bool ok;
        const char *error; // null: the file's own message (not empty)
    } cases[] = {
        {"valid", "{\"models\":{\"M\":{" + good + "}}}", "M", true, ""},
        {"manual in the archive", "{\"models\":{\"M\":{" + good + ",\"manual_url\":\"" + kPRDocumentArchivePrefix + "m.pdf\"}}}",
         "M", true, ""},
        {"manual elsewhere", "{\"models\":{\"M\":{" + good + ",\"manual_url\":\"http://example.org/m.pdf\"}}}", "M", false,
         "Verified factory settings are unavailable for this model."},
        {"stop bits 3", R"({"models":{"M":{"baud_rate":19200,"slave_address":1,"parity":"Even","stop_bits":3}}})", "M",
         false, "Verified factory settings are unavailable for this model."},
        {"slave 0", R"({"models":{"M":{"baud_rate":19200,"slave_address":0,"parity":"Even","stop_bits":1}}})", "M", false,
         "Verified factory settings are unavailable for this model."},
        {"slave 248", R"({"models":{"M":{"baud_rate":19200,"slave_address":248,"parity":"Even","stop_bits":1}}})", "M",
         false, "Verified factory settings are unavailable for this model."},
        {"baud 0", R"({"models":{"M":{"baud_rate":0,"slave_address":1,"parity":"Even","stop_bits":1}}})", "M", false,
         "Verified factory settings are unavailable for this model."},
        {"baud as text", R"({"models":{"M":{"baud_rate":"19200","slave_address":1,"parity":"Even","stop_bits":1}}})", "M",
         false, "Verified factory settings are unavailable for this model."},
        {"parity in lower case", R"({"models":{"M":{"baud_rate":19200,"slave_address":1,"parity":"even","stop_bits":1}}})",
         "M", false, "Verified factory settings are unavailable for this model."},
        {"a dotted model is a member name", "{\"models\":{\"4179\":{\"B\":{" + good + "}}}}", "4179.B", false,
         "Verified factory settings are unavailable for this model."},
        {"a dotted member is found whole", "{\"models\":{\"4179.B\":{" + good + "}}}", "4179.B", true, ""},
        {"entry is no object", R"({"models":{"M":[1]}})", "M", false,
         "Verified factory settings are unavailable for this model."},
        {"broken JSON", R"({"models":{"M":)", "M", false, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same defaults.json in the temporary work directory, so no case
        // sees an earlier case's file.
        work.writeFile(QStringLiteral("defaults.json"), c.file.toUtf8());
        TPRNetworkDevice d;
        QString url, error;
        // Among the rules these cases pin down: a manual link must start with
        // kPRDocumentArchivePrefix, and numbers must be JSON numbers rather than text. Parity must
        // match case exactly, and a model name with a dot is looked up as one whole member, not as
        // a path. Broken JSON reports the parser's own message, so only a non-empty text is
        // required.
        EXPECT_EQ(LoadFactorySerialSettingsFrom(work.file(QStringLiteral("defaults.json")), c.model, d, url, error), c.ok);
        if (c.error) {
            EXPECT_EQ(S(error), c.error);
        } else {
            EXPECT_FALSE(error.isEmpty());
        }
    }
    TPRNetworkDevice d;
    QString url, error;
    // A missing file is reported with its name in the message, unlike the fixed text given for a
    // bad entry.
    EXPECT_FALSE(LoadFactorySerialSettingsFrom(work.file(QStringLiteral("missing.json")), QStringLiteral("M"), d, url, error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing.json"))) << S(error);
}

TEST_F(PRNetworkTest, SaveListAndTheDuplicateRuleWithDevicePaths)
{
    // Both plain rows stay in the table through every step, so each PR save is checked against
    // them. The second row keeps its untrimmed, lower-case port and the text "7" as its address.
    const QString meter = AddPlainRtu(QStringLiteral("/dev/ttyUSB0"), QStringLiteral("05"));
    // An older row, stored before ports were normalised.
    AddPlainRtu(QStringLiteral(" com7 "), QStringLiteral("7"));
    struct Step {
        const char *name;
        qint64 id; // -2: the first saved device
        const char *model, *port;
        int slave;
        const char *error;
    } steps[] = {
        {"a new PR device", 0, "4179B", "/dev/ttyUSB0", 1, nullptr},
        {"on a port and slave of a plain RTU device", 0, "4179B", " /dev/ttyUSB0 ", 5,
         "Serial port and slave address already exist, or this connection has changed. Refresh the list."},
        {"the same path in another case", 0, "4179B", "/dev/TTYUSB0", 5,
         "Serial port and slave address already exist, or this connection has changed. Refresh the list."},
        {"COM7 on a stored \" com7 \"", 0, "4179B", "COM7", 7,
         "Serial port and slave address already exist, or this connection has changed. Refresh the list."},
        {"COM7 with another slave", 0, "4179B", "com7", 8, nullptr},
        {"updating a device to its own port and slave", -2, "4179B", "/dev/ttyUSB0", 1, nullptr},
        {"updating it onto the plain device", -2, "4179B", "/dev/ttyUSB0", 5,
         "Serial port and slave address already exist, or this connection has changed. Refresh the list."},
        {"a stored COM text", 0, "4179B", "com04", 2, nullptr},
        {"COM4 twice", 0, "4179B", "COM4", 2,
         "Serial port and slave address already exist, or this connection has changed. Refresh the list."},
        {"a model without its map", 0, "4116", "/dev/ttyUSB3", 1, "Select a supported PR model."},
        {"a row that was deleted meanwhile", 999, "4179B", "/dev/ttyUSB4", 1,
         "Serial port and slave address already exist, or this connection has changed. Refresh the list."},
    };
    // Holds the id of the first device saved, which the steps marked -2 update.
    qint64 first = 0;
    for (const Step &s : steps) {
        SCOPED_TRACE(s.name);
        const int before = Count(QStringLiteral("net"));
        TPRNetworkDevice d = prpeer::Device(QString::fromUtf8(s.port));
        // Id 0 inserts a new row, -2 updates the first saved device, and 999 names a row that does
        // not exist. A missing row gets the same duplicate-or-changed message as a clash.
        d.Id = s.id == -2 ? first : s.id;
        d.Model = QString::fromUtf8(s.model);
        // A clash is judged on the port after trimming and case folding, with the address compared
        // as a number. So slave 5 meets the stored "05", and "COM7" meets the stored " com7 ". A
        // device updated to its own port and slave does not clash with itself.
        d.SlaveAddress = s.slave;
        QString error;
        const bool ok = SavePRDevice(d, error);
        EXPECT_EQ(S(error), s.error ? s.error : "");
        EXPECT_EQ(ok, s.error == nullptr);
        // Only a successful insert adds a row. Updates and every refusal leave the count of net
        // rows unchanged.
        if (ok && s.id == 0) {
            EXPECT_GT(d.Id, 0);
            EXPECT_EQ(Count(QStringLiteral("net")), before + 1);
            if (!first)
                first = d.Id;
        } else {
            EXPECT_EQ(Count(QStringLiteral("net")), before);
        }
    }
    // The device saved as "com04" was stored in normal form, as COM4.
    EXPECT_EQ(S(One(QStringLiteral("SELECT port FROM net WHERE address='2'"))), "COM4");
    // The PR row carries the type "PR " plus the model, the Modbus RTU connection type and an
    // empty ip. Its three flags are stored as 0, 0 and 1.
    EXPECT_EQ(S(One(QStringLiteral("SELECT type||'|'||name||'|'||comtype||'|'||ip||'|'||baudrate||'|'||parity||'|'||"
                                   "softflow||hardflow||active FROM net WHERE id=")
                    + QString::number(first))),
              "PR 4179B|Tank pressure|Modbus RTU||19200|None|001");

    dasa rows;
    QString error;
    // With false, only PR rows are listed, each with 12 columns and the port and address at
    // indexes 3 and 4.
    ASSERT_TRUE(LoadPRNetworkRows(false, rows, error)) << S(error);
    QStringList listed;
    for (const dsa &r : rows) {
        EXPECT_EQ(r.size(), 12);
        listed << r.value(3) + QLatin1Char('/') + r.value(4);
    }
    // Ordered by the lower-cased port, then the address as a number.
    EXPECT_EQ(listed, (QStringList{"/dev/ttyUSB0/1", "COM4/2", "COM7/8"}));
    // With true, the two plain rows join the three PR rows. The stored " com7 " sorts first
    // because its leading space comes before '/'. The meter on /dev/ttyUSB0 at 5 therefore lands
    // third, after the PR device at 1.
    ASSERT_TRUE(LoadPRNetworkRows(true, rows, error));
    EXPECT_EQ(rows.size(), 5);
    EXPECT_EQ(rows.at(2).value(0), meter);
}

TEST_F(PRNetworkTest, MissingDatabaseIsReportedAndNotCreated)
{
    // With the database file removed, saving, creating and listing must each fail rather than open
    // a new empty file in its place.
    QFile::remove(QStringLiteral("4511modbus.db3"));
    TPRNetworkDevice d = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
    QString error;
    EXPECT_FALSE(SavePRDevice(d, error));
    EXPECT_EQ(S(error), "Cannot read instruments database");
    dsa ids;
    EXPECT_FALSE(CreatePRIndicators(d, {Gauge()}, ids, error));
    EXPECT_EQ(S(error), "Cannot read instruments database");
    dasa rows;
    EXPECT_FALSE(LoadPRNetworkRows(true, rows, error));
    // The file must still be absent after all three calls.
    EXPECT_FALSE(QFile::exists(QStringLiteral("4511modbus.db3")));
}

TEST_F(PRNetworkTest, CreatesTheDeviceAndItsIndicatorsWithAPointInEveryLocale)
{
    // German formats decimals with a comma, so this checks that values reach SQL with a point.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    TPRNetworkDevice d = prpeer::Device(QStringLiteral(" com04 "));
    TPRIndicatorSettings s = Gauge();
    s.MinValue = -12.5;
    s.MaxValue = 0.5;
    s.Factor = 13;
    s.Offset = -12.5;
    dsa ids;
    QString error;
    // The device is saved in the same call, so d gets its new id and its port in normal form ("
    // com04 " becomes COM4).
    ASSERT_TRUE(CreatePRIndicators(d, {s}, ids, error)) << S(error);
    ASSERT_EQ(ids.size(), 1);
    EXPECT_GT(d.Id, 0);
    EXPECT_EQ(S(d.Port), "COM4");
    const QString dev = QString::number(d.Id);
    const QString reg = One(QStringLiteral("SELECT id FROM registers WHERE deviceId=") + SqlQuote(dev));
    ASSERT_FALSE(reg.isEmpty());
    EXPECT_EQ(S(One(QStringLiteral("SELECT designation||'|'||startAddress||'|'||regToRead||'|'||dataFormat||'|'||units "
                                   "FROM registers WHERE id=") + reg)),
              "PT-101|1003|2|FLOAT|bar");
    // The factor 13 is stored as a real, which SQLite prints as "13.0", and the offset -12.5 keeps
    // its point despite the German locale.
    EXPECT_EQ(S(One(QStringLiteral("SELECT model||'|'||channel||'|'||address||'|'||data_format||'|'||factor||'|'||"
                                   "offset||'|'||mask||'|'||typeof(factor) FROM pr_display_sources WHERE registry_id=")
                    + reg)),
              "4179B|1|1003|FLOAT|13.0|-12.5|0|real");
    const QString id = ids.first();
    // linked_registry and value_source_id both hold the new register's id. The first indicator in
    // an empty table gets display order 10.
    EXPECT_EQ(S(One(QStringLiteral("SELECT min||'|'||max||'|'||decimals||'|'||unit||'|'||titlu||'|'||datatype||'|'||"
                                   "registry_size||'|'||linked_registry||'|'||linked_address||'|'||tipindicator||'|'||"
                                   "value_source_type||'|'||value_source_id||'|'||visible||'|'||display_order "
                                   "FROM indicator WHERE id=") + id)),
              S(QStringLiteral("-12.5|0.5|1|bar|PT-101|FLOAT|2|%1|1003|analog|registry|%1|1|10").arg(reg)));
    // The caption row holds the fixed defaults the test expects, concatenated with no separators.
    EXPECT_EQ(S(One(QStringLiteral("SELECT fontColor||fontName||fontSize||fsBold||fsItalic||fsStrike||fsUnder||topMargin||"
                                   "visible FROM indicatorstatictext WHERE indicatorAlocat=") + SqlQuote(id))),
              "clBlackArial1800001961");
    // History storage exists and is off.
    EXPECT_EQ(S(HistoryOne(QStringLiteral("SELECT table_name||'|'||enabled||'|'||sample_interval_min FROM istoric_config "
                                          "WHERE indicator_id=") + SqlQuote(id))),
              S(HistoryTableName(id) + QStringLiteral("|0|0")));
    // A history table and its settings row exist, but history is off, with interval 0 and no
    // samples.
    EXPECT_EQ(CountHistoryRows(id), 0);
    bool enabled = true;
    int interval = -1;
    QString last;
    EXPECT_TRUE(GetHistoryConfig(id, enabled, interval, last));
    EXPECT_FALSE(enabled);
}

// The rows match what the devices window writes for an indicator of a field
// value: the same columns filled, the same caption row and history table.
TEST_F(PRNetworkTest, RowsHaveTheShapeTheDevicesWindowWrites)
{
    TPRNetworkDevice d = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
    dsa ids;
    QString error;
    ASSERT_TRUE(CreatePRIndicators(d, {Gauge()}, ids, error)) << S(error);
    const QString reg = One(QStringLiteral("SELECT linked_registry FROM indicator WHERE id=") + ids.first());
    // An indicator built the devices window's way on the same register serves as the reference
    // row.
    const TCreateIndicatorResult window = CreateIndicatorFromFieldValue(reg, QStringLiteral("analog"));
    ASSERT_TRUE(window.Ok) << S(window.Error);
    EnsureIndicatorColumns();
    dasa columns;
    DbSelect(columns, QStringLiteral("PRAGMA table_info(indicator)"));
    QStringList filledPr, filledWindow;
    // Only which columns are non-null is compared, not their values, because ids, titles and order
    // differ between the two rows.
    for (const dsa &c : columns) {
        const QString col = SqlIdent(c.value(1));
        if (One(QStringLiteral("SELECT %1 IS NOT NULL FROM indicator WHERE id=%2").arg(col, ids.first())) == "1")
            filledPr << c.value(1);
        if (One(QStringLiteral("SELECT %1 IS NOT NULL FROM indicator WHERE id=%2").arg(col, window.Id)) == "1")
            filledWindow << c.value(1);
    }
    EXPECT_EQ(filledPr, filledWindow);
    const QString staticCols = QStringLiteral("fontColor||fontName||fontSize||fsBold||fsItalic||fsStrike||fsUnder||"
                                              "topMargin||visible");
    EXPECT_EQ(One(QStringLiteral("SELECT %1 FROM indicatorstatictext WHERE indicatorAlocat=%2").arg(staticCols, SqlQuote(ids.first()))),
              One(QStringLiteral("SELECT %1 FROM indicatorstatictext WHERE indicatorAlocat=%2").arg(staticCols, SqlQuote(window.Id))));
    // The text before the first '(' holds the table's own name, which differs by id, so only the
    // column definitions are compared.
    auto tableSql = [](const QString &id) {
        QString sql = HistoryOne(QStringLiteral("SELECT sql FROM sqlite_master WHERE name=") + SqlQuote(HistoryTableName(id)));
        return sql.mid(sql.indexOf(QLatin1Char('(')));
    };
    EXPECT_FALSE(tableSql(ids.first()).isEmpty());
    EXPECT_EQ(S(tableSql(ids.first())), S(tableSql(window.Id)));
}

TEST_F(PRNetworkTest, DisplayOrderFollowsTheLargestAndChannelsComeInOrder)
{
    QString error;
    // The tests create this table before any 9106 creation.
    ASSERT_TRUE(DbExecBatch({QStringLiteral("CREATE TABLE `9106process-par-list` (name TEXT)")}, error));
    TPRNetworkDevice two = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
    two.Model = QStringLiteral("9106");
    TPRIndicatorSettings second = Gauge(2);
    second.Address = 1001;
    dsa ids;
    // A two-channel model needs one setting per channel in channel order, and their display orders
    // step by 10 (10, then 20).
    ASSERT_TRUE(CreatePRIndicators(two, {Gauge(1), second}, ids, error)) << S(error);
    ASSERT_EQ(ids.size(), 2);
    EXPECT_EQ(One(QStringLiteral("SELECT display_order FROM indicator WHERE id=") + ids.at(0)), "10");
    EXPECT_EQ(One(QStringLiteral("SELECT display_order FROM indicator WHERE id=") + ids.at(1)), "20");
    EXPECT_EQ(One(QStringLiteral("SELECT linked_address FROM indicator WHERE id=") + ids.at(1)), "1001");
    // A second reading of a device adds a further set after every existing
    // indicator; nothing is replaced.
    dsa more;
    // The same device object keeps the id set by the first call, so the second call adds
    // indicators without a second net row.
    ASSERT_TRUE(CreatePRIndicators(two, {Gauge(1), second}, more, error)) << S(error);
    const int firstNew = One(QStringLiteral("SELECT display_order FROM indicator WHERE id=") + more.at(0)).toInt();
    // The new set starts 10 above the largest existing display order: with 10 and 20 already
    // present, it gets 30 and 40.
    EXPECT_EQ(One(QStringLiteral("SELECT MAX(display_order) FROM indicator WHERE id<") + more.at(0)).toInt() + 10, firstNew);
    EXPECT_EQ(One(QStringLiteral("SELECT display_order FROM indicator WHERE id=") + more.at(1)).toInt(), firstNew + 10);
    EXPECT_EQ(Count(QStringLiteral("indicator")), 4);
    EXPECT_EQ(Count(QStringLiteral("net")), 1);
}

// Anything refused or failing leaves both files as they were.
TEST_F(PRNetworkTest, NothingIsWrittenWhenAnythingFails)
{
    QString error;
    ASSERT_TRUE(DbExecBatch({QStringLiteral("CREATE TABLE `9106process-par-list` (name TEXT)")}, error));
    EnsureIndicatorColumns();
    // Predicts the id the next indicator insert will get: one above the larger of the
    // autoincrement counter and the current largest id.
    auto nextIndicatorId = [] {
        const int seq = One(QStringLiteral("SELECT seq FROM sqlite_sequence WHERE name='indicator'")).toInt();
        const int max = One(QStringLiteral("SELECT MAX(id) FROM indicator")).toInt();
        return QString::number(std::max(seq, max) + 1);
    };
    // Builds a one-setting array from Gauge with a single field changed.
    auto with = [](std::function<void(TPRIndicatorSettings &)> change) {
        TPRIndicatorSettings s = Gauge();
        change(s);
        return TPRIndicatorSettingsArray{s};
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const QString invalid = QStringLiteral("Invalid PR indicator settings.");
    // The validation cases must return the exact message. The database cases set up a clash with
    // arrange, and only need the database's text to contain the given part.
    struct Case {
        const char *name, *model;
        TPRIndicatorSettingsArray settings;
        std::function<void()> arrange, undo;
        QString error; // the message, or a part of the database's message
    } cases[] = {
        {"two-channel model, one setting", "9106", {Gauge()}, nullptr, nullptr, invalid},
        {"channel out of order", "4179B", with([](auto &s) { s.Channel = 2; }), nullptr, nullptr, invalid},
        {"blank title", "4179B", with([](auto &s) { s.Title = QStringLiteral("  "); }), nullptr, nullptr, invalid},
        {"mask on INTEGER", "4179B", with([](auto &s) { s.Mask = 4; s.DataFormat = QStringLiteral("INTEGER"); s.Size = 1; }),
         nullptr, nullptr, invalid},
        {"mask on two registers", "4179B",
         with([](auto &s) { s.Mask = 4; s.DataFormat = QStringLiteral("UNSIGNED INTEGER"); }), nullptr, nullptr, invalid},
        {"equal limits", "4179B", with([](auto &s) { s.MaxValue = s.MinValue; }), nullptr, nullptr, invalid},
        {"factor 0", "4179B", with([](auto &s) { s.Factor = 0; }), nullptr, nullptr, invalid},
        {"NaN offset", "4179B", with([&](auto &s) { s.Offset = nan; }), nullptr, nullptr, invalid},
        {"decimals 4", "4179B", with([](auto &s) { s.Decimals = 4; }), nullptr, nullptr, invalid},
        {"unknown data format", "4179B", with([](auto &s) { s.DataFormat = QStringLiteral("ASCII CHAR"); }), nullptr,
         nullptr, invalid},
        {"a history table of the new id exists", "4179B", {Gauge()},
         [&] { HistoryExec(QStringLiteral("CREATE TABLE ") + SqlIdent(HistoryTableName(nextIndicatorId())) + QStringLiteral(" (x)")); },
         [&] { HistoryExec(QStringLiteral("DROP TABLE ") + SqlIdent(HistoryTableName(nextIndicatorId()))); },
         QStringLiteral("already exists")},
        {"the caption row is refused", "4179B", {Gauge()},
         [] {
             // The trigger aborts the insert of the caption row, so the failure arises inside the
             // write to the instruments database.
             DbExec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON indicatorstatictext BEGIN "
                                   "SELECT RAISE(ABORT,'caption refused'); END"));
         },
         [] { DbExec(QStringLiteral("DROP TRIGGER refuse")); }, QStringLiteral("caption refused")},
        {"the history settings row is refused", "4179B", {Gauge()},
         [] {
             // The settings table has to exist before a trigger can be placed on it in the history
             // file.
             EnsureHistoryConfig();
             HistoryExec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON istoric_config BEGIN "
                                        "SELECT RAISE(ABORT,'history refused'); END"));
         },
         [] { HistoryExec(QStringLiteral("DROP TRIGGER refuse")); }, QStringLiteral("history refused")},
    };
    // These four tables in the instruments database are counted before and after each case.
    const QStringList tables = {"net", "registers", "indicator", "indicatorstatictext"};
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.arrange)
            c.arrange();
        QMap<QString, int> before;
        for (const QString &t : tables)
            before[t] = Count(t);
        // Counting the schema entries catches a history table left behind in the history file.
        const QString historyBefore = HistoryOne(QStringLiteral("SELECT COUNT(*) FROM sqlite_master"));
        const QString configBefore = HistoryOne(QStringLiteral("SELECT COUNT(*) FROM istoric_config"));
        const QString next = nextIndicatorId();
        TPRNetworkDevice d = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
        d.Model = QString::fromUtf8(c.model);
        // The list is seeded with a stale entry to show that a failure clears it.
        dsa ids{QStringLiteral("stale")};
        QString err;
        EXPECT_FALSE(CreatePRIndicators(d, c.settings, ids, err));
        if (c.error == invalid) {
            EXPECT_EQ(S(err), S(c.error));
        } else {
            EXPECT_TRUE(err.contains(c.error)) << S(err);
        }
        EXPECT_TRUE(ids.isEmpty());
        // The device is not saved on failure, so it keeps Id 0.
        EXPECT_EQ(d.Id, 0);
        for (const QString &t : tables)
            EXPECT_EQ(Count(t), before[t]) << S(t);
        // No creation has succeeded yet in this test, so any source row would be a leftover of a
        // failed one.
        EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM pr_display_sources")).toInt(), 0);
        EXPECT_EQ(HistoryOne(QStringLiteral("SELECT COUNT(*) FROM sqlite_master")), historyBefore);
        EXPECT_EQ(HistoryOne(QStringLiteral("SELECT COUNT(*) FROM istoric_config")), configBefore);
        // The ids were never used: the next creation gets them.
        EXPECT_EQ(nextIndicatorId(), next);
        if (c.undo)
            c.undo();
    }
    // Afterwards a creation goes through.
    TPRNetworkDevice d = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
    dsa ids;
    ASSERT_TRUE(CreatePRIndicators(d, {Gauge()}, ids, error)) << S(error);
}

// Another connection writing either file for a moment (a history write, a
// window's save): the creation waits for it (the busy time-out covers the
// attached file too) and then writes everything.
TEST_F(PRNetworkTest, WaitsForAFileHeldByAnotherConnection)
{
    // The settings table is created before any lock is held, so the creation below only has to
    // write rows.
    EnsureHistoryConfig();
    for (const QString &file : {kHistoryDatabase, kAppDatabase}) {
        SCOPED_TRACE(S(file));
        const QString path = QFileInfo(file).absoluteFilePath();
        std::promise<void> locked;
        // The holder opens its own connection and takes the write lock with BEGIN IMMEDIATE. It
        // signals, holds the lock for 800 ms, then rolls back. The inner block destroys the handle
        // before removeDatabase. A failed open still signals, so the main thread does not wait
        // forever.
        std::thread holder([&] {
            {
                QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
                db.setDatabaseName(path);
                if (db.open()) {
                    QSqlQuery q(db);
                    q.exec(QStringLiteral("BEGIN IMMEDIATE"));
                    locked.set_value();
                    QThread::msleep(800);
                    q.exec(QStringLiteral("ROLLBACK"));
                    db.close();
                } else {
                    locked.set_value();
                }
            }
            QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        });
        // The clock starts only once the lock is held, so the measured time includes the wait.
        locked.get_future().wait();
        QElapsedTimer clock;
        clock.start();
        TPRNetworkDevice d = prpeer::Device(QStringLiteral("/dev/ttyUSB0"));
        // The second round uses slave 2, because the device of the first round already holds
        // /dev/ttyUSB0 with slave 1.
        d.SlaveAddress = file == kAppDatabase ? 2 : 1;
        dsa ids;
        QString error;
        const bool ok = CreatePRIndicators(d, {Gauge()}, ids, error);
        // The thread is joined before any ASSERT can return, since destroying a joinable
        // std::thread terminates the program.
        holder.join();
        ASSERT_TRUE(ok) << S(error);
        // With the lock held for 800 ms, at least 500 ms shows that the creation waited for the
        // other connection instead of failing at once.
        EXPECT_GE(clock.elapsed(), 500);
        // A settings row for the new indicator shows that the write to the history file went
        // through after the wait.
        EXPECT_EQ(HistoryOne(QStringLiteral("SELECT COUNT(*) FROM istoric_config WHERE indicator_id=")
                             + SqlQuote(ids.first())),
                  "1");
    }
}
