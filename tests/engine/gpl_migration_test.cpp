// The LPG density table migrations on small tables of their own: the
// quarantine of non-monotonic cells and the chain of content replacements.
#include "TestSupport.h"
#include "UnitGPLTableExtension.h"
#include "UnitGPLTableIntegrity.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QFile>

#include <functional>
#include <stdexcept>

namespace {

// Shipped content: six quarantined cells (worked out by hand below).
const TGPLTable kShipped = {
    {99, 450, 455, 460, 465},
    {15.0, 450, 455, 460, 465},
    {15.5, 451, 456, 455, 466},
    {16.0, 452, 457, 462, 467},
    {16.5, 453, 450, 463, 468},
    {17.0, 0, 458, 464, 469},
};

// The quarantined content with its zeros filled and two new rows (one of
// them with an empty cell): 6 changed and 7 new values.
const TGPLTable kA = {
    {99, 450, 455, 460, 465},
    {14.5, 449.5, 454.5, 459.5, 0},
    {15.0, 450, 455, 459.75, 465},
    {15.5, 451, 455.5, 460.25, 466},
    {16.0, 452, 456.25, 462, 467},
    {16.5, 452.5, 456.75, 463, 468},
    {17.0, 0, 458, 464, 469},
    {17.5, 454.5, 459, 465, 470},
};

// A with two appended columns (headers 440, 445): 13 new positive values.
TGPLTable MakeB()
{
    // Row 0 is the header row (its first cell, 99, sits over the temperature column and the others
    // are column densities), so the new headers 440 and 445 go there, and rows 1 to 7 get values.
    TGPLTable b = kA;
    b[0] << 440 << 445;
    // Row r gets 440 + r·0.5 and 445 + r·0.5, e.g. 440.5 and 445.5 for row 1, except row 6 (17.0
    // °C), whose first new cell is 0; 7 rows × 2, less that zero, gives the 13 positive values.
    for (int r = 1; r < b.size(); ++r)
        b[r] << (r == 6 ? 0.0 : 440.0 + r * 0.5) << 445.0 + r * 0.5;
    return b;
}

QVector<TGplTableMigration> Chain()
{
    // Each entry holds a migration name, its backup table, the content it expects to find and the
    // content it writes; the second expects exactly what the first writes, so the two form a chain
    // that starts at the quarantined shipped content.
    return {{QStringLiteral("fixture_extension_v1"), QStringLiteral("GPLdenstemp_before_fixture_a"),
             QuarantinedContent(kShipped), kA},
            {QStringLiteral("fixture_columns_v1"), QStringLiteral("GPLdenstemp_before_fixture_b"), kA, MakeB()}};
}

// Returns the std::runtime_error text that a call throws, or "(no error)"; other exception types
// escape to the test.
std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

// Declines every yes/no question and records every message, so tests can count what start-up
// reported.
class ScriptedPrompter : public IUserPrompter {
public:
    bool AskYesNo(const QString &, const QString &) override { return false; }
    void ShowMessage(const QString &text) override { messages << text; }
    QStringList messages;
};

class GplMigrationTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The English catalog is loaded from the source tree so that migration error texts are
        // compared in English; TearDown undoes both settings so later tests see no catalog.
        SetLanguageCatalogFolderOverride(QStringLiteral(KELVANTA_SOURCE_DIR "/languages/"));
        InitUiLanguage(QStringLiteral("en"));
        // Every helper below reads and writes this one file in the temporary directory.
        file = work.file(QStringLiteral("fixture.db3"));
    }
    void TearDown() override
    {
        DoneUiLanguage();
        SetLanguageCatalogFolderOverride(QString());
    }

    void Exec(const QStringList &statements)
    {
        QString error;
        // An ASSERT inside a helper returns only from the helper, so the test goes on after a
        // failed batch but is marked failed.
        ASSERT_TRUE(DbExecBatchFile(file, statements, error)) << error.toStdString();
    }

    // Creates `GPLdenstemp` with the content; rowids 10, 20, 30 ...
    void CreateTable(const TGPLTable &content, int extraColumns = 0)
    {
        QStringList defs, statements;
        // The width is taken from row 0, so every row is assumed to have that many cells; the
        // extra columns are named like the rest, e.g. c5 after a five-column content.
        const int width = content.at(0).size() + extraColumns;
        for (int c = 0; c < width; ++c)
            defs << QStringLiteral("`%1` REAL").arg(GplColumnName(c));
        statements << QStringLiteral("CREATE TABLE `GPLdenstemp` (%1)").arg(defs.join(','));
        for (int r = 0; r < content.size(); ++r) {
            // Row r gets rowid 10·(r+1): the header row gets 10 and the 15.0 °C row gets 20, which
            // is what the audit's original_rowid shows.
            QStringList values{QString::number(10 * (r + 1))};
            for (double v : content.at(r))
                values << QString::number(v, 'g', 17);
            for (int e = 0; e < extraColumns; ++e)
                values << QStringLiteral("0");
            // The replace turns "VALUES(" into an explicit "(rowid,temp,c1,...) VALUES(" list,
            // built from the definitions without their type, so that the rowid can be set.
            statements << QStringLiteral("INSERT INTO `GPLdenstemp` VALUES(%1)").arg(values.join(','))
                              .replace(QStringLiteral("VALUES("), QStringLiteral("(rowid,")
                                           + QStringList(defs).replaceInStrings(QStringLiteral(" REAL"), QString()).join(',')
                                           + QStringLiteral(") VALUES("));
        }
        Exec(statements);
    }

    dasa Select(const QString &sql)
    {
        dasa rows;
        DbSelectFile(rows, file, sql);
        return rows;
    }

    TGPLTable Content()
    {
        TGPLTable t;
        for (const dsa &r : Select(QStringLiteral("SELECT * FROM `GPLdenstemp` ORDER BY rowid"))) {
            QVector<double> line;
            for (const QString &cell : r)
                line << (cell.isNull() ? -999.0 : cell.toDouble());
            t << line;
        }
        return t;
    }

    int Count(const QString &table)
    {
        const dasa rows = Select(QStringLiteral("SELECT COUNT(*) FROM %1").arg(SqlIdent(table)));
        // Returns -1 when the query yields no rows, so a failed count does not look like an empty
        // table.
        return rows.isEmpty() ? -1 : TableCell(rows, 0, 0).toInt();
    }

    bool HasTable(const QString &name)
    {
        return !Select(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type='table' AND name=")
                       + SqlQuote(name)).isEmpty();
    }

    bool HasMarker(const QString &name)
    {
        // A missing schema_migrations table counts as no marker instead of running a query on a
        // missing table.
        return HasTable(QStringLiteral("schema_migrations"))
               && !Select(QStringLiteral("SELECT 1 FROM schema_migrations WHERE name=") + SqlQuote(name)).isEmpty();
    }

    // Holds the temporary directory for the fixture's lifetime.
    testsupport::TempWorkDir work{false};
    QString file;
};

