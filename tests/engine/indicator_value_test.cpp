// Indicator value path: connection texts, PR display scaling, decimals and
// unit, percent of the range; live reads against the libmodbus slave.
#include "../peers/ModbusPeers.h"
#include "TestSupport.h"
#include "UnitIndicatorValue.h"
#include "UnitModbusRead.h"

#include <QFile>
#include <QLocale>

#include <limits>

using namespace modbuspeers;

namespace {

// Value text that ScaleIndicatorReading and the readers give for a reading they cannot use. In
// every expected result here it comes with the percent text "0".
const QString RE = QStringLiteral("Read Error");

// An IndicatorRows row: 33 texts, the ones used here filled in.
dsa IndicatorRow(const QString &registry, const QString &min, const QString &max,
                 const QString &decimals, const QString &unit)
{
    dsa row(33);
    row[3] = registry;
    row[6] = min;
    row[7] = max;
    row[8] = decimals;
    row[9] = unit;
    // When column 31 exists it decides the registry. Column 3 is used only when the row is too
    // short to hold column 31, as RegistryFromLinkedColumnWhenTheRowIsShort checks both ways.
    row[31] = registry;
    return row;
}

class IndicatorValueDb : public testsupport::ShippedDbTest {
protected:
    // Adds one shipped-database source row for each way the lookup can refuse or spoil the
    // scaling. Only registry 11 fully matches: device 5 is 'PR 4116', model '4116', address 100
    // and format INTEGER. Each other row breaks one of these links (model, address, format or
    // device type), or has a factor, mask or result the scaling rejects.
    void SetUp() override
    {
        // Filled by DbTryExec and DbExecBatch when a statement fails, then streamed into the
        // assertion message.
        QString error;
        // The shipped tables the scaling lookup joins, in case this build's
        // database does not carry them.
        ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE IF NOT EXISTS net (id INTEGER PRIMARY KEY "
                                             "AUTOINCREMENT, type TEXT)"),
                              error))
            << error.toStdString();
        // Address and format are stored as text here. The cases expect them to match the source
        // rows' integer address and format text; registry 14 (103 against 200) and registry 18
        // (FLOAT against INTEGER) stay unscaled.
        ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE IF NOT EXISTS registers (id INTEGER PRIMARY KEY "
                                             "AUTOINCREMENT, deviceId TEXT, startAddress TEXT, dataFormat TEXT)"),
                              error))
            << error.toStdString();
        // Creates pr_display_sources before the inserts below write to it. It may run more than
        // once, as PrDisplaySources checks.
        ASSERT_NO_THROW(EnsurePrDisplaySources());
        // Registry 99 has no source row, so its readings are only formatted. Registries 15, 16 and
        // 20 carry a factor of 0, a mask above 16 bits and a factor that overflows a double; each
        // is expected to give Read Error.
        const QStringList sql = {
            QStringLiteral("INSERT INTO net(id,type) VALUES(5,'PR 4116')"),
            QStringLiteral("INSERT INTO net(id,type) VALUES(6,'Generic')"),
            // registry, device, address, format
            QStringLiteral("INSERT INTO registers(id,deviceId,startAddress,dataFormat) VALUES"
                           "(11,'5','100','INTEGER'),(12,'5','101','INTEGER'),(13,'5','102','INTEGER'),"
                           "(14,'5','103','INTEGER'),(15,'5','104','INTEGER'),(16,'5','105','INTEGER'),"
                           "(17,'5','106','FLOAT'),(18,'5','107','FLOAT'),(19,'6','108','INTEGER'),"
                           "(20,'5','109','INTEGER')"),
            QStringLiteral("INSERT INTO pr_display_sources(registry_id,model,channel,address,data_format,"
                           "factor,offset,mask) VALUES"
                           "(11,'4116',1,100,'INTEGER',0.1,0,0),"  // tenths
                           "(12,'4116',1,101,'INTEGER',1,0,4),"    // bit 2
                           "(13,'4179',1,102,'INTEGER',0.1,0,0),"  // other model
                           "(14,'4116',1,200,'INTEGER',0.1,0,0),"  // register moved
                           "(15,'4116',1,104,'INTEGER',0,0,0),"    // factor 0
                           "(16,'4116',1,105,'INTEGER',1,0,70000),"// mask too wide
                           "(17,'4116',1,106,'FLOAT',2,-3,0),"     // factor and offset
                           "(18,'4116',1,107,'INTEGER',2,0,0),"    // format changed
                           "(19,'4116',1,108,'INTEGER',2,0,0),"    // device not PR
                           "(20,'4116',1,109,'INTEGER',1e308,0,0)"), // overflows
        };
        // All statements run as one batch. Any failure stops the test here, since every case below
        // depends on these rows.
        ASSERT_TRUE(DbExecBatch(sql, error)) << error.toStdString();
    }
};

