// The transformation store, the X/Y table pipeline, the CSV import and the
// formula save rules, without a window, on a copy of the shipped database;
// and a saved table evaluated by the plan engine.
#include "TestSupport.h"
#include "UnitPlanEngine.h"
#include "UnitUiLanguage.h"
#include "unitTransformationsFormula.h"
#include "unitTransformationsStore.h"
#include "unitTransformationsTable.h"

#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QValueAxis>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>

// Lets gtest print a QString as quoted text in failure messages of comparisons such as
// EXPECT_EQ(error, ...), instead of its raw bytes.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

namespace {

// Returns the first cell of a query's first row, for single values such as COUNT(*) or columns
// joined with ||.
QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// Paths of the CSV fixtures, under the source tree given at build time by KELVANTA_SOURCE_DIR.
QString Fixture(const char *name) { return QStringLiteral(KELVANTA_SOURCE_DIR "/tests/fixtures/config/") + QLatin1String(name); }

// Builds pairs from Latin-1 literals exactly as written, with no cleaning or normalization, so
// tests can hand the store text it must refuse.
QVector<TXYPair> Pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QVector<TXYPair> out;
    for (const auto &[x, y] : list)
        out.append({QString::fromLatin1(x), QString::fromLatin1(y)});
    return out;
}

// Reads a transformation's data table in insertion order; TransformTableIdent turns the name into
// the quoted table name, so for "Big" this is the table the queries below call
// `transform_table_Big`.
dasa DataRows(const QString &table)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `x`,`y` FROM ") + TransformTableIdent(table) + QStringLiteral(" ORDER BY rowid"));
    return rows;
}

// A plan with one operation applying `transformation` to `inputs`.
QString AddPlan(const QString &name, const QString &transformation, const QString &inputs)
{
    // Inserts the plan's row to get its id, then creates plan_<id> and its single operation in one
    // batch; the values go through SqlQuote, and each step's error text is attached to its
    // expectation.
    QString id, error;
    EXPECT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES (") + SqlQuote(name) + QLatin1Char(')'), id,
                              error))
        << error.toStdString();
    EXPECT_TRUE(DbExecBatch({QStringLiteral("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT "
                                            "DEFAULT nik, `transformation` TEXT DEFAULT nik, `inputs` TEXT DEFAULT nik)")
                                 .arg(id),
                             QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES ('1',%2,%3)")
                                 .arg(id, SqlQuote(transformation), SqlQuote(inputs))},
                            error))
        << error.toStdString();
    return id;
}

// Each test sets English, so expected messages are English, and makes sure the transformation
// store exists before using it; TearDown sets the C locale again in case a test changed it.
class TransformationStore : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        InitUiLanguage(QStringLiteral("en"));
        EnsureTransformationStore();
    }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }
};

} // namespace

// ---- table pipeline ----------------------------------------------------------------

TEST(TablePipeline, CleansSortsAndKeepsTheLowestOfEqualX)
{
    // CleanTableRows drops rows that are not two numbers, writes each number in general form
    // ("1e3" is 1000, "-0" is 0, "1.0" is 1), sorts by X, and of rows with equal X keeps the one
    // furthest down, so 4/1, 2/5, 4.0/2, 4e0/3 becomes 2/5, 4/3.
    struct Case {
        const char *name;
        TTableRows in;
        TTableRows out;
    };
    // Numbers keep 15 significant digits: 4.9406564584124654e-324 rounds to 4.94065645841247e-324,
    // and -1e-320, not exact as a subnormal double, prints as -9.99988867182683e-321; next to the
    // largest double the digits are cut instead, since rounding 1.797693134862315… up to
    // 1.79769313486232e+308 would pass the largest double.
    const Case cases[] = {
        {"drop, duplicate, sort",
         {{"2", "20"}, {"1", "10"}, {"1", "11"}, {"x", "5"}},
         {{"1", "11"}, {"2", "20"}}},
        {"1 and 1.0 are one x", {{"1.0", "5"}, {"3", "30"}, {"1", "7"}}, {{"1", "7"}, {"3", "30"}}},
        {"empty and partial rows go", {{"", ""}, {"4", ""}, {"2", "1e3"}, {" 5 ", "-0"}}, {{"2", "1000"}, {"5", "0"}}},
        {"comma and dot both read", {{"2,5", "1"}, {"1.5", "2"}}, {{"1.5", "2"}, {"2.5", "1"}}},
        {"not a number", {{"1O", "1"}, {"nan", "2"}, {"inf", "3"}, {"7", "8"}}, {{"7", "8"}}},
        {"-0 and 0 are one x", {{"0", "1"}, {"-0", "2"}, {"-1", "3"}}, {{"-1", "3"}, {"0", "2"}}},
        {"the lowest of three equal x", {{"4", "1"}, {"2", "5"}, {"4.0", "2"}, {"4e0", "3"}}, {{"2", "5"}, {"4", "3"}}},
        {"next to the largest double, cut after 15 digits",
         {{"1.7976931348623157e308", "-1.7976931348623153e308"}, {"-1.7976931348623155E308", "1.797693134862315e308"}},
         {{"-1.79769313486231e+308", "1.79769313486231e+308"}, {"1.79769313486231e+308", "-1.79769313486231e+308"}}},
        {"least doubles", {{"4.9406564584124654e-324", "-1e-320"}, {"0", "2.2250738585072014e-308"}},
         {{"0", "2.2250738585072e-308"}, {"4.94065645841247e-324", "-9.99988867182683e-321"}}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CleanTableRows(c.in), c.out) << c.name;
}

TEST(TablePipeline, SaveCheckRefusesIncompleteRowsAndRepeatedX)
{
    // TableRowsToPairs is the strict check before a save: it refuses instead of dropping, naming
    // the first bad pair by its place from 1, so an appended blank row or a header row is an error
    // here though CleanTableRows would drop it.
    struct Case {
        const char *name;
        TTableRows rows;
        QString error; // empty: accepted
    };
    // A repeat is reported at the first pair that repeats an earlier X: in 5, 3, -0, 3, 0 pair 4
    // (the second 3) is named, not pair 5 (0 after -0), and -0 counts as 0.
    const Case cases[] = {
        {"valid", {{"2", "20"}, {"1,5", "15"}}, {}},
        {"appended empty row", {{"1", "10"}, {"2", "20"}, {"", ""}}, QStringLiteral("Pair 3 is not a pair of numbers.")},
        {"letter O for zero", {{"1O", "1"}, {"2", "20"}}, QStringLiteral("Pair 1 is not a pair of numbers.")},
        {"header row", {{"X", "Y"}, {"1", "1"}, {"2", "2"}}, QStringLiteral("Pair 1 is not a pair of numbers.")},
        {"same x written twice", {{"1", "1"}, {"1.0", "2"}}, QStringLiteral("Pair 2 repeats an X value.")},
        {"first repeat named, not a later one", {{"5", "1"}, {"3", "1"}, {"-0", "1"}, {"3", "2"}, {"0", "1"}},
         QStringLiteral("Pair 4 repeats an X value.")},
        {"-0 repeats 0", {{"0", "1"}, {"2", "1"}, {"-0", "1"}}, QStringLiteral("Pair 3 repeats an X value.")},
        {"one pair", {{"1", "1"}}, QStringLiteral("A table transformation needs at least two valid X/Y pairs.")},
    };
    for (const Case &c : cases) {
        QVector<TXYPair> pairs;
        QString error;
        EXPECT_EQ(TableRowsToPairs(c.rows, pairs, error), c.error.isEmpty()) << c.name;
        EXPECT_EQ(error, c.error) << c.name;
    }
    QVector<TXYPair> pairs;
    QString error;
    // The valid case again, kept to check the pairs themselves.
    ASSERT_TRUE(TableRowsToPairs({{"2", "20"}, {"1,5", "15"}}, pairs, error));
    ASSERT_EQ(pairs.size(), 2);
    EXPECT_EQ(pairs.at(0).X, QStringLiteral("1.5")); // stored with a point, in X order
    EXPECT_EQ(pairs.at(1).X, QStringLiteral("2"));
}

TEST(TablePipeline, CommaLocaleStoresAPoint)
{
    // Under a comma locale the point is still read as decimal along with the comma, and the stored
    // text uses a point in this locale too.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    QVector<TXYPair> pairs;
    QString error;
    ASSERT_TRUE(TableRowsToPairs({{"1,5", "2,25"}, {"3.5", "4"}}, pairs, error)) << error.toStdString();
    EXPECT_EQ(pairs.at(0).X, QStringLiteral("1.5"));
    EXPECT_EQ(pairs.at(0).Y, QStringLiteral("2.25"));
    EXPECT_EQ(pairs.at(1).X, QStringLiteral("3.5"));
    QLocale::setDefault(QLocale::c());
}

// ---- CSV import --------------------------------------------------------------------

// The chart's range on one axis: it holds the points, is never empty, keeps
// to the points' side of zero where there is room, and stays finite.
TEST(TablePipeline, ChartAxisRangeHoldsThePointsAndIsNeverEmpty)
{
    // For each range the result must be finite, non-empty and hold the input; the flags ask that
    // the range not cross zero where the points lie on one side of it.
    const double big = std::numeric_limits<double>::max();
    struct Case {
        double lo, hi;
        bool minAtLeastZero, maxAtMostZero;
    } cases[] = {
        {0, 0, false, false}, // no room on one side of zero: room on both
        {5, 5, true, false},
        {-3, -3, false, true},
        {0.01, 0.01, true, false},
        {0, 10, true, false},
        {-10, 0, false, true},
        {-2, 7, false, false},
        {big, big, true, false},
        {-big, big, false, false},
        {-big, -big, false, true},
    };
    for (const Case &c : cases) {
        double lo = c.lo, hi = c.hi;
        TableChartAxisRange(lo, hi);
        SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi << " -> " << lo << " .. " << hi);
        EXPECT_TRUE(std::isfinite(lo) && std::isfinite(hi));
        EXPECT_LT(lo, hi);
        EXPECT_LE(lo, c.lo);
        EXPECT_GE(hi, c.hi);
        if (c.minAtLeastZero) {
            EXPECT_GE(lo, 0.0);
        }
        if (c.maxAtMostZero) {
            EXPECT_LE(hi, 0.0);
        }
        // A single finite point must get room on both sides; at plus or minus the largest double
        // any outward widening would overflow, so only the general checks apply there.
        if (c.lo == c.hi && std::fabs(c.lo) < big) {
            EXPECT_LT(lo, c.lo);
            EXPECT_GT(hi, c.hi);
        }
    }
}