// Cells are flagged in pairs: both cells of a horizontal neighbour pair whose right value is not
// larger get bit 1, and both cells of a vertical pair whose lower value is smaller get bit 2; 456
// then 455 in row 2 flags (2,2) and (2,3), and 460 over 455 in column 3 flags (1,3) and (2,3),
// which therefore ends with 3.
TEST(GplQuarantineRule, FindsAdjacentViolations)
{
    const QVector<TGplQuarantineCell> cells = FindQuarantinedCells(kShipped);
    // Each entry is row, column and reason bits; the 0 at (5,1) under 453 is not flagged, so a
    // zero cell takes part in no pair.
    const QVector<std::array<int, 3>> expected = {
        {1, 3, 2}, {2, 2, 1}, {2, 3, 3}, {3, 2, 2}, {4, 1, 1}, {4, 2, 3}};
    ASSERT_EQ(cells.size(), expected.size());
    for (int i = 0; i < cells.size(); ++i) {
        EXPECT_EQ(cells[i].row, expected[i][0]) << i;
        EXPECT_EQ(cells[i].col, expected[i][1]) << i;
        EXPECT_EQ(cells[i].reasonBits, expected[i][2]) << i;
    }
    EXPECT_EQ(QuarantineReasonText(1), QStringLiteral("horizontal_nonincreasing_adjacent"));
    EXPECT_EQ(QuarantineReasonText(2), QStringLiteral("vertical_decrease_adjacent"));
    EXPECT_EQ(QuarantineReasonText(3),
              QStringLiteral("horizontal_nonincreasing_adjacent;vertical_decrease_adjacent"));
    // Column 0 is named temp, and column n is named cn.
    EXPECT_EQ(GplColumnName(0), QStringLiteral("temp"));
    EXPECT_EQ(GplColumnName(27), QStringLiteral("c27"));
}

