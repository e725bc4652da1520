/*
 * Tests the calculation-plan engine against a fresh database. Each test builds transformations,
 * products, communication devices, registers and plan tables with the fixture's SQL helpers. It
 * then calls CalculatePlanValue or SolveTransformationRuntime and compares either the value or the
 * whole error text, prefixes included. A plan is a `plans_all` row plus a `plan_<id>` table of
 * operations, and each operation's inputs name sources by code: CT, PR, OP, FV, MPD15 and MPGPL. A
 * derived fixture starts one Modbus TCP slave process per suite so FV inputs read real registers,
 * and an RTU test uses a pty pair when socat is present; the last tests cover indicator text and
 * percentage.
 */
#include "../peers/ModbusPeers.h"
#include "LocalHttpServer.h"
#include "TestSupport.h"
#include "TransformationRows.h"
#include "UnitGPL.h"
#include "UnitIndicatorValue.h"
#include "UnitOpenMeteo.h"
#include "UnitPlanEngine.h"
#include "UnitSchema.h"
#include "functions4all.h"

#include <stdexcept>

using modbuspeers::ScopedValue;
using modbuspeers::SlaveProcess;

namespace {

// Converts to std::string so gtest prints the text of failed comparisons and streamed notes
// readably.
std::string S(const QString &s) { return s.toStdString(); }

// One row of a plan table, given as the texts stored in its `ord`, `transformation` and `inputs`
// columns.
struct Op {
    // Sort key of the operation, kept as text; OperationsRunInOrdOrderThenIdOrder shows it is
    // compared as a number, not as text.
    QString ord;
    QString transformation; // "NULL" stores a NULL
    // Comma-separated source list such as "CT-3,OP-1"; the tests use "nik", blank or empty text
    // for an operation with no inputs.
    QString inputs;
};

// A fresh copy of the shipped database with the tables the editors create.
class PlanEngineTest : public testsupport::ShippedDbTest {
protected:
    // Runs before every test so the transformation, product and PR display tables exist before any
    // helper inserts into them.
    void SetUp() override
    {
        EnsureTransformationsTable();
        EnsureProductsSchema();
        EnsurePrDisplaySources();
    }

    // Fails the current test at once, with the SQL and the database error, when a statement does
    // not run.
    static void Exec(const QString &sql)
    {
        QString error;
        ASSERT_TRUE(DbTryExec(sql, error)) << S(sql) << ": " << S(error);
    }
    // Returns the new row id as text; on failure it only records an expectation and returns
    // whatever id holds, so later steps still run.
    static QString Insert(const QString &sql)
    {
        QString id, error;
        EXPECT_TRUE(DbInsertGetId(sql, id, error)) << S(sql) << ": " << S(error);
        return id;
    }
    // Stores a bare transformation of the given type with no formula or table rows, enough for
    // types the engine handles by type alone, such as the LPG and OpenMeteo ones.
    static QString Transformation(const QString &type)
    {
        return Insert(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES(%1,%2)")
                          .arg(SqlQuote(type), SqlQuote(type + QStringLiteral(" test"))));
    }
    // Every formula gets the same name; callers tell formulas apart only by the returned id.
    static QString Formula(const QString &variables, const QString &formula)
    {
        return transformationrows::Formula(QStringLiteral("formula test"), variables, formula);
    }
    // The table name reappears in errors as "transform_table_<name>", as ErrorTexts expects for t1
    // and t2.
    static QString Table(const QString &name, const QList<QPair<QString, QString>> &xy)
    {
        return transformationrows::Table(name, xy);
    }
    // A plan as the plan editor makes it.
    static QString Plan(const QList<Op> &ops)
    {
        // The header row comes first because its id names the operations table created next.
        const QString id = Insert(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('test plan')"));
        // Columns default to the text nik, the same marker the tests use for an empty
        // transformation or input list.
        Exec(QStringLiteral("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT nik, "
                            "`transformation` TEXT DEFAULT nik, `inputs` TEXT DEFAULT nik)")
                 .arg(id));
        // Rows are inserted in the list's order, so their AUTOINCREMENT ids follow it; the engine
        // uses these ids to break ties between equal `ord` values.
        for (const Op &op : ops) {
            // The word NULL is left unquoted so the column gets SQL NULL, which the
            // null_transformation case needs; any other text is stored quoted.
            const QString t = op.transformation == QLatin1String("NULL") ? op.transformation : SqlQuote(op.transformation);
            Exec(QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES(%2,%3,%4)")
                     .arg(id, SqlQuote(op.ord), t, SqlQuote(op.inputs)));
        }
        return id;
    }
    // Butane and propane default to empty text, which is what a non-LPG product stores.
    static QString Product(const QString &name, const QString &type, const QString &density15,
                           const QString &butane = QString(), const QString &propane = QString())
    {
        return Insert(QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`density_15c`,`butane_percent`,"
                                     "`propane_percent`) VALUES(%1,%2,%3,%4,%5)")
                          .arg(SqlQuote(name), SqlQuote(type), SqlQuote(density15), SqlQuote(butane),
                               SqlQuote(propane)));
    }
    // Every device is named "Dev A" with fixed serial settings; the inactive-device error quotes
    // that name. `active` is stored as text, and "0" marks it inactive.
    static QString Device(const QString &comtype, const QString &ip, const QString &port,
                          const QString &address = QStringLiteral("1"), const QString &active = QStringLiteral("1"))
    {
        return Insert(QStringLiteral("INSERT INTO `net`(`name`,`comtype`,`port`,`address`,`ip`,`baudrate`,`databits`,"
                                     "`parity`,`stopbits`,`softflow`,`hardflow`,`active`,`type`) "
                                     "VALUES('Dev A',%1,%2,%3,%4,'9600','8','N','1','0','0',%5,'')")
                          .arg(SqlQuote(comtype), SqlQuote(port), SqlQuote(address), SqlQuote(ip), SqlQuote(active)));
    }
    // The device id is stored as given without checking it, so a register can point at a device
    // that does not exist, as regNoDevice does.
    static QString Register(const QString &deviceId, const QString &start, const QString &count,
                            const QString &format)
    {
        return Insert(QStringLiteral("INSERT INTO `registers`(`deviceId`,`designation`,`startAddress`,`regToRead`,"
                                     "`dataFormat`,`units`) VALUES(%1,'reg',%2,%3,%4,'')")
                          .arg(SqlQuote(deviceId), SqlQuote(start), SqlQuote(count), SqlQuote(format)));
    }