// The chart's ticks in ordinary ranges are those Qt's nice numbers give
// for five ticks, and Qt writes their labels as before.
TEST(TablePipeline, ChartAxisInOrdinaryRangesIsQtsNiceNumbers)
{
    // With any false there are no points and TableChartAxis must give Qt's nice axis for the
    // default 0..1; otherwise the points' range is first widened by TableChartAxisRange, and the
    // nice numbers of that widened range are the reference.
    struct Case {
        bool any;
        double lo, hi;
    } const cases[] = {
        {false, 0, 0}, {true, 0, 0},      {true, 5, 5},         {true, -3, -3},      {true, 1, 2},
        {true, 1, 11}, {true, 10.5, 20},  {true, -4, 3},        {true, 0, 2},        {true, 0.001, 0.002},
        {true, -7, -2}, {true, 123, 4567}, {true, -1e5, 1e5},   {true, 0.37, 0.38},  {true, 1e-6, 1e-6},
        {true, std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::denorm_min()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.any << " " << c.lo << " .. " << c.hi);
        double lo = 0, hi = 1;
        if (c.any) {
            lo = c.lo;
            hi = c.hi;
            TableChartAxisRange(lo, hi);
        }
        QValueAxis qt;
        qt.setRange(lo, hi);
        qt.applyNiceNumbers();
        const TTableChartAxis axis = TableChartAxis(c.any, c.lo, c.hi);
        // In these ranges no exponent is taken out and no label format is set, leaving Qt to write
        // the labels.
        EXPECT_EQ(axis.Exponent, 0);
        EXPECT_TRUE(axis.LabelFormat.isNull());
        EXPECT_EQ(axis.TickCount, qt.tickCount());
        // Min and Max may differ from Qt's by rounding only: a millionth of a millionth of the
        // span.
        const double ulps = (qt.max() - qt.min()) * 1e-12;
        EXPECT_NEAR(axis.Min, qt.min(), ulps);
        EXPECT_NEAR(axis.Max, qt.max(), ulps);
    }
}

// At any finite values the axis holds its points in the chart's units, and
// nothing Qt works out from it (the span, the share of a tick) leaves a double.
TEST(TablePipeline, ChartAxisHoldsAnyFiniteValues)
{
    // From the least subnormal to the largest double the axis must stay finite even in Max - Min
    // (which for -big..big would overflow if taken in raw values), keep 2 to 12 ticks, and hold
    // both points once TableChartUnits maps them into the axis's units.
    const double big = std::numeric_limits<double>::max();
    const double least = std::numeric_limits<double>::denorm_min();
    const double cases[][2] = {
        {1e15, 1e15},  {1e300, 1e300}, {0, 1.7e308},        {-1e308, 1e308}, {-big, big},        {big, big},
        {-big, -big},  {-big, -1e300}, {1e-300, 2e-300},    {0, least},      {-least, least},
        {-1e-310, 0},  {1e300, 1.0000000001e300},           {-7e18, 8.5e20}, {1e9, 1e9},         {-2e-7, 3e-7},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c[0] << " .. " << c[1]);
        const TTableChartAxis axis = TableChartAxis(true, c[0], c[1]);
        EXPECT_TRUE(std::isfinite(axis.Min) && std::isfinite(axis.Max) && std::isfinite(axis.Max - axis.Min));
        EXPECT_LT(axis.Min, axis.Max);
        EXPECT_GE(axis.TickCount, 2);
        EXPECT_LE(axis.TickCount, 12);
        EXPECT_LE(axis.Min, TableChartUnits(axis, c[0]));
        EXPECT_GE(axis.Max, TableChartUnits(axis, c[1]));
        // Long fixed labels give way to the exponent form.
        EXPECT_FALSE(axis.LabelFormat.isNull());
    }
}