TEST_F(GplMigrationTest, QuarantineAppliesOnceWithBackupAuditAndMarker)
{
    CreateTable(kShipped);
    // The migration compares the table with the given content, sets the flagged cells to 0, and
    // leaves a backup, one audit row per cell and a marker.
    RunGPLDensityQuarantineMigration(file, kShipped);

    EXPECT_EQ(Content(), QuarantinedContent(kShipped));
    const dasa audit = Select(QStringLiteral(
        "SELECT migration_name,row_index,original_rowid,temperature_c,column_name,header_current_density,"
        "old_value,new_value,reason,source_logical_sha256,quarantined_logical_sha256 "
        "FROM gpl_density_table_audit ORDER BY row_index, column_name"));
    ASSERT_EQ(audit.size(), 6);
    // The first audit row is cell (1,3): rowid 20, 15 °C, header 460, old value 460, new value 0,
    // with the hashes of the content before and after.
    EXPECT_EQ(audit[0], (dsa{"gpl_density_quarantine_20261022_v1", "1", "20", "15", "c3", "460", "460",
                             "0", "vertical_decrease_adjacent", GplLogicalSha256(kShipped),
                             GplLogicalSha256(QuarantinedContent(kShipped))}));
    EXPECT_EQ(audit[5].mid(1, 8), (dsa{"4", "50", "16.5", "c2", "455", "450", "0",
                                       "horizontal_nonincreasing_adjacent;vertical_decrease_adjacent"}));
    for (const dsa &row : audit) {
        // Each hash is 64 lower-case hex digits, as SHA-256 in hex, and the two differ because six
        // cells changed.
        EXPECT_EQ(row[9].size(), 64);
        EXPECT_EQ(row[9], row[9].toLower());
        EXPECT_NE(row[9], row[10]);
    }
    // The backup keeps each row's rowid in original_rowid and the values as they were before, such
    // as 455 at 15.5 °C.
    const dasa backup = Select(QStringLiteral("SELECT original_rowid,temp,c3 FROM `GPLdenstemp_before_20261022` ORDER BY original_rowid"));
    ASSERT_EQ(backup.size(), 6);
    EXPECT_EQ(backup[2], (dsa{"30", "15.5", "455"}));
    EXPECT_TRUE(HasMarker(kGplQuarantineMigration));

    // A second run finds the quarantined content and stops.
    RunGPLDensityQuarantineMigration(file, kShipped);
    EXPECT_EQ(Count(QStringLiteral("gpl_density_table_audit")), 6);
    EXPECT_EQ(Content(), QuarantinedContent(kShipped));
}

// Any difference from the expected table, whether in columns, a cell, the rows, a NULL or a column
// type, makes the migration a silent no-op: no throw, no change, no backup and no marker.
TEST_F(GplMigrationTest, QuarantineLeavesOtherTablesAlone)
{
    struct {
        const char *name;
        std::function<void()> prepare;
    } cases[] = {
        {"NoTable", [] {}},
        {"ExtraColumn", [this] { CreateTable(kShipped, 1); }},
        {"CellChanged", [this] {
             TGPLTable t = kShipped;
             t[3][2] = 457.5;
             CreateTable(t);
         }},
        {"RowMissing", [this] { CreateTable(kShipped.mid(0, 5)); }},
        {"RowExtra", [this] {
             TGPLTable t = kShipped;
             t << QVector<double>{17.5, 1, 2, 3, 4};
             CreateTable(t);
         }},
        {"NullCell", [this] {
             CreateTable(kShipped);
             Exec({QStringLiteral("UPDATE `GPLdenstemp` SET `c4`=NULL WHERE rowid=60")});
         }},
        {"TextColumn", [this] {
             QStringList defs{"`temp` REAL", "`c1` REAL", "`c2` TEXT", "`c3` REAL", "`c4` REAL"};
             Exec({QStringLiteral("CREATE TABLE `GPLdenstemp` (%1)").arg(defs.join(','))});
         }},
    };
    for (const auto &c : cases) {
        // Each case starts from a removed file, so the tables of the previous case do not carry
        // over.
        QFile::remove(file);
        c.prepare();
        // For NoTable and TextColumn the content read is empty, and it must stay that way.
        const TGPLTable before = Content();
        EXPECT_NO_THROW(RunGPLDensityQuarantineMigration(file, kShipped)) << c.name;
        EXPECT_EQ(Content(), before) << c.name;
        EXPECT_FALSE(HasTable(kGplQuarantineBackup)) << c.name;
        EXPECT_FALSE(HasMarker(kGplQuarantineMigration)) << c.name;
    }
    // A missing file is not created.
    QFile::remove(file);
    RunGPLDensityQuarantineMigration(file, kShipped);
    EXPECT_FALSE(QFile::exists(file));
}

