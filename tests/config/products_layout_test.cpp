// The measured-products window laid out by its workspace layout at each text
// size in both languages: every control inside its container, no two
// controls of a container overlapping. With KELVANTA_SCREENSHOT_DIR set, the
// window is also saved as a PNG file there.
#include "../app/DashboardFixture.h"
#include "LayoutFixture.h"
#include "TestSupport.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutProducts.h"
#include "unitProductsManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace dashboardfixture;
using layoutfixture::ExpectTidy;
using layoutfixture::Settle;
using layoutfixture::TextSize;

namespace {

class ProductsLayout : public layoutfixture::TextSizeLayoutTest {
protected:
    void SetUp() override
    {
        TextSizeLayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        AddProgramColumns();
        const QString dev = AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
        const QString reg = AddRegister(dev, QStringLiteral("Level tank T1"));
        const QString lpg = Insert(QStringLiteral("products"),
                                   {{"name", "Autogas summer"}, {"product_type", "GPL"}, {"density", "540"},
                                    {"density_15c", "540"}, {"butane_percent", "40"}, {"propane_percent", "60"},
                                    {"other_percent", "0"}, {"composition_basis", "massic"},
                                    {"gas_calc_method", "peng_robinson"}, {"butane_isobutane_percent", "30"},
                                    {"gas_pressure_tolerance_percent", "5"}, {"liquid_calc_method", "api_15c"}});
        Insert(QStringLiteral("products"), {{"name", "Diesel"}, {"product_type", "Lichid"}, {"density", "830"}});
        Insert(QStringLiteral("products"), {{"name", "Coal"}, {"product_type", "Solid"}, {"density", "1350"}});
        AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("Level T1")},
                      {QStringLiteral("product_id"), lpg}});
        AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("Pressure T1")}});
    }
    void Save(QWidget *form, const char *page) const { TextSizeLayoutTest::Save(form, "products", page); }
};

} // namespace

TEST_P(ProductsLayout, WindowFits)
{
    TFormProductsManager form;
    form.show();
    Settle();
    // The panels tile the workspace (which scrolls when the screen is small);
    // inside each, the controls keep apart.
    const TWorkspace ws(&form);
    QWidget *panels[] = {form.PanelEditor, form.PanelProducts, form.PanelAssign, form.PanelBottom};
    for (int i = 0; i < 4; ++i) {
        const QRect a = UiBounds(panels[i]);
        EXPECT_LE(a.right(), ws.Width) << panels[i]->objectName().toStdString();
        EXPECT_LE(a.bottom(), ws.Height) << panels[i]->objectName().toStdString();
        for (int j = i + 1; j < 4; ++j)
            EXPECT_FALSE(a.intersects(UiBounds(panels[j])))
                << panels[i]->objectName().toStdString() << " overlaps " << panels[j]->objectName().toStdString();
    }
    for (QWidget *panel : {form.PanelEditor, form.PanelAssign, form.PanelBottom})
        ExpectTidy(panel);
    Save(&form, "gpl");
    form.ComboProductType->setCurrentIndex(0);
    Settle();
    Save(&form, "solid");
}

INSTANTIATE_TEST_SUITE_P(TextSizes, ProductsLayout,
                         ::testing::Values(TextSize{"en", 100}, TextSize{"en", 175}, TextSize{"ro", 100}, TextSize{"ro", 175}),
                         layoutfixture::TextSizeName);

// The first line of the editor at the window's default size and 100 %: four
// equal fields from the margin.
TEST(ProductsLayoutColumns, FirstLineAt1320)
{
    testsupport::TempWorkDir work{true};
    TFormProductsManager form;
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(13); // the units of the layout at 100 %, whatever fonts the machine has
    form.setFont(f);
    form.resize(1320, 790);
    TWorkspace ws(&form);
    ASSERT_EQ(ws.Margin, 16);
    LayoutProducts(ws);
    QList<int> lefts;
    for (QWidget *w : std::initializer_list<QWidget *>{form.EditName, form.ComboProductType, form.EditDensity,
                                                       form.EditDensity15})
        lefts << UiBounds(w).left();
    EXPECT_EQ(lefts, QList<int>({16, 342, 668, 994}));
}
