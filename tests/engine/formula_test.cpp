/*
 * Tests the formula evaluator through TryEvalFormula, EvalFormula and TryParseFormula.
 * Parameterized cases give a formula, variable names and their values, then either an expected
 * result or a piece of the failure reason. Results are checked against both the reporting and the
 * plain evaluator. A second test over the failing cases checks that the parse check refuses
 * exactly the formulas that cannot be read. Plain tests cover logical operators on values that are
 * not whole numbers, and locale independence.
 */
#include "TestSupport.h"
#include "functions4all.h"

#include <cmath>

namespace {

// The label becomes the test name through the name lambda, so it must be unique and made only of
// letters, digits and underscores, or googletest refuses the suite.
struct FormulaCase {
    const char *label;
    QString formula;
    QStringList names;
    // Paired with names by position; a count other than the names' count is a failure, as
    // count_mismatch shows.
    dfa values;
    double expected;
};

class FormulaValue : public ::testing::TestWithParam<FormulaCase> {};

TEST_P(FormulaValue, Evaluates)
{
    const FormulaCase &c = GetParam();
    // Starting at -1, which is no expected value below, stops a call that never writes v from
    // passing by chance.
    double v = -1.0;
    QString error;
    ASSERT_TRUE(TryEvalFormula(c.formula, c.names, c.values, v, error)) << error.toStdString();
    EXPECT_TRUE(error.isEmpty());
    // An absolute tolerance, because results such as 150.2 and 1 + pi have no exact binary form.
    EXPECT_NEAR(v, c.expected, 1e-12);
    EXPECT_NEAR(EvalFormula(c.formula, c.names, c.values), c.expected, 1e-12);
}

const QStringList kAB{QStringLiteral("a"), QStringLiteral("b")};

// Worked cases: operators_and_parentheses with a=2, b=4 gives -(6)/4 - 1.5 = -3, and
// unary_minus_power gives -9, so ^ binds tighter than unary minus. In long_name_among_others the
// values are 1, 2 and 3, so 1*20 + 2*3 = 26; this holds only if the 149-letter name is not read as
// a prefix of the 150-letter one.
INSTANTIATE_TEST_SUITE_P(
    Formulas, FormulaValue,
    ::testing::Values(
        FormulaCase{"product", "a*b", kAB, {2, 3}, 6},
        FormulaCase{"no_variables", "2.5*4", {}, {}, 10},
        FormulaCase{"operators_and_parentheses", "-(a+b)/4-1.5", kAB, {2, 4}, -3},
        FormulaCase{"unary_minus_power", "-a^2", {"a"}, {3}, -9},
        FormulaCase{"exponent_literal", "1.5e2+2E-1", {}, {}, 150.2},
        FormulaCase{"names_without_case", "A*b + Temp", {"a", "B", "tEmP"}, {2, 3, 1}, 7},
        FormulaCase{"function_names_without_case", "SQRT(16)+Abs(-2)", {}, {}, 6},
        FormulaCase{"sqr_is_square", "sqr(a)", {"a"}, {-4}, 16},
        FormulaCase{"log_is_decimal", "log(1000)", {}, {}, 3},
        FormulaCase{"ln_is_natural", "ln(exp(2))", {}, {}, 2},
        FormulaCase{"trig_in_radians", "cos(0)+sin(0)+arctan(1)*4", {}, {}, 1 + M_PI},
        FormulaCase{"int_part", "int(-2.7)", {}, {}, -2},
        FormulaCase{"frac_part", "frac(-2.75)", {}, {}, -0.75},
        FormulaCase{"trunc", "trunc(2.9)", {}, {}, 2},
        FormulaCase{"round_half_to_even_down", "round(2.5)", {}, {}, 2},
        FormulaCase{"round_half_to_even_up", "round(3.5)", {}, {}, 4},
        FormulaCase{"round_ordinary", "round(-2.6)", {}, {}, -3},
        FormulaCase{"long_name", QStringLiteral("x").repeated(255) + "+1",
                    {QStringLiteral("X").repeated(255)}, {1}, 2},
        FormulaCase{"long_name_among_others", QStringLiteral("y").repeated(150) + "*2e1+b*" + QStringLiteral("y").repeated(149),
                    {QStringLiteral("y").repeated(150), "b", QStringLiteral("y").repeated(149)}, {1, 2, 3}, 26}),
    [](const ::testing::TestParamInfo<FormulaCase> &info) { return std::string(info.param.label); });

// reasonPart only has to appear somewhere in the error, in any letter case.
struct BadFormulaCase {
    const char *label;
    QString formula;
    QStringList names;
    dfa values;
    const char *reasonPart;
};

class FormulaFailure : public ::testing::TestWithParam<BadFormulaCase> {};

// Every failure is reported with a reason; the editor's variant gives 0.
TEST_P(FormulaFailure, ReportsReasonAndEditorValueIsZero)
{
    const BadFormulaCase &c = GetParam();
    double v = -1.0;
    QString error;
    EXPECT_FALSE(TryEvalFormula(c.formula, c.names, c.values, v, error));
    // v started at -1, so this proves that a failing call writes 0 to it.
    EXPECT_EQ(v, 0.0);
    EXPECT_TRUE(error.contains(QLatin1String(c.reasonPart), Qt::CaseInsensitive))
        << error.toStdString();
    EXPECT_EQ(EvalFormula(c.formula, c.names, c.values), 0.0);
}

INSTANTIATE_TEST_SUITE_P(
    Formulas, FormulaFailure,
    ::testing::Values(
        BadFormulaCase{"syntax_error", "2*(3+", {}, {}, "formula error"},
        BadFormulaCase{"name_with_leading_space", "a*b", {"a", " b"}, {2, 3}, "formula error"},
        BadFormulaCase{"undefined_identifier", "a*c", kAB, {2, 3}, "formula error"},
        BadFormulaCase{"name_twice", "a+a", {"a", "A"}, {1, 2}, "defined twice"},
        BadFormulaCase{"name_too_long", "1", {QStringLiteral("x").repeated(256)}, {1}, "longer than 255"},
        BadFormulaCase{"division_by_zero", "1/a", {"a"}, {0}, "not a finite number"},
        BadFormulaCase{"root_of_negative", "sqrt(-1)", {}, {}, "not a finite number"},
        BadFormulaCase{"log_of_zero", "log(0)", {}, {}, "not a finite number"},
        BadFormulaCase{"library_function_not_offered", "tan(1)", {}, {}, "formula error"},
        BadFormulaCase{"library_constant_not_offered", "_pi", {}, {}, "formula error"},
        BadFormulaCase{"comma_decimal", "2,5", {}, {}, "one value"},
        BadFormulaCase{"empty", "", {}, {}, "formula error"},
        BadFormulaCase{"count_mismatch", "a", {"a"}, {}, "value(s)"}),
    [](const ::testing::TestParamInfo<BadFormulaCase> &info) { return std::string(info.param.label); });

// The parse check refuses what the evaluator cannot read, with the same
// reason, and takes every formula it can read whatever it gives.
TEST_P(FormulaFailure, ParseCheckAgreesOnWhatCannotBeRead)
{
    const BadFormulaCase &c = GetParam();
    double v = 0.0;
    QString evalError, parseError;
    TryEvalFormula(c.formula, c.names, c.values, v, evalError);
    // Only a result that is not finite, or a wrong count of values, comes from evaluating rather
    // than reading. The parse check gets no values, so both count as readable text.
    const bool readable = evalError.contains(QLatin1String("not a finite number")) || evalError.contains(QLatin1String("value(s)"));
    EXPECT_EQ(TryParseFormula(c.formula, c.names, parseError), readable) << parseError.toStdString();
    if (!readable) {
        // The whole message must be identical, not just share reasonPart.
        EXPECT_EQ(parseError, evalError);
    }
}

TEST(Formula, ParseCheckTakesFormulasWhateverTheyGive)
{
    QString error;
    // Each of these gives a non-finite result for some values, or for any value. The parse check
    // sees no values and must accept them all.
    for (const char *formula : {"x/(a-b)", "sqrt(x-10)", "log(x-5)", "ln(a-b)", "x/0", "sqrt(-1)"}) {
        EXPECT_TRUE(TryParseFormula(QString::fromLatin1(formula), {"x", "a", "b"}, error)) << formula << ": " << error.toStdString();
        EXPECT_TRUE(error.isEmpty()) << formula;
    }
    // xy is one unknown name, not x times y. The error starts with the fixed prefix and names it.
    EXPECT_FALSE(TryParseFormula(QStringLiteral("x+xy"), {"x"}, error));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Formula error: "))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("xy"))) << error.toStdString();
}

// The logical operators take any value other than 0 as true, the same for
// a written number and a variable's value, also far outside any integer.
TEST(Formula, LogicalOperatorsAreTheSameForLiteralsAndVariables)
{
    // Each row states the same formula twice, so any difference between reading a literal and
    // reading a variable shows as unequal results.
    const struct {
        const char *literal; // the formula with numbers written out
        const char *withVariables; // the same with x, y holding them
        double x, y;
        double expected;
    } cases[] = {
        {"0.5&&1", "x&&y", 0.5, 1, 1},
        {"1e10&&1", "x&&y", 1e10, 1, 1},
        {"-1e300&&1", "x&&y", -1e300, 1, 1},
        {"0&&1", "x&&y", 0, 1, 0},
        {"0.5&&0", "x&&y", 0.5, 0, 0},
        {"0.5||0", "x||y", 0.5, 0, 1},
        {"1e10||0", "x||y", 1e10, 0, 1},
        {"0||0", "x||y", 0, 0, 0},
        {"-0.25||0", "x||y", -0.25, 0, 1},
        {"(2>1)&&(0.5<1)", "(x>1)&&(y<1)", 2, 0.5, 1},
        {"0.5&&1 ? 10 : 20", "x&&y ? 10 : 20", 0.5, 1, 10},
    };
    const QStringList names{QStringLiteral("x"), QStringLiteral("y")};
    for (const auto &c : cases) {
        double literal = -1, variables = -1;
        QString error;
        // The ASSERT stops the whole test at the first row that fails to evaluate, so the rows
        // after it are not reported.
        ASSERT_TRUE(TryEvalFormula(QString::fromLatin1(c.literal), names, {c.x, c.y}, literal, error))
            << c.literal << ": " << error.toStdString();
        ASSERT_TRUE(TryEvalFormula(QString::fromLatin1(c.withVariables), names, {c.x, c.y}, variables, error))
            << c.withVariables << ": " << error.toStdString();
        EXPECT_EQ(literal, c.expected) << c.literal;
        EXPECT_EQ(variables, c.expected) << c.withVariables << " with " << c.x << ", " << c.y;
    }
}

// Variable values are read in the number's full precision, independent of
// the number locale in use.
TEST(Formula, LiteralsIgnoreCommaLocale)
{
    // A default-constructed QLocale is a copy of the current default, kept here to restore later.
    const QLocale previous;
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    double v = 0;
    QString error;
    const bool ok = TryEvalFormula(QStringLiteral("0.5*x"), {QStringLiteral("x")}, {3.0}, v, error);
    // Restored before the ASSERT, because an early return would otherwise leave the comma-decimal
    // locale as the default for the tests that follow.
    QLocale::setDefault(previous);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_DOUBLE_EQ(v, 1.5);
}

} // namespace
