// The LPG liquid density table: the generated `GPLdenstemp` of the shipped
// database against the api_15c method, and the lookup on small tables.
#include "TestSupport.h"
#include "UnitGPL.h"
#include "UnitGPLAPI15.h"
#include "UnitGPLDensityTable.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStringList>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <thread>

namespace {

// Runs f and returns the message of any std::runtime_error it throws, or "(no error)" when it
// returns normally; other exception types are not caught. Until InitUiLanguage is called, the
// tests expect the lookup's message to be the bare key, such as
// "gpl.density.error.temperature_range".
std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

// The method's own unrounded path from a density at 15 °C to one at tempC.
double UnroundedMethod(double tempC, double density15)
{
    // 288.15 K is 15 °C, the same kelvin offset the next line adds to tempC. The relative density
    // is solved once at the reference temperature, and the result is density15 scaled by the ratio
    // CTL(tempC)/CTL(15 °C), so at tempC = 15 the ratio is 1 and density15 comes back unchanged.
    const double rd = SolveRelativeDensity60(density15 / 999.016, 288.15);
    return density15 * ComputeCTL(rd, tempC + 273.15) / ComputeCTL(rd, 288.15);
}

TGPLTable ReadTable()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT * FROM `GPLdenstemp` ORDER BY rowid"));
    TGPLTable t;
    for (const dsa &r : rows) {
        QVector<double> line;
        for (const QString &cell : r)
            line << cell.toDouble();
        t << line;
    }
    return t;
}

class ShippedGplTable : public testsupport::ShippedDbTest {};

TEST_F(ShippedGplTable, HasTheFinalShape)
{
    const TGPLTable t = ReadTable();
    // One header row plus 279 temperature rows. With 0.5 °C steps from -46 °C, the last row is -46
    // + 0.5 * 278 = 93 °C, the upper bound InterpolatesBetweenRowsAndColumns accepts.
    ASSERT_EQ(t.size(), 280);
    // The pinned values mark three runs in stored order: 450 to 595 at indices 0 to 29, 195 to 445
    // at indices 30 to 80, and 600 to 740 at indices 81 to 109, which is 30 + 51 + 29 = 110
    // headers.
    const QVector<double> headers = GplFinalHeaders();
    ASSERT_EQ(headers.size(), 110);
    EXPECT_EQ(headers.first(), 450.0);
    EXPECT_EQ(headers.at(29), 595.0);
    EXPECT_EQ(headers.at(30), 195.0);
    EXPECT_EQ(headers.at(80), 445.0);
    EXPECT_EQ(headers.at(81), 600.0);
    EXPECT_EQ(headers.last(), 740.0);
    EXPECT_EQ(t.at(0).at(0), 99.0);
    // The header row keeps that unsorted stored order, so the lookup must order the columns
    // itself; MigratedColumnOrderIsUsedAscending covers this.
    EXPECT_EQ(t.at(0).mid(1), headers);
    for (int r = 1; r < t.size(); ++r) {
        ASSERT_EQ(t.at(r).size(), 111);
        // Row r holds -46 + 0.5 * (r - 1), for example row 1 is -46.0 and row 3 is -45.0.
        EXPECT_EQ(t.at(r).at(0), -46.0 + 0.5 * (r - 1));
    }
    dasa info;
    DbSelect(info, QStringLiteral("PRAGMA table_info(`GPLdenstemp`)"));
    ASSERT_EQ(info.size(), 111);
    for (int c = 0; c < info.size(); ++c) {
        EXPECT_EQ(TableCell(info, c, 1), c == 0 ? QStringLiteral("temp") : QStringLiteral("c%1").arg(c));
        EXPECT_EQ(TableCell(info, c, 2), QStringLiteral("REAL"));
    }
}

// Every positive cell maps back to its column's header through the method's
// unrounded path, cells rise along rows (by header) and down columns, and
// they lie in the method's domain.
TEST_F(ShippedGplTable, EveryGridPointAgreesWithTheUnroundedMethod)
{
    const TGPLTable t = ReadTable();
    ASSERT_EQ(t.size(), 280);
    int positive = 0;
    double worst = 0;
    for (int r = 1; r < t.size(); ++r) {
        const double T = t.at(r).at(0);
        for (int c = 1; c < t.at(r).size(); ++c) {
            const double v = t.at(r).at(c);
            // Zero marks an empty cell and is skipped. Any negative value fails the test at once.
            ASSERT_GE(v, 0.0);
            if (v == 0)
                continue;
            ++positive;
            EXPECT_GE(v, 351.7);
            EXPECT_LE(v, 687.8);
            // Headers are working densities at T and cells are the densities at 15 °C that give
            // them. So the cell, taken as a 15 °C density, must come back to its header at T.
            worst = std::max(worst, std::fabs(UnroundedMethod(T, v) - t.at(0).at(c)));
            if (r > 1 && t.at(r - 1).at(c) > 0) {
                // A column must rise down the rows. Keeping the same working density at a warmer
                // temperature needs a denser liquid at 15 °C.
                EXPECT_GT(v, t.at(r - 1).at(c)) << T << " " << c;
            }
        }
    }
    // 279 rows times 110 columns is 30690 cells, and more than 15000 of them must hold values.
    EXPECT_GT(positive, 15000);
    EXPECT_LT(worst, 0.05);
}