    // On failure it returns the engine's error text. On an unexpected success it returns "<success
    // v>", so a comparison prints the value instead of a blank.
    static QString PlanError(const QString &planId)
    {
        double v = -1;
        QString error;
        if (CalculatePlanValue(planId, v, error))
            return QStringLiteral("<success %1>").arg(v);
        // The engine must leave the output at 0 on failure. v starts at -1 so an untouched output
        // is caught.
        EXPECT_EQ(v, 0.0);
        return error;
    }
    // Records a failure with the engine's text when the plan does not evaluate; the value is
    // returned in either case.
    static double PlanValue(const QString &planId)
    {
        double v = -1;
        QString error;
        EXPECT_TRUE(CalculatePlanValue(planId, v, error)) << S(error);
        return v;
    }
    // What a direct call of an LPG routine gives: its value or its text.
    static QString Direct(const std::function<double()> &call)
    {
        // A routine may return or throw. Both outcomes become one text, so a plan's result can be
        // compared with the routine's result whichever path it took.
        try {
            return QStringLiteral("<success %1>").arg(call());
        } catch (const std::exception &e) {
            return QString::fromUtf8(e.what());
        }
    }
};

// Trace: ord 1 gives 5; ord 2 takes OP-1 and gives 50; the first ord 10 row takes OP-2 and gives
// 51; the second takes OP-3 and gives 17. So OP-n counts operations in run order, not in stored
// order.
TEST_F(PlanEngineTest, OperationsRunInOrdOrderThenIdOrder)
{
    const QString five = Formula(QString(), QStringLiteral("5"));
    const QString times10 = Formula(QStringLiteral("x"), QStringLiteral("x*10"));
    const QString plus1 = Formula(QStringLiteral("x"), QStringLiteral("x+1"));
    const QString third = Formula(QStringLiteral("x"), QStringLiteral("x/3"));
    // Stored order 10, 2, 1, 10: runs as 1, 2, 10 (first), 10 (second).
    const QString plan = Plan({{"10", plus1, "OP-2"},
                               {"2", times10, "OP-1"},
                               {"1", five, "nik"},
                               {"10", third, "OP-3"}});
    EXPECT_DOUBLE_EQ(PlanValue(plan), 17.0);
}

// Each source code yields a number: CT runs a constant function, PR runs a nested plan, MPD15
// reads a product's density at 15 C, and MPGPL passes the product id itself.
TEST_F(PlanEngineTest, InputSourcesOfEveryKind)
{
    const QString seven = Formula(QString(), QStringLiteral("7"));
    const QString sum = Formula(QStringLiteral("a,b,c,d"), QStringLiteral("a+b+c+d"));
    const QString nested = Plan({{"1", seven, "nik"}});
    const QString diesel = Product(QStringLiteral("Diesel"), QStringLiteral("Liquid"), QStringLiteral("832.5"));
    const QString lpg = Product(QStringLiteral("LPG mix"), QStringLiteral("GPL"), QStringLiteral("540"),
                                QStringLiteral("40"), QStringLiteral("60"));
    // CT, PR, MPD15 and MPGPL, codes in any case, spaces around.
    const QString plan = Plan({{"1", sum, QStringLiteral(" ct-%1, PR-%2 ,MPD15- %3,mpgpl-%4")
                                              .arg(seven, nested, diesel, lpg)}});
    // 7 from CT, 7 from PR, 832.5 from MPD15, plus the LPG product id from MPGPL. Lower-case codes
    // and spaces around the dash and the commas are accepted.
    EXPECT_DOUBLE_EQ(PlanValue(plan), 7 + 7 + 832.5 + lpg.toDouble());
}

// A blank variable list means the formula takes no inputs, so whatever the input text holds, even
// an unknown code, is never parsed.
TEST_F(PlanEngineTest, FormulaWithoutVariablesIgnoresInputs)
{
    // The variables text is only spaces, which the engine treats the same as none.
    const QString c = Formula(QStringLiteral("  "), QStringLiteral("2.5*4"));
    for (const QString &inputs : {QStringLiteral("nik"), QStringLiteral("FV-999,junk"), QString()})
        EXPECT_DOUBLE_EQ(PlanValue(Plan({{"1", c, inputs}})), 10.0) << S(inputs);
}

TEST_F(PlanEngineTest, TableOperation)
{
    const QString c = Formula(QString(), QStringLiteral("5"));
    // The points are stored out of x order. The expected values fit linear interpolation once they
    // are sorted: 5 lies between (0,0) and (10,100) and gives 50.
    const QString t = Table(QStringLiteral("level"), {{"10", "100"}, {"0", "0"}, {"20", "400"}});
    // The constant 5 from operation 1 feeds the table through OP-1.
    EXPECT_DOUBLE_EQ(PlanValue(Plan({{"1", c, "nik"}, {"2", t, "OP-1"}})), 50.0);
    // Given two inputs outside a plan, the table uses the first.
    double v = 0;
    QString error;
    // 15 lies between (10,100) and (20,400): 100 + 0.5*300 = 250. The second input, 99, is
    // ignored.
    ASSERT_TRUE(SolveTransformationRuntime(t, {15.0, 99.0}, v, error)) << S(error);
    EXPECT_DOUBLE_EQ(v, 250.0);
}

// Nine plans, the outermost included, are evaluated; a tenth is too deep.
TEST_F(PlanEngineTest, NestingDepthLimit)
{
    // The innermost plan returns 1, and each enclosing plan adds 1 to the plan below it.
    const QString one = Formula(QString(), QStringLiteral("1"));
    const QString inc = Formula(QStringLiteral("x"), QStringLiteral("x+1"));
    // chain grows at the front, so chain.first() is always the plan the next one wraps.
    QStringList chain{Plan({{"1", one, "nik"}})};
    // Nine wrappers give ten plans in all. chain[1] is a chain of nine, with value 1 + 8 = 9.
    for (int i = 0; i < 9; ++i)
        chain.prepend(Plan({{"1", inc, QStringLiteral("PR-") + chain.first()}}));
    // chain[1] heads nine plans, chain[0] ten.
    EXPECT_DOUBLE_EQ(PlanValue(chain.at(1)), 9.0);
    const QString err = PlanError(chain.at(0));
    EXPECT_TRUE(err.endsWith(QStringLiteral("Calculation plan recursion limit reached. Check for plans that "
                                            "reference each other.")))
        << S(err);
}

// a and b refer to each other. The error must carry one "nested plan" prefix per level,
// kPlanMaxDepth + 1 of them, before the limit text.
TEST_F(PlanEngineTest, PlansReferringToEachOtherFailAtEveryLevel)
{
    const QString inc = Formula(QStringLiteral("x"), QStringLiteral("x+1"));
    // a is created empty so that b can name it; a's only operation is inserted afterwards, closing
    // the cycle.
    const QString a = Plan({});
    const QString b = Plan({{"1", inc, QStringLiteral("PR-") + a}});
    Exec(QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES('1',%2,%3)")
             .arg(a, SqlQuote(inc), SqlQuote(QStringLiteral("PR-") + b)));
    QString expected;
    // Even depths are inside a, which names b; odd depths are inside b, which names a.
    for (int d = 0; d <= kPlanMaxDepth; ++d)
        expected += QStringLiteral("Plan %1, operation 1, nested plan %2: ").arg(d % 2 ? b : a, d % 2 ? a : b);
    expected += QStringLiteral("Calculation plan recursion limit reached. Check for plans that reference each other.");
    EXPECT_EQ(S(PlanError(a)), S(expected));
}

// Surrounding spaces are removed from a plan id. Text that is not a non-negative integer is
// rejected before any lookup, and a well-formed id with no plan gets its own message.
TEST_F(PlanEngineTest, PlanIdIsTrimmedAndChecked)
{
    const QString c = Formula(QString(), QStringLiteral("3"));
    const QString plan = Plan({{"1", c, "nik"}});
    EXPECT_DOUBLE_EQ(PlanValue(QStringLiteral(" %1 ").arg(plan)), 3.0);
    struct Case {
        QString id;
        QString expected;
    };
    // Ids with letters, SQL text, empty text or a sign are all reported as invalid and quoted as
    // given.
    for (const Case &k : {Case{QStringLiteral("12a"), QStringLiteral("Invalid calculation plan id \"12a\".")},
                          Case{QStringLiteral("1` ; DROP TABLE `net"),
                               QStringLiteral("Invalid calculation plan id \"1` ; DROP TABLE `net\".")},
                          Case{QString(), QStringLiteral("Invalid calculation plan id \"\".")},
                          Case{QStringLiteral("-1"), QStringLiteral("Invalid calculation plan id \"-1\".")},
                          Case{QStringLiteral("9999"), QStringLiteral("Calculation plan 9999 was not found (it may have been deleted).")}})
        EXPECT_EQ(S(PlanError(k.id)), S(k.expected));
    // The net table still answers a query after the SQL-bearing id was rejected, so that text
    // never ran as SQL.
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT COUNT(*) FROM `net`"));
    EXPECT_FALSE(rows.isEmpty());
}

// Every plan error, with its prefixes, as the indicator shows it.
TEST_F(PlanEngineTest, ErrorTexts)
{
    const QString c5 = Formula(QString(), QStringLiteral("5"));
    const QString ab = Formula(QStringLiteral("a,b"), QStringLiteral("a*b"));
    const QString x = Formula(QStringLiteral("x"), QStringLiteral("x"));
    const QString bad = Formula(QStringLiteral("x"), QStringLiteral("x*(2"));
    const QString inf = Formula(QStringLiteral("x"), QStringLiteral("1/(x-5)"));
    const QString table = Table(QStringLiteral("t1"), {{"0", "0"}, {"10", "abc"}});
    const QString emptyTable = Table(QStringLiteral("t2"), {});
    // The LPG and other special types are stored bare; only their type text matters to the engine.
    const QString gpldens = Transformation(QStringLiteral("gpldens"));
    const QString pres = Transformation(QStringLiteral("fazagazpres"));
    // Mixed case with a trailing space; the fazagazdens_type_trimmed case expects it to be handled
    // as the FazaGazDens type.
    const QString dens = Transformation(QStringLiteral("FazaGazDens "));
    // A type the engine does not know, used to reach the "Unsupported transformation type" error.
    const QString weird = Transformation(QStringLiteral("weird"));
    // A density of only spaces counts as no density, not as an invalid one.
    const QString noDensity = Product(QStringLiteral("Water"), QStringLiteral("Liquid"), QStringLiteral(" "));
    const QString badDensity = Product(QStringLiteral("Oil"), QStringLiteral("Liquid"), QStringLiteral("heavy"));
    // A composition is set but the type is Liquid, so the product is refused as not GPL.
    const QString notLpg = Product(QStringLiteral("Diesel"), QStringLiteral("Liquid"), QStringLiteral("830"), "40", "60");
    // The type " gpl " passes the GPL check despite spaces and case. The error therefore comes
    // from the negative butane share.
    const QString badMix = Product(QStringLiteral("LPG bad"), QStringLiteral(" gpl "), QStringLiteral("540"), "-1", "60");
    // Shares of 0 and 0 are both valid numbers, but their zero sum is rejected as a composition.
    const QString noMix = Product(QStringLiteral("LPG none"), QStringLiteral("GPL"), QStringLiteral("540"), "0", "0");
    // Stored texts naming no finite number are no composition and no density.
    const QString nanMix = Product(QStringLiteral("LPG nan"), QStringLiteral("GPL"), QStringLiteral("540"), "nan", "60");
    const QString infDensity = Product(QStringLiteral("Tar"), QStringLiteral("Liquid"), QStringLiteral("inf"));
    const QString inactive = Device(QStringLiteral("Modbus TCP"), QStringLiteral("127.0.0.1"), QStringLiteral("502"),
                                    QStringLiteral("1"), QStringLiteral("0"));
    // Port 0 is invalid. regStart and regCount also use this device, and their errors name the
    // address and the count, so those are checked before the port.
    const QString tcp = Device(QStringLiteral("Modbus TCP"), QStringLiteral("127.0.0.1"), QStringLiteral("0"));
    // Slave address 256 is past the RTU range; the serial port path is never opened because the
    // address check fails first.
    const QString rtu = Device(QStringLiteral("Modbus RTU"), QString(), QStringLiteral("/dev/null"), QStringLiteral("256"));
    const QString other = Device(QStringLiteral("Modbus UDP"), QStringLiteral("127.0.0.1"), QStringLiteral("502"));
    // Registers for each device fault. regStart and regCount carry values past the 16-bit address
    // space and the allowed count.
    const QString regInactive = Register(inactive, "0", "2", "FLOAT");
    const QString regStart = Register(tcp, "65536", "2", "FLOAT");
    const QString regCount = Register(tcp, "0", "126", "FLOAT");
    const QString regPort = Register(tcp, "0", "2", "FLOAT");
    const QString regSlave = Register(rtu, "0", "2", "FLOAT");
    const QString regOther = Register(other, "0", "2", "FLOAT");
    // Device 777 is never inserted, so the device lookup fails.
    const QString regNoDevice = Register(QStringLiteral("777"), "0", "2", "FLOAT");

    struct Case {
        const char *label;
        QList<Op> ops;
        QString expected; // %1 is the plan id
    };
    // Worth noting: input counts are checked before sources are parsed, so "FV-12," counts two
    // inputs. OP-n must name an earlier operation. MPGPL and FV ids are trimmed, so blank text
    // shows as empty. CT of a formula with variables fails, since a constant function gets no
    // inputs.
    const QList<Case> cases{
        {"no_transformation", {{"1", "nik", "CT-1"}}, "Plan %1, operation 1 has no transformation selected."},
        {"null_transformation", {{"1", "NULL", "CT-1"}}, "Plan %1, operation 1 has no transformation selected."},
        {"missing_transformation", {{"1", "4242", "CT-1"}}, "Plan %1, operation 1 references missing transformation 4242."},
        {"no_inputs", {{"1", x, " nik "}}, "Plan %1, operation 1 has no input sources."},
        {"empty_inputs", {{"1", x, "  "}}, "Plan %1, operation 1 has no input sources."},
        {"too_few_inputs", {{"1", ab, "CT-" + c5}}, "Plan %1, operation 1 expects 2 input source(s), got 1."},
        {"trailing_comma", {{"1", x, "FV-12,"}}, "Plan %1, operation 1 expects 1 input source(s), got 2."},
        {"table_two_inputs", {{"1", table, "CT-" + c5 + ",CT-" + c5}}, "Plan %1, operation 1 expects 1 input source(s), got 2."},
        {"source_without_dash", {{"1", ab, "CT-" + c5 + ",FV12"}}, "Plan %1, operation 1, input 2 has invalid source \"FV12\"."},
        {"source_starting_with_dash", {{"1", x, " -12 "}}, "Plan %1, operation 1, input 1 has invalid source \"-12\"."},
        {"empty_part", {{"1", ab, "CT-" + c5 + ", "}}, "Plan %1, operation 1, input 2 has invalid source \"\"."},
        {"unsupported_code", {{"1", x, "xx-1"}}, "Plan %1, operation 1, input 1 has unsupported source type \"XX\"."},
        {"op_self", {{"1", c5, "nik"}, {"2", c5, "nik"}, {"3", x, "OP-3"}},
         "Plan %1, operation 3 references invalid previous operation 3."},
        {"op_zero", {{"1", c5, "nik"}, {"2", x, "OP-0"}}, "Plan %1, operation 2 references invalid previous operation 0."},
        {"op_text", {{"1", c5, "nik"}, {"2", x, "OP-one"}}, "Plan %1, operation 2 references invalid previous operation one."},
        {"nested_invalid", {{"1", x, "PR-x1"}}, "Plan %1, operation 1, nested plan x1: Invalid calculation plan id \"x1\"."},
        {"nested_missing", {{"1", x, "PR-8888"}}, "Plan %1, operation 1, nested plan 8888: Calculation plan 8888 was not found (it may have been deleted)."},
        {"product_id_invalid", {{"1", x, "MPD15-abc"}}, "Plan %1, operation 1, measured product abc: Invalid measured product id \"abc\"."},
        {"product_missing", {{"1", x, "MPD15-9191"}}, "Plan %1, operation 1, measured product 9191: Measured product 9191 was not found."},
        {"product_no_density", {{"1", x, "MPD15-" + noDensity}},
         "Plan %1, operation 1, measured product " + noDensity + ": Measured product \"Water\" has no Density 15C value."},
        {"product_bad_density", {{"1", x, "MPD15-" + badDensity}},
         "Plan %1, operation 1, measured product " + badDensity + ": Measured product \"Oil\" has invalid Density 15C value \"heavy\"."},
        {"gpl_id_invalid", {{"1", x, "MPGPL-"}}, "Plan %1, operation 1, GPL measured product : Invalid GPL measured product id \"\"."},
        {"gpl_missing", {{"1", x, "MPGPL-9191"}}, "Plan %1, operation 1, GPL measured product 9191: GPL measured product 9191 was not found."},
        {"gpl_not_lpg", {{"1", x, "MPGPL-" + notLpg}},
         "Plan %1, operation 1, GPL measured product " + notLpg + ": Measured product \"Diesel\" is not GPL."},
        {"gpl_negative_part", {{"1", x, "MPGPL-" + badMix}},
         "Plan %1, operation 1, GPL measured product " + badMix + ": Measured GPL product \"LPG bad\" has invalid butane/propane composition."},
        {"gpl_nan_part", {{"1", x, "MPGPL-" + nanMix}},
         "Plan %1, operation 1, GPL measured product " + nanMix + ": Measured GPL product \"LPG nan\" has invalid butane/propane composition."},
        {"product_infinite_density", {{"1", x, "MPD15-" + infDensity}},
         "Plan %1, operation 1, measured product " + infDensity + ": Measured product \"Tar\" has invalid Density 15C value \"inf\"."},
        {"gpl_zero_sum", {{"1", x, "MPGPL-" + noMix}},
         "Plan %1, operation 1, GPL measured product " + noMix + ": Measured GPL product \"LPG none\" has invalid butane/propane composition."},
        {"constant_missing", {{"1", x, "CT-9999"}}, "Plan %1, operation 1, constant function 9999: Transformation id 9999 was not found."},
        {"constant_needs_inputs", {{"1", x, "CT-" + x}},
         "Plan %1, operation 1, constant function " + x + ": Transformation " + x + " expects 1 input(s), got 0."},
        {"gpldens_second_not_mpd15", {{"1", gpldens, "CT-" + c5 + ",FV-1"}},
         "Plan %1, operation 1, input dens15C must use a Measured Product Density 15C source."},
        // The first input is evaluated before the second is looked at.
        {"gpldens_first_fails_first", {{"1", gpldens, "OP-5,FV-1"}}, "Plan %1, operation 1 references invalid previous operation 5."},
        {"fazagazpres_first_not_mpgpl", {{"1", pres, "CT-" + c5 + ",CT-" + c5}},
         "Plan %1, operation 1, input ProdusGPL must use a GPL measured product source."},
        {"fazagazdens_type_trimmed", {{"1", dens, "MPD15-1,CT-1,CT-1"}},
         "Plan %1, operation 1, input ProdusGPL must use a GPL measured product source."},
        {"unsupported_type", {{"1", weird, "CT-" + c5}},
         "Plan %1, operation 1, transformation " + weird + ": Unsupported transformation type \"weird\" for id " + weird + "."},
        {"formula_syntax", {{"1", bad, "CT-" + c5}},
         "Plan %1, operation 1, transformation " + bad + ": Formula error: Missing parenthesis."},
        {"formula_not_finite", {{"1", inf, "CT-" + c5}},
         "Plan %1, operation 1, transformation " + inf + ": The formula result is not a finite number."},
        {"table_bad_cell", {{"1", table, "CT-" + c5}},
         "Plan %1, operation 1, transformation " + table
             + ": Linearization table \"transform_table_t1\" has a cell that is not a number: \"abc\" is not a valid floating point value."},
        {"table_empty", {{"1", emptyTable, "CT-" + c5}},
         "Plan %1, operation 1, transformation " + emptyTable + ": Linearization table \"transform_table_t2\" is empty or missing."},
        {"register_blank", {{"1", x, "FV- "}}, "Plan %1, operation 1, field value : Missing register id."},
        {"register_missing", {{"1", x, "FV-17"}}, "Plan %1, operation 1, field value 17: Register id 17 was not found."},
        {"register_no_device", {{"1", x, "FV-" + regNoDevice}},
         "Plan %1, operation 1, field value " + regNoDevice + ": Communication device for register " + regNoDevice + " was not found."},
        {"device_inactive", {{"1", x, "FV-" + regInactive}},
         "Plan %1, operation 1, field value " + regInactive + ": Communication device \"Dev A\" is not active."},
        {"start_out_of_range", {{"1", x, "FV-" + regStart}},
         "Plan %1, operation 1, field value " + regStart + ": Invalid start address for register " + regStart + "."},
        {"count_out_of_range", {{"1", x, "FV-" + regCount}},
         "Plan %1, operation 1, field value " + regCount + ": Invalid register count for register " + regCount + "."},
        {"tcp_port_zero", {{"1", x, "FV-" + regPort}},
         "Plan %1, operation 1, field value " + regPort + ": Invalid TCP port for register " + regPort + "."},
        {"rtu_slave_256", {{"1", x, "FV-" + regSlave}},
         "Plan %1, operation 1, field value " + regSlave + ": Invalid RTU slave address for register " + regSlave + "."},
        {"other_comtype", {{"1", x, "FV-" + regOther}},
         "Plan %1, operation 1, field value " + regOther + ": Unsupported communication type \"Modbus UDP\" for register " + regOther + "."},
    };
    // Each case gets its own plan, so one case's rows never reach another's.
    for (const Case &k : cases) {
        const QString plan = Plan(k.ops);
        // Only %1 is replaced; ids already joined into the expected text stay as they are.
        EXPECT_EQ(S(PlanError(plan)), S(k.expected.arg(plan))) << k.label;
    }
}

TEST_F(PlanEngineTest, NestedErrorsAreChained)
{
    const QString x = Formula(QStringLiteral("x"), QStringLiteral("x"));
    const QString c = Formula(QString(), QStringLiteral("1"));
    const QString inner = Plan({{"1", x, "FV-17"}});
    const QString outer = Plan({{"1", c, "nik"}, {"2", x, "PR-" + inner}});
    EXPECT_EQ(S(PlanError(outer)), S(QStringLiteral("Plan %1, operation 2, nested plan %2: Plan %2, operation 1, field "
                                                    "value 17: Register id 17 was not found.")
                                         .arg(outer, inner)));
}

// The LPG operations reach the LPG routines with what the plan gives them.
TEST_F(PlanEngineTest, LpgOperationsDispatch)
{
    // Input values for the LPG routines: 20 is a temperature and 12 a pressure, per the routine
    // parameter names in the error texts.
    const QString ti = Formula(QString(), QStringLiteral("20"));
    const QString twelve = Formula(QString(), QStringLiteral("12"));
    const QString gpldens = Transformation(QStringLiteral("gpldens"));
    const QString pres = Transformation(QStringLiteral("fazagazpres"));
    const QString dens = Transformation(QStringLiteral("fazagazdens"));
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("GPL"), QStringLiteral("540"),
                                QStringLiteral("40"), QStringLiteral("60"));
    // Keeps only the text after the first ": ", dropping the plan and operation prefix so that
    // what remains matches the routine's own exception text.
    auto planResult = [&](const QList<Op> &ops) {
        double v = 0;
        QString error;
        const QString plan = Plan(ops);
        if (CalculatePlanValue(plan, v, error))
            return QStringLiteral("<success %1>").arg(v);
        return error.mid(error.indexOf(QStringLiteral(": ")) + 2);
    };
    // In a plan, MPD15 supplies the density 540, and the product id chooses the liquid calculation
    // method.
    EXPECT_EQ(S(planResult({{"1", gpldens, "CT-" + ti + ",MPD15-" + lpg}})),
              S(Direct([&] { return LiquidDensity(20, 540, GetLiquidCalcMethod(lpg)); })));
    // MPGPL passes the product id, so the pressure routine gets the id and the temperature 20.
    EXPECT_EQ(S(planResult({{"1", pres, "MPGPL-" + lpg + ",CT-" + ti}})),
              S(Direct([&] { return GasPressure(lpg, 20); })));
    // Three inputs in the order product, relative pressure in bar, temperature.
    EXPECT_EQ(S(planResult({{"1", dens, "MPGPL-" + lpg + ",CT-" + twelve + ",CT-" + ti}})),
              S(Direct([&] { return GasDensity(lpg, 12, 20); })));

