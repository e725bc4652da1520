#include "TestSupport.h"
#include "UnitPR4179BCatalog.h"
#include "UnitSchema.h"
#include "functions4all.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <stdexcept>
#include <thread>
#include <vector>


// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using testsupport::ShippedDbTest;
using testsupport::TempWorkDir;

namespace {

QString Cell(const QString &sql, int row = 0, int col = 0)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, row, col, QStringLiteral("<none>"));
}

int Count(const QString &table, const QString &where = QString())
{
    return Cell(QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(table)
                + (where.isEmpty() ? QString() : QStringLiteral(" WHERE ") + where))
        .toInt();
}

void Exec(const QString &sql)
{
    QString error;
    ASSERT_TRUE(DbTryExec(sql, error)) << sql.toStdString() << ": " << error.toStdString();
}

QStringList Columns(const QString &table)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("PRAGMA table_info(") + SqlIdent(table) + QStringLiteral(")"));
    QStringList out;
    for (const dsa &r : rows)
        out << r.value(1);
    return out;
}

// Every definition and every row of the database, for "nothing changed".
QStringList Dump()
{
    QStringList out;
    dasa tables;
    DbSelect(tables, QStringLiteral("SELECT type, name, IFNULL(sql,'') FROM sqlite_master ORDER BY name"));
    for (const dsa &t : tables) {
        out << t.join(QLatin1Char('|'));
        if (t.value(0) != QLatin1String("table"))
            continue;
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT * FROM ") + SqlIdent(t.value(1)) + QStringLiteral(" ORDER BY rowid"));
        for (const dsa &r : rows)
            out << t.value(1) + QStringLiteral(": ") + r.join(QLatin1Char('|'));
    }
    return out;
}

// Start-up steps a test registers, removed again afterwards.
class StartupTest : public ShippedDbTest {
protected:
    void TearDown() override
    {
        for (const QString &n : registered_)
            UnregisterStartupSchemaStep(n);
    }
    void Register(int order, const QString &name, std::function<void()> step)
    {
        registered_ << name;
        RegisterStartupSchemaStep(order, name, std::move(step));
    }

private:
    QStringList registered_;
};

} // namespace

// ---- the shipped database -------------------------------------------------------------------------

TEST_F(ShippedDbTest, ShipsTheCoreTablesWithTheirColumns)
{
    EXPECT_EQ(Columns(QStringLiteral("indicator")),
              QString("id,type,linked_address,linked_registry,registry_size,datatype,min,max,decimals,"
                      "unit,titlu,text1,text2,titlufont,titlusize,titlucolor,titluposition,centerfont,"
                      "centersize,centercolor,circlecolor,knobcolor,percentcolor,percentfont,percentsize,"
                      "heightwidth,backcolor,tipindicator,htmlindicatortext,tip,linked_calculations_plan")
                  .split(QLatin1Char(',')));
    EXPECT_EQ(Columns(QStringLiteral("net")),
              QString("id,name,comtype,port,address,ip,baudrate,databits,parity,stopbits,softflow,"
                      "hardflow,active,type")
                  .split(QLatin1Char(',')));
    EXPECT_EQ(Columns(QStringLiteral("registers")),
              QString("id,deviceId,designation,startAddress,regToRead,dataFormat,units").split(QLatin1Char(',')));
    EXPECT_EQ(Columns(QStringLiteral("indicatorstatictext")),
              QString("id,fontColor,fontName,fontSize,fsBold,fsItalic,fsStrike,fsUnder,topMargin,visible,"
                      "indicatorAlocat")
                  .split(QLatin1Char(',')));
    EXPECT_EQ(Columns(QStringLiteral("plans_all")), QStringList({"id", "name"}));
    EXPECT_EQ(Columns(QStringLiteral("transformations_formula")), QStringList({"id", "variables", "formula"}));
    EXPECT_EQ(Columns(QStringLiteral("transformations_table")), QStringList({"id", "table"}));
    EXPECT_EQ(Columns(QStringLiteral("types")), QStringList({"name", "version", "is_implemented"}));
    // Created by the program, not shipped.
    for (const char *t : {"transformations_all", "products", "units", "email_servers", "schema_migrations",
                          "4179Bconfig-par-list"})
        EXPECT_FALSE(TableExists(QString::fromLatin1(t))) << t;
}

