// The rules of the devices window without the window: saving devices and
// field values, the duplicate rule, the delete cascade, creating indicators
// and the checks of a test read, on a fresh copy of the shipped database.
#include "InstrumentsFixture.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "unitInstrumentsModel.h"

#include <gtest/gtest.h>

using namespace dashboardfixture;
using namespace instrumentsfixture;

namespace {

// Builds "SELECT COUNT(*) FROM <table> WHERE <where>" with the table passed through SqlIdent and
// the condition spliced in as raw SQL. The default "1=1" counts every row. The count comes back as
// text from One, so callers compare it with strings such as "3".
QString Count(const QString &table, const QString &where = QStringLiteral("1=1"))
{
    return One(QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(table) + QStringLiteral(" WHERE ") + where);
}
// Asks the history database's sqlite_master for a table named HistoryTableName(id) and reports
// whether any row came back. Tests use it to show that history tables outlive deleted indicators,
// and that none are made when creation fails.
bool HistoryTableExists(const QString &id)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=")
                            + SqlQuote(HistoryTableName(id)));
    return !rows.isEmpty();
}
// Counts the `istoric_config` rows that name this indicator and returns the first cell as text, so
// "1" means exactly one stored history configuration.
QString HistoryConfigCount(const QString &id)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT COUNT(*) FROM `istoric_config` WHERE `indicator_id`=") + SqlQuote(id));
    return TableCell(rows, 0, 0);
}

// A complete serial device that passes every save check as built: 19200 baud, 8 data bits, Even
// parity, 1 stop bit. Tests change one field to hit one rule. Two calls with the same address and
// the default port share a connection, which is what the duplicate rule compares.
TDeviceInput Rtu(const QString &address, const QString &port = QStringLiteral("/dev/ttyUSB0"))
{
    TDeviceInput in;
    in.CommType = TCommType::Rtu;
    in.Name = QStringLiteral("Tank gauge");
    in.Active = true;
    in.Address = address;
    in.ComPort = port;
    in.BaudRate = QStringLiteral("19200");
    in.DataBits = QStringLiteral("8");
    in.Parity = QStringLiteral("Even");
    in.StopBits = QStringLiteral("1");
    return in;
}

// The IP and port texts go to SaveDevice exactly as given, so padding and odd forms reach the save
// rules untouched.
TDeviceInput Tcp(const QString &ip, const QString &port)
{
    TDeviceInput in;
    in.CommType = TCommType::Tcp;
    in.Name = QStringLiteral("PLC");
    in.Active = true;
    in.Address = ip;
    in.TcpPort = port;
    return in;
}

// A field value with an empty second member, a start address of 10, a length of 2, the FLOAT
// format and the unit "bar". A save of it adds a row unless a test fills in RegistryId; the
// indicator tests expect that "bar" to be carried over as the unit.
TFieldValueInput Value(const QString &deviceId, const QString &designation)
{
    return {deviceId, QString(), designation, QStringLiteral("10"), QStringLiteral("2"), QStringLiteral("FLOAT"),
            QStringLiteral("bar")};
}

// Each test starts with the English interface, so the refusal texts it compares are the English
// ones. The program columns and the units table are added before any save runs.
class InstrumentsModel : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        InitUiLanguage(QStringLiteral("en"));
        AddProgramColumns();
        EnsureUnitsTable();
    }
    // EXPECT rather than ASSERT: a refused save marks the test failed but still returns, with
    // whatever Id the result holds, so the test goes on.
    QString AddRtu(const QString &address, const QString &port = QStringLiteral("/dev/ttyUSB0"))
    {
        const TSaveResult r = SaveDevice(Rtu(address, port));
        EXPECT_EQ(r.Status, TSaveStatus::Added) << r.Message.toStdString();
        return r.Id;
    }
};

} // namespace

// Only whole numbers from 1 to 247 are stored, trimmed and without leading zeros: " 05 " is stored
// as "5". Zero, 248, signs, decimals, inner blanks, letters and empty text are all refused with
// one message.
TEST_F(InstrumentsModel, RtuAddressRule)
{
    struct Case {
        const char *typed;
        bool stored;
        const char *as;
    };
    const Case cases[] = {{"0", false, ""},   {"248", false, ""},  {"255", false, ""}, {"abc", false, ""},
                          {"", false, ""},    {"-1", false, ""},   {"1.5", false, ""}, {"1 2", false, ""},
                          {"1", true, "1"},   {"247", true, "247"}, {" 05 ", true, "5"}};
    // Each case gets its own serial port name (/dev/ttyS0, /dev/ttyS1, ...), so no two saves share
    // a connection.
    int port = 0;
    for (const Case &c : cases) {
        // Each case on a port of its own, so that the duplicate rule stays out.
        const TSaveResult r = SaveDevice(Rtu(QString::fromLatin1(c.typed), QStringLiteral("/dev/ttyS%1").arg(port++)));
        if (!c.stored) {
            EXPECT_EQ(r.Status, TSaveStatus::Refused) << c.typed;
            EXPECT_EQ(r.Message, QStringLiteral("The device's Modbus address is incorrect: enter a number from 1 to 247."));
            continue;
        }
        ASSERT_EQ(r.Status, TSaveStatus::Added) << c.typed;
        EXPECT_EQ(One(QStringLiteral("SELECT `address` FROM `net` WHERE `id`=") + SqlQuote(r.Id)), QLatin1String(c.as));
    }
    // Three cases are accepted ("1", "247" and " 05 "), and no refused case leaves a row behind.
    EXPECT_EQ(Count(QStringLiteral("net")), QStringLiteral("3"));
}