    // Outside a plan: no product means the density table; ids must be whole.
    double v = 0;
    QString error;
    // Without a plan there is no product behind 540, so gpldens falls back to the GPL density
    // table.
    const bool ok = SolveTransformationRuntime(gpldens, {20.0, 540.0}, v, error);
    EXPECT_EQ(S(ok ? QStringLiteral("<success %1>").arg(v) : error),
              S(Direct([] { return GplTableDensity(20, 540); })));
    // 12.5 is not a whole number, so it cannot be a product id.
    EXPECT_FALSE(SolveTransformationRuntime(pres, {12.5, 20.0}, v, error));
    EXPECT_EQ(S(error), "FazaGazPres input ProdusGPL must be a measured product id.");
    // A product id plus 0.25 is rejected the same way, even though the whole part names a real
    // product.
    EXPECT_FALSE(SolveTransformationRuntime(dens, {lpg.toDouble() + 0.25, 1.0, 20.0}, v, error));
    EXPECT_EQ(S(error), "FazaGazDens input ProdusGPL must be a measured product id.");
    struct CountCase {
        QString id;
        dfa inputs;
        const char *expected;
    };
    // Each LPG type names its required inputs when it gets the wrong count, whether too few or too
    // many.
    for (const CountCase &k :
         {CountCase{gpldens, {1}, "GPL density transformation needs 2 inputs: Ti and dens15C."},
          CountCase{pres, {1, 2, 3}, "FazaGazPres transformation needs 2 inputs: ProdusGPL and Temperatura."},
          CountCase{dens, {1, 2}, "FazaGazDens transformation needs 3 inputs: ProdusGPL, PresiuneRelativaBar and Temperatura."}}) {
        EXPECT_FALSE(SolveTransformationRuntime(k.id, k.inputs, v, error));
        EXPECT_EQ(S(error), k.expected);
    }
    // A blank id is refused before any lookup.
    EXPECT_FALSE(SolveTransformationRuntime(QStringLiteral("  "), {}, v, error));
    EXPECT_EQ(S(error), "Missing transformation id.");
}