TEST_F(ShippedDbTest, ShipsTheRowsTheProgramReliesOn)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `halt-rover`,`TCPTimeout`,`indicator-scaling`,`comport` FROM `ini`"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0], QStringList({"run", "5000", "100", ""}));
    DbSelect(rows, QStringLiteral("SELECT `tip` FROM `dataformat` ORDER BY rowid"));
    QStringList formats;
    for (const dsa &r : rows)
        formats << r.value(0);
    EXPECT_EQ(formats, QStringList({"UNSIGNED INTEGER", "INTEGER", "ASCII CHAR", "FLOAT", "FLOAT32 Little endian"}));
    DbSelect(rows, QStringLiteral("SELECT `type` FROM `transformations_types` ORDER BY `id`"));
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].value(0), QStringLiteral("formula"));
    EXPECT_EQ(rows[1].value(0), QStringLiteral("table"));
}

TEST_F(ShippedDbTest, RowKeysAreNeverReused)
{
    QString id, error;
    for (const char *table : {"net", "registers", "indicator", "indicatorstatictext", "plans_all"}) {
        const QString t = QString::fromLatin1(table);
        ASSERT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO ") + SqlIdent(t) + QStringLiteral(" DEFAULT VALUES"),
                                  id, error))
            << table << error.toStdString();
        const QString first = id;
        Exec(QStringLiteral("DELETE FROM ") + SqlIdent(t) + QStringLiteral(" WHERE `id`=") + SqlQuote(first));
        ASSERT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO ") + SqlIdent(t) + QStringLiteral(" DEFAULT VALUES"),
                                  id, error));
        EXPECT_GT(id.toLongLong(), first.toLongLong()) << table;
    }
}

// ---- the start-up routine ---------------------------------------------------------------------------