// Each input breaks a single rule, and the message is that rule's. A type of None is refused
// before anything else is looked at. A stop-bits text of "1,5", which is not among the offered
// values, counts as an unchosen serial parameter, just like an empty parity. On TCP a blank IP is
// reported before the port is checked.
TEST_F(InstrumentsModel, RefusalsInTheirOrder)
{
    TDeviceInput none = Rtu(QStringLiteral("1"));
    none.CommType = TCommType::None;
    TDeviceInput noName = Rtu(QStringLiteral("1"));
    noName.Name = QStringLiteral("   ");
    TDeviceInput noParity = Rtu(QStringLiteral("1"));
    noParity.Parity.clear();
    TDeviceInput oneAndHalf = Rtu(QStringLiteral("1"));
    oneAndHalf.StopBits = QStringLiteral("1,5");
    const std::pair<TDeviceInput, const char *> cases[] = {
        {none, "Cannot save: please choose the Modbus communication type!"},
        {noName, "Please enter a name for this device."},
        {noParity, "Select all serial parameters first."},
        {oneAndHalf, "Select all serial parameters first."},
        {Rtu(QStringLiteral("1"), QStringLiteral("")), "The serial port is invalid!"},
        {Rtu(QStringLiteral("1"), QStringLiteral("com?")), "The serial port is invalid!"},
        {Tcp(QStringLiteral("  "), QStringLiteral("502")), "The IP address is invalid."},
        {Tcp(QStringLiteral("10.0.0.5"), QStringLiteral("")), "The port is wrong: enter a number from 1 to 65535."},
        {Tcp(QStringLiteral("10.0.0.5"), QStringLiteral("0")), "The port is wrong: enter a number from 1 to 65535."},
        {Tcp(QStringLiteral("10.0.0.5"), QStringLiteral("65536")), "The port is wrong: enter a number from 1 to 65535."},
        {Tcp(QStringLiteral("10.0.0.5"), QStringLiteral("http")), "The port is wrong: enter a number from 1 to 65535."},
    };
    for (const auto &[input, message] : cases) {
        const TSaveResult r = SaveDevice(input);
        EXPECT_EQ(r.Status, TSaveStatus::Refused) << message;
        EXPECT_EQ(r.Message, QString::fromUtf8(message));
    }
    // None of the eleven inputs reached the `net` table.
    EXPECT_EQ(Count(QStringLiteral("net")), QStringLiteral("0"));
}