// The pressure model gives bar absolute and the density model takes bar
// gauge: chained, the atmosphere is taken off, directly or through a plan.
TEST_F(PlanEngineTest, PressureChainedIntoDensityIsTakenAsGauge)
{
    const QString ti = Formula(QString(), QStringLiteral("20"));
    const QString pres = Transformation(QStringLiteral("fazagazpres"));
    const QString dens = Transformation(QStringLiteral("fazagazdens"));
    const QString lpg = Product(QStringLiteral("LPG"), QStringLiteral("GPL"), QStringLiteral("540"),
                                QStringLiteral("40"), QStringLiteral("60"));
    // The routine's result is taken as absolute bar; the expected density uses the gauge value
    // derived from it.
    const double absolute = GasPressure(lpg, 20);
    const double expected = GasDensity(lpg, GaugeFromAbsoluteBar(absolute), 20);
    // The test is only meaningful if feeding absolute pressure gives a different density.
    ASSERT_NE(expected, GasDensity(lpg, absolute, 20));

    double v = 0;
    QString error;
    // Operation 1 computes pressure, and operation 2 receives it through OP-1; the engine must
    // convert it to gauge on the way.
    const QString direct = Plan({{"1", pres, "MPGPL-" + lpg + ",CT-" + ti},
                                 {"2", dens, "MPGPL-" + lpg + ",OP-1,CT-" + ti}});
    ASSERT_TRUE(CalculatePlanValue(direct, v, error)) << S(error);
    EXPECT_DOUBLE_EQ(v, expected);

    // The same conversion is expected when the pressure comes from a nested plan through PR.
    const QString inner = Plan({{"1", pres, "MPGPL-" + lpg + ",CT-" + ti}});
    const QString nested = Plan({{"1", dens, "MPGPL-" + lpg + ",PR-" + inner + ",CT-" + ti}});
    ASSERT_TRUE(CalculatePlanValue(nested, v, error)) << S(error);
    EXPECT_DOUBLE_EQ(v, expected);

    // A typed gauge pressure goes in as it is.
    const QString gauge = Formula(QString(), QString::number(GaugeFromAbsoluteBar(absolute), 'g', 17));
    // Seventeen significant digits carry the gauge value through formula text; CT is not
    // converted, so the density should match within 1e-9.
    const QString typed = Plan({{"1", dens, "MPGPL-" + lpg + ",CT-" + gauge + ",CT-" + ti}});
    ASSERT_TRUE(CalculatePlanValue(typed, v, error)) << S(error);
    EXPECT_NEAR(v, expected, 1e-9);
}