// One case of ScalingDecimalsAndPercent: the reading as text, the row's registry, decimals and
// bounds, and the expected value and percent texts.
struct ScaleCase {
    const char *name;
    const char *registry;
    const char *read;
    const char *decimals;
    const char *min;
    const char *max;
    const char *value; // expected value text, unit "u" appended unless Read Error
    // Percent of the min..max range as text, clamped to 0..100. It is ignored when value is null,
    // because the expected pair is then Read Error and "0".
    const char *percent;
};

TEST_F(IndicatorValueDb, ScalingDecimalsAndPercent)
{
    // Worked cases. "tenths": 235 × 0.1 = 23.5 with one decimal, and 23.5 / 47 gives 50. The mask
    // 4 tests bit 2: 6 is 110 in binary, so it gives 1, and 3 is 011, so it gives 0. "factor and
    // offset": 1.5 × 2 − 3 = 0, shown as "0.00". Empty bounds mean 0..100, and so do unparsable
    // ones. Equal bounds give 0.
    const ScaleCase cases[] = {
        {"tenths", "11", "235", "1", "0", "47", "23.5", "50"},
        {"mask set", "12", "6", "0", "0", "1", "1", "100"},
        {"mask clear", "12", "3", "0", "0", "1", "0", "0"},
        {"mask on a fraction", "12", "6.5", "0", "0", "1", nullptr, "0"},
        {"mask on a negative", "12", "-4", "0", "0", "1", nullptr, "0"},
        {"other model: unscaled", "13", "235", "1", "0", "470", "235.0", "50"},
        {"moved register: unscaled", "14", "235", "0", "", "", "235", "100"},
        {"format changed: unscaled", "18", "7", "0", "", "", "7", "7"},
        {"device not PR: unscaled", "19", "7", "0", "", "", "7", "7"},
        {"factor 0", "15", "5", "0", "", "", nullptr, "0"},
        {"mask above 65535", "16", "5", "0", "", "", nullptr, "0"},
        {"factor and offset", "17", "1.5", "2", "", "", "0.00", "0"},
        {"result not finite", "20", "1e10", "0", "", "", nullptr, "0"},
        {"no scaling row", "99", "1234.5", "2", "", "", "1 234.50", "100"},
        {"decimals 3 groups", "99", "1234567.8916", "3", "", "", "1 234 567.892", "100"},
        {"more than nine digits", "99", "1234567890", "0", "", "", "1234 567 890", "100"},
        {"negative", "99", "-1234.5", "1", "-2469", "0", "-1 234.5", "50"},
        {"negative rounds to zero", "99", "-0.004", "2", "", "", "0.00", "0"},
        {"other decimals: text as read", "99", "42", "5", "", "", "42", "42"},
        {"decimals text compared exactly", "99", "42.5", " 2", "", "", "42.5", "42.5"},
        {"32-bit counter keeps every digit", "99", "16777217", "0", "", "", "16 777 217", "100"},
        {"empty range: 0..100", "99", "50", "0", "", "", "50", "50"},
        {"equal bounds", "99", "50", "0", "10", "10", "50", "0"},
        {"below min", "99", "5", "0", "10", "20", "5", "0"},
        {"above max", "99", "25", "0", "10", "20", "25", "100"},
        {"unparsable bounds", "99", "25", "0", "low", "high", "25", "25"},
        {"whole bounds with blanks and zeros", "99", "15", "0", " 010 ", "20 ", "15", "50"},
        {"bounds with a sign or a fraction", "99", "0", "0", "-10", "10.0", "0", "50"},
        {"read error", "99", "Read Error", "0", "", "", nullptr, "0"},
        {"not a number", "99", "ABCDEF", "0", "", "", nullptr, "0"},
        // Only the system's separator: a comma is no decimal point here.
        {"comma under a dot locale", "99", "12,5", "1", "", "", nullptr, "0"},
        {"blanks around the text", "99", " 12.5 ", "1", "", "", "12.5", "12.5"},
        {"NaN", "99", "nan", "0", "", "", nullptr, "0"},
        {"infinite", "99", "inf", "0", "", "", nullptr, "0"},
    };
    // Each row gets unit "u", so a successful value text ends in " u".
    for (const ScaleCase &c : cases) {
        const dsa row = IndicatorRow(QString::fromLatin1(c.registry), QString::fromLatin1(c.min),
                                     QString::fromLatin1(c.max), QString::fromLatin1(c.decimals),
                                     QStringLiteral("u"));
        // Returns two texts: the formatted value with a space and the unit, and the percent of the
        // range.
        const dsa got = ScaleIndicatorReading(QString::fromLatin1(c.read), row);
        const dsa want = c.value ? dsa{QString::fromLatin1(c.value) + QStringLiteral(" u"),
                                       QString::fromLatin1(c.percent)}
                                 : dsa{RE, QStringLiteral("0")};
        EXPECT_EQ(got, want) << c.name;
    }
}

