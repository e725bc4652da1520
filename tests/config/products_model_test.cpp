// Measured products without a window: numbers typed with either separator,
// the checks before a save, the rows written, deleting with the indicators'
// assignments, and a saved product reaching a plan's LPG result and the
// quick product change.
#include "../app/DashboardFixture.h"
#include "TestSupport.h"
#include "UnitGPL.h"
#include "UnitPlanEngine.h"
#include "UnitProductChange.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "unitProductsModel.h"
#include "unitProductsStore.h"

#include <QLocale>

#include <gtest/gtest.h>

#include <stdexcept>

using namespace dashboardfixture;

namespace {

// Turns a QString into std::string so gtest's EXPECT_EQ can print both sides of a failed
// comparison as text.
std::string S(const QString &s) { return s.toStdString(); }

// Returns the first cell of a query's first row; the tests below use it for a single value, such
// as a COUNT(*) or several columns joined into one string with ||.
QString One(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

// The locale of the number helper, restored afterwards.
struct ScopedLocale {
    explicit ScopedLocale(const QLocale &l) { QLocale::setDefault(l); }
    // Puts back the C locale, not the one in force before, so a pin inside another pin would leave
    // C behind when it ends; the pins in this file are not nested.
    ~ScopedLocale() { QLocale::setDefault(QLocale::c()); }
};
// In Qt's locale data the US English locale writes 12.5, while the Romanian and German ones write
// 12,5 and group thousands with a point, which is what makes "540.000" ambiguous in them.
const QLocale kDot(QLocale::English, QLocale::UnitedStates);
const QLocale kRomanian(QLocale::Romanian, QLocale::Romania);
const QLocale kGerman(QLocale::German, QLocale::Germany);

// Each test gets the fixture's database with AddProgramColumns applied first; TearDown sets the C
// locale again, so a test that stops early or sets a locale without ScopedLocale does not hand it
// to the next test.
class ProductsModel : public testsupport::ShippedDbTest {
protected:
    void SetUp() override { AddProgramColumns(); }
    void TearDown() override { QLocale::setDefault(QLocale::c()); }

    // A valid Peng-Robinson LPG product; cases change what they test.
    static TProductInput Lpg()
    {
        // Every field here lies inside what ValidationCases accepts for Peng-Robinson: butane 40 +
        // propane 60 = 100 with other 0, an isobutane share of 30 between 0 and 100, a tolerance
        // of 5 (at most 25 passes), and a massic basis, which that method requires.
        TProductInput in;
        in.Name = QStringLiteral("LPG auto");
        in.Type = QStringLiteral("GPL");
        in.Density15 = QStringLiteral("540");
        in.Butane = QStringLiteral("40");
        in.Propane = QStringLiteral("60");
        in.Other = QStringLiteral("0");
        in.Basis = QStringLiteral("massic");
        in.GasMethod = QStringLiteral("peng_robinson");
        in.Isobutane = QStringLiteral("30");
        in.Tolerance = QStringLiteral("5");
        in.LiquidMethod = QStringLiteral("legacy_table");
        return in;
    }
    static TProductInput Solid(const QString &name, const QString &density)
    {
        // Only Density is set; the LPG fields stay empty, which validation accepts for a type
        // other than GPL.
        TProductInput in;
        in.Name = name;
        in.Type = QStringLiteral("Solid");
        in.Density = density;
        return in;
    }
    static QString Save(const TProductInput &in, QString id = QString())
    {
        // An empty id asks SaveProduct for a new row and receives its id through the reference; an
        // existing id updates that row and comes back unchanged. Both steps are EXPECT, not
        // ASSERT, so a failure is reported and the id is still returned, possibly empty.
        TProductValues v;
        QString error;
        EXPECT_TRUE(ValidateProduct(in, id, v, error)) << S(error);
        EXPECT_TRUE(SaveProduct(in.Name, in.Type, v, id, error)) << S(error);
        return id;
    }
};

TEST_F(ProductsModel, NumbersReadWithEitherSeparatorAndNoGroups)
{
    // Each case pins a locale and parses the text: either separator is read as the decimal point,
    // no group separator is accepted ("540.000" is 540 in every locale, "1,234.5" with both is
    // refused), and the result is written in the pinned locale with at most 15 significant digits,
    // so 0.1234567890123456 becomes 0.123456789012346.
    const struct {
        const char *label;
        QLocale locale;
        QString text;
        bool ok;
        QString normalized;
    } cases[] = {
        {"comma, dot locale", kDot, "12,5", true, "12.5"},
        {"dot, dot locale", kDot, " 12.5 ", true, "12.5"},
        {"comma, ro locale", kRomanian, "12,5", true, "12,5"},
        {"dot, ro locale", kRomanian, "12.5", true, "12,5"},
        {"dot, de locale", kGerman, "12.5", true, "12,5"},
        {"no group separator, ro", kRomanian, "540.000", true, "540"},
        {"no group separator, dot", kDot, "540,000", true, "540"},
        {"both separators", kDot, "1,234.5", false, ""},
        {"both separators, ro", kRomanian, "1.234,5", false, ""},
        {"trailing zeros", kDot, "540.2500", true, "540.25"},
        {"fifteen digits", kDot, "0.1234567890123456", true, "0.123456789012346"},
        {"negative", kDot, "-10", true, "-10"},
        {"empty", kDot, "  ", false, ""},
        {"text", kDot, "abc", false, ""},
        {"not a number", kDot, "nan", false, ""},
        {"infinite", kDot, "inf", false, ""},
    };
    for (const auto &c : cases) {
        ScopedLocale pin(c.locale);
        // Seeded with text so each failing case, which expects an empty result, proves the
        // function clears the output instead of leaving it as it was.
        QString out = QStringLiteral("x");
        EXPECT_EQ(TryNormalizeNumber(c.text, out), c.ok) << c.label;
        EXPECT_EQ(S(out), S(c.normalized)) << c.label;
    }
}

TEST_F(ProductsModel, OtherFractionsAndVocabularies)
{
    // OtherPercentText writes 100 - butane - propane: 100 - 60 - 50 = -10 and 100 - 12.5 - 80 =
    // 7.5; a residue under 0.000001 is written as 0, and an empty or non-numeric input gives an
    // empty text rather than a number.
    EXPECT_EQ(S(OtherPercentText("60", "50")), "-10");
    EXPECT_EQ(S(OtherPercentText("60", "40")), "0");
    EXPECT_EQ(S(OtherPercentText("33.3333333", "66.6666667")), "0"); // below 0.000001
    EXPECT_EQ(S(OtherPercentText("12,5", "80")), "7.5");
    EXPECT_EQ(S(OtherPercentText("", "80")), "");
    EXPECT_EQ(S(OtherPercentText("40", "x")), "");
    {
        ScopedLocale pin(kRomanian);
        // The residue takes the pinned locale's separator, whichever one the inputs were typed
        // with.
        EXPECT_EQ(S(OtherPercentText("12.5", "80")), "7,5");
    }
    // The type test trims and ignores letter case but matches the whole word, so "GPL2" is not
    // LPG.
    EXPECT_TRUE(IsGplType(" gpl "));
    EXPECT_FALSE(IsGplType("Lichid"));
    EXPECT_FALSE(IsGplType("GPL2"));
    // Stored basis words are read loosely: an empty value and the masic spellings give massic, the
    // vol spellings give volumic, and any other word falls through to molar, so an empty stored
    // basis means massic, not molar.
    const struct {
        const char *stored, *basis;
    } bases[] = {{"", "massic"},      {" Masic ", "massic"}, {"masice", "massic"},  {"volumic", "volumic"},
                 {"VOL", "volumic"},  {"volumice", "volumic"}, {"molar", "molar"}, {"anything", "molar"}};
    for (const auto &b : bases)
        EXPECT_EQ(S(CompositionBasisFor(b.stored)), b.basis) << b.stored;
}

TEST_F(ProductsModel, ValidationCases)
{
    // The expected message for 900 kg/m3 under api_15c is taken from the liquid model itself, so
    // the case below compares with whatever it throws; the assertion makes sure it did throw.
    double apiError = 0;
    QString apiText;
    try {
        apiError = LiquidDensity(15, 900, QStringLiteral("api_15c"));
    } catch (const std::exception &e) {
        apiText = QString::fromUtf8(e.what());
    }
    ASSERT_FALSE(apiText.isEmpty()) << apiError;
    // Expected for butane 60 + propane 50: although other -10 brings the sum to exactly 100, the
    // two alone pass 100 and this message is given instead of the sum message of the "sum 100.2"
    // case.
    const QString step7 = QStringLiteral("Pentru GPL, alte fractii este calculat automat. Verifica procentele de butan "
                                         "si propan; suma lor nu poate depasi 100%.");
    // A case edits a fresh Lpg() input; an empty error marks a valid input. Under legacy_ideal a
    // sum of 100.05 passes and 100.2 does not; Peng-Robinson refuses a volumic basis, any other
    // fraction and a tolerance above 25, and needs an isobutane share unless butane is 0, while
    // legacy_ideal ignores an unreadable tolerance.
    struct Case {
        const char *label;
        std::function<void(TProductInput &)> change;
        QString error; // empty: valid
    };
    const QList<Case> cases{
        {"valid Peng-Robinson", [](TProductInput &) {}, ""},
        {"no name", [](TProductInput &i) { i.Name = "   "; }, "Completeaza Nume Produs."},
        {"butane + propane over 100", [](TProductInput &i) { i.Butane = "60"; i.Propane = "50"; i.Other = "-10"; },
         step7},
        {"butane + propane 100", [](TProductInput &i) { i.Butane = "60"; i.Propane = "40"; i.Other = "0"; }, ""},
        {"no density at 15 C", [](TProductInput &i) { i.Density15 = ""; },
         "Pentru GPL completeaza densitatea la 15 C (kg/m3) cu o valoare numerica pozitiva."},
        {"zero density at 15 C", [](TProductInput &i) { i.Density15 = "0"; },
         "Pentru GPL completeaza densitatea la 15 C (kg/m3) cu o valoare numerica pozitiva."},
        {"butane over 100", [](TProductInput &i) { i.Butane = "100.5"; },
         "Pentru GPL completeaza procentul de butan intre 0 si 100."},
        {"propane text", [](TProductInput &i) { i.Propane = "sixty"; },
         "Pentru GPL completeaza procentul de propan intre 0 si 100."},
        {"sum 100.05 (legacy)",
         [](TProductInput &i) { i.GasMethod = "legacy_ideal"; i.Other = "0.05"; }, ""},
        {"sum 100.2", [](TProductInput &i) { i.GasMethod = "legacy_ideal"; i.Other = "0.2"; },
         "Pentru GPL suma procentelor butan + propan + alte fractii trebuie sa fie 100%. Suma curenta: 100.2%."},
        {"unknown liquid method", [](TProductInput &i) { i.LiquidMethod = "tables"; }, "gpl.liquid.error.method"},
        {"API 15 C accepts 540", [](TProductInput &i) { i.LiquidMethod = "api_15c"; }, ""},
        {"API 15 C refuses 900",
         [](TProductInput &i) { i.LiquidMethod = "api_15c"; i.Density15 = "900"; }, apiText},
        {"unknown gas method", [](TProductInput &i) { i.GasMethod = "ideal"; }, "gpl.gas.validation.method"},
        {"PR on a volumic basis", [](TProductInput &i) { i.Basis = "volumic"; }, "gpl.gas.validation.basis"},
        {"legacy on a volumic basis", [](TProductInput &i) { i.Basis = "volumic"; i.GasMethod = "legacy_ideal"; },
         ""},
        {"PR with other fractions", [](TProductInput &i) { i.Other = "0.05"; }, "gpl.gas.validation.other"},
        {"PR butane 70, no isobutane share",
         [](TProductInput &i) { i.Butane = "70"; i.Propane = "30"; i.Isobutane = ""; },
         "gpl.gas.validation.isobutane"},
        {"PR butane 0, no isobutane share",
         [](TProductInput &i) { i.Butane = "0"; i.Propane = "100"; i.Isobutane = " "; }, ""},
        {"PR isobutane 101", [](TProductInput &i) { i.Isobutane = "101"; }, "gpl.gas.validation.isobutane"},
        {"PR tolerance 25", [](TProductInput &i) { i.Tolerance = "25"; }, ""},
        {"PR tolerance 25.5", [](TProductInput &i) { i.Tolerance = "25.5"; }, "gpl.gas.validation.pressure_tolerance"},
        {"PR tolerance empty", [](TProductInput &i) { i.Tolerance = ""; }, "gpl.gas.validation.pressure_tolerance"},
        {"legacy ignores bad tolerance", [](TProductInput &i) { i.GasMethod = "legacy_ideal"; i.Tolerance = "x"; },
         ""},
        {"Solid with density", [](TProductInput &i) { i.Type = "Solid"; i.Density = "1200"; }, ""},
        {"Lichid without density", [](TProductInput &i) { i.Type = "Lichid"; i.Density = ""; },
         "Completeaza densitatea (kg/m3) cu o valoare numerica pozitiva."},
        {"Gaz-Vapori with negative density", [](TProductInput &i) { i.Type = "Gaz-Vapori"; i.Density = "-1"; },
         "Completeaza densitatea (kg/m3) cu o valoare numerica pozitiva."},
    };
    // The expected texts are written for a point locale, as in "Suma curenta: 100.2%.".
    ScopedLocale pin(kDot);
    for (const Case &c : cases) {
        TProductInput in = Lpg();
        c.change(in);
        TProductValues v;
        QString error;
        // The result must match whether an error is expected, and the text must match exactly, so
        // a valid case also fails if ValidateProduct leaves any message in error.
        EXPECT_EQ(ValidateProduct(in, QString(), v, error), c.error.isEmpty()) << c.label << ": " << S(error);
        EXPECT_EQ(S(error), S(c.error)) << c.label;
    }
}

TEST_F(ProductsModel, ValidatedValuesAreNormalizedInTheLocale)
{
    // In either locale both typed forms must come out as GeneralNumberText(12.5) of that locale,
    // 12.5 or 12,5.
    for (const QLocale &loc : {kDot, kRomanian}) {
        ScopedLocale pin(loc);
        const QString half = GeneralNumberText(12.5);
        for (const char *typed : {"12,5", "12.5"}) {
            TProductInput in = Solid("Coal", typed);
            TProductValues v;
            QString error;
            ASSERT_TRUE(ValidateProduct(in, QString(), v, error)) << typed << S(error);
            EXPECT_EQ(S(v.Density), S(half)) << typed;
            // A non-GPL product keeps no LPG values and no calculation method after validation.
            EXPECT_TRUE(v.Density15.isEmpty() && v.Butane.isEmpty() && v.GasMethod.isEmpty()
                        && v.LiquidMethod.isEmpty());
        }
    }
    ScopedLocale pin(kRomanian);
    TProductInput in = Lpg();
    // In the Romanian locale a point would be a group separator, but group separators are refused,
    // so the point is read as decimal: 540.000 is 540 and 12.5 comes back as 12,5.
    in.Density15 = QStringLiteral("540.000"); // never 540000
    in.Butane = QStringLiteral("40.0");
    in.Propane = QStringLiteral("60,0");
    in.Isobutane = QStringLiteral("12.5");
    TProductValues v;
    QString error;
    ASSERT_TRUE(ValidateProduct(in, QString(), v, error)) << S(error);
    EXPECT_EQ(S(v.Density15), "540");
    EXPECT_EQ(S(v.Density), "540"); // LPG density = density at 15 C
    EXPECT_EQ(S(v.Butane), "40");
    EXPECT_EQ(S(v.Isobutane), "12,5");
    // Fields left as Lpg() gave them pass through normalized: tolerance 5 and basis massic.
    EXPECT_EQ(S(v.Tolerance), "5");
    EXPECT_EQ(S(v.Basis), "massic");
}

TEST_F(ProductsModel, DuplicateNamesFoldAsciiCaseOnly)
{
    // Ţ is not an ASCII letter, so the fold leaves it alone: " Ţiţei BRUT " differs only in ASCII
    // letters and spaces and is a duplicate, while "ţiţei brut" has a lower-case ţ and counts as a
    // new name.
    const QString crude = Save(Solid(QString::fromUtf8("Ţiţei Brut"), "850"));
    const QString water = Save(Solid("Water", "1000"));
    const struct {
        const char *label;
        // currentId is the product being edited: its own name is no clash with itself ("water"
        // while editing Water), but another product's id does not excuse a clash.
        QString name, currentId;
        bool duplicate;
    } cases[] = {
        {"exact non-ASCII", QString::fromUtf8("Ţiţei Brut"), "", true},
        {"ASCII letters in other case", QString::fromUtf8(" Ţiţei BRUT "), "", true},
        {"non-ASCII letters in other case", QString::fromUtf8("ţiţei brut"), "", false},
        {"ASCII other case", "WATER", "", true},
        {"own name", "water", water, false},
        {"another product's name", "Water", crude, true},
        {"hostile text", "x') OR 1=1 --", "", false},
    };
    for (const auto &c : cases) {
        TProductValues v;
        QString error;
        // The SQL-like text is only compared as a value; it matches no product and is accepted.
        const bool ok = ValidateProduct(Solid(c.name, "900"), c.currentId, v, error);
        EXPECT_EQ(!ok, c.duplicate) << c.label << ": " << S(error);
        if (c.duplicate) {
            EXPECT_EQ(S(error), "Exista deja un produs cu acest nume.") << c.label;
        }
    }
}

TEST_F(ProductsModel, SavedRowsKeepOnlyWhatTheTypeNeeds)
{
    ScopedLocale pin(kDot);
    TProductInput in = Lpg();
    // Leading and trailing spaces are trimmed on save while the quotes inside are kept, as the
    // read back below shows.
    in.Name = QStringLiteral("  LPG ' quoted \"name\" ");
    in.LiquidMethod = QStringLiteral("api_15c");
    const QString id = Save(in);
    ASSERT_FALSE(id.isEmpty());
    TProductRecord r;
    ASSERT_TRUE(ReadProduct(id, r));
    EXPECT_EQ(S(r.Name), "LPG ' quoted \"name\"");
    EXPECT_EQ(S(r.Density), "540");
    EXPECT_EQ(S(r.Density15), "540");
    EXPECT_EQ(S(r.GasMethod), "peng_robinson");
    EXPECT_EQ(S(r.LiquidMethod), "api_15c");
    EXPECT_EQ(S(r.Isobutane), "30");
    // created_at is read now to show below that an update leaves it unchanged.
    const QString created = One("SELECT `created_at` FROM `products` WHERE `id`=" + id);
    EXPECT_FALSE(created.isEmpty());

    // The same product saved as Solid empties every LPG column.
    TProductInput solid = Solid(in.Name, "1200,5");
    // Saving with the existing id updates that row: the comma typed in a point locale still reads
    // as 1200.5, and the same id comes back.
    EXPECT_EQ(S(Save(solid, id)), S(id));
    // SQLite's || gives NULL when any operand is NULL, so this non-empty expected string shows the
    // cleared LPG columns hold empty text, not NULL.
    EXPECT_EQ(S(One("SELECT `density` || '|' || `density_15c` || '|' || `butane_percent` || '|' || `propane_percent` "
                    "|| '|' || `other_percent` || '|' || `composition_basis` || '|' || `gas_calc_method` || '|' || "
                    "`butane_isobutane_percent` || '|' || `gas_pressure_tolerance_percent` || '|' || "
                    "`liquid_calc_method` || '|' || `product_type` FROM `products` WHERE `id`=" + id)),
              "1200.5||||||||||Solid");
    EXPECT_EQ(S(One("SELECT `created_at` FROM `products` WHERE `id`=" + id)), S(created));
    // Read back, the list substitutes the defaults of the missing values.
    ASSERT_TRUE(ReadProduct(id, r));
    EXPECT_EQ(S(r.Basis + "|" + r.GasMethod + "|" + r.LiquidMethod), "massic|legacy_ideal|legacy_table");

    // A product deleted meanwhile is not reported as saved.
    DbExec("DELETE FROM `products` WHERE `id`=" + id);
    // The row was deleted outside the model; validation still passes, but SaveProduct must not
    // count an update that touched no row as a save.
    TProductValues v;
    QString error, same = id;
    ASSERT_TRUE(ValidateProduct(solid, id, v, error));
    EXPECT_FALSE(SaveProduct(solid.Name, solid.Type, v, same, error));
    EXPECT_EQ(S(error), "The product could not be saved: it no longer exists.");
}

TEST_F(ProductsModel, DeleteClearsAssignmentsInOneTransaction)
{
    // Gone gets three indicators and Keep one; the third assignment is then rewritten as text with
    // a leading space, and both the usage count and the delete must still find it.
    const QString keep = Save(Solid("Keep", "900"));
    const QString gone = Save(Solid("Gone", "900"));
    QStringList used;
    for (int i = 0; i < 3; ++i)
        used << AddIndicator({{"titlu", QString("T%1").arg(i)}, {"product_id", gone}});
    const QString other = AddIndicator({{"titlu", "Other"}, {"product_id", keep}});
    // One assignment stored as text by an older version.
    DbExec("UPDATE `indicator` SET `product_id`=' " + gone + "' WHERE `id`=" + used[2]);
    // Plan 41 refers to Gone through a lower-case mpd15- prefix after a comma and a space, and
    // plan 42 only through FV-, so ProductUsage must list plan 41 alone: the mpd15 match ignores
    // letter case and an FV- reference is not counted.
    DbExec("CREATE TABLE `plan_41` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT, `transformation` TEXT, "
           "`inputs` TEXT)");
    Insert("plans_all", {{"id", "41"}, {"name", "Tank mass"}});
    Insert("plan_41", {{"ord", "1"}, {"transformation", "1"}, {"inputs", "FV-3, mpd15-" + gone}});
    DbExec("CREATE TABLE `plan_42` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT, `transformation` TEXT, "
           "`inputs` TEXT)");
    Insert("plans_all", {{"id", "42"}, {"name", "Other plan"}});
    Insert("plan_42", {{"ord", "1"}, {"transformation", "1"}, {"inputs", "MPD15-" + keep + ",FV-" + gone}});

    // Indicators counts all three, the one stored as text included; Plans names each plan as "id |
    // name".
    const TProductUsage usage = ProductUsage(gone);
    EXPECT_EQ(usage.Indicators, 3);
    EXPECT_EQ(usage.Plans, QStringList({"41 | Tank mass"}));

    // A failing delete leaves everything as it was.
    DbExec("CREATE TRIGGER `no_delete` BEFORE DELETE ON `products` BEGIN SELECT RAISE(ABORT,'locked'); END");
    // The trigger makes the product delete fail; since four indicators still hold a product
    // afterwards, clearing the assignments and deleting the product share one transaction that is
    // rolled back whole.
    QString error;
    EXPECT_FALSE(DeleteProduct(gone, error));
    EXPECT_TRUE(error.startsWith("The product could not be deleted: ")) << S(error);
    EXPECT_EQ(S(One("SELECT COUNT(*) FROM `indicator` WHERE `product_id` IS NOT NULL")), "4");
    DbExec("DROP TRIGGER `no_delete`");

    // With the trigger gone the same call succeeds: the product row is gone, all three of its
    // assignments are NULL, and the other product's assignment is untouched.
    ASSERT_TRUE(DeleteProduct(gone, error)) << S(error);
    EXPECT_EQ(S(One("SELECT COUNT(*) FROM `products` WHERE `id`=" + gone)), "0");
    for (const QString &ind : used)
        EXPECT_EQ(S(One("SELECT IFNULL(`product_id`,'null') FROM `indicator` WHERE `id`=" + ind)), "null");
    EXPECT_EQ(S(One("SELECT `product_id` FROM `indicator` WHERE `id`=" + other)), S(keep));
}

TEST_F(ProductsModel, AssignmentsNeverPointAtAMissingProduct)
{
    // SetIndicatorProduct stores the id with integer type, as typeof shows, not as the text it was
    // given.
    const QString p = Save(Solid("Diesel", "830"));
    const QString ind = AddIndicator({{"titlu", "Flow"}});
    QString error;
    ASSERT_TRUE(SetIndicatorProduct(ind, p, error)) << S(error);
    EXPECT_EQ(S(One("SELECT typeof(`product_id`) || ':' || `product_id` FROM `indicator` WHERE `id`=" + ind)),
              S("integer:" + p));
    // The assignment list joins each indicator to its product's name.
    const QVector<TIndicatorAssignment> rows = ListIndicatorAssignments();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(S(rows[0].ProductName + "|" + rows[0].ProductId), S("Diesel|" + p));
    // An id with no product row is refused and the earlier assignment stays; an empty id then
    // clears the assignment to NULL.
    EXPECT_FALSE(SetIndicatorProduct(ind, "9999", error));
    EXPECT_EQ(S(error), "The product no longer exists.");
    EXPECT_EQ(S(One("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind)), S(p));
    ASSERT_TRUE(SetIndicatorProduct(ind, QString(), error));
    EXPECT_EQ(S(One("SELECT IFNULL(`product_id`,'null') FROM `indicator` WHERE `id`=" + ind)), "null");
}

// The assignment list names each indicator's source in the interface language.
TEST_F(ProductsModel, AssignmentSourcesInTheInterfaceLanguage)
{
    // The indicator is linked to a register of a TCP device, and ListIndicatorAssignments writes
    // that source as a prefix, the register id and the register name, the prefix in the language
    // set by InitUiLanguage.
    const QString dev = AddTcpDevice("PLC", "10.0.0.2");
    const QString reg = AddRegister(dev, "Level");
    AddIndicator({{"titlu", "Flow"}, {"linked_registry", reg}});
    const struct {
        const char *language, *source;
    } cases[] = {{"en", "Register "}, {"ro", "Registrul "}};
    for (const auto &c : cases) {
        InitUiLanguage(c.language);
        const QVector<TIndicatorAssignment> rows = ListIndicatorAssignments();
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(S(rows[0].Source), S(QString::fromUtf8(c.source) + reg + " | Level")) << c.language;
    }
    // Sets English back so later tests read English messages.
    InitUiLanguage("en");
}

// A product made here feeds the LPG operations of a plan and is offered by
// the dashboard's quick product change.
TEST_F(ProductsModel, SavedProductReachesPlansAndTheQuickChange)
{
    // The Romanian locale lets "540,5" be read as 540.5; the indicator takes its value from plan
    // 51 through its value_source columns.
    ScopedLocale pin(kRomanian);
    EnsureTransformationsTable();
    TProductInput in = Lpg();
    in.Density15 = QStringLiteral("540,5");
    in.LiquidMethod = QStringLiteral("api_15c");
    const QString lpg = Save(in);
    const QString water = Save(Solid("Water", "1000"));
    QString error;
    const QString ind = AddIndicator({{"titlu", "Tank"}, {"value_source_type", "plan"}, {"value_source_id", "51"}});
    ASSERT_TRUE(SetIndicatorProduct(ind, lpg, error));

    QString twenty, dens, pres;
    // A formula with no variables and formula 20 is the constant that both plans pass as CT-<id>,
    // the 20 in the expected values below.
    DbInsertGetId("INSERT INTO `transformations_all`(`type`,`name`) VALUES('formula','twenty')", twenty, error);
    DbExec("INSERT INTO `transformations_formula`(`id`,`variables`,`formula`) VALUES(" + twenty + ",'','20')");
    DbInsertGetId("INSERT INTO `transformations_all`(`type`,`name`) VALUES('gpldens','liquid')", dens, error);
    DbInsertGetId("INSERT INTO `transformations_all`(`type`,`name`) VALUES('fazagazpres','vapour')", pres, error);
    // Each entry pairs a plan id with "transformation id|inputs": plan 51 applies gpldens to the
    // constant and the product via MPD15-, plan 52 applies fazagazpres to the product via MPGPL-
    // and the constant; section splits at the first '|'.
    for (const auto &[plan, op] : {std::pair{QString("51"), dens + "|CT-" + twenty + ",MPD15-" + lpg},
                                   std::pair{QString("52"), pres + "|MPGPL-" + lpg + ",CT-" + twenty}}) {
        DbExec("CREATE TABLE `plan_" + plan + "` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT, "
               "`transformation` TEXT, `inputs` TEXT)");
        Insert("plans_all", {{"id", plan}, {"name", "Plan " + plan}});
        Insert("plan_" + plan, {{"ord", "1"}, {"transformation", op.section('|', 0, 0)}, {"inputs", op.section('|', 1)}});
    }
    double value = 0;
    // Plan 51 must give exactly what the liquid model gives at 20 for 540.5 under api_15c, the
    // values saved with the product.
    ASSERT_TRUE(CalculatePlanValue("51", value, error)) << S(error);
    EXPECT_DOUBLE_EQ(value, LiquidDensity(20, 540.5, "api_15c"));
    ASSERT_TRUE(CalculatePlanValue("52", value, error)) << S(error);
    EXPECT_DOUBLE_EQ(value, GasPressure(lpg, 20));

    // The quick change lists the products that suit the plan.
    TIndicatorProductSource source;
    // The indicator's product source names the LPG product, and for its plan needsDensity must be
    // set.
    ASSERT_TRUE(ReadIndicatorProductSource(ind, source));
    EXPECT_EQ(S(source.ProductId), S(lpg));
    bool needsDensity = false, needsLpg = false;
    SourceProductNeeds(source, needsDensity, needsLpg);
    EXPECT_TRUE(needsDensity);
    QStringList offered;
    // Each offered product reads "id | name | type"; Water was saved, as the last check confirms,
    // yet is not among them.
    for (const TProductChoice &c : ListCompatibleProducts(needsDensity, needsLpg))
        offered << c.Text;
    EXPECT_EQ(offered, QStringList({lpg + " | LPG auto | GPL"})); // a Solid has no density at 15 C
    EXPECT_FALSE(water.isEmpty());
}

} // namespace
