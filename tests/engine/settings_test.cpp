/*
 * Tests the routines that load settings from the `ini` row into global variables and write them
 * back to it. Each fixture test starts with every global moved away from its default, so a passing
 * check shows that a read assigned the value instead of leaving an old one; TearDown then restores
 * the defaults for later tests. The cases cover the shipped row, an emptied or dropped table, a
 * work directory with no database, columns that the reads add with defaults, and the parsing rules
 * for each value: exact match, truth words, and whole numbers with fallbacks.
 */
#include "TestSupport.h"
#include "functions4all.h"

#include <QFile>


// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using testsupport::ShippedDbTest;
using testsupport::TempWorkDir;

namespace {

QString Cell(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0, QStringLiteral("<none>"));
}

void Exec(const QString &sql)
{
    QString error;
    // ASSERT in a void helper only returns from the helper; the failure is still recorded, and the
    // calling test continues.
    ASSERT_TRUE(DbTryExec(sql, error)) << error.toStdString();
}

// Puts every settings variable away from its default so a test sees what
// the routines set.
void ScrambleState()
{
    AutoReadEnabled = true;
    ServiceModeAuto = true;
    ServiceModeActive = true;
    OpenMeteoIntervalMin = 99;
    TcpTimeoutMs = 1;
    IndicatorScaling = 1;
    UpdateUrl = QStringLiteral("stale");
}

// The loading order of the main window's creation.
void LoadAll()
{
    // ReadServiceModeAuto sets both ServiceModeAuto and ServiceModeActive, and ReadHaltRover sets
    // AutoReadEnabled, as the cases below show.
    ReadServiceModeAuto();
    ReadOpenMeteoInterval();
    ReadUpdateUrl();
    ReadTcpTimeoutAndScaling();
    ReadHaltRover();
}

void ExpectDefaults(const char *what)
{
    // The label marks every failure of the shared checks with the case that ran them.
    SCOPED_TRACE(what);
    EXPECT_FALSE(ServiceModeAuto);
    EXPECT_FALSE(ServiceModeActive);
    EXPECT_EQ(OpenMeteoIntervalMin, 15);
    EXPECT_EQ(UpdateUrl, DefaultUpdateUrl);
    EXPECT_EQ(TcpTimeoutMs, 5000);
    EXPECT_EQ(IndicatorScaling, 100);
    EXPECT_FALSE(AutoReadEnabled);
}

class SettingsTest : public ShippedDbTest {
protected:
    void SetUp() override { ScrambleState(); }
    // Puts back the same values that ExpectDefaults checks, so the scrambled globals do not carry
    // into tests that follow.
    void TearDown() override
    {
        ServiceModeActive = false;
        ServiceModeAuto = false;
        UpdateUrl = DefaultUpdateUrl;
        OpenMeteoIntervalMin = 15;
        TcpTimeoutMs = 5000;
        IndicatorScaling = 100;
        AutoReadEnabled = false;
    }
};

} // namespace

TEST_F(SettingsTest, ShippedRowReadsAsShipped)
{
    // AutoReadEnabled ends true, which by the halt-rover cases means the shipped row holds exactly
    // "run".
    LoadAll();
    EXPECT_TRUE(AutoReadEnabled);
    EXPECT_EQ(TcpTimeoutMs, 5000);
    EXPECT_EQ(IndicatorScaling, 100);
    EXPECT_FALSE(ServiceModeActive);
    EXPECT_EQ(OpenMeteoIntervalMin, 15);
    EXPECT_EQ(UpdateUrl, DefaultUpdateUrl);
}

TEST_F(SettingsTest, EmptyIniTableKeepsEveryDefault)
{
    // With no row at all, every read still assigns its default, including AutoReadEnabled going
    // from true to false.
    Exec(QStringLiteral("DELETE FROM `ini`"));
    LoadAll();
    ExpectDefaults("empty ini");
}

TEST_F(SettingsTest, MissingIniTableKeepsEveryDefault)
{
    // A missing table is treated like an empty one: no read fails and all defaults are assigned.
    Exec(QStringLiteral("DROP TABLE `ini`"));
    LoadAll();
    ExpectDefaults("no ini");
}

TEST(SettingsNoDatabase, DefaultsAndNoFileCreated)
{
    // This test has no fixture and no database file; it restores OpenMeteoIntervalMin by hand at
    // the end because there is no TearDown.
    TempWorkDir work(false);
    ScrambleState();
    LoadAll();
    ExpectDefaults("no database");
    // A write fails silently but the variable takes the new value.
    WriteOpenMeteoInterval(30);
    EXPECT_EQ(OpenMeteoIntervalMin, 30);
    // Neither the reads nor the write create the database file.
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
    OpenMeteoIntervalMin = 15;
}