// A pure check with no database. Surrounding blanks are trimmed. Dotted IPv4 needs four parts from
// 0 to 255 with no leading zeros. IPv6 may carry a "%" scope, but brackets and ":port" are
// refused. Host names use ASCII letters, digits and inner hyphens, in labels that are never empty.
// Labels may start with a digit ("3com"), and a trailing dot is refused.
TEST(TcpHostRule, AddressesAndHostNames)
{
    struct Case {
        const char *typed;
        bool valid;
    };
    const Case cases[] = {
        {"192.168.1.10", true}, {" 10.0.0.5 ", true}, {"0.0.0.0", true}, {"255.255.255.255", true},
        {"300.1.1.1", false}, {"1.2.3", false}, {"1.2.3.4.5", false}, {"192.168.001.010", false},
        {"1.2.3.", false}, {"1..2.3", false}, {"-1.2.3.4", false},
        {"::1", true}, {"fd00::10", true}, {"2001:db8::8a2e:370:7334", true}, {"fe80::1%eth0", true},
        {"1::2::3", false}, {"[::1]", false}, {"::g", false}, {"1.2.3.4:502", false},
        {"localhost", true}, {"plc-1.site.local", true}, {"PLC1", true}, {"a", true}, {"3com.example", true},
        {"plc_1", false}, {"-plc", false}, {"plc-", false}, {"plc..site", false}, {".plc", false},
        {"plc site", false}, {"plc.", false}, {"plc/1", false}, {"t\u00e2rg", false}, {"", false}, {"   ", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsValidTcpHost(QString::fromUtf8(c.typed)), c.valid) << c.typed;
    // A label of 63 characters is accepted and one of 64 is refused.
    EXPECT_TRUE(IsValidTcpHost(QStringLiteral("a").repeated(63) + QStringLiteral(".b")));
    EXPECT_FALSE(IsValidTcpHost(QStringLiteral("a").repeated(64) + QStringLiteral(".b")));
    // Every label here is short and valid, so only the total length can make the check refuse the
    // 64 repetitions of "abc." plus "d".
    QString longName;
    for (int i = 0; i < 64; ++i)
        longName += QStringLiteral("abc.");
    EXPECT_FALSE(IsValidTcpHost(longName + QStringLiteral("d"))); // 257 characters
}

// The refusal starts with the general line, then a blank line, then a detail line naming the
// rejected text; nothing is stored. After it, one IPv4 address, one IPv6 address and one host name
// are each added on port 502. The three differ, so the duplicate rule never applies to them.
TEST_F(InstrumentsModel, TcpAddressIsCheckedAndMarkParityIsKept)
{
    const TSaveResult bad = SaveDevice(Tcp(QStringLiteral("300.1.1.1"), QStringLiteral("502")));
    EXPECT_EQ(bad.Status, TSaveStatus::Refused);
    EXPECT_TRUE(bad.Message.startsWith(QStringLiteral("The IP address is invalid.\n\nNot an IP address or host name: 300.1.1.1\n")))
        << bad.Message.toStdString();
    EXPECT_EQ(Count(QStringLiteral("net")), QStringLiteral("0"));
    for (const char *host : {"192.168.1.30", "fd00::10", "plc-1.site.local"}) {
        const TSaveResult r = SaveDevice(Tcp(QString::fromLatin1(host), QStringLiteral("502")));
        EXPECT_EQ(r.Status, TSaveStatus::Added) << host << ": " << r.Message.toStdString();
    }

    // Every parity the reads know is offered, Mark among them, and a stored
    // Mark device saves again as it is.
    EXPECT_EQ(InstrumentParities(), (QStringList{QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"),
                                                 QStringLiteral("Mark"), QStringLiteral("Space")}));
    // The default parity index points at Even, the same parity that Rtu fills in.
    EXPECT_EQ(InstrumentParities().at(DefaultParityIndex()), QStringLiteral("Even"));
    TDeviceInput mark = Rtu(QStringLiteral("3"));
    mark.Parity = QStringLiteral("Mark");
    TSaveResult r = SaveDevice(mark);
    ASSERT_EQ(r.Status, TSaveStatus::Added) << r.Message.toStdString();
    // With DeviceId set, the next save is an update of that row (Updated) rather than a new
    // device. Column 7 of LoadDevice still reads "Mark" after the update.
    mark.DeviceId = r.Id;
    mark.Name = QStringLiteral("Renamed");
    r = SaveDevice(mark);
    ASSERT_EQ(r.Status, TSaveStatus::Updated) << r.Message.toStdString();
    EXPECT_EQ(LoadDevice(r.Id).value(7), QStringLiteral("Mark"));
}

// The IP and the port are trimmed, and " 0502 " is stored as 502. The device is stored active (1),
// and the RTU `address` column stays NULL for a TCP device.
TEST_F(InstrumentsModel, TcpDeviceStoredTrimmed)
{
    const TSaveResult r = SaveDevice(Tcp(QStringLiteral("  192.168.1.20 "), QStringLiteral(" 0502 ")));
    ASSERT_EQ(r.Status, TSaveStatus::Added);
    EXPECT_EQ(r.Message, QStringLiteral("Device added to the instruments database."));
    EXPECT_EQ(One(QStringLiteral("SELECT `ip`||'|'||`port`||'|'||`active`||'|'||IFNULL(`address`,'null') FROM `net`")),
              QStringLiteral("192.168.1.20|502|1|null"));
}

TEST_F(InstrumentsModel, DuplicateRule)
{
    // Device a sits on /dev/ttyUSB0 at address 5; the saves that follow test other connections
    // against it.
    const QString a = AddRtu(QStringLiteral("5"));
    // A new device on the same line and address ("05" is 5) adds nothing and says so.
    TSaveResult r = SaveDevice(Rtu(QStringLiteral("05")));
    EXPECT_EQ(r.Status, TSaveStatus::NothingAdded);
    EXPECT_EQ(r.Message, QStringLiteral("Nothing was added: another device of this type already uses this connection."));
    EXPECT_EQ(Count(QStringLiteral("net")), QStringLiteral("1"));
    // An address stored as typed by an older version still counts.
    DbExec(QStringLiteral("UPDATE `net` SET `address`='007' WHERE `id`=") + SqlQuote(a));
    EXPECT_EQ(SaveDevice(Rtu(QStringLiteral("7"))).Status, TSaveStatus::NothingAdded);
    // Other port, other address or other type: added.
    const QString b = AddRtu(QStringLiteral("7"), QStringLiteral("/dev/ttyUSB1"));
    AddRtu(QStringLiteral("8"));
    // Wildcards in a port name match nothing else.
    AddRtu(QStringLiteral("7"), QStringLiteral("/dev/ttyUSB%"));
    AddRtu(QStringLiteral("7"), QStringLiteral("/dev/ttyUSB_"));

    // Editing b onto a's connection keeps the edit and sets b inactive.
    TDeviceInput edit = Rtu(QStringLiteral("7"));
    edit.DeviceId = b;
    edit.Name = QStringLiteral("Renamed");
    r = SaveDevice(edit);
    EXPECT_EQ(r.Status, TSaveStatus::Updated);
    EXPECT_TRUE(r.Deactivated);
    EXPECT_TRUE(r.Message.startsWith(QStringLiteral("Device data changed.")));
    EXPECT_EQ(One(QStringLiteral("SELECT `name`||'|'||`port`||'|'||`active` FROM `net` WHERE `id`=") + SqlQuote(b)),
              QStringLiteral("Renamed|/dev/ttyUSB0|0"));
    // Saving a device onto its own connection changes nothing else.
    edit.DeviceId = a;
    // Address 8 on /dev/ttyUSB0 belongs to the device added with AddRtu("8"), so a, moved onto it,
    // is the one reported as deactivated.
    edit.Address = QStringLiteral("8");
    r = SaveDevice(edit);
    EXPECT_EQ(r.Status, TSaveStatus::Updated);
    EXPECT_TRUE(r.Deactivated);
    // With two others already there, nothing is deactivated.
    const QString c = AddRtu(QStringLiteral("9"));
    edit.DeviceId = c;
    edit.Address = QStringLiteral("7");
    edit.Active = true;
    DbExec(QStringLiteral("UPDATE `net` SET `address`='7' WHERE `id`=") + SqlQuote(a));
    r = SaveDevice(edit);
    EXPECT_EQ(r.Status, TSaveStatus::Updated);
    EXPECT_FALSE(r.Deactivated);
    EXPECT_EQ(One(QStringLiteral("SELECT `active` FROM `net` WHERE `id`=") + SqlQuote(c)), QStringLiteral("1"));

    // TCP: same IP and port.
    ASSERT_EQ(SaveDevice(Tcp(QStringLiteral("10.0.0.1"), QStringLiteral("502"))).Status, TSaveStatus::Added);
    r = SaveDevice(Tcp(QStringLiteral("10.0.0.1"), QStringLiteral(" 502")));
    EXPECT_EQ(r.Status, TSaveStatus::NothingAdded);
    EXPECT_EQ(SaveDevice(Tcp(QStringLiteral("10.0.0.1"), QStringLiteral("503"))).Status, TSaveStatus::Added);
}

// The texts cover quotes, an SQL fragment, LIKE wildcards, backticks, a reserved-looking word and
// non-ASCII letters. Each device gets port 1000 plus its index, so the duplicate rule stays out.
// The text is checked as the device name (LoadDevice column 0), as the field value's designation
// and unit, and as the new indicator's title and unit, which are copied from the field value.
TEST_F(InstrumentsModel, HostileTextsAreStoredAsTyped)
{
    const QStringList hostile = {QStringLiteral("Tank \"A\""), QStringLiteral("id"), QStringLiteral("O'Brien's tank"),
                                 QStringLiteral("x'); DROP TABLE `net`;--"), QStringLiteral("100%_full"),
                                 QStringLiteral("`name`"), QStringLiteral("Rezervor ș ț ă")};
    for (const QString &text : hostile) {
        TDeviceInput d = Tcp(QStringLiteral("10.0.0.9"), QString::number(1000 + int(hostile.indexOf(text))));
        d.Name = text;
        const TSaveResult saved = SaveDevice(d);
        ASSERT_EQ(saved.Status, TSaveStatus::Added) << text.toStdString();
        EXPECT_EQ(LoadDevice(saved.Id).value(0), text);
        TFieldValueInput v = Value(saved.Id, text);
        v.Unit = text;
        const TSaveResult value = SaveFieldValue(v);
        ASSERT_EQ(value.Status, TSaveStatus::Added) << value.Message.toStdString();
        EXPECT_EQ(One(QStringLiteral("SELECT `designation`||'|'||`units` FROM `registers` WHERE `id`=") + SqlQuote(value.Id)),
                  text + QLatin1Char('|') + text);
        const TCreateIndicatorResult ind = CreateIndicatorFromFieldValue(value.Id, QStringLiteral("text"));
        ASSERT_TRUE(ind.Ok) << ind.Error.toStdString();
        EXPECT_EQ(One(QStringLiteral("SELECT `titlu`||'|'||`unit` FROM `indicator` WHERE `id`=") + SqlQuote(ind.Id)),
                  text + QLatin1Char('|') + text);
    }
    // One device per text, seven in all: no text was refused or swallowed.
    EXPECT_EQ(Count(QStringLiteral("net")), QString::number(hostile.size()));
}

// The start address must be 0 to 65535, the length 1 to 125, and the last register read, start +
// length - 1, must not pass 65535. For example, 65535 with length 2 reaches 65536 and is refused,
// while 65535 with length 1 ends at 65535 and is stored.
TEST_F(InstrumentsModel, FieldValueSaveRules)
{
    const QString dev = AddRtu(QStringLiteral("3"));
    struct Case {
        const char *start, *count;
        const char *message; // empty: stored
    };
    const Case cases[] = {
        {"abc", "1", "The start address must be a whole number from 0 to 65535."},
        {"65536", "1", "The start address must be a whole number from 0 to 65535."},
        {"-1", "1", "The start address must be a whole number from 0 to 65535."},
        {"0", "0", "The length must be a whole number of registers from 1 to 125."},
        {"0", "126", "The length must be a whole number of registers from 1 to 125."},
        {"65535", "2", "The registers read must end at address 65535 or below."},
        {" 0010 ", "2", ""},
        {"65535", "1", ""},
    };
    for (const Case &c : cases) {
        TFieldValueInput v = Value(dev, QStringLiteral("Level"));
        v.StartAddress = QString::fromLatin1(c.start);
        v.Count = QString::fromLatin1(c.count);
        const TSaveResult r = SaveFieldValue(v);
        if (*c.message) {
            EXPECT_EQ(r.Status, TSaveStatus::Refused) << c.start << "/" << c.count;
            EXPECT_EQ(r.Message, QString::fromLatin1(c.message));
        } else {
            EXPECT_EQ(r.Status, TSaveStatus::Added) << c.start << "/" << c.count;
        }
    }
    // The lowest id is the " 0010 " case, stored trimmed and without leading zeros as 10/2.
    EXPECT_EQ(One(QStringLiteral("SELECT `startAddress`||'/'||`regToRead` FROM `registers` ORDER BY `id` LIMIT 1")),
              QStringLiteral("10/2"));

    // Each check below starts from a valid Value and spoils one field: a blank designation, DOUBLE
    // (a format the save does not accept), a blank unit, or device id 999, which the fresh
    // database does not hold.
    TFieldValueInput v = Value(dev, QStringLiteral("  "));
    EXPECT_EQ(SaveFieldValue(v).Message, QStringLiteral("Enter the designation of the value!"));
    v = Value(dev, QStringLiteral("Level"));
    v.DataFormat = QStringLiteral("DOUBLE");
    EXPECT_EQ(SaveFieldValue(v).Message, QStringLiteral("Choose a data format."));
    v = Value(dev, QStringLiteral("Level"));
    v.Unit = QStringLiteral(" ");
    EXPECT_EQ(SaveFieldValue(v).Message, QStringLiteral("Choose or type a unit."));
    v = Value(QStringLiteral("999"), QStringLiteral("Level"));
    EXPECT_EQ(SaveFieldValue(v).Message, QStringLiteral("Open the device of this field value first."));

    // An update changes the open field value only.
    const QString first = One(QStringLiteral("SELECT MIN(`id`) FROM `registers`"));
    v = Value(dev, QStringLiteral("Pressure"));
    v.RegistryId = first;
    EXPECT_EQ(SaveFieldValue(v).Status, TSaveStatus::Updated);
    EXPECT_EQ(Count(QStringLiteral("registers"), QStringLiteral("`designation`='Pressure'")), QStringLiteral("1"));
}

// The trigger makes every insert into `net` abort with its own text. The result must be Failed and
// carry SQLite's reason after the fixed prefix. The trigger is dropped so that the second half of
// the test is not affected.
TEST_F(InstrumentsModel, FailedStatementsReportTheirReason)
{
    DbExec(QStringLiteral("CREATE TRIGGER no_net BEFORE INSERT ON `net` BEGIN SELECT RAISE(ABORT,'net is locked'); END"));
    TSaveResult r = SaveDevice(Tcp(QStringLiteral("10.0.0.1"), QStringLiteral("502")));
    EXPECT_EQ(r.Status, TSaveStatus::Failed);
    EXPECT_TRUE(r.Message.startsWith(QStringLiteral("The data could not be saved: ")));
    EXPECT_TRUE(r.Message.contains(QStringLiteral("net is locked"))) << r.Message.toStdString();
    DbExec(QStringLiteral("DROP TRIGGER no_net"));

    // A device deleted elsewhere while open: the update changes no row and says so.
    TDeviceInput gone = Tcp(QStringLiteral("10.0.0.1"), QStringLiteral("502"));
    gone.DeviceId = QStringLiteral("77");
    r = SaveDevice(gone);
    EXPECT_EQ(r.Status, TSaveStatus::Failed);
    EXPECT_TRUE(r.Message.contains(QStringLiteral("no longer exists")));
}

// Both types get the same `indicator` columns, taken from the field value (title, unit and the
// linked register) or fixed, with the type in `tipindicator`. Only the `indicatorstatictext` row
// differs by type. Each indicator also gets a history table and a history configuration that is
// disabled with an interval of 0.
TEST_F(InstrumentsModel, CreatedIndicatorRowsAndHistory)
{
    const QString dev = AddRtu(QStringLiteral("4"));
    const QString reg = SaveFieldValue(Value(dev, QStringLiteral("Level T1"))).Id;
    struct Case {
        const char *type;
        const char *statics;
    };
    const Case cases[] = {{"analog", "clBlack|Arial|18|0|0|0|0|196|1"}, {"text", "0|0|0|0|0|0|0|0|0"}};
    for (const Case &c : cases) {
        const TCreateIndicatorResult r = CreateIndicatorFromFieldValue(reg, QString::fromLatin1(c.type));
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(One(QStringLiteral("SELECT `tip`||'|'||`tipindicator`||'|'||`titlu`||'|'||`unit`||'|'||`decimals`||'|'||"
                                     "`min`||'|'||`max`||'|'||`linked_registry`||'|'||`backcolor`||'|'||`knobcolor`||'|'||"
                                     "`titluposition`||'|'||`text1`||'|'||`text2` FROM `indicator` WHERE `id`=")
                      + SqlQuote(r.Id)),
                  QStringLiteral("-|%1|Level T1|bar|1|0|100|%2|clWhite|$00D1CE00|cpTop||").arg(QLatin1String(c.type), reg));
        EXPECT_EQ(One(QStringLiteral("SELECT `htmlindicatortext` FROM `indicator` WHERE `id`=") + SqlQuote(r.Id)),
                  NewIndicatorTemplate());
        // The stored HTML is the template verbatim, and the template holds no double quote
        // character.
        EXPECT_FALSE(NewIndicatorTemplate().contains(QLatin1Char('"')));
        EXPECT_EQ(One(QStringLiteral("SELECT `fontColor`||'|'||`fontName`||'|'||`fontSize`||'|'||`fsBold`||'|'||`fsItalic`||'|'||"
                                     "`fsStrike`||'|'||`fsUnder`||'|'||`topMargin`||'|'||`visible` FROM `indicatorstatictext` "
                                     "WHERE `indicatorAlocat`=")
                      + SqlQuote(r.Id)),
                  QLatin1String(c.statics));
        EXPECT_TRUE(HistoryTableExists(r.Id));
        // The starting values differ from the expected ones, so the assertions show that
        // GetHistoryConfig really wrote enabled and interval.
        bool enabled = true;
        int interval = -1;
        QString last;
        EXPECT_TRUE(GetHistoryConfig(r.Id, enabled, interval, last));
        EXPECT_FALSE(enabled);
        EXPECT_EQ(interval, 0);
    }
    // The indicator list names the field value.
    const dasa rows = LoadIndicatorRows();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows.at(0), (dsa{rows.at(0).value(0), QStringLiteral("Level T1"), reg, QStringLiteral("analog"),
                              QStringLiteral("Level T1")}));
}

