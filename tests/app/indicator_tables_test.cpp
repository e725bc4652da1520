// Loading the indicator tables: which indicators, in which order, with which
// label and connection texts, and which caption row belongs to which.
#include "DashboardFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitProductsSchema.h"

#include <gtest/gtest.h>

using namespace dashboardfixture;

namespace {

// Each case starts from the shipped database with the program's columns added. Load fills four
// local tables by index, so configs[i] and reads[i] belong to rows[i], as the lookups through
// RowOf rely on.
class IndicatorTablesTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override { AddProgramColumns(); }
    void Load() { ReadIndicatorTables(rows, configs, statics, reads); }
    QStringList Ids() const
    {
        QStringList ids;
        for (const dsa &r : rows)
            ids << r.at(ir::Id);
        return ids;
    }
    // Gives -1 for an id not among the loaded rows, as QStringList::indexOf does; the
    // hidden-indicator checks depend on this.
    int RowOf(const QString &id) const { return Ids().indexOf(id); }
    dasa rows, configs, statics, reads;
};

TEST_F(IndicatorTablesTest, EmptyDatabaseGivesEmptyTables)
{
    Load();
    EXPECT_TRUE(rows.isEmpty());
    EXPECT_TRUE(configs.isEmpty());
    EXPECT_TRUE(statics.isEmpty());
    EXPECT_TRUE(reads.isEmpty());
}

TEST_F(IndicatorTablesTest, VisibilityAndDisplayOrder)
{
    const QString a = AddIndicator({{"titlu", "A"}, {"display_order", "30"}});
    const QString b = AddIndicator({{"titlu", "B"}});                        // unnumbered
    const QString c = AddIndicator({{"titlu", "C"}, {"display_order", "10"}});
    const QString d = AddIndicator({{"titlu", "D"}, {"display_order", "10"}}); // tie: by id
    // " 0 " hides the indicator just as "0" does, so blanks around the flag are ignored.
    const QString e = AddIndicator({{"titlu", "E"}, {"visible", " 0 "}});
    const QString f = AddIndicator({{"titlu", "F"}, {"visible", QString()}}); // NULL counts as visible
    const QString g = AddIndicator({{"titlu", "G"}, {"visible", "0"}, {"display_order", "5"}});
    Load();
    // The upkeep numbers the unnumbered after the highest order, by id.
    EXPECT_EQ(Ids(), (QStringList{c, d, a, b, f}));
    EXPECT_EQ(RowOf(e), -1);
    EXPECT_EQ(RowOf(g), -1);
    for (const dsa &r : rows)
        EXPECT_EQ(r.size(), 33);
}

TEST_F(IndicatorTablesTest, EveryIndicatorGetsSixteenTextsAndAPendingRead)
{
    // Three kinds of source: a register that exists, a plan, and a register id with no row behind
    // it. All three still load.
    const QString dev = AddTcpDevice("Tank 1", "127.0.0.1");
    const QString reg = AddRegister(dev, "Level");
    AddIndicator({{"linked_registry", reg}});
    AddIndicator({{"value_source_type", "plan"}, {"value_source_id", "7"}});
    AddIndicator({{"linked_registry", "999"}}); // register gone
    Load();
    ASSERT_EQ(rows.size(), 3);
    ASSERT_EQ(configs.size(), 3);
    ASSERT_EQ(reads.size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(configs[i].size(), 16);
        // A fresh load starts each read as Pending, with "0" as its second text.
        EXPECT_EQ(reads[i], (dsa{"Pending", "0"}));
    }
}

TEST_F(IndicatorTablesTest, RegisterIndicatorTakesRegisterAndDeviceTexts)
{
    const QString dev = AddTcpDevice("Tank 1", "10.1.2.3");
    const QString reg = AddRegister(dev, "Level");
    AddIndicator({{"linked_registry", reg}});
    Load();
    ASSERT_EQ(configs.size(), 1);
    // The sixteen texts come from the register and its device: the device id first, then, among
    // others, the connection kind, the IP address and the device name.
    EXPECT_EQ(configs[0], (dsa{dev, "100", "2", "FLOAT", "1", "1", "Modbus TCP", "10.1.2.3", "502",
                               "Tank 1", "9600", "8", "None", "1", "0", "0"}));
    // A register link becomes the source type "registry", with the register id as the source id.
    EXPECT_EQ(rows[0].at(ir::SourceType), "registry");
    EXPECT_EQ(rows[0].at(ir::SourceId), reg);
}