TEST_F(PlanEngineTest, OpenMeteoOperation)
{
    // Proxy variables are cleared so no proxy from the environment sits between the request and
    // the local server.
    for (const char *v : {"http_proxy", "https_proxy", "HTTP_PROXY", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"})
        qunsetenv(v);
    // A local HTTP server stands in for the weather service and answers with a fixed temperature
    // of -3.5.
    LocalHttpServer server;
    server.setReply({200, "OK", "{\"current\":{\"temperature_2m\":-3.5}}"});
    SetOpenMeteoBaseUrl(server.base());
    SetOpenMeteoTimeouts(THttpTimeouts{2000, 1000, 500});
    // Cleared so that no reading cached earlier answers in place of the local server.
    ClearOpenMeteoCache();
    const QString lat = Formula(QString(), QStringLiteral("44.4268"));
    const QString lon = Formula(QString(), QStringLiteral("26.1025"));
    const QString temp = Transformation(QStringLiteral("openmeteotemp"));
    EXPECT_DOUBLE_EQ(PlanValue(Plan({{"1", temp, "CT-" + lat + ",CT-" + lon}})), -3.5);
    // 91 is out of the latitude range, and the transformation's own message is passed through
    // after the prefixes.
    const QString badLat = Formula(QString(), QStringLiteral("91"));
    const QString plan = Plan({{"1", temp, "CT-" + badLat + ",CT-" + lon}});
    EXPECT_EQ(S(PlanError(plan)), S(QStringLiteral("Plan %1, operation 1, transformation %2: OpenMeteoTemp: Latitudine "
                                                   "invalida. Valoarea trebuie sa fie intre -90 si 90.")
                                        .arg(plan, temp)));
    double v = 0;
    QString error;
    // One input is too few; latitude and longitude are both needed.
    EXPECT_FALSE(SolveTransformationRuntime(temp, {1.0}, v, error));
    EXPECT_EQ(S(error), "OpenMeteoTemp transformation needs 2 inputs: Latitudine and Longitudine.");
    // Resets the base URL and empties the cache so later tests do not reach this server or see its
    // reading.
    SetOpenMeteoBaseUrl(QString());
    ClearOpenMeteoCache();
}

// ---- field values from a real MODBUS TCP slave --------------------------------

class PlanFieldValueTest : public PlanEngineTest {
protected:
    // One slave process serves every test in the suite. If it fails to start, slave_ stays null
    // and error_ keeps the reason.
    static void SetUpTestSuite()
    {
        // The register map is given on the command line; the comment below states what each
        // address holds.
        slave_ = new SlaveProcess;
        // 12.5 as FLOAT at 0, 1234 at 10, "BADCFE" as ASCII CHAR at 20, a
        // FLOAT NaN at 30, " 12,5 " and " 12.5 " as ASCII CHAR at 40 and 50.
        if (!slave_->startTcp({QStringLiteral("--regs"),
                               QStringLiteral("0=0x4148,1=0,10=1234,20=0x4142,21=0x4344,22=0x4546,30=0x7FC0,31=0,"
                                              "40=0x3120,41=0x2C32,42=0x2035,50=0x3120,51=0x2E32,52=0x2035")},
                              error_)) {
            delete slave_;
            slave_ = nullptr;
        }
    }
    // Stops the shared slave once the whole suite is done.
    static void TearDownTestSuite()
    {
        delete slave_;
        slave_ = nullptr;
    }
    // Checks that the slave exists before the base setup, so each test fails with the start error
    // rather than a read error.
    void SetUp() override
    {
        ASSERT_NE(slave_, nullptr) << S(error_);
        PlanEngineTest::SetUp();
        // The device points at the slave's port, read after start.
        device = Device(QStringLiteral("Modbus TCP"), QStringLiteral("127.0.0.1"), QString::number(slave_->port()));
        x = Formula(QStringLiteral("x"), QStringLiteral("x"));
    }
    // Holds TcpTimeoutMs at 500 while each test object lives, so a read that gets no answer fails
    // quickly.
    ScopedValue<std::atomic<int>> timeout_{TcpTimeoutMs, 500};
    QString device, x;
    // Shared by the suite, so static and defined just below the class.
    static SlaveProcess *slave_;
    static QString error_;
};
SlaveProcess *PlanFieldValueTest::slave_ = nullptr;
QString PlanFieldValueTest::error_;

TEST_F(PlanFieldValueTest, ReadsRegisters)
{
    // FLOAT spans two registers at 0 and holds 12.5; the unsigned value at 10 takes one register.
    const QString f = Register(device, "0", "2", "FLOAT");
    const QString u = Register(device, "10", "1", "UNSIGNED INTEGER");
    const QString sum = Formula(QStringLiteral("a,b"), QStringLiteral("a+b"));
    // 12.5 + 1234 = 1246.5. The second code is lower case.
    EXPECT_DOUBLE_EQ(PlanValue(Plan({{"1", sum, "FV-" + f + ",fv-" + u}})), 1246.5);
}

TEST_F(PlanFieldValueTest, PrDisplayScalingApplies)
{
    // Marks the device as a PR display so the engine looks up scaling for its registers.
    Exec(QStringLiteral("UPDATE `net` SET `type`='PR 4179B' WHERE `id`=") + SqlQuote(device));
    const QString u = Register(device, "10", "1", "UNSIGNED INTEGER");
    // Scaling for the register: 1234 * 0.1 - 3 = 120.4.
    Exec(QStringLiteral("INSERT INTO pr_display_sources(registry_id,model,channel,address,data_format,factor,offset,mask) "
                        "VALUES(%1,'4179B',1,10,'UNSIGNED INTEGER',0.1,-3,0)")
             .arg(u));
    EXPECT_NEAR(PlanValue(Plan({{"1", x, "FV-" + u}})), 120.4, 1e-9);
    // A factor of 0 is refused as invalid scaling rather than giving a constant 0.
    Exec(QStringLiteral("UPDATE pr_display_sources SET factor=0"));
    const QString plan = Plan({{"1", x, "FV-" + u}});
    EXPECT_EQ(S(PlanError(plan)), S(QStringLiteral("Plan %1, operation 1, field value %2: Invalid PR display scaling "
                                                   "for register: %2")
                                        .arg(plan, u)));
}

TEST_F(PlanFieldValueTest, ReadFailures)
{
    // The slave holds letters at 20, so the text does not parse as a number.
    const QString ascii = Register(device, "20", "3", "ASCII CHAR");
    // Address 2000 lies outside the registers given to the slave, so the read fails.
    const QString exception = Register(device, "2000", "2", "FLOAT");
    // A local port with no listener, so the connection is refused.
    const quint16 closedPort = ClosedLocalPort();
    const QString closed = Device(QStringLiteral("Modbus TCP"), QStringLiteral("127.0.0.1"),
                                  QString::number(closedPort));
    // Start and count carry spaces. They pass the range checks, yet the failure message repeats
    // them as stored.
    const QString refused = Register(closed, " 0", "2 ", "FLOAT");
    // A serial path that does not exist, so opening the RTU line fails.
    const QString rtuDev = Device(QStringLiteral("Modbus RTU"), QString(), QStringLiteral("/dev/kelvanta-no-such-port"),
                                  QStringLiteral("7"));
    const QString rtu = Register(rtuDev, "4", "2", "FLOAT");
    struct Case {
        QString reg;
        QString detail;
    };
    for (const Case &k :
         {Case{ascii, "Register " + ascii + " returned non-numeric value \"BADCFE\"."},
          Case{exception, QStringLiteral("TCP read failed for register %1 at 127.0.0.1:%2, start 2000, count 2.")
                              .arg(exception)
                              .arg(slave_->port())},
          Case{refused, QStringLiteral("TCP read failed for register %1 at 127.0.0.1:%2, start  0, count 2 .")
                            .arg(refused)
                            .arg(closedPort)},
          Case{rtu, QStringLiteral("RTU read failed for register %1 on /dev/kelvanta-no-such-port, slave 7, start 4, count 2.")
                        .arg(rtu)}}) {
        const QString plan = Plan({{"1", x, "FV-" + k.reg}});
        EXPECT_EQ(S(PlanError(plan)), S(QStringLiteral("Plan %1, operation 1, field value %2: ").arg(plan, k.reg) + k.detail));
    }
    // The float at 30 is NaN. Only the start of the message is checked, since the exact text of
    // NaN is not fixed here.
    const QString nan = Register(device, "30", "2", "FLOAT");
    const QString plan = Plan({{"1", x, "FV-" + nan}});
    const QString err = PlanError(plan);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Plan %1, operation 1, field value %2: Register %2 returned non-numeric value \"")
                                   .arg(plan, nan)))
        << S(err);
}