TEST_F(IndicatorValueDb, RegistryFromLinkedColumnWhenTheRowIsShort)
{
    // Min is left empty and max is 47. The expected 50 for 23.5 shows that an empty min counts as
    // 0 when max is set.
    dsa row = IndicatorRow(QStringLiteral("11"), QString(), QStringLiteral("47"), QStringLiteral("1"), QStringLiteral("V"));
    // Dropping to 31 columns removes column 31. Registry 11 then comes from column 3 and still
    // gets its tenths factor.
    row.resize(31);
    EXPECT_EQ(ScaleIndicatorReading(QStringLiteral("235"), row), (dsa{QStringLiteral("23.5 V"), QStringLiteral("50")}));
    // Column 31 names another source: its scaling, not the linked one's.
    row = IndicatorRow(QStringLiteral("11"), QString(), QString(), QStringLiteral("1"), QStringLiteral("V"));
    // Registry 99 has no source row, so 235 stays unscaled and only gets its one decimal: "235.0
    // V".
    row[31] = QStringLiteral("99");
    EXPECT_EQ(ScaleIndicatorReading(QStringLiteral("235"), row).value(0), QStringLiteral("235.0 V"));
}

TEST_F(IndicatorValueDb, CommaLocale)
{
    // Under a comma locale, the value, the percent and the bounds all use the comma. Thousands are
    // still grouped with a space. Worked case: 250 × 0.1 = 25.00, and 25 / 200 gives "12,5".
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const dsa row = IndicatorRow(QStringLiteral("11"), QStringLiteral("0"), QStringLiteral("200"),
                                 QStringLiteral("2"), QStringLiteral("bar"));
    EXPECT_EQ(ScaleIndicatorReading(QStringLiteral("250"), row), (dsa{QStringLiteral("25,00 bar"), QStringLiteral("12,5")}));
    const dsa big = IndicatorRow(QStringLiteral("99"), QStringLiteral("0,5"), QStringLiteral("1,5"),
                                 QStringLiteral("2"), QStringLiteral("bar"));
    EXPECT_EQ(ScaleIndicatorReading(QStringLiteral("1234,5"), big),
              (dsa{QStringLiteral("1 234,50 bar"), QStringLiteral("100")}));
    // 1 in 0,5..1,5 is (1 − 0,5) / 1, which gives 50. The reading 1234,5 lies above max, so its
    // percent is clamped to 100.
    EXPECT_EQ(ScaleIndicatorReading(QStringLiteral("1"), big), (dsa{QStringLiteral("1,00 bar"), QStringLiteral("50")}));
    // A dotted text from the device is no number under a comma locale.
    EXPECT_EQ(ScaleIndicatorReading(QStringLiteral("1.5"), big), (dsa{RE, QStringLiteral("0")}));
    // Restores the C locale so later tests format with a dot. It is reached even after a failed
    // check, because only EXPECT checks come before it.
    QLocale::setDefault(QLocale::c());
}

