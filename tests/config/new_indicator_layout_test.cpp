// The indicator editor laid out by its workspace layout at each text size in
// both languages, as a gauge and as a text tile: every control inside its
// container, no two controls of a container overlapping. With
// KELVANTA_SCREENSHOT_DIR set, each mode is also saved as a PNG file there.
#include "../app/DashboardFixture.h"
#include "LayoutFixture.h"
#include "TestSupport.h"
#include "UnitDashboardWidgets.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitInstrumentsModel.h"
#include "unitNewIndicator.h"
#include "UnitUiLayoutNewIndicator.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QToolButton>
#include <QDir>
#include <QElapsedTimer>
#include <QTableWidget>

#include <gtest/gtest.h>

using namespace dashboardfixture;
using layoutfixture::ExpectTidy;
using layoutfixture::Settle;
using layoutfixture::TextSize;

namespace {

class NewIndicatorLayout : public layoutfixture::TextSizeLayoutTest {
protected:
    void SetUp() override
    {
        TextSizeLayoutTest::SetUp();
        if (HasFatalFailure())
            return;
        AddProgramColumns();
        EnsureUnitsTable();
        const QString dev = AddTcpDevice(QStringLiteral("Tank farm PLC"), QStringLiteral("192.168.10.20"));
        const QString reg = AddRegister(dev, QStringLiteral("Level tank T1"));
        gauge = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("Level T1")},
                              {QStringLiteral("unit"), QStringLiteral("m3")}, {QStringLiteral("max"), QStringLiteral("250")}});
        tile = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("Level T1")},
                             {QStringLiteral("tipindicator"), QStringLiteral("text")},
                             {QStringLiteral("htmlindicatortext"), NewIndicatorTemplate()}});
        AddProgramColumns();
    }
    void Save(QWidget *form, const char *page) const { TextSizeLayoutTest::Save(form, "newindicator", page); }
    QString gauge, tile;
};

} // namespace

TEST_P(NewIndicatorLayout, BothModesFit)
{
    TFormNewIndicator form;
    const struct {
        const char *name;
        QString id;
        QString type;
    } modes[] = {{"gauge", gauge, QStringLiteral("analog")}, {"tile", tile, QStringLiteral("text")}};
    for (const auto &m : modes) {
        SCOPED_TRACE(m.name);
        TIndicatorEditorInputs in;
        in.Id = m.id;
        in.Type = m.type;
        in.EditMode = true;
        ASSERT_TRUE(form.OpenIndicator(in));
        form.show();
        Settle();
        // Placement is checked with the window's full workspace.
        const TWorkspace ws(&form);
        const std::string squeezed =
            layoutfixture::SqueezedWorkspace(ws.Width, ws.Height, ws.Scale(1080), ws.Scale(680) - ws.Scale(64));
        if (!squeezed.empty())
            GTEST_SKIP() << squeezed;
        ExpectTidy(&form, QSize(ws.Width, ws.Height));
        Save(&form, m.name);
        form.hide();
    }
}

// The font dialog: Qt's font choice with the colour column beside it; the
// styles only where they are kept.
TEST_P(NewIndicatorLayout, FontDialogOffersStylesOnlyWhereKept)
{
    QFont f;
    f.setFamilies({QStringLiteral("Arial")});
    f.setPointSize(18);
    TFormNewIndicator form; // the opener, whose text size the dialog takes
    form.show();
    Settle();
    for (const bool styles : {true, false}) {
        TIndicatorFontDialog dialog(&form, f, colors::clRed, styles);
        dialog.show();
        Settle();
        TColor c = 0;
        ASSERT_TRUE(dialog.ColorSelector->SelectedColor(c));
        EXPECT_EQ(c, colors::clRed);
        dialog.ColorSelector->Swatch(12)->click();
        EXPECT_EQ(dialog.SelectedColor(), colors::clBlue);
        EXPECT_EQ(dialog.SelectedFont().pointSize(), 18);
        int shownChecks = 0;
        for (QCheckBox *box : dialog.FontChooser->findChildren<QCheckBox *>())
            shownChecks += box->isVisibleTo(&dialog) ? 1 : 0;
        EXPECT_EQ(shownChecks, styles ? 2 : 0); // strike-out and underline
        Save(&dialog, styles ? "fontdialog-styles" : "fontdialog");
    }
}

INSTANTIATE_TEST_SUITE_P(TextSizes, NewIndicatorLayout,
                         ::testing::Values(TextSize{"en", 100}, TextSize{"en", 175}, TextSize{"ro", 100}, TextSize{"ro", 175}),
                         layoutfixture::TextSizeName);

// The workspace arithmetic at 100 % on a 1080 x 680 workspace.
TEST(NewIndicatorLayoutArithmetic, PreviewColumn)
{
    testsupport::TempWorkDir work{true};
    RegisterUiServices();
    InitUiLanguage(QStringLiteral("en"));
    TFormNewIndicator form;
    TWorkspace ws(&form);
    ws.Width = 1080;
    ws.Height = 680;
    ws.Margin = 16;
    ws.Gap = 8;
    ws.RowHeight = 32;
    LayoutNewIndicator(ws);
    const QRect g = UiBounds(form.newIndicator);
    const int S320 = ws.Scale(320);
    const int P = std::min({465, S320, 680 - ws.Scale(344)});
    EXPECT_EQ(g.width(), P);
    EXPECT_EQ(g.height(), P);
    EXPECT_EQ(g.left(), 599 + (465 - P) / 2);
    EXPECT_EQ(UiBounds(form.LabelCenterValue).left(), 599);
    EXPECT_EQ(UiBounds(form.IndicatorTEXT).width(), 465);
    EXPECT_EQ(form.findChild<QWidget *>(QStringLiteral("LabeledEditLoopName"))->width(), 567);
}