// Lookup at grid points, between them, and against the full api_15c method
// (which rounds its inputs) at densities on its own 0.1 kg/m3 grid. Near the
// critical point (working densities below 300 kg/m3) one 0.1 kg/m3 step of the
// method's input moves its result by more than 0.05, so those are left out of
// the rounded comparison.
TEST_F(ShippedGplTable, LookupAgreesWithApi15c)
{
    const TGPLTable t = ReadTable();
    ASSERT_EQ(t.size(), 280);
    int checked = 0;
    // Only a sample of the grid is checked: rows -46, -41.5, -37, ... and every third column.
    for (int r = 1; r < t.size(); r += 9) {
        const double T = t.at(r).at(0);
        for (int c = 1; c < t.at(r).size(); c += 3) {
            const double v = t.at(r).at(c);
            const double header = t.at(0).at(c);
            // Also skips NaN, since the comparison with NaN is false.
            if (!(v > 0))
                continue;
            // Exactly at a grid point, the lookup must return the column's header.
            EXPECT_NEAR(GplTableDensity(T, v), header, 1e-9) << T << " " << header;
            if (header < 300)
                continue;
            const double d = RoundToStep(v, 0.1);
            TGPLAPI15Result api;
            double table = 0;
            try {
                table = GplTableDensity(T, d);
            } catch (const std::runtime_error &) {
                continue; // rounded past the last positive cell of the row
            }
            // The table path and APILiquidDensity must agree within 0.05. The lines after check
            // the same through LiquidDensity, which chooses the method by name.
            EXPECT_NEAR(table, APILiquidDensity(api, T, d), 0.05) << T << " " << d;
            EXPECT_NEAR(LiquidDensity(T, d, QStringLiteral("legacy_table")),
                        LiquidDensity(T, d, QStringLiteral("api_15c")), 0.05);
            ++checked;
        }
    }
    EXPECT_GT(checked, 300);
}

TEST_F(ShippedGplTable, InterpolatesBetweenRowsAndColumns)
{
    // The 15 °C row holds the headers themselves.
    EXPECT_EQ(GplTableDensity(15.0, 500.0), 500.0);
    // In the 15 °C row the cells equal the headers, so 452.5 lies between the 450 and 455 columns
    // and interpolates back to itself.
    EXPECT_EQ(GplTableDensity(15.0, 452.5), 452.5);
    // Between rows and columns the lookup stays within 0.05 of the method.
    struct {
        // The cases include points next to both temperature ends (-45.8 °C and 92.7 °C) and a 15
        // °C density that is not on any column (555.55).
        double T, d15;
    } cases[] = {{20.0, 500.0}, {20.25, 500.0}, {-10.0, 480.0}, {40.0, 540.0}, {-45.8, 600.0},
                 {92.7, 650.0}, {0.1, 555.55}, {33.3, 420.0}};
    for (const auto &c : cases) {
        const double table = GplTableDensity(c.T, c.d15);
        EXPECT_NEAR(table, UnroundedMethod(c.T, c.d15), 0.05) << c.T << " " << c.d15;
        TGPLAPI15Result api;
        EXPECT_NEAR(table, APILiquidDensity(api, c.T, c.d15), 0.05) << c.T << " " << c.d15;
    }
    // 20.25 °C lies halfway between the 20.0 and 20.5 rows.
    const double mid = GplTableDensity(20.25, 500.0);
    // Working density falls as the temperature rises, so the 20.25 °C result must lie between the
    // 20.5 °C and 20.0 °C results.
    EXPECT_GT(mid, GplTableDensity(20.5, 500.0));
    EXPECT_LT(mid, GplTableDensity(20.0, 500.0));
    // -10 °C is colder than 15 °C, so the working density, 517.44, is above the 480 given at 15
    // °C.
    EXPECT_NEAR(GplTableDensity(-10.0, 480.0), 517.44, 0.05);
    // Bounds of the temperature range are accepted.
    EXPECT_GT(GplTableDensity(-46.0, 500.0), 0.0);
    // -46 °C and 93 °C are the temperatures of the first and last rows.
    EXPECT_GT(GplTableDensity(93.0, 600.0), 0.0);
}