TEST_F(StartupTest, RunsOnTheShippedDatabaseAndASecondRunChangesNothing)
{
    QString error;
    ASSERT_TRUE(RunStartupSchema(error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(Count(QStringLiteral("4179Bconfig-par-list")), 57);
    EXPECT_EQ(Count(QStringLiteral("4179Bprocess-par-list")), 13);
    EXPECT_EQ(Count(QStringLiteral("4179Bdisplay-units")), 72);
    EXPECT_EQ(Count(QStringLiteral("types"), QStringLiteral("`name`='4179B' AND `version`='0' AND "
                                                              "`is_implemented`='yes'")),
              1);
    EXPECT_EQ(Count(QStringLiteral("schema_migrations"), QStringLiteral("`name`='pr_4179b_mcm100_v1'")), 1);
    EXPECT_EQ(Count(QStringLiteral("units"), QStringLiteral("`unit`='kg/m3' AND `id`='1'")), 1);
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `type`,`name` FROM `transformations_all` ORDER BY `id`"));
    EXPECT_EQ(rows, dasa({{"gpldens", "calculDensNowGPL"},
                          {"openmeteotemp", "OpenMeteoTemp"},
                          {"fazagazpres", "FazaGazPres"},
                          {"fazagazdens", "FazaGazDens"}}));
    EXPECT_TRUE(TableExists(QStringLiteral("email_servers")));
    EXPECT_TRUE(ColumnExists(QStringLiteral("ini"), QStringLiteral("service-mode-auto")));
    EXPECT_TRUE(ColumnExists(QStringLiteral("ini"), QStringLiteral("update-url")));

    const QStringList before = Dump();
    ASSERT_TRUE(RunStartupSchema(error)) << error.toStdString();
    EXPECT_EQ(Dump(), before);
}

TEST(StartupNoDatabase, MissingApplicationDatabaseIsReportedNotCreated)
{
    TempWorkDir work(false);
    bool ran = false;
    RegisterStartupSchemaStep(startup_order::Settings, QStringLiteral("test-probe"), [&ran] { ran = true; });
    QString error;
    EXPECT_FALSE(RunStartupSchema(error));
    UnregisterStartupSchemaStep(QStringLiteral("test-probe"));
    EXPECT_EQ(error, QStringLiteral("Application database not found: 4511modbus.db3"));
    EXPECT_FALSE(ran);
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
    // The routines on their own do not create it either.
    EnsureUnitsTable();
    EnsureIndicatorColumns();
    EnsureProductsSchema();
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
}

TEST_F(StartupTest, HooksRunInTheirPlace)
{
    QStringList seen;
    // Registered out of order on purpose.
    Register(startup_order::AllHistoryTables, QStringLiteral("test-history"), [&seen] {
        seen << QStringLiteral("history:") + QString::number(Count(QStringLiteral("transformations_all")));
    });
    Register(startup_order::GplDensityApi15, QStringLiteral("test-api15"), [&seen] {
        seen << QStringLiteral("api15");
    });
    Register(startup_order::GplDensityQuarantine, QStringLiteral("test-quarantine"), [&seen] {
        seen << QStringLiteral("quarantine:") + QString::number(Count(QStringLiteral("4179Bdisplay-units")))
                    + QLatin1Char(':') + (TableExists(QStringLiteral("transformations_all")) ? "t" : "-");
    });
    const QStringList names = StartupSchemaStepNames();
    EXPECT_EQ(names, QStringList({"settings", "email-servers", "units", "pr-4179b-catalog", "gpl-density-table",
                                  "test-quarantine", "test-api15", "builtin-transformations", "history-tables",
                                  "test-history"}));
    QString error;
    ASSERT_TRUE(RunStartupSchema(error)) << error.toStdString();
    EXPECT_EQ(seen, QStringList({"quarantine:72:-", "api15", "history:4"}));
}

// The density-table migrations and the history tables are steps of their
// own: nobody has to register them for a start to run them.
TEST_F(StartupTest, DensityMigrationsAndHistoryTablesRunWithoutRegistration)
{
    const QStringList names = StartupSchemaStepNames();
    EXPECT_EQ(names, QStringList({"settings", "email-servers", "units", "pr-4179b-catalog", "gpl-density-table",
                                  "builtin-transformations", "history-tables"}));
    QString id, error;
    ASSERT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO `indicator`(`titlu`) VALUES('Tank')"), id, error))
        << error.toStdString();
    ASSERT_TRUE(RunStartupSchema(error)) << error.toStdString();
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name=")
                            + SqlQuote(QStringLiteral("istoric-") + id));
    EXPECT_EQ(rows.size(), 1);
    HistorySelect(rows, QStringLiteral("SELECT `indicator_id` FROM `istoric_config`"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].value(0), id);
}

TEST_F(StartupTest, RegisteringAgainReplacesTheStep)
{
    int first = 0, second = 0;
    Register(startup_order::AllHistoryTables, QStringLiteral("test-once"), [&first] { ++first; });
    Register(startup_order::AllHistoryTables, QStringLiteral("test-once"), [&second] { ++second; });
    EXPECT_EQ(StartupSchemaStepNames().count(QStringLiteral("test-once")), 1);
    QString error;
    ASSERT_TRUE(RunStartupSchema(error));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(second, 1);
}

TEST_F(StartupTest, FailingStepStopsTheRest)
{
    Register(startup_order::GplDensityQuarantine, QStringLiteral("test-fail"),
             [] { throw std::runtime_error("quarantine failed"); });
    QString error;
    EXPECT_FALSE(RunStartupSchema(error));
    EXPECT_EQ(error, QStringLiteral("quarantine failed"));
    EXPECT_TRUE(TableExists(QStringLiteral("4179Bdisplay-units")));
    EXPECT_FALSE(TableExists(QStringLiteral("transformations_all")));
}

TEST_F(StartupTest, CatalogFailureIsReportedAndLeavesNothing)
{
    Exec(QStringLiteral("DROP TABLE `types`"));
    QString error;
    EXPECT_FALSE(RunStartupSchema(error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Cannot install PR 4179B register catalog: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("types"))) << error.toStdString();
    EXPECT_FALSE(TableExists(QStringLiteral("4179Bconfig-par-list")));
    EXPECT_FALSE(TableExists(QStringLiteral("4179Bdisplay-units")));
    EXPECT_FALSE(TableExists(QStringLiteral("transformations_all")));
    // The next start tries again.
    Exec(QStringLiteral("CREATE TABLE `types` (`name` TEXT, `version` TEXT, `is_implemented` TEXT)"));
    ASSERT_TRUE(RunStartupSchema(error)) << error.toStdString();
    EXPECT_EQ(Count(QStringLiteral("4179Bconfig-par-list")), 57);
}

// ---- PR 4179B catalog --------------------------------------------------------------------------------

TEST_F(ShippedDbTest, CatalogCompletesAPartTableWithoutTouchingItsRows)
{
    Exec(QStringLiteral("CREATE TABLE `4179Bdisplay-units` (`id` TEXT, `unit` TEXT)"));
    for (int i = 0; i <= 10; ++i)
        Exec(QStringLiteral("INSERT INTO `4179Bdisplay-units` VALUES('%1','mine%1')").arg(i));
    InstallPr4179BCatalog();
    EXPECT_EQ(Count(QStringLiteral("4179Bdisplay-units")), 72);
    EXPECT_EQ(Count(QStringLiteral("4179Bdisplay-units"), QStringLiteral("`unit` LIKE 'mine%'")), 11);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `unit` FROM `4179Bdisplay-units` WHERE `id`='2'")), QStringLiteral("mine2"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `unit` FROM `4179Bdisplay-units` WHERE `id`='11'")), QStringLiteral("yd"));
}

