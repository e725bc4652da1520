// The indicator manager laid out by its workspace layout at each text size in
// both languages with a dozen indicators: every control inside its
// container, none over another. With KELVANTA_SCREENSHOT_DIR set, the window
// is also saved as a PNG file there.
#include "../app/DashboardFixture.h"
#include "LayoutFixture.h"
#include "TestSupport.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitIndicatorsManager.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace dashboardfixture;
using layoutfixture::ExpectTidy;
using layoutfixture::Settle;
using layoutfixture::TextSize;

namespace {

class IndicatorsManagerLayout : public layoutfixture::TextSizeLayoutTest {
protected:
    void SetUp() override
    {
        TextSizeLayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        AddProgramColumns();
        const QString dev = AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
        const char *names[] = {"Level tank T1", "Level tank T2", "Temperature T1", "Temperature T2",
                               "Pressure line A", "Pressure line B", "Flow pump 1", "Flow pump 2",
                               "Density T1", "Outdoor temperature", "Tank T1 volume", "Tank T2 volume"};
        int i = 0;
        for (const char *n : names) {
            const QString reg = AddRegister(dev, QString::fromLatin1(n));
            AddIndicator({{QStringLiteral("linked_registry"), reg},
                          {QStringLiteral("titlu"), QString::fromLatin1(n)},
                          {QStringLiteral("tipindicator"), i % 3 == 2 ? QStringLiteral("text") : QStringLiteral("analog")},
                          {QStringLiteral("visible"), i % 4 == 3 ? QStringLiteral("0") : QStringLiteral("1")}});
            ++i;
        }
        DbExec(QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Tank T1 volume')"));
    }
    void Save(QWidget *form, const char *state) const { TextSizeLayoutTest::Save(form, "indicators", state); }
};

} // namespace

TEST_P(IndicatorsManagerLayout, FitsWithADozenIndicators)
{
    TFormIndicatorsManager form;
    form.show();
    Settle();
    ASSERT_EQ(form.Grid->rowCount(), 12);
    // Placement is checked with the window's full workspace: as high as its
    // default size, and as wide as the window at every text size.
    const TWorkspace ws(&form);
    EXPECT_EQ(ws.Width, UiClientSize(&form).width());
    const std::string squeezed =
        layoutfixture::SqueezedWorkspace(ws.Width, ws.Height, ws.Width, ws.Scale(720) - ws.Scale(64));
    if (!squeezed.empty())
        GTEST_SKIP() << squeezed;
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    Save(&form, "list");
    // A row selected and another source chosen: the highlight and the commands.
    form.Grid->setCurrentCell(3, 2);
    form.ComboRegistry->setCurrentIndex(0);
    Settle();
    ExpectTidy(&form, QSize(ws.Width, ws.Height));
    Save(&form, "selected");
}

INSTANTIATE_TEST_SUITE_P(TextSizes, IndicatorsManagerLayout,
                         ::testing::Values(TextSize{"en", 100}, TextSize{"en", 175}, TextSize{"ro", 100}, TextSize{"ro", 175}),
                         layoutfixture::TextSizeName);