// Ids stored as texts find their rows as SQLite compares a text with an
// integer id: blanks around it and leading zeros do not matter.
TEST_F(IndicatorTablesTest, StoredIdsInAnotherFormStillFindTheirRows)
{
    const QString dev = AddTcpDevice("Tank 1", "10.1.2.3");
    // The device id is stored once padded with blanks and once with a leading zero, and the
    // register link gets two leading zeros. Every form must still resolve.
    for (const QString &deviceId : {QStringLiteral(" ") + dev + QStringLiteral(" "), QStringLiteral("0") + dev}) {
        // Only the indicator table is emptied, so each pass loads exactly the one indicator just
        // added.
        DbExec("DELETE FROM `indicator`");
        const QString reg = AddRegister(deviceId, "Level");
        AddIndicator({{"linked_registry", QStringLiteral("00") + reg}});
        Load();
        ASSERT_EQ(configs.size(), 1) << deviceId.toStdString();
        EXPECT_EQ(configs[0].mid(4, 3), (dsa{"1", "1", "Modbus TCP"})) << deviceId.toStdString();
        // The first text keeps the device id exactly as stored, blanks included, even though the
        // lookup matched it as a number.
        EXPECT_EQ(configs[0].at(0), deviceId);
        EXPECT_EQ(rows[0].at(ir::Label), "Level");
    }
}

TEST_F(IndicatorTablesTest, UnresolvedRegisterSourcesStayInactive)
{
    const QString dev = AddTcpDevice("Tank 1", "10.1.2.3");
    struct Case {
        const char *what;
        QString deviceId;
    } cases[] = {
        {"empty device id", QString("")},
        {"device that does not exist", "424242"},
        // The stored device id is quoted: a text that reads as SQL matches nothing.
        {"device id holding SQL", dev + " OR 1=1"},
    };
    for (const Case &c : cases) {
        DbExec("DELETE FROM `indicator`");
        const QString reg = AddRegister(c.deviceId, "Level");
        AddIndicator({{"linked_registry", reg}});
        Load();
        ASSERT_EQ(configs.size(), 1) << c.what;
        // An unresolved source leaves all sixteen texts empty except index 4, which is "0". For a
        // resolved register or plan, index 4 is "1".
        dsa expected(16, QString());
        expected[4] = "0";
        EXPECT_EQ(configs[0], expected) << c.what;
    }
}

TEST_F(IndicatorTablesTest, PlanSourcesAndTheirLabels)
{
    const QString product = Insert("products", {{"name", "Propane"}});
    const QString named = Insert("plans_all", {{"name", "Density plan"}});
    DbExec("INSERT INTO `plans_all` (`id`,`name`) VALUES (7,'')");
    // The source types "PLAN ", "Plan" and "plan" are all taken as plans, so letter case and
    // trailing blanks do not matter.
    const QString withProduct = AddIndicator({{"value_source_type", "PLAN "}, {"value_source_id", named},
                                              {"product_id", product}});
    const QString plain = AddIndicator({{"value_source_type", "plan"}, {"value_source_id", named}});
    const QString unnamed = AddIndicator({{"value_source_type", "Plan"}, {"value_source_id", "7"}});
    // A plan id with no plan row, plus a register link that must not survive.
    const QString missing = AddIndicator({{"value_source_type", "plan"}, {"value_source_id", "55"},
                                          {"linked_registry", "3"}});
    Load();
    struct Expect {
        QString id, label, planName, planId;
    } expected[] = {
        {withProduct, "Propane", "Density plan", named},
        {plain, "Density plan", "Density plan", named},
        {unnamed, "Plan 7", "Plan 7", "7"},
        {missing, "Plan 55", "Plan 55", "55"},
    };
    for (const Expect &e : expected) {
        const int i = RowOf(e.id);
        ASSERT_GE(i, 0);
        EXPECT_EQ(rows[i].at(ir::Label), e.label) << e.id.toStdString();
        // An indicator whose source is a plan drops any register link.
        EXPECT_TRUE(rows[i].at(ir::LinkedRegistry).isEmpty());
        dsa config(16, QString());
        // Plan configs set only indices 4, 6, 7 and 9: "1", the "Calculation Plan" kind, the plan
        // id, and the plan name or its fallback.
        config[4] = "1";
        config[6] = "Calculation Plan";
        config[7] = e.planId;
        config[9] = e.planName;
        EXPECT_EQ(configs[i], config) << e.id.toStdString();
    }
}