TEST_F(ShippedGplTable, RangeErrors)
{
    // -46.01 is just below the first row and 93.5 is above the last (93.0). The 15 °C densities
    // 300 and 700 lie outside every cell, since the cells span 351.7 to 687.8.
    EXPECT_EQ(ErrorOf([] { GplTableDensity(-46.01, 500); }), "gpl.density.error.temperature_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(93.5, 500); }), "gpl.density.error.temperature_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 300); }), "gpl.density.error.density_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 700); }), "gpl.density.error.density_range");
    // A NaN temperature and a zero or infinite reference density each get their own key, not the
    // range keys.
    EXPECT_EQ(ErrorOf([] { GplTableDensity(NAN, 500); }), "gpl.density.error.temperature");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 0); }), "gpl.density.error.reference_density");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, INFINITY); }), "gpl.density.error.reference_density");

    // Translated, the density comes first and the temperature second.
    SetLanguageCatalogFolderOverride(QStringLiteral(KELVANTA_SOURCE_DIR "/languages/"));
    // From here on, messages are translated text carrying the numbers. The folder override is
    // cleared after DoneUiLanguage, so later tests get bare keys again.
    InitUiLanguage(QStringLiteral("en"));
    const std::string text = ErrorOf([] { GplTableDensity(20.5, 300.25); });
    const std::string range = ErrorOf([] { GplTableDensity(-50.5, 500); });
    DoneUiLanguage();
    SetLanguageCatalogFolderOverride(QString());
    ASSERT_NE(text.find("300.25"), std::string::npos) << text;
    ASSERT_NE(text.find("20.5"), std::string::npos) << text;
    // In the translated message the density is printed before the temperature.
    EXPECT_LT(text.find("300.25"), text.find("20.5"));
    EXPECT_NE(range.find("-50.5"), std::string::npos) << range;
}

// ---- small tables --------------------------------------------------------------

class GplTableFixture : public testsupport::ShippedDbTest {
protected:
    // Replaces `GPLdenstemp` by rows of SQL values (numbers or quoted texts).
    void Replace(const QVector<QStringList> &rows)
    {
        // The table is dropped first, so an empty rows list leaves no table at all, which the
        // Missing case in BrokenTables uses.
        DbExec(QStringLiteral("DROP TABLE IF EXISTS `GPLdenstemp`"));
        if (rows.isEmpty())
            return;
        QStringList defs;
        // The first row sets the column count: `temp`, then c1, c2, ...
        for (int c = 0; c < rows.first().size(); ++c)
            defs << (c == 0 ? QStringLiteral("`temp` REAL") : QStringLiteral("`c%1` REAL").arg(c));
        QStringList statements{QStringLiteral("CREATE TABLE `GPLdenstemp` (") + defs.join(',') + ')'};
        for (const QStringList &r : rows)
            statements << QStringLiteral("INSERT INTO `GPLdenstemp` VALUES(") + r.join(',') + ')';
        QString error;
        ASSERT_TRUE(DbExecBatch(statements, error)) << error.toStdString();
    }

    // A table in the shape of the legacy one: whole numbers, three columns.
    void LegacyLike()
    {
        // The 15 °C row equals the headers. The 20 °C row is each header plus 8 and the 20.5 °C
        // row each header plus 9.
        Replace({{"99", "490", "495", "500"},
                 {"15.0", "490", "495", "500"},
                 {"20.0", "498", "503", "508"},
                 {"20.5", "499", "504", "509"}});
    }
};

TEST_F(GplTableFixture, LegacyLikeLookups)
{
    LegacyLike();
    struct {
        double T, d15, expected;
    } cases[] = {{15, 500, 500}, {20, 500, 492}, {20.25, 500, 491.5}, {20.5, 499, 490},
                 {20, 508, 500}, {17.5, 494, 490}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(GplTableDensity(c.T, c.d15), c.expected) << c.T << " " << c.d15;
    // 14.9 °C lies below the first row and 20.6 °C above the last. 497.9 and 508.1 lie just
    // outside the 20 °C row's cells, 498 to 508.
    EXPECT_EQ(ErrorOf([] { GplTableDensity(14.9, 495); }), "gpl.density.error.temperature_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20.6, 500); }), "gpl.density.error.temperature_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 497.9); }), "gpl.density.error.density_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 508.1); }), "gpl.density.error.density_range");
}

