// The devices window laid out by its workspace layout at each text size in
// both languages: every control inside its container, no two controls of a
// container overlapping. With KELVANTA_SCREENSHOT_DIR set, each page is also
// saved as a PNG file there.
#include "../app/DashboardFixture.h"
#include "LayoutFixture.h"
#include "TestSupport.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitInstruments.h"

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

namespace {

class InstrumentsLayout : public layoutfixture::TextSizeLayoutTest {
protected:
    void SetUp() override
    {
        TextSizeLayoutTest::SetUp();
        AddProgramColumns();
        EnsureUnitsTable();
        const QString dev = AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
        const QString reg = AddRegister(dev, QStringLiteral("Level tank T1"));
        AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("Level T1")}});
    }
    void Save(QWidget *form, const char *page) const { TextSizeLayoutTest::Save(form, "instruments", page); }
};

} // namespace

TEST_P(InstrumentsLayout, EveryPageFits)
{
    TFormInstruments form;
    form.show();
    Settle();
    auto *pages = form.findChild<QTabWidget *>(QStringLiteral("UiInstrumentsPages"));
    ASSERT_NE(pages, nullptr);
    // Placement is checked with the window's full workspace.
    const TWorkspace ws(&form);
    const std::string squeezed =
        layoutfixture::SqueezedWorkspace(ws.Width, ws.Height, ws.Scale(1320), ws.Scale(790) - ws.Scale(64));
    if (!squeezed.empty())
        GTEST_SKIP() << squeezed;
    const char *names[] = {"connections", "fieldvalues", "indicators"};
    for (int p = 0; p < 3; ++p) {
        pages->setCurrentIndex(p);
        if (p == 0)
            form.sgTCP->setCurrentCell(0, 0); // a device open: the editor shows its data
        if (p == 1) {
            form.sgReg->setCurrentCell(0, 0);
            emit form.sgReg->cellClicked(0, 0);
        }
        if (p == 2) {
            form.sgIndicators->setCurrentCell(0, 0);
            emit form.sgIndicators->cellClicked(0, 0);
        }
        Settle();
        SCOPED_TRACE(names[p]);
        ExpectTidy(pages->widget(p));
        Save(&form, names[p]);
    }
    auto *editorPages = form.findChild<QTabWidget *>(QStringLiteral("UiDeviceEditorPages"));
    ASSERT_NE(editorPages, nullptr);
    pages->setCurrentIndex(0);
    form.sgRTU->clearSelection();
    form.Button_ClearClick();
    form.cbMbType->setCurrentIndex(1);
    form.cbMbTypeChange();
    editorPages->setCurrentIndex(1);
    Settle();
    ExpectTidy(editorPages->widget(1));
    Save(&form, "serial");
}

INSTANTIATE_TEST_SUITE_P(TextSizes, InstrumentsLayout, layoutfixture::AllTextSizes(), layoutfixture::TextSizeName);
