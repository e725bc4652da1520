// Changing an indicator's measured product: the needs of its plans, which
// products suit them, the rewrite of the product inputs through nested plans
// and the all-or-nothing store.
#include "TestSupport.h"
#include "UnitIndicatorSchema.h"
#include "UnitProductChange.h"
#include "UnitProductsSchema.h"
#include "functions4all.h"

#include <QLocale>

#include <gtest/gtest.h>

namespace {

// Runs the insert through DbInsertGetId and returns the id it reports; a failed insert is a
// non-fatal test failure that shows the database error next to the SQL, so the test goes on with
// whatever id came back.
QString Insert(const QString &sql)
{
    QString id, error;
    EXPECT_TRUE(DbInsertGetId(sql, id, error)) << error.toStdString() << " in " << sql.toStdString();
    return id;
}

// Returns the first column of the first row of a query, which is how the tests read back one
// stored value.
QString Cell(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, 0, 0);
}

class ProductChangeTest : public testsupport::ShippedDbTest {
protected:
    // Each test writes indicator columns such as product_id and value_source_type and rows of the
    // products table, so both schemas must exist before any test body runs.
    void SetUp() override
    {
        EnsureIndicatorColumns();
        EnsureProductsSchema();
    }
    // A plan whose operations have these input lists, in this order.
    void AddPlan(int id, const QStringList &inputs)
    {
        // Every plan is its own table named plan_<id>, with 'nik' as the default of each column,
        // so a plan with no real inputs still has a text to parse.
        DbExec(QString("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT 'nik', "
                       "`transformation` TEXT DEFAULT 'nik', `inputs` TEXT DEFAULT 'nik')")
                   .arg(id));
        // The table is new, so both `ord` and the autoincrement `id` count from 1; Inputs(plan, 2)
        // therefore reads the second list passed here.
        int ord = 1;
        for (const QString &in : inputs)
            Insert(QString("INSERT INTO `plan_%1` (`ord`,`transformation`,`inputs`) VALUES ('%2','1',%3)")
                       .arg(id)
                       .arg(ord++)
                       .arg(SqlQuote(in)));
    }
    QString Inputs(int plan, int op)
    {
        return Cell(QString("SELECT `inputs` FROM `plan_%1` WHERE `id`=%2").arg(plan).arg(op));
    }
    // All five values are quoted as text, so an absent density or composition is stored as an
    // empty string, not NULL.
    QString AddProduct(const QString &name, const QString &type, const QString &d15, const QString &butane,
                       const QString &propane)
    {
        return Insert("INSERT INTO `products` (`name`,`product_type`,`density_15c`,`butane_percent`,"
                      "`propane_percent`) VALUES ("
                      + SqlQuote(name) + "," + SqlQuote(type) + "," + SqlQuote(d15) + "," + SqlQuote(butane)
                      + "," + SqlQuote(propane) + ")");
    }
    // The product is spliced in unquoted: the default gives SQL NULL, and a number such as "9" is
    // stored as given. Every indicator gets the title 'T', which the source test reads back.
    QString AddIndicator(const QString &sourceType, const QString &sourceId, const QString &product = "NULL")
    {
        return Insert("INSERT INTO `indicator` (`titlu`,`tipindicator`,`value_source_type`,`value_source_id`,"
                      "`product_id`) VALUES ('T','analog',"
                      + SqlQuote(sourceType) + "," + SqlQuote(sourceId) + "," + product + ")");
    }
};

// The split is at the first dash only, so "CT-1.5-2" keeps "1.5-2" as its value. The code is
// trimmed and upper-cased and the value trimmed. An empty value is accepted, but an empty code or
// a missing dash is not.
TEST(PlanInputItems, SplitAtTheFirstDash)
{
    struct {
        const char *item;
        bool ok;
        const char *code, *value;
    } cases[] = {
        {"mpd15-3", true, "MPD15", "3"},   {" PR-7 ", true, "PR", "7"},     {"FV-12", true, "FV", "12"},
        {"CT-1.5-2", true, "CT", "1.5-2"}, {"MPGPL- 4 ", true, "MPGPL", "4"}, {"MPD15-", true, "MPD15", ""},
        {"-3", false, "", ""},             {"MPD15", false, "", ""},        {"", false, "", ""},
    };
    for (auto c : cases) {
        QString code, value;
        EXPECT_EQ(SplitPlanInputItem(c.item, code, value), c.ok) << c.item;
        // Code and value are compared only for accepted items, since nothing is promised about
        // them after a rejection.
        if (c.ok) {
            EXPECT_EQ(code, c.code) << c.item;
            EXPECT_EQ(value, c.value) << c.item;
        }
    }
}