// Points that agree in their leading digits: the axis counts from the
// lowest point as the grid writes it, and spreads the points over itself
// (the distances exact, not what is left of them in a double), from a few
// ulps wide to 10 digits, at every size of double.
TEST(TablePipeline, ChartAxisCountsClosePointsFromABase)
{
    // When two points agree in their leading digits, Base is the lower point written as a 15-digit
    // general number, and the axis counts from it, so the distance between the points fills more
    // than a third of the axis instead of vanishing inside one tick.
    const double least = std::numeric_limits<double>::denorm_min();
    struct Case {
        double lo, hi;
        const char *base;
    } const cases[] = {
        {100.000000000001, 100.000000000002, "100.000000000001"},
        {1.00000000000001, 1.00000000000002, "1.00000000000001"},
        {123456789012345, 123456789012346, "123456789012345"},
        {1.23456789012345e300, 1.23456789012346e300, "1.23456789012345e+300"},
        {-1.79769313485148e308, -1.79769313318808e308, "-1.79769313485148e+308"},
        {-1.23456789012346e-300, -1.23456789012345e-300, "-1.23456789012346e-300"},
        {9.99999999999998, 9.99999999999999, "9.99999999999998"},
        {-1.79769313486231e308, -1.7976931348623e308, "-1.79769313486231e+308"},
        {2.2250738585072e-308, 2.22507385850721e-308, "2.2250738585072e-308"},
        {1e300, 1.0000000001e300, "1e+300"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.base << " .. " << c.hi);
        const TTableChartAxis axis = TableChartAxis(true, c.lo, c.hi);
        EXPECT_EQ(axis.Base, QString::fromLatin1(c.base));
        // TableChartUnits maps values into the axis's units, so the bounds are compared there, not
        // with the raw doubles.
        const double lo = TableChartUnits(axis, c.lo), hi = TableChartUnits(axis, c.hi);
        EXPECT_LE(axis.Min, lo);
        EXPECT_GE(axis.Max, hi);
        EXPECT_GT(hi - lo, (axis.Max - axis.Min) / 3);
        EXPECT_GE(axis.TickCount, 3);
        EXPECT_LE(axis.TickCount, 12);
    }
    // Far apart, or at the least doubles, the labels are the values.
    for (const auto &c : {std::pair{1.0, 2.0}, std::pair{1e300, 1.5e300}, std::pair{least, 2 * least}, std::pair{5.0, 5.0}}) {
        // 5..5 is included: equal points are not treated as close and get no base either.
        EXPECT_TRUE(TableChartAxis(true, c.first, c.second).Base.isNull()) << c.first << " .. " << c.second;
    }
}

// Qt places tick i at Min + i * (Max - Min) / (TickCount - 1). Across zero
// one of them is exactly 0, with a base or without, so no label reads as
// minus zero, and the labels name the nice values.
TEST(TablePipeline, ChartTicksAcrossZeroHaveAnExactZero)
{
    // The second row, counted from its lowest point, spans 0 to 0.00022 and so gets the same
    // labels as the first.
    struct Case {
        double lo, hi;
        QStringList labels; // empty: not checked
    } const cases[] = {
        {-0.00001, 0.00022, {"-0.00010", "0.00000", "0.00010", "0.00020", "0.00030"}},
        {1234567.89012, 1234567.89034, {"-0.00010", "0.00000", "0.00010", "0.00020", "0.00030"}},
        {-0.037, 0.791, {"-0.20", "0.00", "0.20", "0.40", "0.60", "0.80", "1.00"}},
        {-3.7e-7, 1e-4, {"-0.000050", "0.000000", "0.000050", "0.000100", "0.000150"}},
        {-0.00037, 0.09153, {"-0.050", "0.000", "0.050", "0.100"}},
        {-2e-7, 3e-7, {}},
        {-1.5e-310, 1e-310, {}},
        {100.000000000001, 100.000000000002, {}},
        {-7e18, 8.5e20, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << " .. " << c.hi);
        const TTableChartAxis axis = TableChartAxis(true, c.lo, c.hi);
        const int n = axis.TickCount;
        const QStringList labels = TableChartLabels(axis);
        SCOPED_TRACE(labels.join(QStringLiteral(" | ")).toStdString());
        ASSERT_EQ(labels.size(), n);
        ASSERT_LT(axis.Min, 0.0);
        ASSERT_GT(axis.Max, 0.0);
        int zeros = 0;
        for (int i = 0; i < n; ++i) {
            // Computed as in the comment above, so the zero tick must be exactly 0.0 in this very
            // arithmetic, not only close to it.
            const double tick = axis.Min + (i * (axis.Max - axis.Min) / (n - 1));
            zeros += tick == 0.0 ? 1 : 0;
            // A tick within half a step of zero that carries a sign bit would be written as a
            // minus zero, which the next check rules out in the labels.
            EXPECT_FALSE(std::signbit(tick) && std::fabs(tick) < (axis.Max - axis.Min) / (n - 1) / 2) << tick;
            EXPECT_FALSE(labels[i].startsWith(QLatin1String("-0")) && labels[i].toDouble() == 0.0) << labels[i].toStdString();
        }
        EXPECT_EQ(zeros, 1);
        if (!c.labels.isEmpty()) {
            EXPECT_EQ(labels, c.labels);
        }
    }
}

