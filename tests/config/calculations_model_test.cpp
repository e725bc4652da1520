// The stored form of calculation plans and the checks and writes of the plan
// editor, without a window: names under hostile input, operation rows, input
// lists, the offered sources, deleting operations and plans, and the engine
// reading what was written.
#include "CalculationsFixture.h"
#include "UnitGPL.h"
#include "UnitIndicatorValue.h"
#include "UnitPlanEngine.h"
#include "unitcalculationsModel.h"

#include <gtest/gtest.h>

using namespace calculationsfixture;

namespace {

// Plans and operations are built through CreatePlan, AddOperation and the Set routines, so checks
// see rows as the editor writes them. Exec with direct SQL is used only for states those routines
// do not produce: older layouts, dangling references and failing triggers.
class PlanModel : public PlansDbTest {
protected:
    // The id is returned even when creation fails. The failure is recorded with the routine's
    // message, and later steps then fail on an empty id instead of stopping the test.
    static QString NewPlan(const QString &name)
    {
        const TPlanResult r = CreatePlan(name);
        EXPECT_TRUE(r.Ok) << r.Message.toStdString();
        return r.Id;
    }
    // The transformation is set before the inputs, because setting it resets the inputs to nik.
    // Inputs are set by position, and empty strings are skipped, so {"", "OP-1"} sets only
    // position 1.
    static QString NewOperation(const QString &plan, const QString &transformation = QString(),
                                const QStringList &inputs = {})
    {
        const TPlanResult r = AddOperation(plan);
        EXPECT_TRUE(r.Ok) << r.Message.toStdString();
        if (!transformation.isEmpty()) {
            EXPECT_TRUE(SetOperationTransformation(plan, r.Id, transformation).Ok);
        }
        for (int i = 0; i < inputs.size(); ++i) {
            if (!inputs.at(i).isEmpty()) {
                EXPECT_TRUE(SetOperationInput(plan, r.Id, i, inputs.at(i)).Ok) << inputs.at(i).toStdString();
            }
        }
        return r.Id;
    }
    // Returns one operation's stored inputs text exactly as written, with the operation id quoted.
    static QString Inputs(const QString &plan, const QString &op)
    {
        return One(QStringLiteral("SELECT `inputs` FROM `plan_%1` WHERE `id`=%2").arg(plan, SqlQuote(op)));
    }
    // Collects the ord values in the order LoadOperations returns the rows.
    static QStringList Ords(const QString &plan)
    {
        QStringList out;
        for (const TOperationRow &op : LoadOperations(plan))
            out << op.Ord;
        return out;
    }
};

TEST_F(PlanModel, NewPlanAndItsFirstOperationRow)
{
    // The name has blanks on both sides, so the stored name shows whether they were trimmed.
    const QString plan = NewPlan(QStringLiteral("  Tank 1 mass  "));
    EXPECT_EQ(One(QStringLiteral("SELECT `name` FROM `plans_all` WHERE `id`=") + SqlQuote(plan)),
              QStringLiteral("Tank 1 mass"));
    // The new plan has no operation rows until AddOperation is called.
    EXPECT_TRUE(LoadOperations(plan).isEmpty());
    const QString op = NewOperation(plan);
    // Ord, transformation and inputs are joined with slashes so that one query checks all three.
    // The first operation gets ord 0.
    EXPECT_EQ(One(QStringLiteral("SELECT `ord`||'/'||`transformation`||'/'||`inputs` FROM `plan_%1`").arg(plan)),
              QStringLiteral("0/nik/nik"));
    // The defaults are the text "nik", also for a row written without values.
    Exec(QStringLiteral("INSERT INTO `plan_%1` DEFAULT VALUES").arg(plan));
    // typeof confirms that the default ord is stored as the text nik, not as a number or NULL.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `plan_%1` WHERE `ord`='nik' AND `transformation`='nik' "
                                 "AND `inputs`='nik' AND typeof(`ord`)='text'")
                      .arg(plan)),
              QStringLiteral("1"));
    EXPECT_NE(op, QString());
    double v = 0;
    QString error;
    // The only operation has no transformation, so the plan cannot be calculated. The error counts
    // operations from 1, while the stored ord starts at 0.
    EXPECT_FALSE(CalculatePlanValue(plan, v, error));
    EXPECT_EQ(error, QStringLiteral("Plan %1, operation 1 has no transformation selected.").arg(plan));
}