// Both setups let the migration start and then fail: a leftover backup table blocks the creation
// of the backup, and a marker already present while the table still holds the shipped values is
// taken as a conflict.
TEST_F(GplMigrationTest, QuarantineFailuresRollBack)
{
    struct {
        const char *name;
        QStringList setup;
        const char *inner;
    } cases[] = {
        {"LeftoverBackup", {"CREATE TABLE `GPLdenstemp_before_20261022` (x)"}, "already exists"},
        {"MarkerConflict",
         {"CREATE TABLE schema_migrations (name TEXT PRIMARY KEY,applied_at TEXT DEFAULT CURRENT_TIMESTAMP)",
          "INSERT INTO schema_migrations(name) VALUES('gpl_density_quarantine_20261022_v1')"},
         "holds its original values"},
    };
    for (const auto &c : cases) {
        QFile::remove(file);
        CreateTable(kShipped);
        Exec(c.setup);
        const std::string text = ErrorOf([&] { RunGPLDensityQuarantineMigration(file, kShipped); });
        // The error carries a fixed prefix and the inner cause; the table keeps its shipped values
        // and no audit table remains, so all writes were undone together.
        EXPECT_EQ(text.rfind("The correction of the LPG density table failed and was undone: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.inner), std::string::npos) << text;
        EXPECT_EQ(Content(), kShipped) << c.name;
        EXPECT_FALSE(HasTable(QStringLiteral("gpl_density_table_audit"))) << c.name;
    }
}

TEST_F(GplMigrationTest, RealQuarantineExpectsNoContent)
{
    // Our shipped database carries the final table; nothing is embedded to match.
    EXPECT_TRUE(ShippedGplTable().isEmpty());
    CreateTable(kShipped);
    // Without the content argument, the embedded shipped table is used; since it is empty nothing
    // matches, and the table stays as it is.
    RunGPLDensityQuarantineMigration(file);
    EXPECT_EQ(Content(), kShipped);
}

TEST_F(GplMigrationTest, ChainRunsInOneStartAndKeepsItsRecords)
{
    // Starting from the quarantined content, the first migration's result is the second's expected
    // content, so one call runs both.
    CreateTable(QuarantinedContent(kShipped));
    RunGPLDensityAPI15Migrations(file, Chain());
    EXPECT_EQ(Content(), MakeB());
    // Each backup holds the table as it was found: 6 rows for the quarantined shipped content and
    // 8 for A.
    EXPECT_EQ(Count(QStringLiteral("GPLdenstemp_before_fixture_a")), 6);
    EXPECT_EQ(Count(QStringLiteral("GPLdenstemp_before_fixture_b")), 8);
    EXPECT_TRUE(HasMarker(QStringLiteral("fixture_extension_v1")));
    EXPECT_TRUE(HasMarker(QStringLiteral("fixture_columns_v1")));
    const dasa counts = Select(QStringLiteral(
        "SELECT migration_name, COUNT(*), SUM(old_value IS NULL) FROM gpl_density_extension_audit "
        "GROUP BY migration_name ORDER BY migration_name"));
    // Each migration records 13 audit rows; for the columns step all 13 are new (old_value NULL),
    // and for the extension step 7 are new and 6 are zeros being filled.
    EXPECT_EQ(counts, (dasa{{"fixture_columns_v1", "13", "13"}, {"fixture_extension_v1", "13", "7"}}));
    const dasa filled = Select(QStringLiteral(
        "SELECT temperature_c,column_name,old_value,new_value,origin FROM gpl_density_extension_audit "
        "WHERE migration_name='fixture_extension_v1' AND temperature_c=16.5 ORDER BY column_name"));
    // At 16.5 °C the two quarantined cells, 453 and 450 in the shipped table, went to 0 and are
    // now filled with 452.5 and 456.75.
    EXPECT_EQ(filled, (dasa{{"16.5", "c1", "0", "452.5", kGplExtensionOrigin},
                            {"16.5", "c2", "0", "456.75", kGplExtensionOrigin}}));
    const dasa columns = Select(QStringLiteral("PRAGMA table_info(`GPLdenstemp`)"));
    // temp plus c1 to c6: the two appended columns are c5 and c6, both declared REAL.
    ASSERT_EQ(columns.size(), 7);
    EXPECT_EQ(TableCell(columns, 6, 1), QStringLiteral("c6"));
    EXPECT_EQ(TableCell(columns, 6, 2), QStringLiteral("REAL"));

    // A second start stops at the markers; with the markers gone, the final
    // content is no migration's old content.
    RunGPLDensityAPI15Migrations(file, Chain());
    Exec({QStringLiteral("DELETE FROM schema_migrations")});
    RunGPLDensityAPI15Migrations(file, Chain());
    // 26 = 13 + 13 from the first run; neither later run wrote audit rows.
    EXPECT_EQ(Count(QStringLiteral("gpl_density_extension_audit")), 26);
    EXPECT_EQ(Content(), MakeB());
}

TEST_F(GplMigrationTest, ChainStartsWhereTheTableIs)
{
    // With the table already at A, only the second migration applies; the first finds no match and
    // leaves no backup or marker.
    CreateTable(kA);
    RunGPLDensityAPI15Migrations(file, Chain());
    EXPECT_EQ(Content(), MakeB());
    EXPECT_FALSE(HasTable(QStringLiteral("GPLdenstemp_before_fixture_a")));
    EXPECT_FALSE(HasMarker(QStringLiteral("fixture_extension_v1")));
    EXPECT_TRUE(HasMarker(QStringLiteral("fixture_columns_v1")));

    // A marker alone stops its migration even when the content matches.
    QFile::remove(file);
    CreateTable(kA);
    Exec({"CREATE TABLE schema_migrations (name TEXT PRIMARY KEY,applied_at TEXT DEFAULT CURRENT_TIMESTAMP)",
          "INSERT INTO schema_migrations(name) VALUES('fixture_columns_v1')"});
    RunGPLDensityAPI15Migrations(file, Chain());
    EXPECT_EQ(Content(), kA);
}

TEST_F(GplMigrationTest, ChainLeavesEditedTablesAlone)
{
    // One cell changed by half a unit makes the table match neither migration, so nothing runs and
    // no audit table is made.
    TGPLTable edited = QuarantinedContent(kShipped);
    edited[3][3] = 462.5;
    CreateTable(edited);
    RunGPLDensityAPI15Migrations(file, Chain());
    EXPECT_EQ(Content(), edited);
    EXPECT_FALSE(HasTable(QStringLiteral("gpl_density_extension_audit")));
}

// A foreign trigger on the density table or a leftover backup table makes the first step fail;
// that step is undone, and the second step never starts, so its backup is absent too.
TEST_F(GplMigrationTest, ChainFailuresRollBackAndStopTheChain)
{
    struct {
        const char *name;
        QStringList setup;
        const char *inner;
    } cases[] = {
        {"CustomTrigger",
         {"CREATE TABLE log (x)",
          "CREATE TRIGGER gpl_log AFTER UPDATE ON `GPLdenstemp` BEGIN INSERT INTO log VALUES(1); END"},
         "has a trigger of its own"},
        {"LeftoverBackup", {"CREATE TABLE `GPLdenstemp_before_fixture_a` (x)"}, "already exists"},
    };
    for (const auto &c : cases) {
        QFile::remove(file);
        CreateTable(QuarantinedContent(kShipped));
        Exec(c.setup);
        const std::string text = ErrorOf([&] { RunGPLDensityAPI15Migrations(file, Chain()); });
        EXPECT_EQ(text.rfind("The extension of the LPG density table failed and was undone: ", 0), 0u) << text;
        EXPECT_NE(text.find(c.inner), std::string::npos) << text;
        EXPECT_EQ(Content(), QuarantinedContent(kShipped)) << c.name;
        EXPECT_FALSE(HasTable(QStringLiteral("gpl_density_extension_audit"))) << c.name;
        EXPECT_FALSE(HasTable(QStringLiteral("GPLdenstemp_before_fixture_b"))) << c.name;
        EXPECT_FALSE(HasMarker(QStringLiteral("fixture_extension_v1"))) << c.name;
    }
}

TEST_F(GplMigrationTest, VerificationCatchesARaggedNewContent)
{
    // Row 3 of the new content is one cell short; the check after writing finds that the table
    // differs from it, and the change is undone, leaving A.
    CreateTable(kA);
    TGPLTable broken = MakeB();
    broken[3].removeLast();
    const std::string text = ErrorOf([&] {
        ApplyGPLDensityTableMigration(file, QStringLiteral("fixture_columns_v1"),
                                      QStringLiteral("GPLdenstemp_before_fixture_b"), kA, broken);
    });
    EXPECT_NE(text.find("does not hold the expected values"), std::string::npos) << text;
    EXPECT_EQ(Content(), kA);
}

TEST_F(GplMigrationTest, StartupRunsBothAndReportsAFailureOnce)
{
    ScriptedPrompter prompter;
    // The prompter is registered so that start-up failure messages are collected here.
    SetUserPrompter(&prompter);
    CreateTable(kShipped);
    // One start-up call takes the shipped table through the quarantine and the whole chain to B
    // and reports nothing.
    EXPECT_TRUE(RunGPLDensityTableMigrationsAtStartup(file, kShipped, Chain()));
    EXPECT_EQ(Content(), MakeB());
    EXPECT_TRUE(prompter.messages.isEmpty());

    // The shipped values back, with the marker still there: the quarantine
    // fails, the chain does not run, one message, and the start goes on.
    Exec({"DROP TABLE `GPLdenstemp`"});
    CreateTable(kShipped);
    // The return value false reports the failure.
    EXPECT_FALSE(RunGPLDensityTableMigrationsAtStartup(file, kShipped, Chain()));
    // The prompter is unregistered before the ASSERT, since a failed ASSERT returns and would
    // leave a pointer to this stack object registered.
    SetUserPrompter(nullptr);
    ASSERT_EQ(prompter.messages.size(), 1);
    EXPECT_TRUE(prompter.messages[0].startsWith(
        QStringLiteral("The correction of the LPG density table failed and was undone: ")));
    EXPECT_EQ(Content(), kShipped);
}

// The real migrations on the shipped database: its table is already final,
// so nothing happens.
TEST(GplMigrationShipped, RealMigrationsLeaveTheFinalTableAlone)
{
    // Works on kAppDatabase inside a temporary work directory; the table there must hold the 280
    // rows of the final content.
    testsupport::TempWorkDir work(true);
    dasa before;
    DbSelect(before, QStringLiteral("SELECT * FROM `GPLdenstemp` ORDER BY rowid"));
    ASSERT_EQ(before.size(), 280);
    ScriptedPrompter prompter;
    SetUserPrompter(&prompter);
    EXPECT_TRUE(RunGPLDensityTableMigrationsAtStartup(kAppDatabase));
    SetUserPrompter(nullptr);
    EXPECT_TRUE(prompter.messages.isEmpty());
    dasa after, backups;
    DbSelect(after, QStringLiteral("SELECT * FROM `GPLdenstemp` ORDER BY rowid"));
    EXPECT_EQ(after, before);
    // The backslash escapes make the underscores literal, so only names starting with GPLdenstemp_
    // or gpl_density_ count, which are the backup and audit tables.
    DbSelect(backups, QStringLiteral("SELECT name FROM sqlite_master WHERE name LIKE 'GPLdenstemp\\_%' ESCAPE '\\' "
                                     "OR name LIKE 'gpl\\_density\\_%' ESCAPE '\\'"));
    EXPECT_TRUE(backups.isEmpty());
}

// A start-up step without registration; registering it again keeps one.
TEST(GplMigrationShipped, RegisteredAsOneStartupStep)
{
    // The second round runs after an extra registration, so a repeated registration must keep one
    // step in the same place: after the catalog step and before builtin-transformations.
    for (int round = 0; round < 2; ++round) {
        const QStringList names = StartupSchemaStepNames();
        const int at = names.indexOf(QStringLiteral("gpl-density-table"));
        ASSERT_GE(at, 0);
        EXPECT_EQ(names.count(QStringLiteral("gpl-density-table")), 1);
        EXPECT_LT(names.indexOf(QStringLiteral("pr-4179b-catalog")), at);
        EXPECT_GT(names.indexOf(QStringLiteral("builtin-transformations")), at);
        RegisterGplDensityMigrationSteps();
    }
}

} // namespace