// Labels that do not fit along the axis take coarser steps, fewer ticks,
// down to two: still holding the points, rising and each one distinct. Where
// they fit the ticks stay those of the nice step.
TEST(TablePipeline, ChartAxisTakesFewerTicksWhereLabelsDoNotFit)
{
    const double least = std::numeric_limits<double>::denorm_min();
    // within(n) is a fit test standing for the axis's length: the tick count times the longest
    // label must not pass n characters, so 0 fits nothing and forces the fewest ticks.
    const auto within = [](int characters) {
        return [characters](const QStringList &labels) {
            qsizetype longest = 0;
            for (const QString &l : labels)
                longest = std::max(longest, l.size());
            return labels.size() * longest <= characters;
        };
    };
    const double cases[][2] = {
        {3.23696989185809e-319, 3.23706870498726e-319},
        {1e15, 1e15},
        {0, 41},
        {-0.00001, 0.00022},
        {1234567.89012, 1234567.89034},
        {-1.79769313486231e308, 1.79769313486231e308},
        {least, 2 * least},
        {-7e18, 8.5e20},
    };
    for (const auto &c : cases) {
        const TTableChartAxis nice = TableChartAxis(true, c[0], c[1]);
        for (const int characters : {0, 20, 40, 1000}) {
            SCOPED_TRACE(testing::Message() << c[0] << " .. " << c[1] << " in " << characters << " characters");
            // Given a fit test, TableChartAxis tries coarser steps with fewer ticks; three ticks
            // or fewer are accepted even where the labels still do not fit.
            const TTableChartAxis axis = TableChartAxis(true, c[0], c[1], within(characters));
            const QStringList labels = TableChartLabels(axis);
            SCOPED_TRACE(labels.join(QStringLiteral(" | ")).toStdString());
            EXPECT_GE(axis.TickCount, 2);
            EXPECT_LE(axis.TickCount, nice.TickCount);
            EXPECT_TRUE(within(characters)(labels) || axis.TickCount <= 3);
            // Where the nice labels already fit, the axis must be the nice axis itself; the fit
            // test never changes the base.
            if (within(characters)(TableChartLabels(nice))) {
                EXPECT_EQ(axis.TickCount, nice.TickCount);
                EXPECT_EQ(axis.Min, nice.Min);
                EXPECT_EQ(axis.Max, nice.Max);
            }
            EXPECT_EQ(axis.Base, nice.Base);
            EXPECT_LE(axis.Min, TableChartUnits(axis, c[0]));
            EXPECT_GE(axis.Max, TableChartUnits(axis, c[1]));
            EXPECT_TRUE(std::isfinite(axis.Max - axis.Min));
            // Labels must differ and rise; the rise is judged on the part before any 'e', so
            // exponent-form labels are compared by their leading number.
            for (int i = 1; i < labels.size(); ++i) {
                EXPECT_NE(labels[i - 1], labels[i]);
                EXPECT_LT(labels[i - 1].section(QLatin1Char('e'), 0, 0).toDouble(), labels[i].section(QLatin1Char('e'), 0, 0).toDouble());
            }
        }
    }
}

TEST(TableCsv, ImportsDotCommaBomAndCrAndReportsBadLines)
{
    // Sets English since the skipped-lines message is compared in English.
    InitUiLanguage(QStringLiteral("en"));
    struct Case {
        const char *file;
        TTableRows rows;
        QString skipped;
    };
    // Rows keep the text as written in the file, a decimal comma included ("2,5"); the byte order
    // mark and CR line ends do not reach the cells, and lines that are not two numbers separated
    // by ";" are left out and listed by line number.
    const Case cases[] = {
        {"xy_dot.csv", {{"1", "10"}, {"2", "20"}, {"3.5", "35"}}, {}},
        {"xy_comma.csv", {{"1", "10"}, {"2,5", "25"}, {"4", "40"}}, {}},
        {"xy_bom_crlf.csv", {{"1", "10"}, {"2", "20"}, {"3", "30"}}, {}},
        {"xy_bad_lines.csv",
         {{"1", "10"}, {"2", "20"}},
         QStringLiteral("These lines are not two numbers separated by \";\" and were left out: 1, 3, 5")},
    };
    for (const Case &c : cases) {
        TTableRows rows;
        QString skipped, error;
        EXPECT_TRUE(ImportTableCsv(Fixture(c.file), rows, skipped, error)) << c.file << " " << error.toStdString();
        EXPECT_EQ(rows, c.rows) << c.file;
        EXPECT_EQ(skipped, c.skipped) << c.file;
    }
}