// What the reads write comes back in every locale; the other decimal
// separator never does.
TEST(TryParseDeviceNumber, ReadsBackTheFloatTextsOfTheReads)
{
    // A default-built QLocale is the current default, kept here so the loop's changes can be
    // undone at the end.
    const QLocale previous;
    for (const char *name : {"C", "en_US", "de_DE", "ro_RO", "sv_SE", "lt_LT"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        // The separator that parsing accepts in this locale. Its counterpart below must be
        // refused.
        const QString point = NumberLocale().decimalPoint();
        for (float f : {12.5f, -2.5f, 1.5e-7f, 1e20f, -3.25e-12f}) {
            // ModbusFloatText writes a float the way the reads do. Each text, scientific forms
            // included, must parse back to the same float in every locale listed.
            const QString text = ModbusFloatText(f);
            double v = 0;
            EXPECT_TRUE(TryParseDeviceNumber(text, v)) << name << " " << text.toStdString();
            EXPECT_EQ(float(v), f) << name << " " << text.toStdString();
        }
        double v = 0;
        EXPECT_TRUE(TryParseDeviceNumber(QStringLiteral("-42"), v)) << name;
        EXPECT_EQ(v, -42.0);
        // The opposite separator: "12,5" under a dot locale and "12.5" under a comma one.
        const QString other = point == QLatin1String(".") ? QStringLiteral("12,5") : QStringLiteral("12.5");
        EXPECT_FALSE(TryParseDeviceNumber(other, v)) << name;
        // Under a dot locale this builds "1,5e-07" from "1" plus ",5" plus "e-07". The wrong
        // separator is refused even inside an exponent form.
        EXPECT_FALSE(TryParseDeviceNumber(QStringLiteral("1") + other.mid(2) + QStringLiteral("e-07"), v)) << name;
        // A text of blanks alone is no number, although blanks around a number are accepted in
        // ScaleIndicatorReading.
        EXPECT_FALSE(TryParseDeviceNumber(QStringLiteral("  "), v)) << name;
    }
    QLocale::setDefault(previous);
}

// A FLOAT register holding NaN or infinity is read as "nan" or "inf": that
// is no reading, in any locale.
TEST(TryParseDeviceNumber, RefusesNonFiniteNumbers)
{
    const QLocale previous;
    for (const char *name : {"C", "de_DE", "ro_RO"}) {
        QLocale::setDefault(QLocale(QString::fromLatin1(name)));
        for (float f : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()}) {
            // The sentinel −99 checks that a refused text leaves the output untouched.
            double v = -99;
            EXPECT_FALSE(TryParseDeviceNumber(ModbusFloatText(f), v)) << name << " " << ModbusFloatText(f).toStdString();
            EXPECT_EQ(v, -99);
        }
        // "1e999" is finite as text but overflows a double, so it is refused like the non-finite
        // words.
        for (const char *text : {"nan", "-nan", "inf", "-inf", "Infinity", "1e999"}) {
            double v = -99;
            EXPECT_FALSE(TryParseDeviceNumber(QString::fromLatin1(text), v)) << name << " " << text;
        }
        // An empty row has no registry, bounds or decimals. A NaN reading still gives Read Error
        // rather than failing on the missing columns.
        EXPECT_EQ(ScaleIndicatorReading(ModbusFloatText(std::numeric_limits<float>::quiet_NaN()), dsa()),
                  (dsa{QStringLiteral("Read Error"), QStringLiteral("0")}))
            << name;
    }
    QLocale::setDefault(previous);
}