// With "5" as the new product, only MPD15 and MPGPL items are rewritten and counted, and an item
// already at 5 is not counted. PR values are collected as nested plans even when nothing changes,
// as in "PR-2,PR-3". When nothing changes the result is false and the output stays empty. A
// changed list is rebuilt upper-case without spaces, so " PR-7" comes back as "PR-7".
TEST(PlanInputItems, RewriteOfOneOperation)
{
    struct {
        const char *inputs;
        bool changed;
        const char *rewritten;
        int count;
        QStringList nested;
    } cases[] = {
        {"mpd15-3, PR-7,FV-12", true, "MPD15-5,PR-7,FV-12", 1, {"7"}},
        {"MPD15-5,FV-1", false, "", 0, {}},
        {"MPGPL-2 , MPD15-3", true, "MPGPL-5,MPD15-5", 2, {}},
        {"-3,MPD15,FV-1", false, "", 0, {}},
        {"nik", false, "", 0, {}},
        {"  ", false, "", 0, {}},
        {"PR-2,PR-3", false, "", 0, {"2", "3"}},
    };
    for (auto c : cases) {
        QString out;
        int count = 0;
        QStringList nested;
        EXPECT_EQ(RewriteProductInputs(c.inputs, "5", out, count, nested), c.changed) << c.inputs;
        EXPECT_EQ(out, c.rewritten) << c.inputs;
        EXPECT_EQ(count, c.count) << c.inputs;
        EXPECT_EQ(nested, c.nested) << c.inputs;
    }
}

// From plan 2, MPD15-1 sets density, and PR-3 leads to plan 3, where MPGPL sets lpg. Its PR-1 adds
// plan 1, whose PR-2 is already visited, so 3 plans are visited. A self-reference is read once.
// "x" is never visited, while "99", which has no table, still counts as visited.
TEST_F(ProductChangeTest, NeedsFollowNestedPlansAndEndOnCycles)
{
    AddPlan(1, {"FV-3,PR-2"});
    AddPlan(2, {"MPD15-1", "PR-3"});
    AddPlan(3, {"MPGPL-2,PR-1", "PR-2"}); // back to 1 and 2: read once each
    AddPlan(4, {"FV-1", "nik"});
    AddPlan(5, {"PR-5,MPD15-1"}); // nests itself
    struct {
        const char *plan;
        bool density, lpg;
        int visited;
    } cases[] = {{"1", true, true, 3}, {"2", true, true, 3}, {"4", false, false, 1}, {"5", true, false, 1},
                 {"x", false, false, 0}, {"99", false, false, 1}};
    for (auto c : cases) {
        QStringList visited;
        bool density = false, lpg = false;
        CollectPlanProductNeeds(c.plan, visited, density, lpg);
        EXPECT_EQ(density, c.density) << c.plan;
        EXPECT_EQ(lpg, c.lpg) << c.plan;
        EXPECT_EQ(visited.size(), c.visited) << c.plan;
    }
}

// With no needs, any existing product passes. A density need rejects both an empty and a zero
// density. An LPG need wants the type GPL, matched case-insensitively and after trimming ("gpl "),
// and rejects a composition with a negative part or with both parts zero. Density is checked
// first, so "LPG C" with both needs reports density. A missing id and a non-numeric id give
// different messages.
TEST_F(ProductChangeTest, CompatibilityOfProducts)
{
    const QString water = AddProduct("Water", "Liquid", "999.1", "", "");
    const QString nod = AddProduct("NoDensity", "Liquid", "", "", "");
    const QString zero = AddProduct("Zero", "Liquid", "0", "", "");
    const QString lpg = AddProduct("LPG A", "gpl ", "540", "40", "60");
    const QString bad = AddProduct("LPG B", "GPL", "540", "-1", "60");
    const QString none = AddProduct("LPG C", "GPL", "", "0", "0");
    struct {
        QString id;
        bool density, lpg, ok;
        const char *error;
    } cases[] = {
        {water, false, false, true, ""},
        {nod, false, false, true, ""},
        {nod, true, false, false, "Produsul \"NoDensity\" nu are densitate valida la 15 C."},
        {zero, true, false, false, "Produsul \"Zero\" nu are densitate valida la 15 C."},
        {water, true, false, true, ""},
        {water, false, true, false, "Produsul \"Water\" nu este de tip GPL."},
        {lpg, true, true, true, ""},
        {bad, false, true, false, "Produsul GPL \"LPG B\" nu are compozitie butan/propan valida."},
        {none, false, true, false, "Produsul GPL \"LPG C\" nu are compozitie butan/propan valida."},
        {none, true, true, false, "Produsul \"LPG C\" nu are densitate valida la 15 C."},
        {"77", false, false, false, "Produsul selectat nu mai exista in baza de date."},
        {"1x", false, false, false, "ID produs invalid."},
    };
    for (const auto &c : cases) {
        QString error;
        EXPECT_EQ(CheckProductForIndicator(c.id, c.density, c.lpg, error), c.ok) << c.id.toStdString();
        EXPECT_EQ(error, c.error) << c.id.toStdString();
    }
}