TEST(TableCsv, RefusesFilesWithoutPairs)
{
    InitUiLanguage(QStringLiteral("en"));
    TTableRows rows;
    QString skipped, error;
    // A file whose every line is left out is refused, with the left-out lines in the error; a
    // missing file and empty bytes are refused too.
    EXPECT_FALSE(ImportTableCsv(Fixture("xy_no_pairs.csv"), rows, skipped, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The file holds no X/Y pair"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("left out: 1, 2"))) << error.toStdString();
    EXPECT_FALSE(ImportTableCsv(Fixture("missing.csv"), rows, skipped, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("The file could not be opened"))) << error.toStdString();
    EXPECT_FALSE(ParseTableCsv(QByteArray(), rows, skipped, error));
}

// ---- formula rules -----------------------------------------------------------------

TEST(FormulaRules, VariableLinesAndWholeNames)
{
    // CleanVariableLines trims each line, drops empty lines and names such as e1, and keeps the
    // first of names equal but for letter case, so "ab", "  cd ", "e1", "", "AB", "ab" becomes ab,
    // cd.
    EXPECT_EQ(CleanVariableLines({QStringLiteral("ab"), QStringLiteral("  cd "), QStringLiteral("e1"), QString(),
                                  QStringLiteral("AB"), QStringLiteral("ab")}),
              (QStringList{QStringLiteral("ab"), QStringLiteral("cd")}));
    // A variable counts as used only as a whole name, in any letter case: not as part of a
    // function name, not inside ab, not as the exponent of 2e5, but X counts for x.
    EXPECT_FALSE(FormulaUsesVariable(QStringLiteral("max(a,b)"), QStringLiteral("x")));
    EXPECT_FALSE(FormulaUsesVariable(QStringLiteral("ab+1"), QStringLiteral("a")));
    EXPECT_FALSE(FormulaUsesVariable(QStringLiteral("2e5*b"), QStringLiteral("e")));
    EXPECT_TRUE(FormulaUsesVariable(QStringLiteral("2*X+b"), QStringLiteral("x")));
    EXPECT_TRUE(FormulaUsesVariable(QStringLiteral("sqrt(t)"), QStringLiteral("t")));
}

TEST(FormulaRules, SaveChecksAsATableOfCases)
{
    InitUiLanguage(QStringLiteral("en"));
    // Every refusal below carries this prefix.
    const QString prefix = QStringLiteral("Cannot save, please check formula. ");
    struct Case {
        const char *name;
        TFormulaInput in;
        QString error;     // empty: accepted
        QString variables; // stored when accepted
        QString formula;
    };
    // "*" marks a refusal whose text is the evaluator's own message after the prefix, checked
    // against TryParseFormula below. Accepted cases show the stored form: variables joined with
    // commas in their cleaned order, so x, a, b, X gives x,a,b; without variables the formula must
    // be one number, stored in general form, 3,5 as 3.5 and " 0.10000 " as 0.1.
    const Case cases[] = {
        {"trimmed name and lines", {QStringLiteral("  Lin  "), QStringLiteral(" a*x+b "), {QStringLiteral(" x "), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("X")}},
         {}, QStringLiteral("x,a,b"), QStringLiteral("a*x+b")},
        {"empty name", {QStringLiteral("  "), QStringLiteral("x"), {QStringLiteral("x")}}, prefix + QStringLiteral("Transformation name is empty."), {}, {}},
        {"bar in name", {QStringLiteral("a|b"), QStringLiteral("x"), {QStringLiteral("x")}},
         prefix + QStringLiteral("Transformation name cannot contain the \"|\" character."), {}, {}},
        {"empty formula", {QStringLiteral("F"), QStringLiteral("  \nx"), {QStringLiteral("x")}}, prefix + QStringLiteral("Formula is empty."), {}, {}},
        {"x only inside max", {QStringLiteral("F"), QStringLiteral("max(a,b)"), {QStringLiteral("x")}},
         prefix + QStringLiteral("Variable \"x\" is not used in formula."), {}, {}},
        {"every unused named", {QStringLiteral("F"), QStringLiteral("c"), {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}},
         prefix + QStringLiteral("Variable \"a\" is not used in formula.\nVariable \"b\" is not used in formula."), {}, {}},
        {"syntax error", {QStringLiteral("F"), QStringLiteral("x*(2"), {QStringLiteral("x")}}, QStringLiteral("*"), {}, {}},
        {"decimal comma in a formula", {QStringLiteral("F"), QStringLiteral("x*3,5"), {QStringLiteral("x")}}, QStringLiteral("*"), {}, {}},
        {"undefined at 1 only", {QStringLiteral("F"), QStringLiteral("1/(x-1)"), {QStringLiteral("x")}}, {}, QStringLiteral("x"),
         QStringLiteral("1/(x-1)")},
        // What a formula gives at some inputs is no reason to refuse it.
        {"division by a difference", {QStringLiteral("F"), QStringLiteral("x/(a-b)"), {QStringLiteral("x"), QStringLiteral("a"), QStringLiteral("b")}},
         {}, QStringLiteral("x,a,b"), QStringLiteral("x/(a-b)")},
        {"square root below 10", {QStringLiteral("F"), QStringLiteral("sqrt(x-10)"), {QStringLiteral("x")}}, {}, QStringLiteral("x"),
         QStringLiteral("sqrt(x-10)")},
        {"logarithm below 5", {QStringLiteral("F"), QStringLiteral("log(x-5)"), {QStringLiteral("x")}}, {}, QStringLiteral("x"),
         QStringLiteral("log(x-5)")},
        {"never finite", {QStringLiteral("F"), QStringLiteral("x/0"), {QStringLiteral("x")}}, {}, QStringLiteral("x"), QStringLiteral("x/0")},
        // What the evaluator cannot read is refused with its message.
        {"name not in the list", {QStringLiteral("F"), QStringLiteral("x+y"), {QStringLiteral("x")}}, QStringLiteral("*"), {}, {}},
        {"part of a name only", {QStringLiteral("F"), QStringLiteral("x+xy"), {QStringLiteral("x")}}, QStringLiteral("*"), {}, {}},
        {"unknown function", {QStringLiteral("F"), QStringLiteral("max(x,1)"), {QStringLiteral("x")}}, QStringLiteral("*"), {}, {}},
        {"two results", {QStringLiteral("F"), QStringLiteral("x,x+1"), {QStringLiteral("x")}}, QStringLiteral("*"), {}, {}},
        {"constant with a comma", {QStringLiteral("C"), QStringLiteral("3,5"), {}}, {}, QString(), QStringLiteral("3.5")},
        {"constant in general format", {QStringLiteral("C"), QStringLiteral(" 0.10000 "), {QString()}}, {}, QString(), QStringLiteral("0.1")},
        {"constant that is an expression", {QStringLiteral("C"), QStringLiteral("2*3"), {}},
         prefix + QStringLiteral("A formula without input variables must contain one numeric constant."), {}, {}},
        {"only bad variable lines make a constant", {QStringLiteral("C"), QStringLiteral("7"), {QStringLiteral("x1"), QStringLiteral(" ")}}, {},
         QString(), QStringLiteral("7")},
    };
    for (const Case &c : cases) {
        const TFormulaCheck r = CheckFormulaForSave(c.in);
        if (c.error.isEmpty()) {
            EXPECT_TRUE(r.Ok) << c.name << ": " << r.Error.toStdString();
            EXPECT_EQ(r.Definition.Variables, c.variables) << c.name;
            EXPECT_EQ(r.Definition.Formula, c.formula) << c.name;
            EXPECT_EQ(r.Definition.Name, c.in.Name.trimmed()) << c.name;
        } else if (c.error == QLatin1String("*")) {
            // Refused with the evaluator's own message.
            EXPECT_FALSE(r.Ok) << c.name;
            // More than ten characters past the prefix, so an empty or almost empty evaluator
            // message cannot pass.
            EXPECT_TRUE(r.Error.startsWith(prefix) && r.Error.size() > prefix.size() + 10) << c.name << ": " << r.Error.toStdString();
            QString own;
            // The evaluator is asked again with the same trimmed formula and cleaned names, and
            // its message must be exactly what followed the prefix.
            EXPECT_FALSE(TryParseFormula(c.in.FormulaText.trimmed(), CleanVariableLines(c.in.VariableLines), own)) << c.name;
            EXPECT_EQ(r.Error, prefix + own) << c.name;
        } else {
            EXPECT_FALSE(r.Ok) << c.name;
            EXPECT_EQ(r.Error, c.error) << c.name;
        }
    }
}

// ---- the store ---------------------------------------------------------------------

TEST_F(TransformationStore, IndexesAreCreatedOnlyWithoutDuplicates)
{
    // Counts the three unique indexes the store uses; after EnsureTransformationStore the shipped
    // database has all of them.
    auto indexes = [] {
        return QueryInteger(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `type`='index' AND `name` IN "
                                           "('ux_transformations_formula_id','ux_transformations_table_id',"
                                           "'ux_transformations_table_name')"));
    };
    EXPECT_EQ(indexes(), 3);
    QString error;
    // With both table indexes dropped, two rows share the name 'same' but not their id;
    // EnsureTransformationIndexes then makes the id index again and leaves out the name index,
    // which the duplicate names would break.
    ASSERT_TRUE(DbExecBatch({QStringLiteral("DROP INDEX `ux_transformations_table_name`"),
                             QStringLiteral("DROP INDEX `ux_transformations_table_id`"),
                             QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES (90,'same')"),
                             QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES (91,'same')")},
                            error));
    EnsureTransformationIndexes();
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `name`='ux_transformations_table_id'")), "1");
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `name`='ux_transformations_table_name'")), "0");
}

TEST_F(TransformationStore, AllocationNeedsBothRowsOfTheSameType)
{
    QString error;
    // Id 50 is a formula in transformations_all but has a table detail row, so it is allocated as
    // neither type; id 51 is typed 'Formula ' with a space and a capital and still counts as a
    // formula, but not as gpldens.
    ASSERT_TRUE(DbExecBatch({QStringLiteral("INSERT INTO `transformations_all`(`id`,`type`,`name`) VALUES (50,'formula','f')"),
                             QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES (50,'t50')"),
                             QStringLiteral("INSERT INTO `transformations_all`(`id`,`type`,`name`) VALUES (51,'Formula ','g')"),
                             QStringLiteral("INSERT INTO `transformations_formula`(`id`,`variables`,`formula`) VALUES ('51','x','x')")},
                            error));
    EXPECT_FALSE(IsTransformationAllocated(QStringLiteral("50"), QStringLiteral("formula")));
    EXPECT_FALSE(IsTransformationAllocated(QStringLiteral("50"), QStringLiteral("table")));
    EXPECT_TRUE(IsTransformationAllocated(QStringLiteral("51"), QStringLiteral("formula")));
    EXPECT_FALSE(IsTransformationAllocated(QStringLiteral("51"), QStringLiteral("gpldens")));

    // The list shows a row without its details as Incomplete with an error description, and a
    // formula as F(variables)=formula.
    const QVector<TTransformationRow> list = LoadTransformationList();
    auto find = [&list](const QString &id) {
        for (const TTransformationRow &r : list)
            if (r.Id == id)
                return r;
        return TTransformationRow{};
    };
    EXPECT_EQ(find(QStringLiteral("50")).Type, QStringLiteral("Incomplete"));
    EXPECT_EQ(find(QStringLiteral("50")).Description, QStringLiteral("ERROR: formula details are missing"));
    EXPECT_EQ(find(QStringLiteral("51")).Description, QStringLiteral("F(x)=x"));
    // Four rows of the list have a type that BuiltinSignature knows.
    int builtins = 0;
    for (const TTransformationRow &r : list) {
        TBuiltinSignature s;
        builtins += BuiltinSignature(r.Type, s) ? 1 : 0;
    }
    EXPECT_EQ(builtins, 4);
}

TEST_F(TransformationStore, TableSaveRenameAndDataTable)
{
    // The pipeline's result is what gets saved.
    QVector<TXYPair> pairs;
    QString error;
    // The pipeline turns 2/20, 1/10, 1/11, x/5 into 1/11, 2/20, and exactly those rows are what
    // the store writes: the name in transformations_all and transformations_table, the data in the
    // table of that name.
    ASSERT_TRUE(TableRowsToPairs(CleanTableRows({{"2", "20"}, {"1", "10"}, {"1", "11"}, {"x", "5"}}), pairs, error));
    const TStoreResult made = CreateTableTransformation(QStringLiteral("Level"), pairs);
    ASSERT_TRUE(made.Ok) << made.Error.toStdString();
    EXPECT_EQ(One(QStringLiteral("SELECT `type`||'|'||`name` FROM `transformations_all` WHERE `id`=") + SqlQuote(made.Id)),
              QStringLiteral("table|Level"));
    EXPECT_EQ(One(QStringLiteral("SELECT `table` FROM `transformations_table` WHERE `id`=") + SqlQuote(made.Id)),
              QStringLiteral("Level"));
    EXPECT_EQ(DataRows(QStringLiteral("Level")), (dasa{{"1", "11"}, {"2", "20"}}));
    EXPECT_TRUE(IsTransformationAllocated(made.Id, QStringLiteral("table")));

    // A second table of the same name is refused.
    EXPECT_EQ(CreateTableTransformation(QStringLiteral("Level"), pairs).Error,
              QStringLiteral("A table transformation named \"Level\" already exists."));
    // "T10" is no clash with "T1".
    ASSERT_TRUE(CreateTableTransformation(QStringLiteral("T1"), pairs).Ok);
    EXPECT_FALSE(TableNameTaken(QStringLiteral("T10")));

    // Letter case only: no rename of the data table, the name follows.
    TStoreResult saved = UpdateTableTransformation(made.Id, QStringLiteral("LEVEL"), Pairs({{"0", "0"}, {"5", "50"}}));
    // The pairs are replaced as well: 0/0 and 5/50 now stand where 1/11 and 2/20 were.
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    EXPECT_EQ(One(QStringLiteral("SELECT `table` FROM `transformations_table` WHERE `id`=") + SqlQuote(made.Id)),
              QStringLiteral("LEVEL"));
    EXPECT_EQ(DataRows(QStringLiteral("LEVEL")), (dasa{{"0", "0"}, {"5", "50"}}));

    // A real rename moves the data table with the rest.
    saved = UpdateTableTransformation(made.Id, QStringLiteral("Tank `A`"), Pairs({{"1", "11"}, {"2", "20"}}));
    // A backtick is refused before anything changes; the plain name then renames the data table
    // along with the name in transformations_all.
    EXPECT_EQ(saved.Error, QStringLiteral("Table name cannot contain the \"`\" character."));
    saved = UpdateTableTransformation(made.Id, QStringLiteral("Tank A"), Pairs({{"1", "11"}, {"2", "20"}}));
    ASSERT_TRUE(saved.Ok) << saved.Error.toStdString();
    EXPECT_FALSE(TransformTableExists(QStringLiteral("LEVEL")));
    EXPECT_TRUE(TransformTableExists(QStringLiteral("Tank A")));
    EXPECT_EQ(One(QStringLiteral("SELECT `name` FROM `transformations_all` WHERE `id`=") + SqlQuote(made.Id)),
              QStringLiteral("Tank A"));
    EXPECT_EQ(DataRows(QStringLiteral("Tank A")), (dasa{{"1", "11"}, {"2", "20"}}));
    // Renaming onto another table's name is refused and changes nothing.
    saved = UpdateTableTransformation(made.Id, QStringLiteral("T1"), pairs);
    EXPECT_EQ(saved.Error, QStringLiteral("A table transformation named \"T1\" already exists."));
    EXPECT_TRUE(TransformTableExists(QStringLiteral("Tank A")));

    // Cells that are not stored numbers never reach the data table.
    saved = UpdateTableTransformation(made.Id, QStringLiteral("Tank A"), Pairs({{"1,5", "1"}, {"2", "2"}}));
    // UpdateTableTransformation takes stored text only: a comma number or an empty cell is
    // refused, and the data table keeps its previous rows.
    EXPECT_FALSE(saved.Ok);
    saved = UpdateTableTransformation(made.Id, QStringLiteral("Tank A"), Pairs({{"", ""}, {"2", "2"}}));
    EXPECT_FALSE(saved.Ok);
    EXPECT_EQ(DataRows(QStringLiteral("Tank A")), (dasa{{"1", "11"}, {"2", "20"}}));
}

// A table of many pairs is written whole, in the order given, and a
// repeated X is found wherever it stands (0 and -0 are one X); a refused
// save leaves the stored table as it was.
TEST_F(TransformationStore, LargeTableSavesWholeAndRepeatedXIsFound)
{
    // X is i * 0.5 and Y is i, so 50,000 rows end at 24999.5 and 49999; finding those at rowid
    // 50000 shows the rows went in in the given order.
    QVector<TXYPair> pairs;
    for (int i = 0; i < 50000; ++i)
        pairs << TXYPair{QString::number(i * 0.5), QString::number(i)};
    const TStoreResult made = CreateTableTransformation(QStringLiteral("Big"), pairs);
    ASSERT_TRUE(made.Ok) << made.Error.toStdString();
    // CAST to REAL makes MIN and MAX numeric, so SQLite writes them as 0.0 and 49999.0.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*)||'|'||MIN(CAST(`x` AS REAL))||'|'||MAX(CAST(`y` AS REAL)) FROM "
                                 "`transform_table_Big`")),
              QStringLiteral("50000|0.0|49999.0"));
    EXPECT_EQ(One(QStringLiteral("SELECT `x`||':'||`y` FROM `transform_table_Big` WHERE `rowid`=50000")),
              QStringLiteral("24999.5:49999"));

    // Each refused update must leave all 50,000 rows, even when the repeat is only found at pair
    // 50001, after every other pair.
    const struct {
        const char *name;
        QVector<TXYPair> pairs;
        const char *error;
    } refused[] = {
        {"last X repeats the first", pairs + QVector<TXYPair>{{"0", "1"}}, "Pair 50001 repeats an X value."},
        {"-0 after 0", Pairs({{"0", "1"}, {"-0", "2"}}), "Pair 2 repeats an X value."},
        {"same X written longer", Pairs({{"1.5", "1"}, {"2", "2"}, {"1.50", "3"}}), "Pair 3 repeats an X value."},
    };
    for (const auto &c : refused) {
        const TStoreResult saved = UpdateTableTransformation(made.Id, QStringLiteral("Big"), c.pairs);
        EXPECT_FALSE(saved.Ok) << c.name;
        EXPECT_EQ(saved.Error, QString::fromLatin1(c.error)) << c.name;
    }
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transform_table_Big`")), QStringLiteral("50000"));
    // An update replaces every row.
    ASSERT_TRUE(UpdateTableTransformation(made.Id, QStringLiteral("Big"), Pairs({{"1", "2"}, {"3", "4"}})).Ok);
    EXPECT_EQ(DataRows(QStringLiteral("Big")), (dasa{{"1", "2"}, {"3", "4"}}));
}

TEST_F(TransformationStore, SavedTableGivesInterpolatedValueThroughThePlanEngine)
{
    // Cleaned and checked, the table is 1/11 and 2/20; the plan applies it to the constant 1.5 (a
    // formula with no variables, given as CT-<id>), and linear interpolation gives 11 + 0.5 × (20
    // − 11) = 15.5.
    QVector<TXYPair> pairs;
    QString error;
    ASSERT_TRUE(TableRowsToPairs(CleanTableRows({{"2", "20"}, {"1", "10"}, {"1", "11"}, {"x", "5"}}), pairs, error));
    const TStoreResult table = CreateTableTransformation(QStringLiteral("Curve"), pairs);
    ASSERT_TRUE(table.Ok) << table.Error.toStdString();
    const TStoreResult constant = CreateFormulaTransformation({QStringLiteral("x"), QString(), QStringLiteral("1.5")});
    ASSERT_TRUE(constant.Ok) << constant.Error.toStdString();
    const QString plan = AddPlan(QStringLiteral("Level plan"), table.Id, QStringLiteral("CT-") + constant.Id);

    double value = 0.0;
    ASSERT_TRUE(CalculatePlanValue(plan, value, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(value, 15.5);
    // A rename keeps the plan working: it refers to the id.
    ASSERT_TRUE(UpdateTableTransformation(table.Id, QStringLiteral("Curve 2"), pairs).Ok);
    ASSERT_TRUE(CalculatePlanValue(plan, value, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(value, 15.5);
    // PlansUsingTransformation finds the plan both as the operation's transformation and through
    // its CT- input.
    EXPECT_EQ(PlansUsingTransformation(table.Id), QStringList{plan + QStringLiteral(" | Level plan")});
    EXPECT_EQ(PlansUsingTransformation(constant.Id), QStringList{plan + QStringLiteral(" | Level plan")});
}

TEST_F(TransformationStore, FormulaCreateAndUpdateGoToTheGivenId)
{
    // Updating A to a new name, variables and formula must write at A's id only: B keeps y+1 and A
    // still has exactly one formula row.
    const TStoreResult a = CreateFormulaTransformation({QStringLiteral("A"), QStringLiteral("x"), QStringLiteral("x*2")});
    const TStoreResult b = CreateFormulaTransformation({QStringLiteral("B"), QStringLiteral("y"), QStringLiteral("y+1")});
    ASSERT_TRUE(a.Ok && b.Ok);
    ASSERT_TRUE(UpdateFormulaTransformation(a.Id, {QStringLiteral("A2"), QStringLiteral("x,k"), QStringLiteral("x*k")}).Ok);
    EXPECT_EQ(StoredFormulaVariables(a.Id), QStringLiteral("x,k"));
    EXPECT_EQ(One(QStringLiteral("SELECT `formula` FROM `transformations_formula` WHERE `id`=") + SqlQuote(b.Id)),
              QStringLiteral("y+1"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_formula` WHERE `id`=") + SqlQuote(a.Id)), "1");
    // A table id is not overwritten as a formula.
    const TStoreResult t = CreateTableTransformation(QStringLiteral("T"), Pairs({{"1", "1"}, {"2", "2"}}));
    ASSERT_TRUE(t.Ok);
    EXPECT_FALSE(UpdateFormulaTransformation(t.Id, {QStringLiteral("X"), QStringLiteral("x"), QStringLiteral("x")}).Ok);
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `transformations_formula` WHERE `id`=") + SqlQuote(t.Id)), "0");
}

