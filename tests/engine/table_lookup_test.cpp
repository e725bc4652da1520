/*
 * Tests TableLookup, which takes rows of (x, y) text cells and returns y interpolated linearly at
 * x. The value cases run as a parameterized suite with each test named by its label. An x outside
 * the table, an empty table or a first row with too few cells returns x unchanged, and a repeated
 * x takes the later row. A cell that cannot be read as a number raises ETableCellError, whose
 * message quotes that cell, but only when the lookup actually reads the cell.
 */
#include "TestSupport.h"
#include "functions4all.h"

#include <cmath>

namespace {

// Builds a two-column table from literal pairs, converted as UTF-8.
dasa Table(std::initializer_list<std::pair<const char *, const char *>> pairs)
{
    dasa rows;
    for (const auto &p : pairs)
        rows.append({QString::fromUtf8(p.first), QString::fromUtf8(p.second)});
    return rows;
}

struct LookupCase {
    // The label becomes the generated test name, so it must be unique and use only letters, digits
    // and underscores.
    const char *label;
    dasa rows;
    double x;
    double expected;
};

class TableLookupValue : public ::testing::TestWithParam<LookupCase> {};

TEST_P(TableLookupValue, Gives)
{
    const LookupCase &c = GetParam();
    EXPECT_DOUBLE_EQ(TableLookup(c.rows, c.x), c.expected);
}

const dasa kLine = Table({{"0", "0"}, {"10", "100"}});
const dasa kRepeated = Table({{"0", "0"}, {"10", "100"}, {"10", "200"}});
// kThree at -2.5 lies halfway between (-5,1) and (0,2), giving 1.5; at 5 it is a quarter of the
// way from (0,2) to (20,-2), giving 2 + 0.25 × (-4) = 1.
const dasa kThree = Table({{"-5", "1"}, {"0", "2"}, {"20", "-2"}});

INSTANTIATE_TEST_SUITE_P(
    Tables, TableLookupValue,
    ::testing::Values(
        LookupCase{"between", kLine, 5, 50},
        LookupCase{"at_last_point", kLine, 10, 100},
        LookupCase{"at_first_point", kLine, 0, 0},
        LookupCase{"below_passes_through", kLine, -1, -1},
        LookupCase{"above_passes_through", kLine, 11, 11},
        LookupCase{"repeated_x_last_row_wins", kRepeated, 10, 200},
        LookupCase{"repeated_x_above", kRepeated, 20, 20},
        LookupCase{"second_segment_falling", kThree, 5, 1},
        LookupCase{"first_segment_negative_x", kThree, -2.5, 1.5},
        LookupCase{"single_row_hit", Table({{"4", "40"}}), 4, 40},
        LookupCase{"single_row_miss", Table({{"4", "40"}}), 3.9, 3.9},
        LookupCase{"empty_table", dasa{}, 7.25, 7.25},
        LookupCase{"first_row_short", dasa{{QStringLiteral("1")}, {QStringLiteral("2"), QStringLiteral("3")}}, 1.5, 1.5},
        LookupCase{"cells_with_spaces", Table({{" 0 ", " 0"}, {"10 ", "100 "}}), 2.5, 25},
        // Cells are only read when a step needs them: a bad y elsewhere is harmless.
        LookupCase{"bad_y_not_read", Table({{"0", "0"}, {"10", "100"}, {"20", "oops"}}), 5, 50}),
    [](const ::testing::TestParamInfo<LookupCase> &info) { return std::string(info.param.label); });

struct BadCellCase {
    const char *label;
    dasa rows;
    double x;
    // The text the error must quote, wrapped in double quotes; for "null_y_used" this is an empty
    // pair of quotes.
    const char *cellText;
};

class TableLookupBadCell : public ::testing::TestWithParam<BadCellCase> {};

TEST_P(TableLookupBadCell, RaisesNamingTheCell)
{
    const BadCellCase &c = GetParam();
    try {
        TableLookup(c.rows, c.x);
        // FAIL() is only reached if TableLookup returns normally; an exception of a type other
        // than ETableCellError is left to gtest, which reports it.
        FAIL() << "no error raised";
    } catch (const ETableCellError &e) {
        EXPECT_NE(std::string(e.what()).find(std::string("\"") + c.cellText + "\""), std::string::npos)
            << e.what();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tables, TableLookupBadCell,
    ::testing::Values(
        BadCellCase{"bad_first_x", Table({{"abc", "0"}, {"10", "100"}}), 5, "abc"},
        BadCellCase{"bad_last_x", Table({{"0", "0"}, {"1O", "100"}}), 5, "1O"},
        BadCellCase{"null_y_used", Table({{"0", ""}, {"10", "100"}}), 5, ""},
        BadCellCase{"bad_y_exact_hit", Table({{"0", "0"}, {"10", "x"}}), 10, "x"}),
    [](const ::testing::TestParamInfo<BadCellCase> &info) { return std::string(info.param.label); });

TEST(TableLookup, NanInputPassesThrough)
{
    // A NaN x returns NaN instead of raising an error.
    EXPECT_TRUE(std::isnan(TableLookup(kLine, std::nan(""))));
}

// Cells follow the number format in use: a comma locale reads "2,5".
TEST(TableLookup, CommaLocaleCells)
{
    // Keeps the current default locale and restores it before the check, so a failing value cannot
    // leave the comma locale in place for other tests.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    // In this locale "2,5" reads as 2.5, and x = 1.25 is halfway from (0,0) to (2.5,5), giving
    // 2.5.
    const double v = TableLookup(Table({{"0", "0"}, {"2,5", "5"}}), 1.25);
    QLocale::setDefault(previous);
    EXPECT_DOUBLE_EQ(v, 2.5);
}

} // namespace