// With the `indicator` insert aborted, creation fails with the trigger's text. No static-text row
// is written, and no history table exists for "0" or an empty id, the ids a failed insert could
// leave.
TEST_F(InstrumentsModel, IndicatorInsertWithoutIdStops)
{
    const QString dev = AddRtu(QStringLiteral("4"));
    const QString reg = SaveFieldValue(Value(dev, QStringLiteral("Level"))).Id;
    DbExec(QStringLiteral("CREATE TRIGGER no_ind BEFORE INSERT ON `indicator` BEGIN SELECT RAISE(ABORT,'indicators are locked'); END"));
    TCreateIndicatorResult r = CreateIndicatorFromFieldValue(reg, QStringLiteral("analog"));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.contains(QStringLiteral("indicators are locked")));
    EXPECT_EQ(Count(QStringLiteral("indicatorstatictext")), QStringLiteral("0"));
    EXPECT_FALSE(HistoryTableExists(QStringLiteral("0")));
    EXPECT_FALSE(HistoryTableExists(QString()));
    DbExec(QStringLiteral("DROP TRIGGER no_ind"));

    // The static-text row fails: the indicator is taken back.
    DbExec(QStringLiteral("CREATE TRIGGER no_st BEFORE INSERT ON `indicatorstatictext` BEGIN SELECT RAISE(ABORT,'locked'); END"));
    r = CreateIndicatorFromFieldValue(reg, QStringLiteral("analog"));
    EXPECT_FALSE(r.Ok);
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("0"));
    DbExec(QStringLiteral("DROP TRIGGER no_st"));

    // A field value deleted meanwhile, an unknown type.
    EXPECT_EQ(CreateIndicatorFromFieldValue(QStringLiteral("999"), QStringLiteral("analog")).Error,
              QStringLiteral("The field value no longer exists."));
    EXPECT_FALSE(CreateIndicatorFromFieldValue(reg, QStringLiteral("gauge")).Ok);
}