// A register text is read with the system's decimal separator only.
TEST_F(PlanFieldValueTest, RegisterTextUsesTheSystemSeparatorOnly)
{
    const QString comma = Register(device, "40", "3", "ASCII CHAR");
    const QString dot = Register(device, "50", "3", "ASCII CHAR");
    const QString commaPlan = Plan({{"1", x, "FV-" + comma}});
    const QString dotPlan = Plan({{"1", x, "FV-" + dot}});
    // Saved so the default locale can be restored; the checks in between are EXPECTs, so the
    // restore line is always reached.
    const QLocale previous;
    // In the C locale only a dot is a decimal separator.
    QLocale::setDefault(QLocale::c());
    EXPECT_DOUBLE_EQ(PlanValue(dotPlan), 12.5);
    EXPECT_EQ(S(PlanError(commaPlan)),
              S(QStringLiteral("Plan %1, operation 1, field value %2: Register %2 returned non-numeric value \" 12,5 \".")
                    .arg(commaPlan, comma)));
    // Under the Romanian locale the comma text parses and the dot text is refused.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    EXPECT_DOUBLE_EQ(PlanValue(commaPlan), 12.5);
    EXPECT_TRUE(PlanError(dotPlan).endsWith(QStringLiteral("returned non-numeric value \" 12.5 \"."))) << S(PlanError(dotPlan));
    QLocale::setDefault(previous);
}