TEST_F(ShippedDbTest, CatalogSetsALowerCaseTypesRowToSupported)
{
    Exec(QStringLiteral("INSERT INTO `types` VALUES('4179b','3','no')"));
    InstallPr4179BCatalog();
    EXPECT_EQ(Count(QStringLiteral("types"), QStringLiteral("`name`='4179B' COLLATE NOCASE")), 1);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `name`,`is_implemented` FROM `types`"), 0, 1), QStringLiteral("yes"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `name` FROM `types`")), QStringLiteral("4179b"));
}

TEST_F(ShippedDbTest, CatalogDoesNothingOnceInstalled)
{
    InstallPr4179BCatalog();
    Exec(QStringLiteral("DROP TABLE `4179Bprocess-par-list`"));
    Exec(QStringLiteral("DELETE FROM `4179Bdisplay-units` WHERE `id`='5'"));
    InstallPr4179BCatalog();
    EXPECT_FALSE(TableExists(QStringLiteral("4179Bprocess-par-list")));
    EXPECT_EQ(Count(QStringLiteral("4179Bdisplay-units")), 71);
}

TEST_F(ShippedDbTest, CatalogStoresTextsExactly)
{
    InstallPr4179BCatalog();
    const struct {
        const char *id, *unit;
    } units[] = {{"0", "°C"}, {"7", "µm"}, {"52", "µA"}, {"56", "Ω"}, {"58", "µS"}, {"71", "[blank]"},
                 {"69", "V RMS"}};
    for (const auto &u : units)
        EXPECT_EQ(Cell(QStringLiteral("SELECT `unit` FROM `4179Bdisplay-units` WHERE `id`=") + SqlQuote(u.id)),
                  QString::fromUtf8(u.unit))
            << u.id;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `category`,`parameter_name`,`register_size`,`read_access`,`type`,"
                                  "`description`,`values` FROM `4179Bconfig-par-list` WHERE `modbus_address`='25'"));
    EXPECT_EQ(rows, dasa({{"DISPLAY", "DISPLAY LOW", "1", "R/W", "INTEGER",
                           "Low display range for display reading of input",
                           QString::fromUtf8("Range: -1999…9999")}}));
    DbSelect(rows, QStringLiteral("SELECT `description`,`values` FROM `4179Bconfig-par-list` WHERE "
                                  "`parameter_name` IN ('DEVICE NUMBER','VARIANT','DECIMAL POINT') "
                                  "ORDER BY CAST(`modbus_address` AS INTEGER)"));
    EXPECT_EQ(rows, dasa({{"Defines the actual device type", "4179 = 16761 (0x4179)"},
                          {"Device variant", "4179=0 4179B=1"},
                          {"Decimal point place for display reading", "XXXX = 0 X.XXX = 1 XX.XX = 2 XXX.X = 3"}}));
    // Two process rows share a name and differ by address.
    EXPECT_EQ(Count(QStringLiteral("4179Bprocess-par-list"), QStringLiteral("`name`='INPUT VALUE'")), 2);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `read_access` FROM `4179Bprocess-par-list` WHERE `register_address`='2001'")),
              QStringLiteral("R/W"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT MAX(CAST(`modbus_address` AS INTEGER)) FROM `4179Bconfig-par-list`")),
              QStringLiteral("102"));
    EXPECT_EQ(Count(QStringLiteral("4179Bconfig-par-list"), QStringLiteral("`register_size`='3'")), 1);
}

TEST(Pr4179BCatalogStatements, UseSingleQuotedLiteralsOnly)
{
    const QStringList sql = Pr4179BCatalogStatements();
    EXPECT_EQ(sql.size(), 1 + 1 + 57 + 1 + 13 + 1 + 72 + 3);
    for (const QString &s : sql)
        EXPECT_FALSE(s.contains(QLatin1Char('"'))) << s.toStdString();
}

// ---- e-mail servers and units -------------------------------------------------------------------------