// Non-finite input returns false. A finite value for a registry without a source row returns true
// and passes through unchanged.
TEST_F(IndicatorValueDb, ScalingFunctionRejectsNonFiniteValues)
{
    double scaled = 1;
    EXPECT_FALSE(ApplyPrDisplayScaling(QStringLiteral("99"), std::nan(""), scaled));
    EXPECT_FALSE(ApplyPrDisplayScaling(QStringLiteral("99"), INFINITY, scaled));
    EXPECT_TRUE(ApplyPrDisplayScaling(QStringLiteral("99"), 3.25, scaled));
    EXPECT_EQ(scaled, 3.25);
    // A quote in the id stays a value.
    EXPECT_TRUE(ApplyPrDisplayScaling(QStringLiteral("11' OR '1'='1"), 3.25, scaled));
    // Registry 11's factor 0.1 would have turned 3.25 into 0.325. The unchanged value shows the
    // quoted text matched no source row.
    EXPECT_EQ(scaled, 3.25);
}

TEST(PrDisplaySources, CreatedOnceAndFailureReported)
{
    // A fresh work directory, so the table is created from nothing and the database file can be
    // removed below.
    testsupport::TempWorkDir work;
    ASSERT_NO_THROW(EnsurePrDisplaySources());
    ASSERT_NO_THROW(EnsurePrDisplaySources());
    dasa cols;
    // In SQLite's table_info rows, column 1 is the name, 2 the declared type and 4 the default. So
    // factor defaults to 1, offset to 0 and mask to 0.
    DbSelect(cols, QStringLiteral("PRAGMA table_info(pr_display_sources)"));
    QStringList names;
    for (const dsa &c : cols)
        names << c.value(1) + QLatin1Char(' ') + c.value(2) + QLatin1Char(' ') + c.value(4);
    EXPECT_EQ(names, (QStringList{QStringLiteral("registry_id INTEGER "), QStringLiteral("model TEXT "),
                                  QStringLiteral("channel INTEGER "), QStringLiteral("address INTEGER "),
                                  QStringLiteral("data_format TEXT "), QStringLiteral("factor REAL 1"),
                                  QStringLiteral("offset REAL 0"), QStringLiteral("mask INTEGER 0")}));

    // With the database file removed, the call must throw a runtime_error with the stated prefix.
    // ADD_FAILURE catches the case where it returns normally.
    QFile::remove(work.file(kAppDatabase));
    try {
        EnsurePrDisplaySources();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error &e) {
        EXPECT_TRUE(QString::fromUtf8(e.what()).startsWith(QStringLiteral("Cannot initialize PR display sources: ")))
            << e.what();
    }
}

// ---- the readers -------------------------------------------------------

dsa TcpConfig(const QString &port, const QString &start, const QString &count, const QString &format,
              const QString &active = QStringLiteral("1"))
{
    // Column layout of a reader configuration: 1 start, 2 count, 3 format, 4 active, 5 slave, 6
    // protocol, 7 host, and 8 port or device path. Columns 10 to 15 stay empty for TCP.
    return dsa{QStringLiteral("1"), start, count, format, active, QStringLiteral("1"),
               QStringLiteral("Modbus TCP"), QStringLiteral("127.0.0.1"), port, QStringLiteral("dev"),
               QString(), QString(), QString(), QString(), QString(), QString()};
}

// Same layout as TcpConfig, with no host, the device path in column 8 and columns 10 to 15 filled.
dsa RtuConfig(const QString &device, const QString &slave, const QString &start, const QString &count,
              const QString &format)
{
    return dsa{QStringLiteral("1"), start, count, format, QStringLiteral("1"), slave,
               QStringLiteral("Modbus RTU"), QString(), device, QStringLiteral("dev"),
               QStringLiteral("9600"), QStringLiteral("8"), QStringLiteral("None"), QStringLiteral("1"),
               QStringLiteral("0"), QStringLiteral("0")};
}

class IndicatorReaders : public testsupport::ShippedDbTest {
protected:
    // Holds TcpTimeoutMs at 300 ms for the tests of this fixture.
    ScopedValue<std::atomic<int>> timeout_{TcpTimeoutMs, 300};
};