// Two serial devices share one port at addresses 1 and 2. dev feeds field values A and B, and
// other feeds Other; each field value has one indicator. pr_display_sources gets scaling rows for
// A and Other only. The plan tables hold comma-separated "FV-<id>" inputs that the plan lookups
// search.
class DeleteCascade : public InstrumentsModel {
protected:
    void SetUp() override
    {
        InstrumentsModel::SetUp();
        dev = AddRtu(QStringLiteral("1"));
        other = AddRtu(QStringLiteral("2"));
        regA = SaveFieldValue(Value(dev, QStringLiteral("A"))).Id;
        regB = SaveFieldValue(Value(dev, QStringLiteral("B"))).Id;
        regOther = SaveFieldValue(Value(other, QStringLiteral("Other"))).Id;
        indA = CreateIndicatorFromFieldValue(regA, QStringLiteral("analog")).Id;
        indB = CreateIndicatorFromFieldValue(regB, QStringLiteral("text")).Id;
        indOther = CreateIndicatorFromFieldValue(regOther, QStringLiteral("analog")).Id;
        // A plan indicator whose stale register column points at regA stays.
        planInd = AddIndicator({{QStringLiteral("linked_registry"), regA},
                                {QStringLiteral("value_source_type"), QStringLiteral("Plan")},
                                {QStringLiteral("value_source_id"), QStringLiteral("1")}});
        // Created only if the shipped database lacks it. Only registry_id is read back by the
        // tests; the other values just fill the NOT NULL columns.
        DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS pr_display_sources (registry_id INTEGER PRIMARY KEY,model TEXT "
                              "NOT NULL,channel INTEGER NOT NULL,address INTEGER NOT NULL,data_format TEXT NOT NULL,factor "
                              "REAL NOT NULL DEFAULT 1,offset REAL NOT NULL DEFAULT 0,mask INTEGER NOT NULL DEFAULT 0)"));
        for (const QString &r : {regA, regOther})
            DbExec(QStringLiteral("INSERT INTO pr_display_sources(registry_id,model,channel,address,data_format) VALUES(")
                   + r + QStringLiteral(",'4179B',1,100,'FLOAT')"));
        // Plans: one reads regB, one reads the other device only.
        DbExec(QStringLiteral("INSERT INTO `plans_all`(`id`,`name`) VALUES(1,'Tank volume'),(2,'Other plan')"));
        // Plan 1's table lists regB as " FV-<regB>" after a comma and a blank, so the plan search
        // has to cope with blanks around an input.
        DbExec(QStringLiteral("CREATE TABLE `plan_1` (`id` INTEGER PRIMARY KEY, `ord` TEXT, `transformation` TEXT, `inputs` TEXT)"));
        DbExec(QStringLiteral("INSERT INTO `plan_1`(`ord`,`transformation`,`inputs`) VALUES('1','3','CT-2, FV-") + regB
               + QStringLiteral("')"));
        DbExec(QStringLiteral("CREATE TABLE `plan_2` (`id` INTEGER PRIMARY KEY, `ord` TEXT, `transformation` TEXT, `inputs` TEXT)"));
        // Plan 2 names "FV-" followed by regOther's id and a trailing 1, and a non-numeric "FV-x".
        // Neither input may be taken for one of dev's field values.
        DbExec(QStringLiteral("INSERT INTO `plan_2`(`ord`,`transformation`,`inputs`) VALUES('1','3','FV-") + regOther
               + QStringLiteral("1,FV-x')"));
    }
    QString dev, other, regA, regB, regOther, indA, indB, indOther, planInd;
};