// Names are compared whole, without ASCII case, and never reach SQL unquoted.
TEST_F(PlanModel, HostileAndDuplicateNames)
{
    // AB1 is stored first. Each case is then checked against it and against the names accepted
    // before it.
    const QString ab1 = NewPlan(QStringLiteral("AB1"));
    struct Case {
        const char *name;
        bool accepted;
    };
    const Case cases[] = {
        {"A_1", true},          // no wildcard: "A_1" is not "AB1"
        {"%", true},            // nor is "%" every name
        {"ab1", false},         // the same name in other letter case
        {" AB1 ", false},       // the same name with blanks
        {"say \"hi\"", true},   // double quotes are text
        {"it's", true},         // single quotes too
        {"id", true},           // not the column `id`
        {"name", true},
        {"`; DROP TABLE `net", true},
        {"", false},
        {"   ", false},
        {"two\nlines", false},
    };
    // Each accepted name must be found again by getPlanID under its exact text. Each refused name
    // must come with a message.
    for (const Case &c : cases) {
        const TPlanResult r = CreatePlan(QString::fromUtf8(c.name));
        EXPECT_EQ(r.Ok, c.accepted) << c.name << ": " << r.Message.toStdString();
        if (r.Ok) {
            EXPECT_EQ(getPlanID(QString::fromUtf8(c.name)), r.Id) << c.name;
        } else {
            EXPECT_FALSE(r.Message.isEmpty()) << c.name;
        }
    }
    // Lookup by name ignores case, so ab1 finds the plan stored as AB1.
    EXPECT_EQ(getPlanID(QStringLiteral("ab1")), ab1);
    // Eight rows: AB1 plus the seven accepted cases. The five refused cases wrote nothing.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `plans_all`")), QStringLiteral("8"));
    // The net table still answers with 0 rows, so the name carrying DROP TABLE text was stored as
    // a value.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `net`")), QStringLiteral("0"));
    // Each plan has its own table.
    for (const TPlanRow &p : LoadPlans()) {
        // The table of a plan is named plan_ followed by its id. Exactly one such table must exist
        // for each listed plan.
        EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `name`=") + SqlQuote("plan_" + p.Id)),
                  QStringLiteral("1"))
            << p.Name.toStdString();
    }
}

TEST_F(PlanModel, RenameKeepsIdAndRefusesAnotherPlansName)
{
    const QString a = NewPlan(QStringLiteral("Alpha"));
    const QString b = NewPlan(QStringLiteral("Beta"));
    NewOperation(a);
    // BETA differs from Beta only in case, so it counts as another plan's name and is refused.
    EXPECT_FALSE(RenamePlan(a, QStringLiteral("BETA")).Ok);
    EXPECT_FALSE(RenamePlan(a, QString()).Ok);
    // Its own name in other case is fine.
    EXPECT_TRUE(RenamePlan(a, QStringLiteral("ALPHA")).Ok);
    // Quotes and the percent sign are stored and reported as written. The message names the plan
    // by its last stored name, ALPHA.
    const TPlanResult r = RenamePlan(a, QStringLiteral("Gamma \"%\""));
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    EXPECT_EQ(r.Message, QStringLiteral("Calculation plan \"ALPHA\" was renamed to \"Gamma \"%\"\"."));
    QString name;
    ASSERT_TRUE(PlanNameById(a, name));
    EXPECT_EQ(name, QStringLiteral("Gamma \"%\""));
    ASSERT_TRUE(PlanNameById(b, name));
    EXPECT_EQ(name, QStringLiteral("Beta"));
    // The id does not change, so the plan's table and its one operation row stay in place.
    EXPECT_EQ(LoadOperations(a).size(), 1);
    // An id with no plan row is refused rather than reported as renamed.
    EXPECT_FALSE(RenamePlan(QStringLiteral("999"), QStringLiteral("Delta")).Ok);
}