TEST_F(IndicatorReaders, TcpAgainstLibmodbusSlave)
{
    SlaveProcess slave;
    QString error;
    // Registers 0 and 1 hold the float read as 1234.5. Registers 4 and 5 make the unsigned count
    // 0x0100 × 65536 + 1 = 16 777 217, with the lower register as the high word.
    ASSERT_TRUE(slave.startTcp({QStringLiteral("--regs"), QStringLiteral("0=0x449A,1=0x5000,4=0x0100,5=1,8=7")},
                               error))
        << error.toStdString();
    const QString port = QString::number(slave.port());
    const dasa configs = {TcpConfig(port, QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("FLOAT")),
                          TcpConfig(port, QStringLiteral("4"), QStringLiteral("2"), QStringLiteral("UNSIGNED INTEGER")),
                          TcpConfig(port, QStringLiteral("8"), QStringLiteral("1"), QStringLiteral("INTEGER"))};
    const dasa rows = {IndicatorRow(QStringLiteral("99"), QStringLiteral("0"), QStringLiteral("2469"),
                                    QStringLiteral("2"), QStringLiteral("bar")),
                       IndicatorRow(QStringLiteral("99"), QString(), QString(), QStringLiteral("0"), QStringLiteral("cnt")),
                       IndicatorRow(QStringLiteral("99"), QString(), QString(), QStringLiteral("9"), QStringLiteral("%"))};
    // 1234.5 with two decimals, and 1234.5 / 2469 gives 50. The count has no bounds, so it lies
    // above 0..100 and gives 100. Decimals "9" leave the integer text as read, "7".
    EXPECT_EQ(readAndScaleModbusValTCP(configs, rows, 0, QStringLiteral("scaled")),
              (dsa{QStringLiteral("1 234.50 bar"), QStringLiteral("50")}));
    EXPECT_EQ(readAndScaleModbusValTCP(configs, rows, 1, QStringLiteral("scaled")),
              (dsa{QStringLiteral("16 777 217 cnt"), QStringLiteral("100")}));
    EXPECT_EQ(readAndScaleModbusValTCP(configs, rows, 2, QStringLiteral("scaled")),
              (dsa{QStringLiteral("7 %"), QStringLiteral("7")}));
    // The same registers read under a comma locale change only the separator in the value text.
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(readAndScaleModbusValTCP(configs, rows, 0, QStringLiteral("scaled")),
              (dsa{QStringLiteral("1 234,50 bar"), QStringLiteral("50")}));
    QLocale::setDefault(QLocale::c());
}

TEST_F(IndicatorReaders, RtuAgainstLibmodbusSlave)
{
    // The RTU test needs socat for the linked pseudo-terminals and is skipped without it.
    if (!SocatAvailable())
        GTEST_SKIP() << kNoSocat;
    PtyPair pty;
    SlaveProcess slave;
    QString error;
    ASSERT_TRUE(pty.start(error)) << error.toStdString();
    // The slave answers as unit 3 on one end of the pair, and the reader opens the other end.
    ASSERT_TRUE(slave.startRtu(pty.a(), {QStringLiteral("--slave"), QStringLiteral("3"), QStringLiteral("--regs"),
                                         QStringLiteral("10=235")},
                               error))
        << error.toStdString();
    // Register 10 holds 235. One decimal gives "235.0", and 235 / 470 gives 50.
    const dasa configs = {RtuConfig(pty.b(), QStringLiteral("3"), QStringLiteral("10"), QStringLiteral("1"),
                                    QStringLiteral("INTEGER"))};
    const dasa rows = {IndicatorRow(QStringLiteral("99"), QString(), QStringLiteral("470"), QStringLiteral("1"),
                                    QStringLiteral("C"))};
    EXPECT_EQ(readAndScaleModbusValRTU(configs, rows, 0, QStringLiteral("scaled")),
              (dsa{QStringLiteral("235.0 C"), QStringLiteral("50")}));
}