// Deleting dev takes its two field values, their indicators and static texts, and the scaling row
// of regA. It leaves one device and one register. The returned ids are indA then indB, and the
// history of both remains.
TEST_F(DeleteCascade, DeviceWithEverythingItFeeds)
{
    // Of dev's field values, only regB is read by a plan, so only plan 1 is listed, as "id |
    // name".
    EXPECT_EQ(PlansUsingFieldValues(FieldValuesOfDevice(dev)), QStringList{QStringLiteral("1 | Tank volume")});
    const TDeleteResult r = DeleteDeviceCascade(dev);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.IndicatorIds, (QStringList{indA, indB}));
    EXPECT_EQ(Count(QStringLiteral("net")), QStringLiteral("1"));
    EXPECT_EQ(Count(QStringLiteral("registers")), QStringLiteral("1"));
    EXPECT_EQ(Count(QStringLiteral("indicator"), QStringLiteral("`id` IN (") + indA + QLatin1Char(',') + indB + QLatin1Char(')')),
              QStringLiteral("0"));
    EXPECT_EQ(Count(QStringLiteral("indicatorstatictext"),
                    QStringLiteral("`indicatorAlocat` IN (") + SqlQuote(indA) + QLatin1Char(',') + SqlQuote(indB) + QLatin1Char(')')),
              QStringLiteral("0"));
    // Their recorded history stays.
    EXPECT_TRUE(HistoryTableExists(indA));
    EXPECT_TRUE(HistoryTableExists(indB));
    EXPECT_EQ(HistoryConfigCount(indA), QStringLiteral("1"));
    EXPECT_EQ(HistoryConfigCount(indB), QStringLiteral("1"));
    EXPECT_EQ(Count(QStringLiteral("pr_display_sources")), QStringLiteral("1"));
    // The other device, its field value, indicator, history and PR scaling stay; so does the plan indicator.
    EXPECT_FALSE(LoadDevice(other).isEmpty());
    EXPECT_EQ(Count(QStringLiteral("indicator"), QStringLiteral("`id` IN (") + indOther + QLatin1Char(',') + planInd + QLatin1Char(')')),
              QStringLiteral("2"));
    EXPECT_TRUE(HistoryTableExists(indOther));
    EXPECT_EQ(HistoryConfigCount(indOther), QStringLiteral("1"));
    EXPECT_EQ(One(QStringLiteral("SELECT registry_id FROM pr_display_sources")), regOther);
}

// regA is read by no plan: planInd's stale column belongs to an indicator, not to a plan. Deleting
// regA alone removes only indA and its static text (3 become 2). regB and regOther remain, and
// indB's history is untouched.
TEST_F(DeleteCascade, FieldValueAlone)
{
    EXPECT_EQ(PlansUsingFieldValues({regA}), QStringList());
    EXPECT_EQ(PlansUsingFieldValues({regB}), QStringList{QStringLiteral("1 | Tank volume")});
    const TDeleteResult r = DeleteFieldValueCascade(regA);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.IndicatorIds, QStringList{indA});
    EXPECT_EQ(Count(QStringLiteral("registers")), QStringLiteral("2"));
    EXPECT_EQ(Count(QStringLiteral("indicator"), QStringLiteral("`id`=") + SqlQuote(indA)), QStringLiteral("0"));
    EXPECT_TRUE(HistoryTableExists(indA));
    EXPECT_EQ(HistoryConfigCount(indA), QStringLiteral("1"));
    EXPECT_TRUE(HistoryTableExists(indB));
    EXPECT_EQ(Count(QStringLiteral("indicatorstatictext")), QStringLiteral("2"));
}