// ---- field values over RTU: the libmodbus slave on a socat pty pair ----------

TEST_F(PlanEngineTest, FieldValueOverRtu)
{
    // Without socat there is no pty pair, so the test is skipped rather than failed.
    if (!modbuspeers::SocatAvailable())
        GTEST_SKIP() << modbuspeers::kNoSocat;
    modbuspeers::PtyPair pty;
    SlaveProcess slave;
    QString error;
    ASSERT_TRUE(pty.start(error)) << S(error);
    // A line other than the defaults, so that the serial texts must arrive in
    // their places (a pty takes no parity and only 8 data bits).
    ASSERT_TRUE(slave.startRtu(pty.a(),
                               {QStringLiteral("--slave"), QStringLiteral("5"), QStringLiteral("--baud"),
                                QStringLiteral("19200"), QStringLiteral("--parity"), QStringLiteral("N"),
                                QStringLiteral("--stop-bits"), QStringLiteral("2"), QStringLiteral("--regs"),
                                QStringLiteral("10=1234")},
                               error))
        << S(error);
    // A short timeout so the read from the absent slave 6 fails quickly.
    ScopedValue<std::atomic<int>> timeout(TcpTimeoutMs, 500);
    // Each call adds a device on the pty's other end with the same line settings as the slave;
    // parity is lower case here.
    auto device = [&](const QString &slaveAddress) {
        return Insert(QStringLiteral("INSERT INTO `net`(`name`,`comtype`,`port`,`address`,`ip`,`baudrate`,`databits`,"
                                     "`parity`,`stopbits`,`softflow`,`hardflow`,`active`,`type`) "
                                     "VALUES('Line',%1,%2,%3,'','19200','8','n','2','0','0','1','')")
                          .arg(SqlQuote(QStringLiteral("Modbus RTU")), SqlQuote(pty.b()), SqlQuote(slaveAddress)));
    };
    const QString x = Formula(QStringLiteral("x"), QStringLiteral("x/2"));
    // Slave 5 holds 1234 at address 10, and the formula halves it to 617.
    const QString reg = Register(device(QStringLiteral("5")), "10", "1", "UNSIGNED INTEGER");
    EXPECT_DOUBLE_EQ(PlanValue(Plan({{"1", x, "FV-" + reg}})), 617.0);
    // No slave answers at address 6 on the line, so the read fails.
    const QString absent = Register(device(QStringLiteral("6")), "10", "1", "UNSIGNED INTEGER");
    const QString plan = Plan({{"1", x, "FV-" + absent}});
    EXPECT_EQ(S(PlanError(plan)), S(QStringLiteral("Plan %1, operation 1, field value %2: RTU read failed for register "
                                                   "%2 on %3, slave 6, start 10, count 1.")
                                        .arg(plan, absent, pty.b())));
}