TEST_F(IndicatorReaders, BadConnectionTextsAndInactiveCauseNoTraffic)
{
    // The peer only counts connections. The test ends by expecting none, so every case below must
    // fail before opening a socket.
    ScriptedTcpPeer peer([](const QByteArray &, int) { return ScriptedReply{}; });
    const QString port = QString::number(peer.port());
    const dsa row = IndicatorRow(QStringLiteral("99"), QString(), QString(), QStringLiteral("0"), QString());
    // Active must be exactly "1": empty and " 1" both count as not active. Port must be 1..65535,
    // start 0..65535, and count a whole number from 1 to 125. Anything else gives Read Error.
    const struct {
        const char *name;
        dsa config;
        const char *value;
    } tcpCases[] = {
        {"inactive", TcpConfig(port, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER"), QStringLiteral("0")), "Not active"},
        {"active empty", TcpConfig(port, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER"), QString()), "Not active"},
        {"active ' 1'", TcpConfig(port, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER"), QStringLiteral(" 1")), "Not active"},
        {"port 0", TcpConfig(QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER")), "Read Error"},
        {"port 65536", TcpConfig(QStringLiteral("65536"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER")), "Read Error"},
        {"port text", TcpConfig(QStringLiteral("502a"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER")), "Read Error"},
        {"start -1", TcpConfig(port, QStringLiteral("-1"), QStringLiteral("1"), QStringLiteral("INTEGER")), "Read Error"},
        {"start 65536", TcpConfig(port, QStringLiteral("65536"), QStringLiteral("1"), QStringLiteral("INTEGER")), "Read Error"},
        {"count 0", TcpConfig(port, QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("INTEGER")), "Read Error"},
        {"count 126", TcpConfig(port, QStringLiteral("0"), QStringLiteral("126"), QStringLiteral("INTEGER")), "Read Error"},
        {"count 1.5", TcpConfig(port, QStringLiteral("0"), QStringLiteral("1.5"), QStringLiteral("INTEGER")), "Read Error"},
    };
    for (const auto &c : tcpCases) {
        EXPECT_EQ(readAndScaleModbusValTCP({c.config}, {row}, 0, QStringLiteral("scaled")),
                  (dsa{QString::fromLatin1(c.value), QStringLiteral("0")}))
            << c.name;
    }
    const dasa one = {TcpConfig(port, QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER"))};
    // Index −1 and index 1 both lie outside the single configuration, and an empty row list fails
    // the same way.
    for (int index : {-1, 1})
        EXPECT_EQ(readAndScaleModbusValTCP(one, {row}, index, QStringLiteral("scaled")), (dsa{RE, QStringLiteral("0")}));
    EXPECT_EQ(readAndScaleModbusValTCP(one, {}, 0, QStringLiteral("scaled")), (dsa{RE, QStringLiteral("0")}));

    const struct {
        const char *name;
        dsa config;
    } rtuCases[] = {
        {"slave 256", RtuConfig(QStringLiteral("/dev/null"), QStringLiteral("256"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER"))},
        {"slave text", RtuConfig(QStringLiteral("/dev/null"), QStringLiteral("x"), QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("INTEGER"))},
        {"count 126", RtuConfig(QStringLiteral("/dev/null"), QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("126"), QStringLiteral("INTEGER"))},
        {"start 70000", RtuConfig(QStringLiteral("/dev/null"), QStringLiteral("1"), QStringLiteral("70000"), QStringLiteral("1"), QStringLiteral("INTEGER"))},
    };
    for (const auto &c : rtuCases) {
        EXPECT_EQ(readAndScaleModbusValRTU({c.config}, {row}, 0, QStringLiteral("scaled")), (dsa{RE, QStringLiteral("0")}))
            << c.name;
    }
    // The slave number 256 alone gives Read Error. With column 4 set to "0", the row still reports
    // Not active, so the active check comes first.
    dsa inactiveRtu = rtuCases[0].config;
    inactiveRtu[4] = QStringLiteral("0");
    EXPECT_EQ(readAndScaleModbusValRTU({inactiveRtu}, {row}, 0, QStringLiteral("scaled")),
              (dsa{QStringLiteral("Not active"), QStringLiteral("0")}));
    // Gives any stray connection attempt time to reach the peer before its count is read.
    QThread::msleep(50);
    EXPECT_EQ(peer.connections(), 0);
}

} // namespace