TEST_F(ShippedDbTest, EmailServersOldTableGainsItsColumns)
{
    Exec(QStringLiteral("CREATE TABLE `email_servers` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `name` TEXT)"));
    Exec(QStringLiteral("INSERT INTO `email_servers`(`name`) VALUES('old')"));
    EnsureEmailServersTable();
    EXPECT_EQ(Columns(QStringLiteral("email_servers")),
              QString("id,name,server_address,protocol,username,password,port,security,read_interval_minutes,"
                      "created_at,updated_at")
                  .split(QLatin1Char(',')));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `server_address`,`protocol`,`username`,`password`,`port`,`security`,"
                                  "`read_interval_minutes`,`created_at`,`updated_at` FROM `email_servers`"));
    EXPECT_EQ(rows, dasa({{"", "IMAP", "", "", "993", "SSL/TLS", "5", "", ""}}));
}

TEST_F(ShippedDbTest, EmailServersNewTableDefaults)
{
    EnsureEmailServersTable();
    Exec(QStringLiteral("INSERT INTO `email_servers`(`name`,`server_address`) VALUES('a','imap.example')"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `protocol`||'|'||`port`||'|'||`security`||'|'||`updated_at` FROM "
                                  "`email_servers`")),
              QStringLiteral("IMAP|993|SSL/TLS|"));
    EXPECT_NE(Cell(QStringLiteral("SELECT `created_at` FROM `email_servers`")), QString());
    // Names are unique without regard to case.
    QString error;
    EXPECT_FALSE(DbTryExec(QStringLiteral("INSERT INTO `email_servers`(`name`,`server_address`) VALUES('A','x')"),
                           error));
}

TEST_F(ShippedDbTest, UnitsGetKgPerCubicMetreOnce)
{
    struct Case {
        QStringList rows; // id, unit pairs already there
        int wantCount;
        QString wantNewId; // empty: nothing added
    } cases[] = {
        {{}, 1, QStringLiteral("1")},
        {{"7", "bar"}, 2, QStringLiteral("8")},
        {{"x", "bar"}, 2, QStringLiteral("1")},
        {{"3", "KG/M3 "}, 1, QString()},
    };
    for (const Case &c : cases) {
        Exec(QStringLiteral("DROP TABLE IF EXISTS `units`"));
        Exec(QStringLiteral("CREATE TABLE `units` (`id` TEXT, `unit` TEXT)"));
        for (int i = 0; i + 1 < c.rows.size(); i += 2)
            Exec(QStringLiteral("INSERT INTO `units` VALUES(") + SqlQuote(c.rows[i]) + QLatin1Char(',')
                 + SqlQuote(c.rows[i + 1]) + QLatin1Char(')'));
        EnsureUnitsTable();
        EnsureUnitsTable();
        EXPECT_EQ(Count(QStringLiteral("units")), c.wantCount) << c.rows.join(',').toStdString();
        if (!c.wantNewId.isEmpty()) {
            EXPECT_EQ(Cell(QStringLiteral("SELECT `id` FROM `units` WHERE `unit`='kg/m3'")), c.wantNewId)
                << c.rows.join(',').toStdString();
        }
    }
}

// ---- transformations ------------------------------------------------------------------------------------

TEST_F(ShippedDbTest, OldTransformationsTableGetsNamesByType)
{
    Exec(QStringLiteral("CREATE TABLE `transformations_all` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `type` TEXT)"));
    const struct {
        int id;
        const char *type;
    } rows[] = {{7, "formula"},  {8, "formula"},      {9, "table"},   {10, "table"},
                {11, "GplDens"}, {12, "weird"},       {13, " Formula "}, {14, nullptr}};
    for (const auto &r : rows)
        Exec(QStringLiteral("INSERT INTO `transformations_all`(`id`,`type`) VALUES(%1,%2)")
                 .arg(r.id)
                 .arg(r.type ? SqlQuote(QString::fromLatin1(r.type)) : QStringLiteral("NULL")));
    Exec(QStringLiteral("INSERT INTO `transformations_formula` VALUES(7,'a,b','a+b')"));
    Exec(QStringLiteral("INSERT INTO `transformations_formula` VALUES(8,'  ','42')"));
    Exec(QStringLiteral("INSERT INTO `transformations_table` VALUES(9,' tank1 ')"));
    Exec(QStringLiteral("INSERT INTO `transformations_table` VALUES(10,'  ')"));
    EnsureTransformationsTable();
    EXPECT_TRUE(ColumnExists(QStringLiteral("transformations_all"), QStringLiteral("name")));
    dasa got;
    DbSelect(got, QStringLiteral("SELECT `id`,`name` FROM `transformations_all` ORDER BY `id`"));
    EXPECT_EQ(got, dasa({{"7", "T-F7"},
                         {"8", "T-C8"},
                         {"9", "tank1"},
                         {"10", "T-T10"},
                         {"11", "calculDensNowGPL"},
                         {"12", "Transformation 12"},
                         {"13", "T-C13"},
                         {"14", "Transformation 14"}}));
    // Names once given are kept.
    Exec(QStringLiteral("UPDATE `transformations_all` SET `name`='Mine' WHERE `id`=7"));
    EnsureTransformationsTable();
    EXPECT_EQ(Cell(QStringLiteral("SELECT `name` FROM `transformations_all` WHERE `id`=7")), QStringLiteral("Mine"));
}

