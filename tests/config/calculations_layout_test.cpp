// The plan editor laid out by its workspace layout at each text size in both
// languages, with a three-operation plan shown: every control inside its
// container, none overlapping another. With KELVANTA_SCREENSHOT_DIR set, the
// window is also saved as a PNG file there.
#include "CalculationsFixture.h"
#include "LayoutFixture.h"
#include "unitcalculations.h"

#include <QComboBox>
#include <QGroupBox>
#include <QDir>
#include <QAbstractItemView>
#include <QListWidget>
#include <QTabBar>

#include <gtest/gtest.h>

using namespace calculationsfixture;
using layoutfixture::ExpectTidy;
using layoutfixture::Settle;

namespace {

class CalculationsLayout : public layoutfixture::TextSizeLayoutTest {
protected:
    void SetUp() override
    {
        TextSizeLayoutTest::SetUp();
        dashboardfixture::AddProgramColumns();
        EnsureTransformationsTable();
        EnsureGplDensTransformation();
        // A three-operation plan: temperature from a table, the LPG liquid
        // density at that temperature, and a formula over both.
        const QString dev = dashboardfixture::AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
        const QString reg = dashboardfixture::AddRegister(dev, QStringLiteral("Temperature probe T1"));
        const QString table = Table(QStringLiteral("Pt100 linearisation"), {{"0", "0"}, {"100", "38.5"}});
        const QString mass = Formula(QStringLiteral("Tank mass"), QStringLiteral("level,density"),
                                     QStringLiteral("level*density*12.5"));
        Formula(QStringLiteral("Tank area"), QString(), QStringLiteral("12.5"));
        const QString lpg = Product(QStringLiteral("LPG summer mix"), QStringLiteral("GPL"), QStringLiteral("540"),
                                    QStringLiteral("40"), QStringLiteral("60"));
        Insert(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Tank T1 level')"));
        plan = Insert(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Tank T1 mass of LPG at 15 C')"));
        Exec(QStringLiteral("CREATE TABLE `plan_%1` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT 'nik', "
                            "`transformation` TEXT DEFAULT 'nik', `inputs` TEXT DEFAULT 'nik')")
                 .arg(plan));
        Exec(QStringLiteral("INSERT INTO `plan_%1`(`ord`,`transformation`,`inputs`) VALUES('0',%2,%3),('1',%4,%5),"
                            "('2',%6,'FV-%7,OP-2')")
                 .arg(plan, SqlQuote(table), SqlQuote("FV-" + reg), SqlQuote(BuiltinId(QStringLiteral("gpldens"))),
                      SqlQuote("OP-1,MPD15-" + lpg), SqlQuote(mass), reg));
    }
    void Save(QWidget *widget, const char *what) const { TextSizeLayoutTest::Save(widget, "calculations", what); }
    QString plan;
};

} // namespace

TEST_P(CalculationsLayout, PlanWithThreeOperationsFits)
{
    TForm_Calculations form;
    form.show();
    Settle();
    // Placement is checked with the window's full workspace.
    const TWorkspace ws(&form);
    const std::string squeezed =
        layoutfixture::SqueezedWorkspace(ws.Width, ws.Height, ws.Scale(1180), ws.Scale(720) - ws.Scale(64));
    if (!squeezed.empty())
        GTEST_SKIP() << squeezed;
    Save(&form, "empty");
    auto *list = form.findChild<QListWidget *>(QStringLiteral("ListBox_Plans"));
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->count(), 2);
    list->setCurrentRow(1);
    Settle();
    ASSERT_EQ(form.TabControl_ops->Tabs()->count(), 3);
    form.TabControl_ops->Tabs()->setCurrentIndex(2);
    form.TabControl_Vars->Tabs()->setCurrentIndex(1);
    Settle();
    EXPECT_EQ(form.LE_idVal->text(), QStringLiteral("OP-2"));
    ExpectTidy(form.gb_plans);
    ExpectTidy(form.gb_planStructure);
    Save(&form, "plan");
    // The source list, its items drawn translated.
    form.TabControl_ops->Tabs()->setCurrentIndex(1);
    Settle();
    form.cb_selectVarSource->showPopup();
    Settle();
    Save(form.cb_selectVarSource->view()->window(), "sources");
    form.cb_selectVarSource->hidePopup();
}

INSTANTIATE_TEST_SUITE_P(TextSizes, CalculationsLayout, layoutfixture::AllTextSizes(), layoutfixture::TextSizeName);
