// Legacy LPG vapour model (Antoine, Raoult, ideal gas) and the legacy
// composition reader, on products of a real database.
#include "TestSupport.h"
#include "UnitGPL.h"
#include "UnitProductsSchema.h"
#include "functions4all.h"

#include <cmath>
#include <functional>
#include <stdexcept>

namespace {

// Runs the call and returns the text of any std::runtime_error it throws, or "(no error)" when it
// returns normally; other exception types are not caught and so fail the calling test.
std::string ErrorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const std::runtime_error &e) {
        return e.what();
    }
    return "(no error)";
}

// 293.15 K is 20 °C; each component's Antoine pressure is checked to four decimals, and the same
// three values come back in the mixture tests below.
TEST(LegacyVapourPressure, ComponentsAt20C)
{
    const double T = 293.15;
    EXPECT_NEAR(PropaneVapourPressure(T), 8.5938, 5e-5);
    EXPECT_NEAR(NButaneVapourPressure(T), 2.0752, 5e-5);
    EXPECT_NEAR(IsobutaneVapourPressure(T), 3.0080, 5e-5);
}

// Each case pairs a temperature with the Antoine constants expected there, so the case shows which
// range the function picked; 231.41 still gets the first propane set and 231.42 the second, and
// 320.7 still gets the second, so a shared bound belongs to the lower range, while 166.02 and
// 425.0 show that the outermost bounds are inclusive.
TEST(LegacyVapourPressure, RangeBoundsBelongToTheLowerRange)
{
    struct {
        double (*f)(double);
        double T, A, B, C;
    } cases[] = {
        {PropaneVapourPressure, 231.41, 4.01158, 834.26, -22.763},
        {PropaneVapourPressure, 231.42, 3.98292, 819.296, -24.417},
        {PropaneVapourPressure, 166.02, 4.01158, 834.26, -22.763},
        {PropaneVapourPressure, 320.7, 3.98292, 819.296, -24.417},
        {PropaneVapourPressure, 360.8, 4.53678, 1149.36, 24.906},
        {NButaneVapourPressure, 195.11, 4.70812, 1200.475, -13.013},
        {NButaneVapourPressure, 272.81, 3.85002, 909.65, -36.146},
        {NButaneVapourPressure, 425.0, 4.35576, 1175.581, -2.071},
        {IsobutaneVapourPressure, 261.54, 3.94417, 912.141, -29.808},
        {IsobutaneVapourPressure, 408.12, 4.3281, 1132.108, 0.918},
    };
    // EXPECT_DOUBLE_EQ allows only a few ulps, so the function must evaluate the formula with
    // exactly these constants and not merely a close fit.
    for (const auto &c : cases)
        EXPECT_DOUBLE_EQ(c.f(c.T), AntoineVapourPressure(c.T, c.A, c.B, c.C)) << c.T;
}