TEST_F(SettingsTest, AddedColumnsGetTheirDefaults)
{
    EXPECT_FALSE(ColumnExists(QStringLiteral("ini"), QStringLiteral("service-mode-auto")));
    LoadAll();
    // The upper-case name still matches, so the column check ignores case.
    EXPECT_TRUE(ColumnExists(QStringLiteral("ini"), QStringLiteral("SERVICE-MODE-AUTO")));
    // Added columns get "0", "15" and DefaultUpdateUrl.
    EXPECT_EQ(Cell(QStringLiteral("SELECT `service-mode-auto` FROM `ini`")), QStringLiteral("0"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `openmeteo-temp-interval-min` FROM `ini`")), QStringLiteral("15"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `update-url` FROM `ini`")), DefaultUpdateUrl);
    // A second load adds nothing.
    dasa before, after;
    DbSelect(before, QStringLiteral("PRAGMA table_info(`ini`)"));
    LoadAll();
    DbSelect(after, QStringLiteral("PRAGMA table_info(`ini`)"));
    // Equal table_info results show that columns are added only when missing.
    EXPECT_EQ(before, after);
}

TEST_F(SettingsTest, BlankIntervalAndAddressAreRefilledOnEveryRead)
{
    LoadAll();
    // A value of spaces and a NULL address are refilled on each read, not only when the column is
    // first created.
    Exec(QStringLiteral("UPDATE `ini` SET `openmeteo-temp-interval-min`='  ', `update-url`=NULL"));
    ReadOpenMeteoInterval();
    ReadUpdateUrl();
    EXPECT_EQ(Cell(QStringLiteral("SELECT `openmeteo-temp-interval-min` FROM `ini`")), QStringLiteral("15"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `update-url` FROM `ini`")), DefaultUpdateUrl);
}

TEST_F(SettingsTest, HaltRoverMustBeExactlyRun)
{
    const struct {
        const char *stored;
        bool on;
    } cases[] = {{"run", true}, {"Run", false}, {"run ", false}, {" run", false},
                 {"pause", false}, {"", false}};
    for (const auto &c : cases) {
        Exec(QStringLiteral("UPDATE `ini` SET `halt-rover`=") + SqlQuote(QString::fromLatin1(c.stored)));
        // Each variable is preset to the opposite of the expected result, so every case shows an
        // assignment.
        AutoReadEnabled = !c.on;
        ReadHaltRover();
        EXPECT_EQ(AutoReadEnabled, c.on) << "'" << c.stored << "'";
    }
    // A NULL halt-rover value turns automatic reading off as well.
    Exec(QStringLiteral("UPDATE `ini` SET `halt-rover`=NULL"));
    AutoReadEnabled = true;
    ReadHaltRover();
    EXPECT_FALSE(AutoReadEnabled);
}

TEST_F(SettingsTest, ServiceModeAutoIsReadAsTruth)
{
    EnsureServiceModeAutoColumn();
    const struct {
        const char *stored;
        bool on;
    } cases[] = {{" YES ", true}, {"1", true}, {"true", true}, {"On", true}, {"run", true},
                 {"0", false},    {"no", false}, {"", false},  {"2", false}};
    for (const auto &c : cases) {
        Exec(QStringLiteral("UPDATE `ini` SET `service-mode-auto`=") + SqlQuote(QString::fromLatin1(c.stored)));
        ServiceModeActive = !c.on;
        ReadServiceModeAuto();
        EXPECT_EQ(ServiceModeAuto, c.on) << "'" << c.stored << "'";
        EXPECT_EQ(ServiceModeActive, c.on) << "'" << c.stored << "'";
    }
}

// The write stores "1" or "0" and sets ServiceModeAuto, but only a read copies the value into
// ServiceModeActive.
TEST_F(SettingsTest, WritingServiceModeAutoLeavesActiveAlone)
{
    ServiceModeActive = false;
    WriteServiceModeAuto(true);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `service-mode-auto` FROM `ini`")), QStringLiteral("1"));
    EXPECT_TRUE(ServiceModeAuto);
    EXPECT_FALSE(ServiceModeActive);
    WriteServiceModeAuto(false);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `service-mode-auto` FROM `ini`")), QStringLiteral("0"));
}

TEST_F(SettingsTest, OpenMeteoIntervalReadAndWrite)
{
    EnsureOpenMeteoIntervalColumn();
    const struct {
        const char *stored;
        int want;
    } cases[] = {{"30", 30}, {" 20 ", 20}, {"0", 15}, {"-5", 15}, {"abc", 15}, {"2.5", 15}, {"1", 1}};
    for (const auto &c : cases) {
        Exec(QStringLiteral("UPDATE `ini` SET `openmeteo-temp-interval-min`=")
             + SqlQuote(QString::fromLatin1(c.stored)));
        ReadOpenMeteoInterval();
        EXPECT_EQ(OpenMeteoIntervalMin, c.want) << "'" << c.stored << "'";
    }
    // Writing 0 stores 1 in both the variable and the column.
    WriteOpenMeteoInterval(0);
    EXPECT_EQ(OpenMeteoIntervalMin, 1);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `openmeteo-temp-interval-min` FROM `ini`")), QStringLiteral("1"));
    WriteOpenMeteoInterval(45);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `openmeteo-temp-interval-min` FROM `ini`")), QStringLiteral("45"));
}

TEST_F(SettingsTest, TimeOutAndScalingTakeWholeNumbersOnly)
{
    const struct {
        const char *stored;
        int want;
    } timeouts[] = {{"abc", 5000}, {"0", 0}, {"2500", 2500}, {"", 5000}, {"-1", -1}, {"2.5", 5000}};
    for (const auto &c : timeouts) {
        Exec(QStringLiteral("UPDATE `ini` SET `TCPTimeout`=") + SqlQuote(QString::fromLatin1(c.stored)));
        TcpTimeoutMs = 1;
        ReadTcpTimeoutAndScaling();
        EXPECT_EQ(TcpTimeoutMs, c.want) << "'" << c.stored << "'";
    }
    const struct {
        const char *stored;
        int want;
    } scalings[] = {{"150", 150}, {"x", 100}, {" 75 ", 75}};
    for (const auto &c : scalings) {
        Exec(QStringLiteral("UPDATE `ini` SET `indicator-scaling`=") + SqlQuote(QString::fromLatin1(c.stored)));
        IndicatorScaling = 1;
        ReadTcpTimeoutAndScaling();
        EXPECT_EQ(IndicatorScaling, c.want) << "'" << c.stored << "'";
    }
}

TEST_F(SettingsTest, UpdateAddressOfBlanksFallsBackOnNextRead)
{
    // The write trims to an empty string and stores it as it is; only the next read replaces it
    // with DefaultUpdateUrl in the variable and the column.
    WriteUpdateUrl(QStringLiteral("   "));
    EXPECT_EQ(UpdateUrl, QString());
    EXPECT_EQ(Cell(QStringLiteral("SELECT `update-url` FROM `ini`")), QString());
    ReadUpdateUrl();
    EXPECT_EQ(UpdateUrl, DefaultUpdateUrl);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `update-url` FROM `ini`")), DefaultUpdateUrl);
}

TEST_F(SettingsTest, UpdateAddressIsStoredVerbatim)
{
    const QString hostile = QStringLiteral("https://h/x'; DROP TABLE `ini`; --");
    // After trimming, the quote and semicolons come back unchanged, and the table is still there
    // for the read-back.
    WriteUpdateUrl(QStringLiteral("  ") + hostile + QStringLiteral(" "));
    EXPECT_EQ(UpdateUrl, hostile);
    UpdateUrl = QString();
    ReadUpdateUrl();
    EXPECT_EQ(UpdateUrl, hostile);
}

TEST(TextIsTrue, AcceptedWords)
{
    const struct {
        QString text;
        bool want;
    } cases[] = {
        {QStringLiteral("1"), true},      {QStringLiteral("TRUE"), true}, {QStringLiteral(" yes\t"), true},
        {QStringLiteral("on"), true},     {QStringLiteral("Run"), true},  {QStringLiteral("0"), false},
        {QStringLiteral("y"), false},     {QString(), false},             {QStringLiteral("enabled"), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TextIsTrue(c.text), c.want) << "'" << c.text.toStdString() << "'";
}

TEST_F(SettingsTest, ColumnExistsIgnoresCaseAndMissingTables)
{
    // Both the table name and the column name match without regard to case, and a missing table
    // gives false rather than an error.
    EXPECT_TRUE(ColumnExists(QStringLiteral("ini"), QStringLiteral("tcptimeout")));
    EXPECT_TRUE(ColumnExists(QStringLiteral("INI"), QStringLiteral("halt-rover")));
    EXPECT_FALSE(ColumnExists(QStringLiteral("ini"), QStringLiteral("nothing")));
    EXPECT_FALSE(ColumnExists(QStringLiteral("nowhere"), QStringLiteral("id")));
}
