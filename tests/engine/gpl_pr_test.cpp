// Peng-Robinson bubble point, the Peng-Robinson product composition and the
// gas-method dispatch of the LPG routines.
#include "TestSupport.h"
#include "UnitGPL.h"
#include "UnitGPLPengRobinson.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <cmath>
#include <stdexcept>

namespace {

// One reference bubble point: temperature in K, liquid mole fractions of propane, n-butane and
// isobutane, and the expected pressure with its own tolerance.
struct BubbleCase {
    const char *name;
    double T;
    std::array<double, 3> x;
    double pressure;
    double pressureTol;
    // 0 where the reference gives no value
    double vapourZ, vapourDensity, liquidZ, molarMass;
    // The expected vapour fractions, compared only when the propane one is above 0.
    std::array<double, 3> y;
};

class PRBubblePointReference : public ::testing::TestWithParam<BubbleCase> {};

TEST_P(PRBubblePointReference, MatchesReferenceValues)
{
    const BubbleCase &c = GetParam();
    TGPLPRResult r;
    // Besides the given references, every case must converge (residual at most 1e-9), give vapour
    // fractions that sum to 1, and give a vapour Z above the liquid Z.
    PRBubblePoint(r, c.T, c.x);
    EXPECT_NEAR(r.PressureBar, c.pressure, c.pressureTol);
    if (c.vapourZ > 0) {
        EXPECT_NEAR(r.VapourZ, c.vapourZ, 5e-6);
    }
    if (c.vapourDensity > 0) {
        EXPECT_NEAR(r.VapourDensity, c.vapourDensity, 5e-5);
    }
    if (c.liquidZ > 0) {
        EXPECT_NEAR(r.LiquidZ, c.liquidZ, 5e-7);
    }
    if (c.molarMass > 0) {
        EXPECT_NEAR(r.VapourMolarMass, c.molarMass, 5e-8);
    }
    if (c.y[0] > 0) {
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(r.VapourFractions[i], c.y[i], 5e-6) << i;
    }
    EXPECT_LE(r.Residual, 1e-9);
    EXPECT_NEAR(r.VapourFractions[0] + r.VapourFractions[1] + r.VapourFractions[2], 1.0, 1e-12);
    EXPECT_GT(r.VapourZ, r.LiquidZ);
}

INSTANTIATE_TEST_SUITE_P(
    Reference, PRBubblePointReference,
    ::testing::Values(
        BubbleCase{"PurePropane20C", 293.15, {1, 0, 0}, 8.3565, 5e-5, 0.83790, 18.0428, 0.028913, 0.04409562, {1, 0, 0}},
        BubbleCase{"Mix20C", 293.15, {0.467726, 0.266137, 0.266137}, 5.1170, 5e-5, 0, 11.3561, 0, 0.0481288, {0.71246, 0.12013, 0.16741}},
        BubbleCase{"PureNButane0C", 273.15, {0, 1, 0}, 1.0306, 5e-5, 0, 0, 0, 0, {0, 0, 0}},
        BubbleCase{"LowestTemperature", 263.15, {1, 0, 0}, 3.4447, 5e-4, 0, 0, 0, 0, {0, 0, 0}},
        BubbleCase{"HighestTemperature", 323.15, {0, 0, 1}, 6.8281, 5e-4, 0, 0, 0, 0, {0, 0, 0}},
        BubbleCase{"TinyExcessRenormalised", 293.15, {0.5, 0.5, 0.000000001}, 5.0501, 5e-4, 0, 0, 0, 0, {0, 0, 0}}),
    [](const auto &info) { return std::string(info.param.name); });

// A case that the solver must refuse, with the key it must throw.
struct DomainCase {
    const char *name;
    double T;
    std::array<double, 3> x;
    const char *key;
};

class PRBubblePointDomain : public ::testing::TestWithParam<DomainCase> {};

TEST_P(PRBubblePointDomain, RaisesItsKey)
{
    const DomainCase &c = GetParam();
    TGPLPRResult r;
    try {
        PRBubblePoint(r, c.T, c.x);
        // FAIL records a failure if PRBubblePoint returns; the what() of EGPLPRError is the bare
        // key.
        FAIL() << "no error";
    } catch (const EGPLPRError &e) {
        EXPECT_STREQ(e.what(), c.key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, PRBubblePointDomain,
    ::testing::Values(
        DomainCase{"BelowRange", 263.14, {1, 0, 0}, "gpl.pr.error.temperature_range"},
        DomainCase{"AboveRange", 323.16, {1, 0, 0}, "gpl.pr.error.temperature_range"},
        DomainCase{"NaNTemperature", std::nan(""), {1, 0, 0}, "gpl.pr.error.temperature_range"},
        DomainCase{"SumTooLarge", 293.15, {0.5, 0.5, 0.0000001}, "gpl.pr.error.composition"},
        DomainCase{"Negative", 293.15, {-0.1, 0.6, 0.5}, "gpl.pr.error.composition"},
        DomainCase{"AboveOne", 293.15, {1.2, -0.1, -0.1}, "gpl.pr.error.composition"},
        DomainCase{"AboveOneSumOne", 293.15, {1.2, 0.0, -0.2}, "gpl.pr.error.composition"},
        DomainCase{"NaNFraction", 293.15, {std::nan(""), 0.5, 0.5}, "gpl.pr.error.composition"}),
    [](const auto &info) { return std::string(info.param.name); });

// Each root is put back into the Peng-Robinson cubic in Z and must make it vanish, lie above B,
// and come in ascending order.
TEST(SolvePRCubic, RootsSolveTheCubicAndAreSorted)
{
    // Two-phase region: three roots; vapour-like region: one.
    for (const auto &[A, B] : {std::pair{0.05, 0.004}, std::pair{0.2, 0.02}, std::pair{0.02, 0.01}}) {
        std::array<double, 3> roots{};
        // n is the number of roots written to the front of the array.
        const int n = SolvePRCubic(A, B, roots);
        ASSERT_GE(n, 1);
        for (int i = 0; i < n; ++i) {
            const double z = roots[i];
            const double f = z * z * z + (B - 1) * z * z + (A - 3 * B * B - 2 * B) * z
                             + (B * B * B + B * B - A * B);
            EXPECT_NEAR(f, 0.0, 1e-12);
            EXPECT_GT(z, B);
            if (i > 0) {
                EXPECT_LE(roots[i - 1], z);
            }
        }
    }
}

// ---- products with the Peng-Robinson method -------------------------------------

class GplPrProductTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override { EnsureProductsTable(); }

    // Adds an LPG product; the columns not given keep their defaults.
    QString AddProduct(const QString &butane, const QString &propane, const QString &basis,
                       const QString &share, const QString &other, const QString &tolerance,
                       const QString &method = QStringLiteral("peng_robinson"),
                       const QString &type = QStringLiteral("GPL"))
    {
        QString id, error;
        // Every value is stored as quoted text, so tests can plant empty or non-numeric fields.
        const bool ok = DbInsertGetId(
            QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`butane_percent`,`propane_percent`,"
                           "`composition_basis`,`butane_isobutane_percent`,`other_percent`,"
                           "`gas_pressure_tolerance_percent`,`gas_calc_method`) VALUES(")
                + QStringList{SqlQuote(QStringLiteral("LPG test")), SqlQuote(type), SqlQuote(butane),
                              SqlQuote(propane), SqlQuote(basis), SqlQuote(share), SqlQuote(other),
                              SqlQuote(tolerance), SqlQuote(method)}
                      .join(QLatin1Char(','))
                + QLatin1Char(')'),
            id, error);
        EXPECT_TRUE(ok) << error.toStdString();
        return id;
    }
};

// The keyed errors below come back through this runtime_error handler as their bare key when no
// language is loaded.
std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

struct CompositionCase {
    const char *name;
    const char *butane, *propane, *basis, *share, *other, *tolerance;
    const char *key; // nullptr: accepted
};

class ReadPrCompositionCases : public GplPrProductTest,
                               public ::testing::WithParamInterface<CompositionCase> {};

TEST_P(ReadPrCompositionCases, ChecksTheComposition)
{
    const CompositionCase &c = GetParam();
    const QString id = AddProduct(QString::fromUtf8(c.butane), QString::fromUtf8(c.propane),
                                  QString::fromUtf8(c.basis), QString::fromUtf8(c.share),
                                  QString::fromUtf8(c.other), QString::fromUtf8(c.tolerance));
    std::array<double, 3> x{};
    // The tolerance starts at -1, so the accepted cases prove that it was written.
    double tolerance = -1;
    if (c.key) {
        EXPECT_EQ(ErrorOf([&] { ReadPrComposition(id, x, tolerance); }), c.key);
    } else {
        ReadPrComposition(id, x, tolerance);
        EXPECT_NEAR(x[0] + x[1] + x[2], 1.0, 1e-12);
        EXPECT_GE(tolerance, 0.0);
    }
}

// The percentages must sum to 100 within a small margin (60.0000001 passes), a nonzero other share
// such as 0.5 has its own error even when the total is 100, volumic is refused here although the
// legacy reader takes it, the isobutane share may be empty only when butane is 0 and may not
// exceed 100, and the pressure tolerance must be a number no greater than 25 and not negative.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReadPrCompositionCases,
    ::testing::Values(
        CompositionCase{"Plain", "60", "40", "massic", "50", "0", "5", nullptr},
        CompositionCase{"WithinTolerance", "60.0000001", "40", "molar", "50", "0", "5", nullptr},
        CompositionCase{"BasisWithSpaces", "60", "40", "  Masa ", "50", "0", "5", nullptr},
        CompositionCase{"ButaneZeroEmptyShare", "0", "100", "molar", "", "0", "5", nullptr},
        CompositionCase{"Tolerance25", "60", "40", "molar", "50", "0", "25", nullptr},
        CompositionCase{"EmptyOther", "60", "40", "molar", "50", "", "5", "gpl.pr.error.composition"},
        CompositionCase{"OtherHalf", "60", "39.5", "molar", "50", "0.5", "5", "gpl.pr.error.other_components"},
        CompositionCase{"SumNot100", "60", "30", "molar", "50", "0", "5", "gpl.pr.error.composition"},
        CompositionCase{"Above100", "101", "-1", "molar", "50", "0", "5", "gpl.pr.error.composition"},
        CompositionCase{"Volumic", "60", "40", "volumic", "50", "0", "5", "gpl.pr.error.basis"},
        CompositionCase{"UnknownBasis", "60", "40", "weight", "50", "0", "5", "gpl.pr.error.basis"},
        CompositionCase{"ButaneEmptyShare", "10", "90", "molar", "", "0", "5", "gpl.pr.error.isomer_split"},
        CompositionCase{"ShareNotNumber", "10", "90", "molar", "abc", "0", "5", "gpl.pr.error.composition"},
        CompositionCase{"ShareAbove100", "10", "90", "molar", "100.5", "0", "5", "gpl.pr.error.isomer_split"},
        CompositionCase{"Tolerance2501", "60", "40", "molar", "50", "0", "25.01", "gpl.pr.error.pressure_tolerance"},
        CompositionCase{"ToleranceEmpty", "60", "40", "molar", "50", "0", "", "gpl.pr.error.pressure_tolerance"},
        CompositionCase{"ToleranceNegative", "60", "40", "molar", "50", "0", "-1", "gpl.pr.error.pressure_tolerance"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(GplPrProductTest, MassicCompositionAndIsomerSplit)
{
    // A share of 25 is the isobutane part of the butane: 60 % gives 15 isobutane and 45 n-butane
    // by mass, each divided by its molar mass and normalised together with propane's 40/44.09562.
    const QString id = AddProduct("60", "40", "massic", "25", "0", "5");
    std::array<double, 3> x{};
    double tolerance = 0;
    ReadPrComposition(id, x, tolerance);
    const double p = 40 / 44.09562, n = 45 / 58.1222, i = 15 / 58.1222, s = p + n + i;
    EXPECT_NEAR(x[0], p / s, 1e-12);
    EXPECT_NEAR(x[1], n / s, 1e-12);
    EXPECT_NEAR(x[2], i / s, 1e-12);
    EXPECT_DOUBLE_EQ(tolerance, 5.0);
}

TEST_F(GplPrProductTest, ProductErrors)
{
    const QString solid = AddProduct("60", "40", "massic", "50", "0", "5", "peng_robinson", "Solid");
    std::array<double, 3> x{};
    double t = 0;
    // An unknown id and a product of another type give the same key; a blank id is also a product
    // error, and the liquid method lookup has its own key.
    EXPECT_EQ(ErrorOf([&] { ReadPrComposition(solid, x, t); }), "gpl.pr.error.product");
    EXPECT_EQ(ErrorOf([&] { ReadPrComposition(QStringLiteral("999"), x, t); }), "gpl.pr.error.product");
    EXPECT_EQ(ErrorOf([&] { GetGasCalcMethod(QStringLiteral("  ")); }), "gpl.pr.error.product");
    EXPECT_EQ(ErrorOf([&] { GetGasCalcMethod(QStringLiteral("999")); }), "gpl.pr.error.product");
    EXPECT_EQ(ErrorOf([&] { GetLiquidCalcMethod(QStringLiteral("999")); }), "gpl.liquid.error.product");
}

TEST_F(GplPrProductTest, MethodChoice)
{
    struct {
        const char *stored;
        const char *method; // nullptr: error
    } cases[] = {{" Peng_Robinson ", "peng_robinson"}, {"legacy_ideal", "legacy_ideal"},
                 {"", "legacy_ideal"}, {"ideal", nullptr}};
    // The stored method is trimmed and lower-cased, an empty value means legacy_ideal, and another
    // word such as "ideal" is refused.
    for (const auto &c : cases) {
        const QString id = AddProduct("60", "40", "massic", "50", "0", "5", QString::fromUtf8(c.stored));
        if (c.method) {
            EXPECT_EQ(GetGasCalcMethod(id).toStdString(), c.method) << c.stored;
        }
        else
            EXPECT_EQ(ErrorOf([&] { GetGasCalcMethod(id); }), "gpl.pr.error.method") << c.stored;
    }
    const QString id = AddProduct("60", "40", "massic", "50", "0", "5");
    // A new product's liquid method comes from the column default and reads as legacy_table;
    // stored values are also trimmed and lower-cased.
    EXPECT_EQ(GetLiquidCalcMethod(id), QStringLiteral("legacy_table"));
    DbExec(QStringLiteral("UPDATE `products` SET `liquid_calc_method`=' API_15C ' WHERE `id`=") + SqlQuote(id));
    EXPECT_EQ(GetLiquidCalcMethod(id), QStringLiteral("api_15c"));
    DbExec(QStringLiteral("UPDATE `products` SET `liquid_calc_method`='table' WHERE `id`=") + SqlQuote(id));
    EXPECT_EQ(ErrorOf([&] { GetLiquidCalcMethod(id); }), "gpl.liquid.error.method");
}

TEST_F(GplPrProductTest, GasPressureAndDensity)
{
    // 60 % butane split half and half, massic: the fractions 0.467726 / 0.266137 / 0.266137.
    const QString id = AddProduct("60", "40", "massic", "50", "0", "1");
    const double p = GasPressure(id, 20.0);
    // GasPressure returns the absolute bubble pressure, the same 5.1170 as the Mix20C reference.
    EXPECT_NEAR(p, 5.1170, 5e-5);
    // A measured gauge pressure within the tolerance gives the saturated vapour density.
    EXPECT_NEAR(GasDensity(id, p - 1.01325 + 0.02, 20.0), 11.3561, 5e-5);
    // An absolute pressure of 0 and NaN are refused before any comparison; 60 °C lies above the
    // 323.15 K limit.
    EXPECT_EQ(ErrorOf([&] { GasDensity(id, -1.01325, 20.0); }), "gpl.pr.error.measured_pressure");
    EXPECT_EQ(ErrorOf([&] { GasDensity(id, std::nan(""), 20.0); }), "gpl.pr.error.measured_pressure");
    EXPECT_EQ(ErrorOf([&] { GasPressure(id, 60.0); }), "gpl.pr.error.temperature_range");
}

TEST_F(GplPrProductTest, PressureMismatchNamesBothPressuresAndTheTolerance)
{
    const QString id = AddProduct("60", "40", "massic", "50", "0", "2.5");
    // 5.0 bar gauge is 6.01325 absolute, about 17 % above the computed 5.1170 and far outside 2.5
    // %.
    const std::string text = ErrorOf([&] { GasDensity(id, 5.0, 20.0); });
    // Untranslated here: the key comes back as it is, without placeholders.
    EXPECT_EQ(text, "gpl.pr.error.pressure_mismatch");

    SetLanguageCatalogFolderOverride(QStringLiteral(KELVANTA_SOURCE_DIR "/languages/"));
    InitUiLanguage(QStringLiteral("en"));
    const std::string translated = ErrorOf([&] { GasDensity(id, 5.0, 20.0); });
    // The language is unloaded right after the call, so later tests see untranslated keys again.
    DoneUiLanguage();
    SetLanguageCatalogFolderOverride(QString());
    // The English text carries the measured absolute pressure before the computed one, and also
    // the tolerance.
    EXPECT_NE(translated.find("6.013"), std::string::npos) << translated; // measured, absolute
    EXPECT_NE(translated.find("5.1170"), std::string::npos) << translated; // computed
    EXPECT_NE(translated.find("2.5"), std::string::npos) << translated;
    EXPECT_LT(translated.find("6.013"), translated.find("5.1170"));
}

// fazagazpres gives an absolute pressure, fazagazdens takes a gauge one: fed
// through GaugeFromAbsoluteBar the two meet exactly (no atmosphere added).
TEST_F(GplPrProductTest, ChainedPressureMeetsAsGauge)
{
    // A tolerance of 0 leaves no room, so the gauge value from GaugeFromAbsoluteBar must turn back
    // into exactly the computed pressure.
    const QString id = AddProduct("60", "40", "massic", "50", "0", "0");
    const double absolute = GasPressure(id, 20.0);
    EXPECT_NEAR(GasDensity(id, GaugeFromAbsoluteBar(absolute), 20.0), 11.3561, 5e-5);
    // The raw absolute value is one atmosphere off and fails the check.
    EXPECT_EQ(ErrorOf([&] { GasDensity(id, absolute, 20.0); }), "gpl.pr.error.pressure_mismatch");
}

} // namespace