// A plan table left behind by an earlier failure does not block new plans,
// and a failed creation leaves nothing behind.
TEST_F(PlanModel, CreationSkipsLeftoverTablesAndReportsFailure)
{
    // A stray plan_1 table with another shape sits where the first new plan's table would go.
    Exec(QStringLiteral("CREATE TABLE `plan_1` (`x` TEXT)"));
    const QString id = NewPlan(QStringLiteral("First"));
    // The new plan gets 2, and plan_1 can still be queried, so the stray table was neither reused
    // nor replaced.
    EXPECT_EQ(id, QStringLiteral("2"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `plan_1`")), QStringLiteral("0"));

    // An id still named by an indicator is not given to a new plan, even
    // when the table would reuse it.
    dashboardfixture::AddIndicator({{"titlu", "Old"}, {"value_source_type", "plan"}, {"value_source_id", "3"}});
    // The indicator's value_source_id holds 3, so Next is given 4 instead of 3.
    EXPECT_EQ(NewPlan(QStringLiteral("Next")), QStringLiteral("4"));
    ASSERT_TRUE(DeletePlan(QStringLiteral("4")).Ok);
    // Without its sqlite_sequence row, AUTOINCREMENT falls back to the largest existing id plus
    // one. After 4 is deleted the largest id is 2, so the database alone would offer 3. The
    // expected 4 shows that 3 is still held back for the indicator.
    Exec(QStringLiteral("DELETE FROM `sqlite_sequence` WHERE `name`='plans_all'"));
    // Nobody names 4 any more: it may be used again; 3 still may not.
    EXPECT_EQ(NewPlan(QStringLiteral("Again")), QStringLiteral("4"));

    // The trigger aborts every insert into plans_all with the text locked, which sends CreatePlan
    // down its failure path.
    Exec(QStringLiteral("CREATE TRIGGER `no_more` BEFORE INSERT ON `plans_all` BEGIN SELECT RAISE(ABORT,'locked'); END"));
    const TPlanResult r = CreatePlan(QStringLiteral("Second"));
    EXPECT_FALSE(r.Ok);
    EXPECT_TRUE(r.Message.startsWith(QStringLiteral("The calculation plan could not be created."))) << r.Message.toStdString();
    EXPECT_TRUE(r.Message.contains(QStringLiteral("locked")));
    // 5 is the id that follows 4. No plan_5 table exists, so the failed creation left no table
    // behind.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `name`='plan_5'")), QStringLiteral("0"));
}

TEST_F(PlanModel, InputListsAreEncodedByPosition)
{
    struct Case {
        const char *stored;
        int count;
        QStringList decoded;
    };
    // Nik and empty text give as many blanks as the count asks for. Shorter lists are padded with
    // blanks, extra entries such as CT-2 are dropped, and a count of 0 gives an empty list.
    const Case cases[] = {
        {"nik", 3, {"", "", ""}},
        {"", 2, {"", ""}},
        {"FV-1", 2, {"FV-1", ""}},
        {"FV-1,OP-1,CT-2", 2, {"FV-1", "OP-1"}},
        {",FV-12,", 3, {"", "FV-12", ""}},
        {"FV-1", 0, {}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(DecodePlanInputs(QString::fromUtf8(c.stored), c.count), c.decoded) << c.stored;

    const QString sum3 = Formula(QStringLiteral("sum3"), QStringLiteral("a,b,c"), QStringLiteral("a+b+c"));
    const QString sum2 = Formula(QStringLiteral("sum2"), QStringLiteral("a,b"), QStringLiteral("a+b"));
    const QString plan = NewPlan(QStringLiteral("Inputs"));
    // sum3 takes three inputs, so positions 0 to 2 are valid.
    const QString op = NewOperation(plan, sum3);
    ASSERT_TRUE(SetOperationInput(plan, op, 1, QStringLiteral("FV-12")).Ok);
    // Setting only position 1 writes empty entries on both sides of it, so the list keeps all
    // three positions.
    EXPECT_EQ(Inputs(plan, op), QStringLiteral(",FV-12,"));
    ASSERT_TRUE(SetOperationInput(plan, op, 2, QStringLiteral("CT-4")).Ok);
    // The last position replaces the trailing empty entry instead of adding a fourth one.
    EXPECT_EQ(Inputs(plan, op), QStringLiteral(",FV-12,CT-4"));
    // Out of range or empty: refused, nothing written.
    EXPECT_FALSE(SetOperationInput(plan, op, 3, QStringLiteral("CT-4")).Ok);
    // An empty source at a valid position is refused as well.
    EXPECT_FALSE(SetOperationInput(plan, op, 0, QString()).Ok);
    EXPECT_EQ(Inputs(plan, op), QStringLiteral(",FV-12,CT-4"));

    // A new transformation starts with no inputs; the second of two alone.
    ASSERT_TRUE(SetOperationTransformation(plan, op, sum2).Ok);
    // After the switch to sum2, no entry of sum3's three-position list carries over to sum2's two
    // inputs.
    EXPECT_EQ(Inputs(plan, op), QStringLiteral("nik"));
    EXPECT_EQ(One(QStringLiteral("SELECT `transformation` FROM `plan_%1`").arg(plan)), sum2);
    ASSERT_TRUE(SetOperationInput(plan, op, 1, QStringLiteral("OP-1")).Ok);
    // With two inputs, setting position 1 writes a single empty entry before it, giving ,OP-1.
    EXPECT_EQ(Inputs(plan, op), QStringLiteral(",OP-1"));
    // An unknown transformation id and an operation id not in the plan are both refused.
    EXPECT_FALSE(SetOperationTransformation(plan, op, QStringLiteral("9999")).Ok);
    EXPECT_FALSE(SetOperationInput(plan, QStringLiteral("9999"), 0, QStringLiteral("CT-1")).Ok);
}

TEST_F(PlanModel, SourceCodesAndItems)
{
    struct Case {
        const char *item;
        const char *code;
    };
    // An item's kind is the text before the first " | ", and the number after it is the id. The
    // code is the kind's prefix, a hyphen and that id, so Field Value with 12 gives FV-12. Unknown
    // kinds, a kind without an id, and empty text all give an empty code.
    const Case cases[] = {
        {"Field Value | 12 | Level | start address 100 | IP 10.0.0.5 | Port 502", "FV-12"},
        {"Plan Result | 3 | Tank | mass", "PR-3"},
        {"Operation | 2", "OP-2"},
        {"Measured Product 15C | 7 | Diesel | dens15C 832 kg/m3 | Liquid", "MPD15-7"},
        {"Measured Product GPL | 8 | LPG", "MPGPL-8"},
        {"Constant Function | 4 | Pi | Constant=3.14", "CT-4"},
        {"Something | 4", ""},
        {"Operation", ""},
        {"", ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(encode_ValueSourceForDB(QString::fromUtf8(c.item)), QString::fromUtf8(c.code)) << c.item;
        // Only non-empty codes are round-tripped: a code decoded to an item and encoded again must
        // come back unchanged.
        if (*c.code) {
            EXPECT_EQ(encode_ValueSourceForDB(decode_ValueSourceForDB(QString::fromUtf8(c.code))),
                      QString::fromUtf8(c.code));
        }
    }
    // Nik, the stored empty value, decodes to an empty item.
    EXPECT_EQ(decode_ValueSourceForDB(QStringLiteral("nik")), QString());
    EXPECT_EQ(SourceItemId(QStringLiteral("Field Value | 12 | x")), QStringLiteral("12"));

    const QString dev = dashboardfixture::AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.5"));
    const QString reg = dashboardfixture::AddRegister(dev, QStringLiteral("Level | T1"));
    // The register name contains " | " and is kept whole inside the item. Encoding still takes FV
    // and the id from the first two fields.
    EXPECT_EQ(construct_item_cb_selectVarSource_modbus(reg),
              QStringLiteral("Field Value | %1 | Level | T1 | start address 100 | IP 10.0.0.5 | Port 502").arg(reg));
    EXPECT_EQ(encode_ValueSourceForDB(construct_item_cb_selectVarSource_modbus(reg)), "FV-" + reg);
    // A field value whose device is gone is not offered.
    const QString orphan = dashboardfixture::AddRegister(QStringLiteral("777"), QStringLiteral("Orphan"));
    // No device with id 777 was added, so the register points at nothing.
    EXPECT_EQ(construct_item_cb_selectVarSource_modbus(orphan), QString());
}

TEST_F(PlanModel, TransformationsAndTheirInputs)
{
    // Inputs made only of blanks make Pi a constant. A constant takes no inputs and is offered as
    // a source, not as an operation.
    const QString constant = Formula(QStringLiteral("Pi"), QStringLiteral("  "), QStringLiteral("3.14"));
    // The unnamed formula is listed as Transformation # followed by its id. Its inputs are split
    // at commas and the blanks are dropped, giving a and b.
    const QString f = Formula(QString(), QStringLiteral("a, b"), QStringLiteral("a*b"));
    const QString t = Table(QStringLiteral("level"), {{"0", "0"}, {"10", "100"}});
    const QString broken = Transformation(QStringLiteral("table"), QStringLiteral("no rows"));
    // Each item reads name | id | type | signature. SourceItemId takes the id from the second
    // field.
    const QStringList items = PlanTransformationItems();
    QStringList ids;
    for (const QString &item : items)
        ids << SourceItemId(item);
    EXPECT_FALSE(ids.contains(constant)); // a constant is a source, not an operation
    EXPECT_FALSE(ids.contains(broken));
    EXPECT_TRUE(items.contains(QStringLiteral("Transformation #%1 | %1 | formula | F(a, b)=a*b").arg(f)));
    EXPECT_TRUE(items.contains(QStringLiteral("level | %1 | table | level").arg(t)));
    EXPECT_TRUE(items.contains(QStringLiteral("FazaGazDens | %1 | fazagazdens | "
                                              "FazaGazDens(ProdusGPL,PresiuneRelativaBar,Temperatura)")
                                   .arg(BuiltinId(QStringLiteral("fazagazdens")))));

    EXPECT_EQ(PlanTransformationInputs(f), (QStringList{"a", "b"}));
    // A table transformation has the single input x, whatever the table is named.
    EXPECT_EQ(PlanTransformationInputs(t), (QStringList{"x"}));
    EXPECT_EQ(PlanTransformationInputs(BuiltinId(QStringLiteral("gpldens"))), (QStringList{"Ti", "dens15C"}));
    EXPECT_EQ(TransformationInputCount(BuiltinId(QStringLiteral("fazagazdens"))), 3);
    EXPECT_EQ(TransformationInputCount(constant), 0);
    // Nik and an empty id give 0 inputs rather than an error.
    EXPECT_EQ(TransformationInputCount(QStringLiteral("nik")), 0);
    EXPECT_EQ(TransformationInputCount(QString()), 0);
    EXPECT_EQ(construct_item_cb_selectVarSource_constant(constant),
              QStringLiteral("Constant Function | %1 | Pi | Constant=3.14").arg(constant));
    EXPECT_EQ(construct_item_cb_selectVarSource_constant(f), QString());
}

TEST_F(PlanModel, SourcesOfferedPerInput)
{
    const QString constant = Formula(QStringLiteral("Twenty"), QString(), QStringLiteral("20"));
    const QString dev = dashboardfixture::AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.5"));
    const QString reg = dashboardfixture::AddRegister(dev, QStringLiteral("Level"));
    const QString self = NewPlan(QStringLiteral("Self"));
    const QString other = NewPlan(QStringLiteral("Other"));
    // The density 832,5 uses a decimal comma and still counts as a number for density at 15 C.
    // Sand's density field, kg, does not count.
    const QString diesel = Product(QStringLiteral("diesel"), QStringLiteral("Liquid"), QStringLiteral("832,5"));
    Product(QStringLiteral("Sand"), QStringLiteral("Solid"), QStringLiteral("kg"));
    // The product type is written in lower case, gpl, and is still taken as an LPG product.
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("gpl"), QStringLiteral("540"),
                                QStringLiteral("40"), QStringLiteral("60"));
    // Empty LPG has zero butane and propane, and Bad LPG has a negative butane share. Both are
    // left out of the ProdusGPL list but still offered for dens15C.
    const QString empty = Product(QStringLiteral("Empty LPG"), QStringLiteral("GPL"), QStringLiteral("540"),
                                  QStringLiteral("0"), QStringLiteral("0"));
    const QString bad = Product(QStringLiteral("Bad LPG"), QStringLiteral("GPL"), QStringLiteral("540"),
                                QStringLiteral("-5"), QStringLiteral("60"));

    // The items are turned back into codes, so the checks compare codes and their order instead of
    // display text.
    auto codes = [](const QStringList &items) {
        QStringList out;
        for (const QString &i : items)
            out << encode_ValueSourceForDB(i);
        return out;
    };
    // Position 0 offers no operation results. Only the other plan's result is offered, never the
    // plan's own.
    EXPECT_EQ(codes(SourceItems(QStringLiteral("formula"), QStringLiteral("x"), 0, self)),
              (QStringList{"CT-" + constant, "FV-" + reg, "PR-" + other}));
    // At position 2 there are two earlier operations, so OP-1 and OP-2 lead the list, followed by
    // the same sources as at position 0.
    EXPECT_EQ(codes(SourceItems(QStringLiteral("table"), QStringLiteral("x"), 2, self)),
              (QStringList{"OP-1", "OP-2", "CT-" + constant, "FV-" + reg, "PR-" + other}));
    // Density 15 C: products with a number there, by name without case.
    EXPECT_EQ(codes(SourceItems(QStringLiteral("gpldens"), QStringLiteral("dens15C"), 1, self)),
              (QStringList{"MPD15-" + bad, "MPD15-" + diesel, "MPD15-" + empty, "MPD15-" + lpg}));
    // An LPG product needs a usable butane and propane share.
    EXPECT_EQ(codes(SourceItems(QStringLiteral("fazagazdens"), QStringLiteral("ProdusGPL"), 0, self)),
              (QStringList{"MPGPL-" + lpg}));
    EXPECT_EQ(codes(SourceItems(QStringLiteral("fazagazdens"), QStringLiteral("Temperatura"), 0, self)),
              (QStringList{"CT-" + constant, "FV-" + reg, "PR-" + other}));

    // The wrong kind of source for the LPG inputs, and plans reading each other.
    EXPECT_FALSE(CheckSourceForInput(QStringLiteral("gpldens"), QStringLiteral("dens15C"), "CT-" + constant, self).isEmpty());
    EXPECT_TRUE(CheckSourceForInput(QStringLiteral("gpldens"), QStringLiteral("dens15C"), "MPD15-" + diesel, self).isEmpty());
    // ProdusGPL takes an MPGPL code, so the MPD15 code of the same LPG product is refused.
    EXPECT_FALSE(CheckSourceForInput(QStringLiteral("fazagazpres"), QStringLiteral("ProdusGPL"), "MPD15-" + lpg, self).isEmpty());
    const QString op = NewOperation(other, constant);
    // The input is written with SQL, so other reads self without any check having run first.
    Exec(QStringLiteral("UPDATE `plan_%1` SET `inputs`=%2 WHERE `id`=%3").arg(other, SqlQuote("PR-" + self), op));
    EXPECT_TRUE(PlanReadsPlan(other, self));
    EXPECT_EQ(CheckSourceForInput(QStringLiteral("formula"), QStringLiteral("x"), "PR-" + other, self),
              QStringLiteral("Plan \"Other\" reads the result of this plan: two plans cannot read each other's results."));
    // A plan reading its own result is refused. Other may read self, because self does not read
    // other.
    EXPECT_FALSE(CheckSourceForInput(QStringLiteral("formula"), QStringLiteral("x"), "PR-" + self, self).isEmpty());
    EXPECT_TRUE(CheckSourceForInput(QStringLiteral("formula"), QStringLiteral("x"), "PR-" + self, other).isEmpty());
}

// "OP-n" names a position: a delete never lets an input silently name
// another operation.
TEST_F(PlanModel, DeletingOperationsKeepsReferencesRight)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    const QString twice = Formula(QStringLiteral("twice"), QStringLiteral("x"), QStringLiteral("x*2"));
    const QString plan = NewPlan(QStringLiteral("Chain"));
    const QString op1 = NewOperation(plan, inc, {"CT-" + five});  // 6
    const QString op2 = NewOperation(plan, inc, {"OP-1"});        // 7
    const QString op3 = NewOperation(plan, twice, {"CT-" + five}); // 10
    const QString op4 = NewOperation(plan, inc, {"OP-3"});        // 11
    EXPECT_EQ(Ords(plan), (QStringList{"0", "1", "2", "3"}));
    // CalculatePlanValue gives the last operation's result, which here is op4's 11.
    double v = 0;
    QString error;
    ASSERT_TRUE(CalculatePlanValue(plan, v, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(v, 11.0);

    // Operation 1 is read by operation 2: refused, named.
    EXPECT_EQ(OperationReferences(plan, op1), QStringList{"2"});
    const TPlanResult refused = DeleteOperation(plan, op1);
    EXPECT_FALSE(refused.Ok);
    EXPECT_EQ(refused.Message, QStringLiteral("Operation 1 cannot be deleted: operation 2 uses its result (OP-1). "
                                              "Choose another source there first."));
    EXPECT_EQ(LoadOperations(plan).size(), 4);

    // Operation 2 is read by nobody: deleted; operation 4 now reads "OP-2",
    // which is still the doubling.
    const TPlanResult r = DeleteOperation(plan, op2);
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    // The ords are renumbered to close the gap left by operation 2.
    EXPECT_EQ(Ords(plan), (QStringList{"0", "1", "2"}));
    // op4's input was OP-3 and becomes OP-2 after the shift, so it still reads op3.
    EXPECT_EQ(Inputs(plan, op4), QStringLiteral("OP-2"));
    EXPECT_EQ(Inputs(plan, op3), "CT-" + five);
    // Still 11: op3 doubles 5 to 10 and op4 adds one.
    ASSERT_TRUE(CalculatePlanValue(plan, v, error)) << error.toStdString();
    EXPECT_DOUBLE_EQ(v, 11.0);
    // A new operation goes at the end.
    const QString op5 = NewOperation(plan, inc, {"OP-3"});
    EXPECT_EQ(LoadOperations(plan).last().Id, op5);
    ASSERT_TRUE(CalculatePlanValue(plan, v, error)) << error.toStdString();
    // op5 reads OP-3, which is now op4's 11, and adds one, giving 12.
    EXPECT_DOUBLE_EQ(v, 12.0);
    EXPECT_FALSE(DeleteOperation(plan, op2).Ok); // already gone
}

TEST_F(PlanModel, OlderPlansWithGapsInOrd)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    const QString plan = NewPlan(QStringLiteral("Old"));
    // Rows are written directly with ords 0 and 5. OP-1 in the second row names the first row by
    // its position, not by its ord.
    Exec(QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES('0',%2,'nik'),('5',%3,'OP-1')")
             .arg(plan, SqlQuote(five), SqlQuote(inc)));
    const QString added = NewOperation(plan, inc, {"OP-2"});
    // The new row takes the largest ord plus one, 6. Its OP-2 input means the second row in order,
    // the one with ord 5.
    EXPECT_EQ(Ords(plan), (QStringList{"0", "5", "6"}));
    EXPECT_EQ(LoadOperations(plan).last().Id, added);
    double v = 0;
    QString error;
    ASSERT_TRUE(CalculatePlanValue(plan, v, error)) << error.toStdString();
    // five gives 5, the row with ord 5 adds one to make 6, and the new row adds one to make 7.
    EXPECT_DOUBLE_EQ(v, 7.0);
}

TEST_F(PlanModel, DeletingPlansNamesTheirUsers)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    const QString base = NewPlan(QStringLiteral("Base"));
    NewOperation(base, inc, {"CT-" + five});
    const QString user = NewPlan(QStringLiteral("User"));
    NewOperation(user, inc, {"PR-" + base});
    const QString shown = dashboardfixture::AddIndicator({{"titlu", "Tank mass"},
                                                          {"value_source_type", "plan"},
                                                          {"value_source_id", base}});
    dashboardfixture::AddIndicator({{"titlu", "Other"}, {"value_source_type", "plan"}, {"value_source_id", user}});

    // Users are listed as "id | name", both for plans that read base and for indicators that show
    // it.
    const TPlanUsers users = PlanUsers(base);
    EXPECT_EQ(users.Plans, QStringList{user + " | User"});
    EXPECT_EQ(users.Indicators, QStringList{shown + " | Tank mass"});

    // A plan that is not there deletes nothing.
    EXPECT_FALSE(DeletePlan(QStringLiteral("999")).Ok);
    // The text 1 OR 1=1 matches no plan and deletes nothing, so both plans remain.
    EXPECT_FALSE(DeletePlan(QStringLiteral("1 OR 1=1")).Ok);
    EXPECT_EQ(LoadPlans().size(), 2);

    const TPlanResult r = DeletePlan(base);
    ASSERT_TRUE(r.Ok) << r.Message.toStdString();
    EXPECT_EQ(r.Message, QStringLiteral("Calculation plan \"Base\" and its 1 operation(s) were deleted.\n\n"
                                        "These calculation plans used it and will report a plan error:\n%1 | User\n\n"
                                        "These indicators showed it and will report a plan error:\n%2 | Tank mass")
                             .arg(user, shown));
    // The plan's own table is dropped together with its row in plans_all.
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `name`='plan_") + base + "'"),
              QStringLiteral("0"));
    EXPECT_EQ(LoadPlans().size(), 1);

    // The indicator and the plan that read it report a clear plan error.
    double v = 0;
    QString error;
    EXPECT_FALSE(CalculatePlanValue(user, v, error));
    EXPECT_EQ(error, QStringLiteral("Plan %1, operation 1, nested plan %2: Calculation plan %2 was not found (it may have "
                                    "been deleted).")
                         .arg(user, base));
    // The first row has 16 empty fields. The second has 40 empty fields with the plan id at index
    // 31. The result pairs the plan error text with the shown value 0.
    const dsa shownValue = readAndScalePlanValue(dasa{dsa(16, QString())}, dasa{[&] {
                                                     dsa r(40, QString());
                                                     r[31] = base;
                                                     return r;
                                                 }()},
                                                 0);
    EXPECT_EQ(shownValue, (dsa{QStringLiteral("Plan error: Calculation plan %1 was not found (it may have been deleted).")
                                   .arg(base),
                               QStringLiteral("0")}));
}

// A plan written only by these routines is what the engine computes:
// formula, table, the LPG liquid density and a nested plan.
TEST_F(PlanModel, EngineComputesWhatWasWritten)
{
    const QString five = Formula(QStringLiteral("five"), QString(), QStringLiteral("5"));
    const QString twice = Formula(QStringLiteral("twice"), QStringLiteral("x"), QStringLiteral("x*2"));
    const QString sum = Formula(QStringLiteral("sum"), QStringLiteral("a,b"), QStringLiteral("a+b"));
    const QString table = Table(QStringLiteral("temperature"), {{"0", "0"}, {"20", "40"}});
    const QString gpldens = BuiltinId(QStringLiteral("gpldens"));
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("GPL"), QStringLiteral("540"),
                                QStringLiteral("40"), QStringLiteral("60"));

    const QString base = NewPlan(QStringLiteral("Base"));
    NewOperation(base, twice, {"CT-" + five}); // 10
    const QString main = NewPlan(QStringLiteral("Main"));
    // The table maps 0 to 0 and 20 to 40, so base's result of 10 becomes 20.
    NewOperation(main, table, {"PR-" + base});               // 20
    NewOperation(main, gpldens, {"OP-1", "MPD15-" + lpg});   // density at 20 C
    NewOperation(main, sum, {"OP-1", "OP-2"});
    // The expected density is computed with the same LPG routine, using 20 C from OP-1 and 540
    // from the product's density at 15 C. The test checks how the plan is wired, not the density
    // formula.
    const double density = LiquidDensity(20.0, 540.0, GetLiquidCalcMethod(lpg));
    double v = 0;
    QString error;
    ASSERT_TRUE(CalculatePlanValue(main, v, error)) << error.toStdString();
    // sum adds OP-1, which is 20, to the density from OP-2.
    EXPECT_DOUBLE_EQ(v, 20.0 + density);
}

} // namespace