// The trigger aborts the delete from `net`. Every count still matches what SetUp left: 3
// registers, 4 indicators, 3 static texts and 2 scaling rows. So no other step of the cascade is
// kept, and the error begins "Nothing was deleted: " followed by the reason.
TEST_F(DeleteCascade, AFailureLeavesEverythingAsItWas)
{
    DbExec(QStringLiteral("CREATE TRIGGER keep_net BEFORE DELETE ON `net` BEGIN SELECT RAISE(ABORT,'net is protected'); END"));
    const TDeleteResult r = DeleteDeviceCascade(dev);
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Nothing was deleted: ")));
    EXPECT_TRUE(r.Error.contains(QStringLiteral("net is protected")));
    EXPECT_EQ(Count(QStringLiteral("registers")), QStringLiteral("3"));
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("4"));
    EXPECT_EQ(Count(QStringLiteral("indicatorstatictext")), QStringLiteral("3"));
    EXPECT_EQ(Count(QStringLiteral("pr_display_sources")), QStringLiteral("2"));
    EXPECT_TRUE(HistoryTableExists(indA));
}

// The source type is matched without regard to case. An empty `value_source_id` falls back to
// `linked_calculations_plan`. An unknown plan (9) and an unknown register (55) both read "Missing
// register". Rows come in id order.
TEST_F(InstrumentsModel, IndicatorListNamesPlansAndMissingRegisters)
{
    DbExec(QStringLiteral("INSERT INTO `plans_all`(`id`,`name`) VALUES(4,'Density')"));
    AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral("PLAN")},
                                       {QStringLiteral("value_source_id"), QStringLiteral("4")}});
    AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral("plan")},
                                          {QStringLiteral("value_source_id"), QStringLiteral("")},
                                          {QStringLiteral("linked_calculations_plan"), QStringLiteral("4")}});
    AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral("plan")},
                                           {QStringLiteral("value_source_id"), QStringLiteral("9")}});
    AddIndicator({{QStringLiteral("linked_registry"), QStringLiteral("55")}});
    const dasa rows = LoadIndicatorRows();
    ASSERT_EQ(rows.size(), 4);
    EXPECT_EQ(rows.at(0).value(1), QStringLiteral("Calculation Plan | Density"));
    EXPECT_EQ(rows.at(1).value(1), QStringLiteral("Calculation Plan | Density"));
    EXPECT_EQ(rows.at(2).value(1), QStringLiteral("Missing register"));
    EXPECT_EQ(rows.at(3).value(1), QStringLiteral("Missing register"));
}