TEST_F(ShippedDbTest, BuiltinTransformationsAreAddedOnceByExactType)
{
    EnsureTransformationsTable();
    Exec(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES('gpldens','My density')"));
    Exec(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES('OpenMeteoTemp','x')"));
    for (int run = 0; run < 2; ++run) {
        EnsureGplDensTransformation();
        EnsureOpenMeteoTempTransformation();
        EnsureFazaGazPresTransformation();
        EnsureFazaGazDensTransformation();
    }
    EXPECT_EQ(Count(QStringLiteral("transformations_all"), QStringLiteral("`type`='gpldens'")), 1);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `name` FROM `transformations_all` WHERE `type`='gpldens'")),
              QStringLiteral("My density"));
    // The match is exact: the capitalised row does not count.
    EXPECT_EQ(Count(QStringLiteral("transformations_all"), QStringLiteral("`type`='openmeteotemp'")), 1);
    EXPECT_EQ(Count(QStringLiteral("transformations_all"), QStringLiteral("`type`='fazagazpres'")), 1);
    EXPECT_EQ(Count(QStringLiteral("transformations_all"), QStringLiteral("`type`='fazagazdens'")), 1);
    EXPECT_EQ(Count(QStringLiteral("transformations_all")), 5);
}

// ---- indicators ---------------------------------------------------------------------------------------------

namespace {
class IndicatorSchemaTest : public ShippedDbTest {
protected:
    void AddIndicator(int id, const char *tip, const char *linkedRegistry = "")
    {
        Exec(QStringLiteral("INSERT INTO `indicator`(`id`,`tipindicator`,`linked_registry`) VALUES(%1,%2,%3)")
                 .arg(id)
                 .arg(SqlQuote(QString::fromLatin1(tip)), SqlQuote(QString::fromLatin1(linkedRegistry))));
    }
    QString Order(int id)
    {
        return Cell(QStringLiteral("SELECT `display_order` FROM `indicator` WHERE `id`=%1").arg(id));
    }
};
} // namespace

TEST_F(IndicatorSchemaTest, AddsAndBackfillsTheColumns)
{
    AddIndicator(1, "analog", "12");
    EnsureIndicatorColumns();
    const QStringList cols = Columns(QStringLiteral("indicator"));
    EXPECT_EQ(cols.mid(cols.size() - 4),
              QStringList({"display_order", "visible", "value_source_type", "value_source_id"}));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `visible`,`value_source_type`,`value_source_id`,`display_order` FROM "
                                  "`indicator`"));
    EXPECT_EQ(rows, dasa({{"1", "registry", "12", "10"}}));

    // Plans keep their source; blanks are refilled.
    Exec(QStringLiteral("INSERT INTO `indicator`(`id`,`tipindicator`,`linked_registry`,`value_source_type`,"
                        "`value_source_id`,`visible`) VALUES(2,'text','','plan','',NULL)"));
    Exec(QStringLiteral("INSERT INTO `indicator`(`id`,`tipindicator`,`linked_registry`,`value_source_type`,"
                        "`value_source_id`,`visible`) VALUES(3,'text','33',' ','',' ')"));
    EnsureIndicatorColumns();
    DbSelect(rows, QStringLiteral("SELECT `visible`,`value_source_type`,`value_source_id` FROM `indicator` "
                                  "WHERE `id`>1 ORDER BY `id`"));
    EXPECT_EQ(rows, dasa({{"1", "plan", ""}, {"1", "registry", "33"}}));
}