namespace {

// A refused write is reported and leaves everything as it was.
TEST_F(PlanModel, FailedWritesAreReported)
{
    const QString inc = Formula(QStringLiteral("inc"), QStringLiteral("x"), QStringLiteral("x+1"));
    const QString plan = NewPlan(QStringLiteral("Kept"));
    const QString op1 = NewOperation(plan, inc);
    const QString op2 = NewOperation(plan, inc);
    // Each trigger aborts one kind of write with its own text, so every message can be traced to
    // the write that failed.
    Exec(QStringLiteral("CREATE TRIGGER `keep_plans` BEFORE DELETE ON `plans_all` BEGIN SELECT RAISE(ABORT,'plans are locked'); END"));
    Exec(QStringLiteral("CREATE TRIGGER `keep_names` BEFORE UPDATE ON `plans_all` BEGIN SELECT RAISE(ABORT,'names are locked'); END"));
    Exec(QStringLiteral("CREATE TRIGGER `keep_ops` BEFORE UPDATE ON `plan_%1` BEGIN SELECT RAISE(ABORT,'operations are locked'); END")
             .arg(plan));
    Exec(QStringLiteral("CREATE TRIGGER `no_ops` BEFORE INSERT ON `plan_%1` BEGIN SELECT RAISE(ABORT,'no new operations'); END")
             .arg(plan));
    // Each routine runs while the array is built, in the listed order, with all four triggers
    // already in place.
    const struct {
        const char *label;
        TPlanResult result;
        const char *lead;
        const char *reason;
    } cases[] = {
        {"delete plan", DeletePlan(plan), "The calculation plan could not be deleted. Nothing was changed.", "plans are locked"},
        {"rename", RenamePlan(plan, QStringLiteral("New")), "The calculation plan could not be renamed.", "names are locked"},
        {"input", SetOperationInput(plan, op1, 0, QStringLiteral("CT-1")), "The input source could not be stored.",
         "operations are locked"},
        {"transformation", SetOperationTransformation(plan, op1, inc), "The operation could not be changed.",
         "operations are locked"},
        {"add", AddOperation(plan), "The operation could not be added.", "no new operations"},
        {"delete operation", DeleteOperation(plan, op1), "The operation could not be deleted. Nothing was changed.",
         "operations are locked"},
    };
    for (const auto &c : cases) {
        EXPECT_FALSE(c.result.Ok) << c.label;
        EXPECT_TRUE(c.result.Message.startsWith(QString::fromUtf8(c.lead))) << c.label << ": " << c.result.Message.toStdString();
        EXPECT_TRUE(c.result.Message.contains(QString::fromUtf8(c.reason))) << c.label;
    }
    // After all six failures, the plan, its name and both operations are unchanged, and the
    // operations keep their order.
    EXPECT_EQ(LoadPlans().size(), 1);
    EXPECT_EQ(LoadPlans().first().Name, QStringLiteral("Kept"));
    EXPECT_EQ(One(QStringLiteral("SELECT COUNT(*) FROM `plan_%1`").arg(plan)), QStringLiteral("2"));
    EXPECT_EQ(LoadOperations(plan).first().Id, op1);
    EXPECT_EQ(LoadOperations(plan).last().Id, op2);
}

} // namespace