// The messages give the temperature in °C as T minus 273.15: 368.15 K becomes 95, and 166.0 K
// becomes -107.15, just below propane's 166.02 bound; 425.5 K lies above n-butane's 425.0 bound.
TEST(LegacyVapourPressure, OutsideEveryRangeNamesTheComponent)
{
    struct {
        double (*f)(double);
        double T;
        const char *text;
    } cases[] = {
        {PropaneVapourPressure, 368.15, "FazaGazPres: temperatura este in afara domeniului Antoine pentru propan: 95 deg C."},
        {PropaneVapourPressure, 166.0, "FazaGazPres: temperatura este in afara domeniului Antoine pentru propan: -107.15 deg C."},
        {NButaneVapourPressure, 425.5, "FazaGazPres: temperatura este in afara domeniului Antoine pentru n-butan: 152.35 deg C."},
        {IsobutaneVapourPressure, 188.0, "FazaGazPres: temperatura este in afara domeniului Antoine pentru i-butan: -85.15 deg C."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf([&] { c.f(c.T); }), c.text) << c.T;
}

// Words are trimmed and compared without regard to case; empty or blank input means massic,
// Romanian and English forms map to molar, massic or volumic, and an unknown word such as " Weight
// " comes back trimmed and lower-cased rather than rejected.
TEST(NormalizeBasis, Words)
{
    const char *cases[][2] = {
        {"", "massic"},       {"  ", "massic"},       {"molar", "molar"},     {"MOLARA", "molar"},
        {"molare", "molar"},  {"mol", "molar"},       {" Masa ", "massic"},   {"masic", "massic"},
        {"masica", "massic"}, {"masice", "massic"},   {"mass", "massic"},     {"Volumic", "volumic"},
        {"volumica", "volumic"}, {"volumice", "volumic"}, {"volum", "volumic"}, {"volume", "volumic"},
        {"vol", "volumic"},   {" Weight ", "weight"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NormalizeBasis(QString::fromUtf8(c[0])).toStdString(), c[1]) << c[0];
}

class GplLegacyProductTest : public testsupport::ShippedDbTest {
protected:
    // The products table is made sure of before each test so that AddProduct can insert into it.
    void SetUp() override { EnsureProductsTable(); }

    // Every value, numbers included, is stored as quoted text, so tests can plant unparsable or
    // empty percentages; a failed insert marks the test failed, and the returned id is whatever
    // DbInsertGetId left in it.
    QString AddProduct(const QString &name, const QString &type, const QString &butane,
                       const QString &propane, const QString &basis)
    {
        QString id, error;
        const bool ok = DbInsertGetId(
            QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`butane_percent`,"
                           "`propane_percent`,`composition_basis`) VALUES(")
                + QStringList{SqlQuote(name), SqlQuote(type), SqlQuote(butane), SqlQuote(propane),
                              SqlQuote(basis)}
                      .join(QLatin1Char(','))
                + QLatin1Char(')'),
            id, error);
        EXPECT_TRUE(ok) << error.toStdString();
        return id;
    }
};

// 60 % butane and 40 % propane by mass: 40/44.1 and 60/58.12 mol give propane 0.46773, and the
// butane is split evenly, so the two isomers get 0.26614 each.
TEST_F(GplLegacyProductTest, SixtyFortyMassicAt20C)
{
    const QString id = AddProduct("Mix", "GPL", "60", "40", "massic");
    double x1 = 0, x2 = 0, x3 = 0;
    ReadGplComposition(id, "FazaGazPres", x1, x2, x3);
    EXPECT_NEAR(x1, 0.46773, 5e-6);
    EXPECT_NEAR(x2, 0.26614, 5e-6);
    EXPECT_NEAR(x3, 0.26614, 5e-6);

    double p = 0, y1 = 0, y2 = 0, y3 = 0, m = 0;
    // Raoult's law: 0.46773·8.5938 + 0.26614·2.0752 + 0.26614·3.0080 = 5.3724, and y1 =
    // 0.46773·8.5938 / 5.3724 = 0.74819; m is the vapour molar mass in kg/mol, about 0.0476.
    GplBubblePoint(id, "FazaGazPres", 20.0, p, y1, y2, y3, m);
    EXPECT_NEAR(p, 5.3724, 5e-5);
    EXPECT_NEAR(y1, 0.74819, 5e-6);
    EXPECT_NEAR(y2, 0.10280, 5e-6);
    EXPECT_NEAR(y3, 0.14901, 5e-6);
    EXPECT_NEAR(m, 0.0476277, 5e-8);
    // GasPressure matches the legacy Raoult value, so this product is handled by the legacy
    // method.
    EXPECT_NEAR(GasPressure(id, 20.0), 5.3724, 5e-5);
    // The gauge 5.0 becomes 6.01325 absolute, and 601325·0.0476277/(8.314·293.15) gives about
    // 11.75.
    EXPECT_NEAR(GasDensity(id, 5.0, 20.0), 11.7502, 5e-5);
    // The measured pressure enters the ideal-gas law.
    EXPECT_NEAR(LegacyGasDensity(id, 5.0, 20.0) / LegacyGasDensity(id, 0.0, 20.0),
                6.01325 / 1.01325, 1e-12);
}

// The type "gpl " with a trailing space is still accepted, and with no butane the pressure is
// propane's own 8.5938 at 20 °C.
TEST_F(GplLegacyProductTest, PurePropaneAndBases)
{
    const QString propane = AddProduct("Propane", "gpl ", "0", "100", "molar");
    EXPECT_NEAR(LegacyGasPressure(propane, 20.0), 8.5938, 5e-5);

    const QString molar = AddProduct("M", "GPL", "60", "40", "molar");
    const QString volumic = AddProduct("V", "GPL", "60", "40", "volumic");
    const QString masa = AddProduct("S", "GPL", "60", "40", "  Masa ");
    const QString massic = AddProduct("K", "GPL", "60", "40", "massic");
    const QString blank = AddProduct("B", "GPL", "60", "40", "");
    // Reads the three legacy fractions of one product into an array, so whole compositions can be
    // compared with EXPECT_EQ.
    auto fractions = [](const QString &id) {
        std::array<double, 3> x{};
        ReadGplComposition(id, "FazaGazPres", x[0], x[1], x[2]);
        return x;
    };
    // Molar and volumic bases give identical fractions, with 40 % propane read directly as 0.4; "
    // Masa " and an empty basis give the massic result.
    EXPECT_EQ(fractions(molar), fractions(volumic));
    EXPECT_NEAR(fractions(molar)[0], 0.4, 1e-15);
    EXPECT_EQ(fractions(masa), fractions(massic));
    EXPECT_EQ(fractions(blank), fractions(massic));
}

TEST_F(GplLegacyProductTest, ButaneRangesOnlyWhenButaneIsPresent)
{
    // 180 K lies in the first propane and n-butane ranges but below isobutane's.
    const QString propane = AddProduct("Propane", "GPL", "0", "100", "molar");
    // LegacyGasPressure takes °C, so 180 K is passed as 180 - 273.15; with 0 % butane only the
    // propane range is checked.
    EXPECT_GT(LegacyGasPressure(propane, 180.0 - 273.15), 0.0);
    // One percent of butane is enough to bring the isobutane range into play, and the error text
    // is matched by prefix only because the °C value follows it.
    const QString mix = AddProduct("Mix", "GPL", "1", "99", "molar");
    EXPECT_EQ(ErrorOf([&] { LegacyGasPressure(mix, 180.0 - 273.15); }).rfind(
                  "FazaGazPres: temperatura este in afara domeniului Antoine pentru i-butan: ", 0),
              0u);
    // The Antoine texts begin with FazaGazPres also when the density asks.
    EXPECT_EQ(ErrorOf([&] { LegacyGasDensity(mix, 0.0, 95.0); }),
              "FazaGazPres: temperatura este in afara domeniului Antoine pentru propan: 95 deg C.");
}

// Each product has one faulty field, so each case stops at a different check; ok is valid and
// fails only on its temperature or pressure.
TEST_F(GplLegacyProductTest, Failures)
{
    const QString solid = AddProduct("Flour", "Solid", "60", "40", "massic");
    const QString badButane = AddProduct("Bad B", "GPL", "x", "40", "massic");
    const QString badPropane = AddProduct("Bad P", "GPL", "60", "", "massic");
    const QString negative = AddProduct("Neg", "GPL", "-1", "40", "massic");
    const QString weight = AddProduct("W", "GPL", "60", "40", "weight");
    const QString zero = AddProduct("Zero", "GPL", "0", "0", "molar");
    const QString ok = AddProduct("Ok", "GPL", "60", "40", "massic");
    struct {
        std::function<void()> call;
        std::string text;
    } cases[] = {
        {[] { LegacyGasPressure(QStringLiteral(" "), 20); }, "FazaGazPres: produs GPL neselectat."},
        {[] { LegacyGasPressure(QStringLiteral("999"), 20); }, "FazaGazPres: produsul cu ID 999 nu a fost gasit."},
        {[&] { LegacyGasPressure(solid, 20); }, "FazaGazPres: produsul \"Flour\" nu este de tip GPL."},
        {[&] { LegacyGasDensity(badButane, 1, 20); }, "FazaGazDens: procent butan invalid pentru produsul \"Bad B\"."},
        {[&] { LegacyGasPressure(badPropane, 20); }, "FazaGazPres: procent propan invalid pentru produsul \"Bad P\"."},
        {[&] { LegacyGasPressure(negative, 20); }, "FazaGazPres: procentele de butan si propan trebuie sa fie pozitive."},
        {[&] { LegacyGasPressure(weight, 20); }, "FazaGazPres: baza compozitiei \"weight\" nu este suportata. Foloseste molar, massic sau volumic."},
        {[&] { LegacyGasPressure(zero, 20); }, "FazaGazPres: suma butan + propan este zero pentru produsul \"Zero\"."},
        {[&] { LegacyGasPressure(ok, -273.15); }, "FazaGazPres: temperatura trebuie sa fie mai mare de -273.15 deg C."},
        {[&] { LegacyGasDensity(ok, 0, -273.15); }, "FazaGazDens: temperatura trebuie sa fie mai mare de -273.15 deg C."},
        // The gauge pressure is checked before the product is read.
        {[] { LegacyGasDensity(QStringLiteral("999"), -1.01325, 20); },
         "FazaGazDens: presiunea relativa duce la o presiune absoluta invalida. Presiunea relativa este asteptata in bar(g)."},
        {[&] { GasDensity(ok, -1.01325, 20); },
         "FazaGazDens: presiunea relativa duce la o presiune absoluta invalida. Presiunea relativa este asteptata in bar(g)."},
        {[&] { LegacyGasDensity(ok, std::nan(""), 20); },
         "FazaGazDens: presiunea relativa duce la o presiune absoluta invalida. Presiunea relativa este asteptata in bar(g)."},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ErrorOf(c.call), c.text);
    // -273.14 °C passes the absolute-zero check, which needs a value strictly above -273.15, and
    // then fails in propane's Antoine range; rfind from position 0 returning 0 is a prefix test.
    EXPECT_EQ(ErrorOf([&] { LegacyGasPressure(ok, -273.14); })
                  .rfind("FazaGazPres: temperatura este in afara domeniului Antoine pentru propan: -273.14", 0),
              0u);
}

TEST_F(GplLegacyProductTest, CommaLocaleForPercentsAndTexts)
{
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    const QString id = AddProduct("Mix", "GPL", "60,0", "40", "massic");
    EXPECT_NEAR(LegacyGasPressure(id, 20.0), 5.3724, 5e-5);
    const QString propane = AddProduct("P", "GPL", "0", "100", "molar");
    const std::string text = ErrorOf([&] { LegacyGasPressure(propane, 95.5); });
    // The default locale is restored before the assertion, so later tests run under the C locale.
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(text, "FazaGazPres: temperatura este in afara domeniului Antoine pentru propan: 95,5 deg C.");
}

} // namespace