TEST_F(IndicatorSchemaTest, NumbersTheUnnumberedThenRenumbers)
{
    EnsureIndicatorColumns();
    Exec(QStringLiteral("INSERT INTO `indicator`(`id`,`tipindicator`,`display_order`) VALUES(1,'analog',5),"
                        "(2,'analog',NULL),(3,'analog',5)"));
    EnsureIndicatorColumns();
    EXPECT_EQ(Order(1), QStringLiteral("10"));
    EXPECT_EQ(Order(3), QStringLiteral("20"));
    EXPECT_EQ(Order(2), QStringLiteral("30"));
}

TEST_F(IndicatorSchemaTest, RenumbersAfterAGapAndReadsBadOrdersAsZero)
{
    EnsureIndicatorColumns();
    Exec(QStringLiteral("INSERT INTO `indicator`(`id`,`tipindicator`,`display_order`) VALUES(1,'text',10),"
                        "(2,'text',40),(3,'text',25),(4,'text',' ')"));
    EnsureIndicatorColumns();
    // The stored blank is a text, so MAX is no number: numbering starts at
    // 0 + 10 and the blank one sorts beside the first.
    EXPECT_EQ(Order(1), QStringLiteral("10"));
    EXPECT_EQ(Order(4), QStringLiteral("20"));
    EXPECT_EQ(Order(3), QStringLiteral("30"));
    EXPECT_EQ(Order(2), QStringLiteral("40"));
    const QStringList before = Dump();
    EnsureIndicatorColumns();
    EXPECT_EQ(Dump(), before);
}

TEST_F(IndicatorSchemaTest, StaticTextRowsByKindAndNeverTwice)
{
    AddIndicator(1, "analog");
    AddIndicator(2, "text");
    AddIndicator(3, "Analog"); // only the exact word is a gauge
    Exec(QStringLiteral("INSERT INTO `indicatorstatictext`(`fontColor`,`indicatorAlocat`) VALUES('clRed','4')"));
    AddIndicator(4, "analog");
    EnsureIndicatorColumns();
    EnsureIndicatorColumns();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `indicatorAlocat`,`fontColor`,`fontName`,`fontSize`,`fsBold`,`fsItalic`,"
                                  "`fsStrike`,`fsUnder`,`topMargin`,`visible` FROM `indicatorstatictext` "
                                  "ORDER BY CAST(`indicatorAlocat` AS INTEGER)"));
    EXPECT_EQ(rows, dasa({{"1", "clBlack", "Arial", "18", "0", "0", "0", "0", "196", "1"},
                          {"2", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
                          {"3", "0", "0", "0", "0", "0", "0", "0", "0", "0"},
                          {"4", "clRed", "", "", "", "", "", "", "", ""}}));
}

// Caption rows written by other versions in another form of the id still
// belong to their indicator: none gets a second row.
TEST_F(IndicatorSchemaTest, CaptionRowsMatchTheIdInAnyStoredForm)
{
    for (int id : {5, 6, 7, 8})
        AddIndicator(id, "analog");
    Exec(QStringLiteral("INSERT INTO `indicatorstatictext`(`fontColor`,`indicatorAlocat`) "
                        "VALUES('clRed',' 5'),('clRed','06'),('clRed','7.0')"));
    EnsureIndicatorColumns();
    EnsureIndicatorColumns();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `indicatorAlocat`,`fontColor` FROM `indicatorstatictext` ORDER BY `id`"));
    EXPECT_EQ(rows, dasa({{" 5", "clRed"}, {"06", "clRed"}, {"7.0", "clRed"}, {"8", "clBlack"}}));
}

TEST(IndicatorHelpers, SortKeyAndItemId)
{
    EXPECT_EQ(DisplayOrderSortKey(),
              QStringLiteral("CASE WHEN `display_order` IS NULL THEN `id` ELSE `display_order` END"));
    EXPECT_EQ(DisplayOrderSortKey(QStringLiteral("i")),
              QStringLiteral("CASE WHEN i.`display_order` IS NULL THEN i.`id` ELSE i.`display_order` END"));
    const struct {
        const char *in, *out;
    } cases[] = {{" 12 | Tank ", "12"}, {"12", "12"}, {"  7  ", "7"}, {"|x", ""}, {"", ""}, {"3|4|5", "3"}};
    for (const auto &c : cases)
        EXPECT_EQ(ItemIdBeforeBar(QString::fromLatin1(c.in)), QString::fromLatin1(c.out)) << c.in;
}

// ---- products ---------------------------------------------------------------------------------------------------