TEST_F(GplTableFixture, ChangesFromAnyConnectionAreSeenAtOnce)
{
    // The table is kept between calls: every kind of change must show.
    LegacyLike();
    EXPECT_DOUBLE_EQ(GplTableDensity(15, 500), 500);
    // This thread's own connection.
    DbExec(QStringLiteral("UPDATE `GPLdenstemp` SET `c3`=501 WHERE `temp`=15.0"));
    EXPECT_DOUBLE_EQ(GplTableDensity(15, 501), 500);
    // Another program.
    {
        // A second named connection to the same file acts as another program. It is closed inside
        // the block and removed only after its handle goes out of scope.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(work.file(kAppDatabase));
        ASSERT_TRUE(other.open());
        ASSERT_TRUE(QSqlQuery(other).exec(QStringLiteral("UPDATE `GPLdenstemp` SET `c3`=502 WHERE `temp`=15.0")));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    EXPECT_DOUBLE_EQ(GplTableDensity(15, 502), 500);
    // Another thread of this program, then back here.
    std::thread([] { DbExec(QStringLiteral("UPDATE `GPLdenstemp` SET `c3`=503 WHERE `temp`=15.0")); }).join();
    EXPECT_DOUBLE_EQ(GplTableDensity(15, 503), 500);
    double seenThere = 0;
    // A lookup made from another thread must also see the latest value.
    std::thread([&] { seenThere = GplTableDensity(15, 503); }).join();
    EXPECT_DOUBLE_EQ(seenThere, 500);
    // A broken cell is refused on every call, with its message.
    DbExec(QStringLiteral("UPDATE `GPLdenstemp` SET `c3`='x' WHERE `temp`=15.0"));
    // The check runs twice, so the second call must refuse the broken cell again.
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(ErrorOf([] { GplTableDensity(15, 500); }), "gpl.density.error.table_number");
}

TEST_F(GplTableFixture, CommaLocale)
{
    LegacyLike();
    // Romanian uses a comma as the decimal sign. The C locale is restored before the checks run.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    const double v = GplTableDensity(20.25, 500);
    SetLanguageCatalogFolderOverride(QStringLiteral(KELVANTA_SOURCE_DIR "/languages/"));
    InitUiLanguage(QStringLiteral("en"));
    const std::string text = ErrorOf([] { GplTableDensity(21.5, 500); });
    DoneUiLanguage();
    SetLanguageCatalogFolderOverride(QString());
    QLocale::setDefault(QLocale::c());
    // The table values read the same under the comma locale: 491.5 matches the LegacyLike case.
    EXPECT_DOUBLE_EQ(v, 491.5);
    // In the message, the temperature is formatted with the locale's comma.
    EXPECT_NE(text.find("21,5"), std::string::npos) << text;
}

TEST_F(GplTableFixture, NeverInterpolatesAcrossAZeroCell)
{
    // Column c2 is empty in both rows. A 15 °C density that falls between 495-side neighbours has
    // nothing to interpolate across, and 510.5 lies between 508 and 513, giving 502.5.
    Replace({{"99", "490", "495", "500", "505"},
             {"15.0", "490", "0", "500", "505"},
             {"20.0", "498", "0", "508", "513"}});
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 503); }), "gpl.density.error.density_range");
    EXPECT_EQ(ErrorOf([] { GplTableDensity(17.5, 498); }), "gpl.density.error.density_range");
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 508), 500);
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 510.5), 502.5);
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 498), 490);
}

TEST_F(GplTableFixture, MigratedColumnOrderIsUsedAscending)
{
    // c1 ... c30 = 450 ... 595, then 440, 445 and 600 in stored order.
    QStringList header{"99"}, row15{"15.0"}, row20{"20.0"};
    QVector<int> heads;
    for (int h = 450; h <= 595; h += 5)
        heads << h;
    // 30 columns from 450 to 595, then 440, 445 and 600: 33 density columns in all. The 20 °C row
    // is each header plus 8.
    heads << 440 << 445 << 600;
    for (int h : heads) {
        header << QString::number(h);
        row15 << QString::number(h);
        row20 << QString::number(h + 8);
    }
    Replace({header, row15, row20});
    // Sorted, the 20 °C cells start 448 (440), 453 (445), 458 (450), so 450.5 maps to 440 + 2.5 =
    // 442.5.
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 450.5), 442.5); // between the 440 and 445 columns
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 455.5), 447.5); // between 445 and 450
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 605.5), 597.5); // between 595 and 600

    // The same headers without the 450 ... 595 start are not reordered.
    header[1] = "451";
    Replace({header, row15, row20});
    EXPECT_EQ(ErrorOf([] { GplTableDensity(20, 500); }), "gpl.density.error.table_order");
}