TEST_F(TransformationStore, DeleteRemovesEverythingInOneTransaction)
{
    const TStoreResult t = CreateTableTransformation(QStringLiteral("Gone"), Pairs({{"1", "1"}, {"2", "2"}}));
    ASSERT_TRUE(t.Ok);
    const QString plan = AddPlan(QStringLiteral("User"), t.Id, QStringLiteral("CT-1"));
    // One plan refers to the table; the delete below still goes ahead.
    EXPECT_EQ(PlansUsingTransformation(t.Id).size(), 1);

    // A trigger that fails the last statement: nothing may be gone then.
    QString error;
    // The trigger aborts the delete from transformations_all; the data table and detail row still
    // being there shows the other steps, dropping the data table included, were rolled back with
    // it.
    ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TRIGGER `keep` BEFORE DELETE ON `transformations_all` BEGIN "
                                         "SELECT RAISE(ABORT,'kept'); END"),
                          error));
    EXPECT_FALSE(DeleteTransformationCascade(t.Id, error));
    EXPECT_TRUE(error.contains(QStringLiteral("kept"))) << error.toStdString();
    EXPECT_TRUE(TransformTableExists(QStringLiteral("Gone")));
    EXPECT_TRUE(IsTransformationAllocated(t.Id, QStringLiteral("table")));

    ASSERT_TRUE(DbTryExec(QStringLiteral("DROP TRIGGER `keep`"), error));
    // With the trigger dropped all three go: the data table, the detail row and the
    // transformations_all row.
    ASSERT_TRUE(DeleteTransformationCascade(t.Id, error)) << error.toStdString();
    EXPECT_FALSE(TransformTableExists(QStringLiteral("Gone")));
    EXPECT_EQ(QueryInteger(QStringLiteral("SELECT COUNT(*) FROM `transformations_table` WHERE `id`=") + SqlQuote(t.Id)), 0);
    EXPECT_EQ(QueryInteger(QStringLiteral("SELECT COUNT(*) FROM `transformations_all` WHERE `id`=") + SqlQuote(t.Id)), 0);
    // Plans keep their operation; it now reports the missing transformation.
    double value = 0.0;
    EXPECT_FALSE(CalculatePlanValue(plan, value, error));
    EXPECT_TRUE(error.contains(QStringLiteral("missing transformation"))) << error.toStdString();
}