TEST_F(IndicatorTablesTest, RegisterLabelsFallBackFromProductToDesignationToTitle)
{
    // Names are trimmed, so "  Butane  " becomes "Butane" and " Level " becomes "Level".
    const QString product = Insert("products", {{"name", "  Butane  "}});
    const QString dev = AddTcpDevice("Tank 1", "10.1.2.3");
    const QString withName = AddRegister(dev, " Level ");
    const QString noName = AddRegister(dev, "");
    const QString a = AddIndicator({{"linked_registry", withName}, {"product_id", product}});
    const QString b = AddIndicator({{"linked_registry", withName}});
    const QString c = AddIndicator({{"linked_registry", noName}, {"titlu", " Temperature "}});
    const QString d = AddIndicator({{"value_source_type", "Registry"}, {"value_source_id", noName},
                                    {"titlu", ""}});
    Load();
    EXPECT_EQ(rows[RowOf(a)].at(ir::Label), "Butane");
    EXPECT_EQ(rows[RowOf(b)].at(ir::Label), "Level");
    EXPECT_EQ(rows[RowOf(c)].at(ir::Label), "Temperature");
    // With product, designation and title all empty, the label is empty too.
    EXPECT_EQ(rows[RowOf(d)].at(ir::Label), "");
    EXPECT_EQ(configs[RowOf(d)].at(4), "1"); // "Registry" is a register source
}

TEST_F(IndicatorTablesTest, CaptionRowsBelongToTheirIndicatorById)
{
    const QString a = AddIndicator({{"titlu", "A"}});
    const QString b = AddIndicator({{"titlu", "B"}});
    const QString hidden = AddIndicator({{"titlu", "H"}, {"visible", "0"}});
    Load(); // the upkeep adds one caption row per indicator
    // A second caption row for A (left by an older editor) must not shift B's.
    Insert("indicatorstatictext", {{"fontColor", "clRed"}, {"fontName", "Arial"}, {"fontSize", "12"},
                                   {"fsBold", "0"}, {"fsItalic", "0"}, {"fsStrike", "0"},
                                   {"fsUnder", "0"}, {"topMargin", "10"}, {"visible", "1"},
                                   {"indicatorAlocat", a}});
    // Read into the globals, because StaticTextRowForIndicator takes only an index and works on
    // them.
    ReadIndicatorTables(IndicatorRows, IndicatorConfigs, StaticTextRows, reads);
    ASSERT_EQ(IndicatorRows.size(), 2);
    // Three rows: the two added by the upkeep for A and B, plus the extra row for A.
    EXPECT_EQ(StaticTextRows.size(), 3); // hidden indicator's row is left out
    for (int i = 0; i < 2; ++i) {
        // Each indicator finds a caption row whose owner id is its own, so the extra row for A
        // does not shift B's.
        const int r = StaticTextRowForIndicator(i);
        ASSERT_GE(r, 0);
        EXPECT_EQ(StaticTextRows[r].at(st::IndicatorAlocat), IndicatorRows[i].at(ir::Id));
    }
    for (const dsa &s : StaticTextRows)
        EXPECT_NE(s.at(st::IndicatorAlocat), hidden);
    // An index past the loaded rows yields -1.
    EXPECT_EQ(StaticTextRowForIndicator(5), -1);
    // The globals are cleared so that later tests do not inherit these rows.
    IndicatorRows.clear();
    StaticTextRows.clear();
    IndicatorConfigs.clear();
}

} // namespace