TEST_F(GplTableFixture, BrokenTables)
{
    struct {
        const char *name;
        QVector<QStringList> rows;
        double T, d15;
        const char *key;
    } cases[] = {
        {"Missing", {}, 15, 500, "gpl.density.error.table_missing"},
        {"HeaderOnly", {{"99", "490", "495"}}, 15, 500, "gpl.density.error.table_missing"},
        {"NoDensityColumn", {{"99"}, {"15"}}, 15, 500, "gpl.density.error.table_missing"},
        {"HeaderZero", {{"99", "490", "0"}, {"15", "490", "495"}}, 15, 490, "gpl.density.error.table_number"},
        {"HeaderText", {{"99", "490", "'x'"}, {"15", "490", "495"}}, 15, 490, "gpl.density.error.table_number"},
        {"HeadersDown", {{"99", "495", "490"}, {"15", "490", "495"}}, 15, 490, "gpl.density.error.table_order"},
        {"TempsDown", {{"99", "490", "495"}, {"20", "490", "495"}, {"15", "490", "495"}}, 15, 490, "gpl.density.error.table_order"},
        {"TempNull", {{"99", "490", "495"}, {"NULL", "490", "495"}}, 15, 490, "gpl.density.error.table_number"},
        {"Negative", {{"99", "490", "495"}, {"15", "-1", "495"}}, 15, 495, "gpl.density.error.table_negative"},
        {"RowNotRising", {{"99", "490", "495", "500"}, {"15", "490", "0", "490"}}, 15, 490, "gpl.density.error.table_order"},
        {"ColderAboveWarmer", {{"99", "490", "495"}, {"15", "490", "495"}, {"20", "489", "500"}}, 17, 492, "gpl.density.error.table_temperature_order"},
        {"CellText", {{"99", "490", "495"}, {"15", "490", "'abc'"}}, 15, 490, "gpl.density.error.table_number"},
    };
    for (const auto &c : cases) {
        Replace(c.rows);
        EXPECT_EQ(ErrorOf([&] { GplTableDensity(c.T, c.d15); }), c.key) << c.name;
    }
    // Only the bracketing rows are validated.
    Replace({{"99", "490", "495"}, {"15", "490", "495"}, {"20", "498", "503"}, {"25", "-5", "'x'"}});
    EXPECT_DOUBLE_EQ(GplTableDensity(20, 500.5), 492.5);
}

TEST(ReorderExtendedColumns, RaggedRowIsAShapeError)
{
    dasa t;
    dsa header{"99"}, row{"15"};
    for (int h = 450; h <= 600; h += 5) {
        header << QString::number(h);
        row << QString::number(h);
    }
    header << "440";
    // The header holds 99, the 31 values 450 to 600 and 440, which is 33 cells. The row holds only
    // 32.
    t << header << row; // one cell short
    EXPECT_EQ(ErrorOf([&] { ReorderExtendedColumns(t); }), "gpl.density.error.table_shape");
    dasa small{{"99", "490"}, {"15", "490", "1"}};
    EXPECT_NO_THROW(ReorderExtendedColumns(small)); // 31 cells or fewer: left alone
    EXPECT_EQ(small.at(1).size(), 3);
}

TEST(TableHelpers, InterpolateAndBetween)
{
    // The two x values are only 1e-13 apart, and the call returns the first y, 5. The second call
    // is a plain line: 2.5 of 10 along 0 to 100 gives 25.
    EXPECT_EQ(LinearInterpolate(1, 1 + 1e-13, 5, 7, 3), 5);
    EXPECT_DOUBLE_EQ(LinearInterpolate(0, 10, 0, 100, 2.5), 25);
    // The bounds may come in either order and the ends count: 2 and 3 lie in [1, 3], 0.5 does not.
    EXPECT_TRUE(IsBetween(2, 3, 1));
    EXPECT_TRUE(IsBetween(3, 3, 1));
    EXPECT_FALSE(IsBetween(0.5, 3, 1));
    // Zero, NaN and infinity are refused, while even 1e-300 counts as positive and finite.
    EXPECT_FALSE(IsPositiveFinite(0));
    EXPECT_FALSE(IsPositiveFinite(NAN));
    EXPECT_FALSE(IsPositiveFinite(INFINITY));
    EXPECT_TRUE(IsPositiveFinite(1e-300));
}

} // namespace