TEST_F(TransformationStore, TestRunsGoThroughTheEngine)
{
    // ParseTestInputs splits on ";" and reads a decimal comma, so "2; 3,5" is 2 and 3.5 and a*b
    // gives 7; a count other than the formula's two inputs is refused with both counts, and an
    // input that is not a number is named by its place.
    const TStoreResult f = CreateFormulaTransformation({QStringLiteral("F"), QStringLiteral("a,b"), QStringLiteral("a*b")});
    ASSERT_TRUE(f.Ok);
    double value = 0.0;
    QString error;
    dfa in;
    ASSERT_TRUE(ParseTestInputs(QStringLiteral("2; 3,5"), in, error));
    ASSERT_TRUE(solveTransformation(f.Id, in, value, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(value, 7.0);
    EXPECT_FALSE(solveTransformation(f.Id, dfa{1.0}, value, error));
    EXPECT_EQ(error, QStringLiteral("Transformation %1 expects 2 input(s), got 1.").arg(f.Id));
    EXPECT_FALSE(ParseTestInputs(QStringLiteral("1;x"), in, error));
    EXPECT_EQ(error, QStringLiteral("Input 2 is not a number: x"));

    // A broken stored formula is an error, never 0.
    ASSERT_TRUE(DbTryExec(QStringLiteral("UPDATE `transformations_formula` SET `formula`='a*(b' WHERE `id`=") + SqlQuote(f.Id),
                          error));
    // The formula is broken directly in the database, so only the engine's own parse at solve time
    // can catch it.
    EXPECT_FALSE(solveTransformation(f.Id, dfa{1.0, 2.0}, value, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Formula error"))) << error.toStdString();

    // The LPG models take whole product ids only.
    const QString pres = One(QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `type`='fazagazpres'"));
    // The shipped database holds a fazagazpres transformation; one of its inputs is a product id,
    // so 3.6 is refused, and a single input is refused for its count.
    ASSERT_FALSE(pres.isEmpty());
    EXPECT_FALSE(solveTransformation(pres, dfa{3.6, 20.0}, value, error));
    EXPECT_EQ(error, QStringLiteral("The measured product id must be a whole number."));
    EXPECT_FALSE(solveTransformation(pres, dfa{3.0}, value, error));
    EXPECT_TRUE(error.contains(QStringLiteral("needs 2 inputs"))) << error.toStdString();
}

TEST_F(TransformationStore, HostileNamesStayValues)
{
    // A backtick cannot be part of a table name, while quotes, semicolons, comment marks and
    // non-ASCII letters can: the name is stored exactly, its data table is found again, and it
    // gives 50 at 5 between 0/0 and 10/100.
    const QString name = QStringLiteral("Tank 'A\"; DROP TABLE `transformations_all`; --");
    EXPECT_EQ(CheckTableName(name), QStringLiteral("Table name cannot contain the \"`\" character."));
    const QString quoted = QStringLiteral("Tank 'A\"; DROP TABLE transformations_all; -- ăî");
    const TStoreResult t = CreateTableTransformation(quoted, Pairs({{"0", "0"}, {"10", "100"}}));
    ASSERT_TRUE(t.Ok) << t.Error.toStdString();
    EXPECT_EQ(One(QStringLiteral("SELECT `table` FROM `transformations_table` WHERE `id`=") + SqlQuote(t.Id)), quoted);
    QString table;
    QVector<TXYPair> pairs;
    ASSERT_TRUE(LoadTablePairs(t.Id, table, pairs));
    EXPECT_EQ(pairs.size(), 2);
    double value = 0.0;
    QString error;
    ASSERT_TRUE(solveTransformation(t.Id, dfa{5.0}, value, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(value, 50.0);
    // A formula's name with SQL-like text is stored as given too.
    const TStoreResult f = CreateFormulaTransformation({QStringLiteral("x'); DELETE FROM plans_all; --"), QStringLiteral("x"),
                                                        QStringLiteral("x*2")});
    ASSERT_TRUE(f.Ok) << f.Error.toStdString();
    EXPECT_EQ(One(QStringLiteral("SELECT `name` FROM `transformations_all` WHERE `id`=") + SqlQuote(f.Id)),
              QStringLiteral("x'); DELETE FROM plans_all; --"));
}

TEST_F(TransformationStore, BusyDatabaseLeavesTheTableAsItWas)
{
    // The second connection, named "holder", opens the same database file and runs BEGIN
    // IMMEDIATE, taking SQLite's write lock, so the update finds the database busy and must fail
    // with the database's error text.
    const TStoreResult t = CreateTableTransformation(QStringLiteral("Busy"), Pairs({{"1", "1"}, {"2", "2"}}));
    ASSERT_TRUE(t.Ok);
    {
        // Another program holds the write lock for longer than a save waits.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(kAppDatabase);
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN IMMEDIATE")));
        const TStoreResult saved = UpdateTableTransformation(t.Id, QStringLiteral("Busy"), Pairs({{"5", "5"}, {"6", "6"}}));
        EXPECT_FALSE(saved.Ok);
        EXPECT_TRUE(saved.Error.startsWith(QStringLiteral("Table changes could not be saved.\nDatabase error: ")))
            << saved.Error.toStdString();
        // The lock is released and the query finished before close, and the connection is removed
        // only after the QSqlDatabase object has left its scope, as Qt expects when removing a
        // connection.
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    // The refused update left the rows saved before the lock.
    EXPECT_EQ(DataRows(QStringLiteral("Busy")), (dasa{{"1", "1"}, {"2", "2"}}));
}