TEST_F(ProductChangeTest, DensityWithADecimalCommaInACommaLocale)
{
    const QString id = AddProduct("Diesel", "Liquid", "0,845", "", "");
    // "0,845" must parse under a comma-decimal locale. The default is set back to C afterwards,
    // and EXPECT_TRUE does not abort, so later tests are not left in Romanian.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    QString error;
    EXPECT_TRUE(CheckProductForIndicator(id, true, false, error)) << error.toStdString();
    QLocale::setDefault(QLocale::c());
}

// Products are listed by name without regard to case, since plain byte order would put "Gas"
// before "beta". An empty type is left out of the text. A density need drops Alpha, which has no
// density, and an LPG need keeps only the GPL product.
TEST_F(ProductChangeTest, ListingKeepsOnlySuitableProductsByName)
{
    const QString b = AddProduct("beta", "Liquid", "800", "", "");
    const QString a = AddProduct("Alpha", "", "", "", "");
    const QString g = AddProduct("Gas", "GPL", "540", "30", "70");
    auto texts = [](const QVector<TProductChoice> &list) {
        QStringList out;
        for (const auto &c : list)
            out << c.Text;
        return out;
    };
    EXPECT_EQ(texts(ListCompatibleProducts(false, false)),
              QStringList({a + " | Alpha", b + " | beta | Liquid", g + " | Gas | GPL"}));
    EXPECT_EQ(texts(ListCompatibleProducts(true, false)), QStringList({b + " | beta | Liquid", g + " | Gas | GPL"}));
    EXPECT_EQ(texts(ListCompatibleProducts(true, true)), QStringList({g + " | Gas | GPL"}));
}

TEST_F(ProductChangeTest, RewriteWalksNestedPlansOnce)
{
    // Starting from plan 8 with product 5: its first operation turns mpd15-3 into MPD15-5 (1) and
    // its second turns MPGPL-2 into MPGPL-5 (2). PR-7 leads to plan 7, where MPD15-3 becomes
    // MPD15-5 (3). MPD15-5 in plan 7 is already right, and PR-8 is not read again.
    AddPlan(7, {"MPD15-3,FV-1", "MPD15-5"});
    AddPlan(8, {"mpd15-3, PR-7,FV-12", "PR-8,MPGPL-2"});
    QStringList visited, statements;
    int count = 0;
    QString error;
    ASSERT_TRUE(CollectPlanProductInputUpdates("8", "5", visited, statements, count, error));
    EXPECT_EQ(count, 3); // plan 8 twice, plan 7 once; MPD15-5 already right
    EXPECT_EQ(visited, QStringList({"8", "7"}));
    // Collecting only builds statements; the plan tables change only when this batch runs.
    ASSERT_TRUE(DbExecBatch(statements, error)) << error.toStdString();
    EXPECT_EQ(Inputs(8, 1), "MPD15-5,PR-7,FV-12");
    EXPECT_EQ(Inputs(8, 2), "PR-8,MPGPL-5");
    EXPECT_EQ(Inputs(7, 1), "MPD15-5,FV-1");
    EXPECT_EQ(Inputs(7, 2), "MPD15-5");
}