// ---- the read cycle's entry and the value text --------------------------------

dsa IndicatorRow(const QString &decimals, const QString &unit, const QString &min, const QString &max,
                 const QString &sourceId)
{
    // Thirty-three columns. Only min, max, decimals, unit and the value source id are filled; the
    // rest stay empty.
    dsa row(33);
    row[6] = min;
    row[7] = max;
    row[8] = decimals;
    row[9] = unit;
    row[31] = sourceId;
    return row;
}

// Each case gives decimals, unit, min, max and a value, then expects the shown text and percent.
// Example: 50.4 on 0..200 gives 25.2%.
TEST(PlanFormatIndicatorValue, ByDecimalsAndUnit)
{
    struct Case {
        const char *decimals, *unit, *min, *max;
        double value;
        const char *text, *percent;
    };
    // The expected texts fix these rules: a space groups thousands and the unit is trimmed. When
    // min equals max the percent is 0. Values and rows the cases cover are the only ones checked.
    for (const Case &k : {Case{"2", "bar", "", "", 1234.5, "1 234.50 bar", "100"},
                          Case{"0", " m3 ", "0", "200", 50.4, "50 m3", "25.2"},
                          Case{"1", "", "10", "10", -7.26, "-7.3", "0"},
                          Case{"3", "kg", "0", "1", 0.5, "0.500 kg", "50"},
                          Case{"2 ", "bar", "0", "100", 12.5, "12.5 bar", "12.5"},
                          Case{"5", "%", "0", "100", 42, "42 %", "42"},
                          Case{"", "", "x", "y", 1.0 / 3.0, "0.333333333333333", "0.33333334"}}) {
        // Each case uses a one-row table and formats row 0.
        const dasa rows{IndicatorRow(QString::fromUtf8(k.decimals), QString::fromUtf8(k.unit), k.min, k.max, "1")};
        const dsa r = FormatIndicatorValue(rows, 0, k.value);
        EXPECT_EQ(S(r.value(0)), k.text) << k.decimals;
        EXPECT_EQ(S(r.value(1)), k.percent) << k.decimals;
    }
    // Row 0 of an empty table gives "Read Error" with percent 0.
    EXPECT_EQ(FormatIndicatorValue(dasa{}, 0, 1.0), (dsa{QStringLiteral("Read Error"), QStringLiteral("0")}));
}

TEST(PlanFormatIndicatorValue, CommaLocale)
{
    const QLocale previous;
    // The default locale switches to Romanian for the calls only and is restored before the
    // checks, so a failed check cannot leave it changed.
    QLocale::setDefault(QLocale(QLocale::Romanian, QLocale::Romania));
    const dasa rows{IndicatorRow("2", "bar", "0", "10", "1"), IndicatorRow("x", "", "0", "10", "1")};
    const dsa a = FormatIndicatorValue(rows, 0, 1234.5);
    const dsa b = FormatIndicatorValue(rows, 1, 2.5);
    // Restored before the checks so that later tests see the previous locale.
    QLocale::setDefault(previous);
    EXPECT_EQ(S(a.value(0)), "1 234,50 bar");
    EXPECT_EQ(S(b.value(0)), "2,5");
    EXPECT_EQ(S(b.value(1)), "25");
}

// Row 0 names the plan directly. Row 1 has no source and falls back to the config's plan id. Row 2
// names a broken plan, and row 3 a malformed id.
TEST_F(PlanEngineTest, ReadAndScalePlanValue)
{
    const QString c = Formula(QString(), QStringLiteral("12.5"));
    const QString plan = Plan({{"1", c, "nik"}});
    const QString broken = Plan({{"1", "nik", "nik"}});
    // Sixteen columns, of which only column 7, the plan id, is used here.
    dsa config(16);
    config[7] = plan; // the plan id of a plan indicator
    const dasa configs{config, config, config, config};
    // 12.5 on a 0..50 scale is 25%, with one decimal and the bar unit.
    const dasa rows{IndicatorRow("1", "bar", "0", "50", plan), IndicatorRow("1", "bar", "0", "50", QString()),
                    IndicatorRow("1", "", "0", "50", broken), IndicatorRow("1", "", "0", "50", "abc")};
    EXPECT_EQ(readAndScalePlanValue(configs, rows, 0), (dsa{"12.5 bar", "25"}));
    // Without a value source id, the connection text holds the plan id.
    EXPECT_EQ(readAndScalePlanValue(configs, rows, 1), (dsa{"12.5 bar", "25"}));
    // The engine's error comes back behind "Plan error: " with percent 0.
    EXPECT_EQ(readAndScalePlanValue(configs, rows, 2),
              (dsa{QStringLiteral("Plan error: Plan %1, operation 1 has no transformation selected.").arg(broken), "0"}));
    // Row 3's source id "abc" is used even though the config holds a valid plan, so a row's own
    // source wins over the config.
    EXPECT_EQ(readAndScalePlanValue(configs, rows, 3), (dsa{"Plan error: Invalid calculation plan id \"abc\".", "0"}));
    // Clearing column 7 leaves row 1 with no plan id from either place.
    dasa noId = configs;
    noId[1][7].clear();
    EXPECT_EQ(readAndScalePlanValue(noId, rows, 1), (dsa{"Plan error: missing plan id", "0"}));
    // Indexes past the end or below 0 give the same missing-id result instead of reading outside
    // the lists.
    EXPECT_EQ(readAndScalePlanValue(configs, rows, 4), (dsa{"Plan error: missing plan id", "0"}));
    EXPECT_EQ(readAndScalePlanValue(configs, rows, -1), (dsa{"Plan error: missing plan id", "0"}));
}

} // namespace