// The list names each indicator by one statement; a lookup per indicator
// (the registers' or plans' row of its trimmed key) is what it must give,
// for keys stored with blanks, in another number form or not at all.
TEST_F(InstrumentsModel, IndicatorListNamesMatchALookupPerIndicator)
{
    // The unnamed register has its designation set to NULL, and plan 6 has a NULL name. Both must
    // show as an empty name rather than as missing.
    const QString devA = AddTcpDevice(QStringLiteral("PLC A"), QStringLiteral("10.0.0.1"));
    const QString devB = AddTcpDevice(QStringLiteral("PLC B"), QStringLiteral("10.0.0.2"));
    const QString level = AddRegister(devA, QStringLiteral("Level"));
    const QString temp = AddRegister(devB, QStringLiteral("Temp"));
    const QString unnamed = AddRegister(devB, QStringLiteral("x"));
    DbExec(QStringLiteral("UPDATE `registers` SET `designation`=NULL WHERE `id`=") + unnamed);
    DbExec(QStringLiteral("INSERT INTO `plans_all`(`id`,`name`) VALUES(4,'Density'),(6,NULL)"));
    // These are keys padded with blanks, a tab and newline or a no-break space; keys with a
    // leading "0" or a ".0" suffix; a key for the unnamed register; a plain key; and keys that
    // match nothing: "x", the empty string, a null string and "99".
    const QStringList registryKeys = {level, QLatin1Char(' ') + temp, temp + QStringLiteral("  "),
                                      QStringLiteral("\t") + level + QStringLiteral("\n"), QLatin1Char('0') + temp,
                                      temp + QStringLiteral(".0"), QChar(0x00A0) + level, unnamed, level,
                                      QStringLiteral("x"), QString(""), QString(), QStringLiteral("99")};
    for (const QString &key : registryKeys)
        AddIndicator({{QStringLiteral("linked_registry"), key}});
    // Each entry is a source type, a value_source_id and a linked_calculations_plan. They cover
    // padded and decimal plan ids, the fallback column, a plan without a name, an unknown plan, a
    // blank id and non-plan types. Every one also carries temp as its register.
    const QList<QStringList> planSources = {
        {QStringLiteral("plan"), QStringLiteral(" 4"), QString()},
        {QStringLiteral("Plan"), QString(""), QStringLiteral("4 ")},
        {QStringLiteral(" PLAN "), QStringLiteral("4.0"), QString()},
        {QStringLiteral("plan"), QStringLiteral("6"), QString()},
        {QStringLiteral("plan"), QStringLiteral("7"), QString()},
        {QStringLiteral("plan"), QStringLiteral(" "), QStringLiteral("4")},
        {QStringLiteral("registry"), QStringLiteral("4"), QString()},
        {QString(), QString(), QString()}};
    for (const QStringList &source : planSources)
        AddIndicator({{QStringLiteral("linked_registry"), temp},
                      {QStringLiteral("value_source_type"), source.at(0)},
                      {QStringLiteral("value_source_id"), source.at(1)},
                      {QStringLiteral("linked_calculations_plan"), source.at(2)}});

    // The names as one lookup per indicator finds them.
    dasa stored;
    // A NULL source type reads as 'registry'. The plan key is value_source_id unless it is the
    // empty string; a blank " " is not empty, so it stays the key.
    DbSelect(stored, QStringLiteral("SELECT i.`id`,IFNULL(i.`linked_registry`,''),IFNULL(i.`tipindicator`,''),"
                                    "IFNULL(i.`titlu`,''),IFNULL(i.`value_source_type`,'registry'),"
                                    "COALESCE(NULLIF(i.`value_source_id`,''),i.`linked_calculations_plan`,'') "
                                    "FROM `indicator` i ORDER BY i.`id` ASC"));
    dasa expected;
    for (const dsa &r : stored) {
        // An indicator is a plan when its trimmed type equals "plan" in any case, so " PLAN "
        // counts. The lookup then uses the trimmed key, quoted as text.
        const bool plan = r.value(4).trimmed().compare(QStringLiteral("plan"), Qt::CaseInsensitive) == 0;
        dasa found;
        DbSelect(found, plan ? QStringLiteral("SELECT IFNULL(`name`,'') FROM `plans_all` WHERE `id` = ")
                                   + SqlQuote(r.value(5).trimmed())
                             : QStringLiteral("SELECT IFNULL(`designation`,'') FROM `registers` WHERE `id` = ")
                                   + SqlQuote(r.value(1).trimmed()));
        // No row found gives "Missing register" even for a plan. A plan whose name is NULL comes
        // back as "" through IFNULL, which gives "Calculation Plan | " with nothing after it.
        const QString name = found.isEmpty() ? QStringLiteral("Missing register")
                             : plan          ? QStringLiteral("Calculation Plan | ") + TableCell(found, 0, 0)
                                             : TableCell(found, 0, 0);
        // The same five columns LoadIndicatorRows returns: id, name, raw register key, type and
        // title.
        expected << dsa{r.value(0), name, r.value(1), r.value(2), r.value(3)};
    }
    const dasa rows = LoadIndicatorRows();
    // Thirteen register keys and eight plan sources make 21 rows.
    ASSERT_EQ(rows.size(), registryKeys.size() + planSources.size());
    EXPECT_EQ(rows, expected);
    // What that lookup gives, spelled out for a few of them.
    const QStringList names = {QStringLiteral("Level"), QStringLiteral("Temp"), QStringLiteral("Temp"),
                               QStringLiteral("Level"), QStringLiteral("Temp"), QStringLiteral("Temp"),
                               QStringLiteral("Level"), QString(""), QStringLiteral("Level"),
                               QStringLiteral("Missing register"), QStringLiteral("Missing register"),
                               QStringLiteral("Missing register"), QStringLiteral("Missing register"),
                               QStringLiteral("Calculation Plan | Density"), QStringLiteral("Calculation Plan | Density"),
                               QStringLiteral("Calculation Plan | Density"), QStringLiteral("Calculation Plan | "),
                               QStringLiteral("Missing register"), QStringLiteral("Missing register"),
                               QStringLiteral("Temp"), QStringLiteral("Temp")};
    // Rows 0 to 12 are the register keys: padded, "0"-prefixed and ".0" keys all find their
    // register, and row 7 is the NULL designation as "". Rows 13 to 15 find Density and row 16 is
    // plan 6. Rows 17 and 18, the unknown plan and the blank id, are missing, while rows 19 and 20
    // read the register Temp.
    for (int i = 0; i < names.size(); ++i)
        EXPECT_EQ(rows.at(i).value(1), names.at(i)) << "row " << i;
}

// Device checks come before field-value checks. An empty port here gets the serial-parameters
// message rather than the serial-port one SaveDevice gives. An empty start asks for all three
// entries, and the range messages are the same as the save's.
TEST_F(InstrumentsModel, TestReadChecks)
{
    // v is reused across the cases, and only the start and the length change; the device id "1" is
    // never checked against the database here.
    TFieldValueInput v = Value(QStringLiteral("1"), QStringLiteral("Level"));
    struct Case {
        TDeviceInput device;
        const char *start, *count;
        const char *message; // nullptr: accepted; "": refused silently
    };
    const Case cases[] = {
        {Rtu(QStringLiteral("1")), "10", "2", nullptr},
        {Rtu(QStringLiteral("0")), "10", "2", "The device's Modbus address is incorrect: enter a number from 1 to 247."},
        {Rtu(QStringLiteral("1"), QStringLiteral("")), "10", "2", "Select all serial parameters first."},
        {Rtu(QStringLiteral("1")), "", "2", "Enter the designation, start address and length first."},
        {Rtu(QStringLiteral("1")), "70000", "2", "The start address must be a whole number from 0 to 65535."},
        {Rtu(QStringLiteral("1")), "10", "126", "The length must be a whole number of registers from 1 to 125."},
        {Tcp(QStringLiteral("127.0.0.1"), QStringLiteral("0")), "10", "2", "The port is wrong: enter a number from 1 to 65535."},
        {Tcp(QStringLiteral("127.0.0.1"), QStringLiteral("1502")), "10", "2", nullptr},
    };
    for (const Case &c : cases) {
        v.StartAddress = QString::fromLatin1(c.start);
        v.Count = QString::fromLatin1(c.count);
        const TTestReadRequest r = PrepareTestRead(c.device, v);
        EXPECT_EQ(r.Ok, c.message == nullptr) << c.start << " " << (c.message ? c.message : "");
        if (c.message) {
            EXPECT_EQ(r.Message, QString::fromUtf8(c.message));
        }
    }
    // v still holds "10" and "2" from the last case, so only the None type refuses. That refusal
    // carries an empty message, so there is nothing to show.
    TDeviceInput none = Rtu(QStringLiteral("1"));
    none.CommType = TCommType::None;
    EXPECT_FALSE(PrepareTestRead(none, v).Ok);
    EXPECT_TRUE(PrepareTestRead(none, v).Message.isEmpty());
}