TEST_F(ProductChangeTest, StoreWritesIndicatorAndPlansTogether)
{
    const QString p = AddProduct("LPG", "GPL", "540", "40", "60");
    AddPlan(7, {"MPGPL-9"});
    AddPlan(8, {"MPD15-9,PR-7"});
    // Indicator source is plan 8 with product 9. Storing product p rewrites MPD15-9 in plan 8 and
    // MPGPL-9 in the nested plan 7, so the count is 2.
    const QString ind = AddIndicator("plan", "8", "9");
    TIndicatorProductSource source;
    ASSERT_TRUE(ReadIndicatorProductSource(ind, source));
    EXPECT_EQ(source.ProductId, "9");
    EXPECT_EQ(source.SourceType, "plan");
    EXPECT_EQ(source.SourceId, "8");
    EXPECT_EQ(source.Title, "T");
    // Starts at -1 so the check shows that the store actually sets the count.
    int count = -1;
    QString error;
    ASSERT_TRUE(StoreQuickProductChange(ind, p, source, count, error)) << error.toStdString();
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Cell("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind), p);
    EXPECT_EQ(Inputs(8, 1), "MPD15-" + p + ",PR-7");
    EXPECT_EQ(Inputs(7, 1), "MPGPL-" + p);
}

TEST_F(ProductChangeTest, StoreIsAllOrNothing)
{
    AddPlan(7, {"MPD15-1"});
    // The second operation points to "x9", so collecting the updates fails before any statement
    // runs.
    AddPlan(8, {"MPD15-1,PR-7", "PR-x9"});
    const QString ind = AddIndicator("plan", "8", "1");
    TIndicatorProductSource source;
    ASSERT_TRUE(ReadIndicatorProductSource(ind, source));

    // A nested plan id that is not a number: nothing is written at all.
    int count = 0;
    QString error;
    EXPECT_FALSE(StoreQuickProductChange(ind, "5", source, count, error));
    EXPECT_EQ(error, "Plan de calcul invalid: x9");
    EXPECT_EQ(Cell("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind), "1");
    EXPECT_EQ(Inputs(8, 1), "MPD15-1,PR-7");
    EXPECT_EQ(Inputs(7, 1), "MPD15-1");

    // A write that fails half-way rolls the indicator and the first plan back.
    DbExec("UPDATE `plan_8` SET `inputs`='FV-1' WHERE `id`=2");
    DbExec("CREATE TRIGGER `lock7` BEFORE UPDATE ON `plan_7` BEGIN SELECT RAISE(ABORT,'plan 7 is locked'); END");
    EXPECT_FALSE(StoreQuickProductChange(ind, "5", source, count, error));
    EXPECT_TRUE(error.contains("plan 7 is locked")) << error.toStdString();
    // The count is left at 0 on failure, although changes had been collected before the abort.
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Cell("SELECT `product_id` FROM `indicator` WHERE `id`=" + ind), "1");
    EXPECT_EQ(Inputs(8, 1), "MPD15-1,PR-7");
}

TEST_F(ProductChangeTest, RegisterSourceChangesOnlyTheIndicator)
{
    // Plan 8 exists and holds an MPD15 item, yet a "registry" source must leave it alone.
    AddPlan(8, {"MPD15-1"});
    const QString ind = AddIndicator("registry", "8");
    TIndicatorProductSource source;
    ASSERT_TRUE(ReadIndicatorProductSource(ind, source));
    // Both needs start true, so the test shows that SourceProductNeeds clears them for a registry
    // source.
    bool density = true, lpg = true;
    SourceProductNeeds(source, density, lpg);
    EXPECT_FALSE(density);
    EXPECT_FALSE(lpg);
    int count = -1;
    QString error;
    ASSERT_TRUE(StoreQuickProductChange(ind, "4", source, count, error));
    EXPECT_EQ(count, 0);
    EXPECT_EQ(Inputs(8, 1), "MPD15-1");
    EXPECT_FALSE(ReadIndicatorProductSource("999", source));
}

TEST_F(ProductChangeTest, QuestionNamesThePlanAndItsOtherUsers)
{
    // Of the other indicators, the first and the " PLAN " one (matched after trimming and without
    // regard to case) use plan 8, while the plan 9 one does not. The indicator itself is excluded,
    // which gives 2.
    AddIndicator("plan", "8");
    const QString ind = AddIndicator("plan", "8");
    AddIndicator(" PLAN ", "8");
    AddIndicator("plan", "9");
    EXPECT_EQ(CountOtherPlanIndicators(ind, "8"), 2);
    // The question gains the upstream line only when plans will be rewritten, and the warning with
    // the count only when other indicators share the plan.
    EXPECT_EQ(QuickProductQuestion("Tank", "Old", "New", false, 0),
              "Schimbi produsul masurat pentru indicatorul \"Tank\" din \"Old\" in \"New\"?");
    EXPECT_EQ(QuickProductQuestion("Tank", "Old", "New", true, 0),
              "Schimbi produsul masurat pentru indicatorul \"Tank\" din \"Old\" in \"New\"?\r\n\r\n"
              "Vor fi actualizate si sursele de produs din planul de calcul din amonte.");
    EXPECT_TRUE(QuickProductQuestion("Tank", "Old", "New", true, 2)
                    .endsWith("amonte.\r\nAtentie: planul este folosit si de alte 2 indicator(oare)."));
    const QString p = AddProduct("Named", "", "", "", "");
    EXPECT_EQ(ProductNameForId(p), "Named");
    // An unknown id falls back to "id <id>" instead of an empty name.
    EXPECT_EQ(ProductNameForId("404"), "id 404");
}

} // namespace