TEST_F(ShippedDbTest, ProductsTableHasEveryColumn)
{
    EnsureProductsSchema();
    EXPECT_EQ(Columns(QStringLiteral("products")),
              QString("id,name,product_type,density,density_15c,butane_percent,propane_percent,other_percent,"
                      "composition_basis,gas_calc_method,butane_isobutane_percent,gas_pressure_tolerance_percent,"
                      "created_at,updated_at,liquid_calc_method")
                  .split(QLatin1Char(',')));
    EXPECT_TRUE(ColumnExists(QStringLiteral("indicator"), QStringLiteral("product_id")));
    Exec(QStringLiteral("INSERT INTO `products`(`name`) VALUES('Water')"));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `product_type`,`composition_basis`,`gas_calc_method`,`liquid_calc_method`,"
                                  "`gas_pressure_tolerance_percent`,`density` FROM `products`"));
    EXPECT_EQ(rows, dasa({{"Solid", "massic", "legacy_ideal", "legacy_table", "5", ""}}));
    EXPECT_EQ(Count(QStringLiteral("schema_migrations"), QStringLiteral("`name`='gpl_liquid_massic_basis_v1' AND "
                                                                        "`applied_at`<>''")),
              1);
}

TEST_F(ShippedDbTest, OldProductsTableGainsColumnsWithDefaults)
{
    Exec(QStringLiteral("CREATE TABLE `products` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `name` TEXT NOT NULL, "
                        "`product_type` TEXT NOT NULL DEFAULT 'Solid', `density` TEXT DEFAULT '', "
                        "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP)"));
    Exec(QStringLiteral("INSERT INTO `products`(`name`,`product_type`) VALUES('Old LPG','GPL')"));
    EnsureProductsTable();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `composition_basis`,`gas_calc_method`,`liquid_calc_method`,"
                                  "`gas_pressure_tolerance_percent`,`updated_at` FROM `products`"));
    EXPECT_EQ(rows, dasa({{"massic", "legacy_ideal", "legacy_table", "5", ""}}));
}

TEST_F(ShippedDbTest, LpgWithoutBasisGetsMassicOnEveryRun)
{
    EnsureProductsTable();
    Exec(QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`composition_basis`) VALUES"
                        "('A',' gpl ',''),('B','Liquid',''),('C','GPL','molar'),('D','GPL',NULL)"));
    const QString basis = QStringLiteral("SELECT IFNULL(`composition_basis`,'<null>') FROM `products` ORDER BY `id`");
    for (bool dropMarker : {false, true}) {
        if (dropMarker)
            Exec(QStringLiteral("DELETE FROM `schema_migrations`"));
        Exec(QStringLiteral("UPDATE `products` SET `composition_basis`='' WHERE `name` IN ('A','D')"));
        EnsureProductsTable();
        dasa rows;
        DbSelect(rows, basis);
        EXPECT_EQ(rows, dasa({{"massic"}, {""}, {"molar"}, {"massic"}})) << "marker dropped: " << dropMarker;
        EXPECT_EQ(Count(QStringLiteral("schema_migrations"), QStringLiteral("`name`='gpl_liquid_massic_basis_v1'")), 1);
    }
}

TEST_F(ShippedDbTest, ProductsColumnsLostUnderTheProgramAreAddedAgain)
{
    // Repeated calls skip the work while the schema stays as it was; a change
    // by another program (here a dropped column) is seen.
    EnsureProductsTable();
    EnsureProductsTable();
    ASSERT_TRUE(Columns(QStringLiteral("products")).contains(QStringLiteral("gas_calc_method")));
    {
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(work.file(kAppDatabase));
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("ALTER TABLE `products` DROP COLUMN `gas_calc_method`")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    ASSERT_FALSE(Columns(QStringLiteral("products")).contains(QStringLiteral("gas_calc_method")));
    EnsureProductsTable();
    EXPECT_TRUE(Columns(QStringLiteral("products")).contains(QStringLiteral("gas_calc_method")));
}

TEST_F(ShippedDbTest, ProductsStepsRunTogetherFromSeveralThreads)
{
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([] {
            for (int i = 0; i < 3; ++i)
                EnsureProductsSchema();
        });
    for (auto &th : threads)
        th.join();
    EXPECT_EQ(Columns(QStringLiteral("products")).size(), 15);
    EXPECT_EQ(Count(QStringLiteral("schema_migrations")), 1);
    EXPECT_EQ(Columns(QStringLiteral("indicator")).count(QStringLiteral("product_id")), 1);
}
