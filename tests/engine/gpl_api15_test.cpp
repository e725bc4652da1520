// API MPMS 11.2.4 liquid density correction and its dispatch as "api_15c".
#include "TestSupport.h"
#include "UnitGPL.h"
#include "UnitGPLAPI15.h"

#include <cmath>
#include <string>

namespace {

// Inputs, the model's rounded inputs, and the expected CTL and density; rd60 holds the expected
// relative density at 60, where 0 skips that check.
struct DensityCase {
    const char *name;
    double tempC, density15;
    double roundedT, roundedD15;
    double ctl, density;
    double rd60; // 0: not given
};

class APILiquidDensityReference : public ::testing::TestWithParam<DensityCase> {};

TEST_P(APILiquidDensityReference, MatchesReferenceValues)
{
    const DensityCase &c = GetParam();
    TGPLAPI15Result r;
    const double d = APILiquidDensity(r, c.tempC, c.density15);
    EXPECT_DOUBLE_EQ(r.TemperatureC, c.roundedT);
    EXPECT_DOUBLE_EQ(r.Density15, c.roundedD15);
    // CTL is checked tightly. The rounded and unrounded values may differ by at most 5e-6, half of
    // the 1e-5 rounding step.
    EXPECT_NEAR(r.CTL, c.ctl, 1e-12);
    EXPECT_NEAR(std::fabs(r.CTLUnrounded - r.CTL), 0.0, 5e-6);
    EXPECT_NEAR(d, c.density, 1e-9);
    // The returned density must equal the stored result exactly.
    EXPECT_EQ(d, r.Density);
    if (c.rd60 > 0) {
        EXPECT_NEAR(r.RelativeDensity60, c.rd60, 5e-8);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reference, APILiquidDensityReference,
    ::testing::Values(
        DensityCase{"At15C", 15, 500, 15, 500, 1.0, 500.0, 0},
        DensityCase{"At20C", 20, 500, 20, 500, 0.98467, 492.335, 0.4996523},
        DensityCase{"AtMinus10C", -10, 480, -10, 480, 1.078, 517.44, 0},
        DensityCase{"At40C", 40, 540, 40, 540, 0.93614, 505.5156, 0},
        DensityCase{"InputsRounded", 20.03, 507.26, 20.05, 507.3, 0.98511, 499.746303, 0},
        DensityCase{"TemperatureRoundsInto93", 93.02, 500, 93.0, 500, 0.48889, 244.445, 0},
        DensityCase{"DensityRoundsUpInto351_7", 20, 351.65, 20, 351.7, 0.94324, 351.7 * 0.94324, 0}),
    [](const auto &info) { return std::string(info.param.name); });

struct DomainCase {
    const char *name;
    double tempC, density15;
    const char *key;
};

class APILiquidDensityDomain : public ::testing::TestWithParam<DomainCase> {};

TEST_P(APILiquidDensityDomain, RaisesItsKey)
{
    const DomainCase &c = GetParam();
    TGPLAPI15Result r;
    try {
        APILiquidDensity(r, c.tempC, c.density15);
        FAIL() << "no error";
    } catch (const EGPLAPI15Error &e) {
        // The exception's what() text is the bare key.
        EXPECT_STREQ(e.what(), c.key);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, APILiquidDensityDomain,
    ::testing::Values(
        DomainCase{"NaNTemperature", std::nan(""), 500, "gpl.api15.error.input"},
        DomainCase{"InfiniteDensity", 20, INFINITY, "gpl.api15.error.input"},
        DomainCase{"TemperatureRoundsTo93_05", 93.03, 500, "gpl.api15.error.temperature"},
        DomainCase{"TemperatureFirstCheck", 94.5, 500, "gpl.api15.error.temperature"},
        DomainCase{"TemperatureBelow", -46.03, 500, "gpl.api15.error.temperature"},
        DomainCase{"DensityAfterRounding", 20, 351.6, "gpl.api15.error.density"},
        DomainCase{"DensityFirstCheck", 20, 349.9, "gpl.api15.error.density"},
        DomainCase{"DensityAbove", 20, 687.9, "gpl.api15.error.density"},
        DomainCase{"Supercritical", 93, 351.7, "gpl.api15.error.supercritical"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(RoundToStep, HalvesAwayFromZeroDespiteRepresentation)
{
    struct {
        double x, step, expected;
    } cases[] = {{20.03, 0.05, 20.05}, {20.024, 0.05, 20.0}, {-20.025, 0.05, -20.05},
                 {351.65, 0.1, 351.7}, {-0.05, 0.1, -0.1}, {0.984665, 1e-5, 0.98467},
                 {0.9846649, 1e-5, 0.98466}, {0.0, 0.1, 0.0}};
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(RoundToStep(c.x, c.step), c.expected) << c.x << " " << c.step;
}

TEST(ComputeCTL, OneAtSixtyFahrenheitAndFallingWithTemperature)
{
    for (double rd : {0.36, 0.4996523, 0.562827, 0.68}) {
        // 288.70556 K is 60 °F (15.5556 °C + 273.15), where CTL is exactly 1; colder temperatures
        // give a larger CTL.
        EXPECT_NEAR(ComputeCTL(rd, 288.7055555555555), 1.0, 1e-14) << rd;
        EXPECT_GT(ComputeCTL(rd, 263.15), ComputeCTL(rd, 293.15)) << rd;
    }
}

TEST(SolveRelativeDensity60, InvertsTheCorrection)
{
    for (double rd : {0.351, 0.40, 0.507025, 0.55, 0.62, 0.687}) {
        for (double T : {288.15, 250.0, 330.0}) {
            if (T > 300 && rd < 0.45)
                continue; // above the light fluids' critical temperature
            // x is the density ratio at T, and the solver must recover rd from it within 1e-7.
            const double x = rd * ComputeCTL(rd, T);
            EXPECT_NEAR(SolveRelativeDensity60(x, T), rd, 1e-7) << rd << " " << T;
        }
    }
}

// The engine entry: the model's key becomes a general exception with the
// (here untranslated) key; any other method text is refused as it stands.
TEST(LiquidDensity, ApiMethodAndErrors)
{
    // This matches the At20C case: 500 × 0.98467 = 492.335.
    EXPECT_NEAR(LiquidDensity(20, 500, QStringLiteral("api_15c")), 492.335, 1e-9);
    // EGPLAPI15Error is caught first so that a model error passed through unconverted can be told
    // apart from the engine's general error.
    auto errorOf = [](double t, double d, const char *method) {
        try {
            LiquidDensity(t, d, QString::fromLatin1(method));
        } catch (const EGPLAPI15Error &) {
            return std::string("model error escaped");
        } catch (const std::runtime_error &e) {
            return std::string(e.what());
        }
        return std::string("(no error)");
    };
    EXPECT_EQ(errorOf(20, 349, "api_15c"), "gpl.api15.error.density");
    // The method name must match exactly: a different case or a leading blank is refused.
    EXPECT_EQ(errorOf(20, 500, "API_15C"), "gpl.liquid.error.method");
    EXPECT_EQ(errorOf(20, 500, " api_15c"), "gpl.liquid.error.method");
}

} // namespace
