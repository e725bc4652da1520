// The workspace layouts of the question window and the program information
// at each text size, through the real start-up path of the preferences.
// With KELVANTA_SCREENSHOT_DIR set, the laid-out windows are also saved as
// PNG files there.
#include "TestSupport.h"
#include "UnitUiFormLayouts.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiUsability.h"
#include "unitAskWindow.h"
#include "unitProgramInfo.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QScreen>
#include <QTableWidget>
#include <QTextEdit>

#include <gtest/gtest.h>

namespace {

// Parameterised by a text scale in percent. Each case stores English with that scale and lets
// InitUiLanguage read it back as at start-up. It then confirms the scale took effect before any
// form is built. Forms are then laid out by LayOut, measured against Units and Workspace, checked
// with ExpectSettled and optionally saved by Save.
class FormLayouts : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override
    {
        RegisterUiServices(); // InitUiLanguage starts the layout service once
        QString err;
        // The preferences must be stored before InitUiLanguage runs, because the scale checked
        // next comes from that read and not from the save call.
        ASSERT_TRUE(SaveUiPreferences(QStringLiteral("en"), err, GetParam())) << err.toStdString();
        InitUiLanguage(QString());
        ASSERT_EQ(CurrentTextScale(), GetParam());
    }
    void TearDown() override
    {
        QString err;
        // Restores the 100 % scale and reads it back, so later suites in the same process start
        // from the default. A failing save here is not reported.
        SaveUiPreferences(QStringLiteral("en"), err, 100);
        InitUiLanguage(QString());
    }

    // The layout service lays a form out after it became visible.
    static void LayOut(QWidget *form)
    {
        ASSERT_NE(UiLayoutService(), nullptr);
        form->show();
        QApplication::processEvents();
        // The second pass also delivers events posted while the first one was handled.
        QApplication::processEvents();
    }

    // A laid-out form has settled: the next idle passes find nothing changed.
    static void ExpectSettled(QWidget *form)
    {
        // The layout service leaves a child named UiLayoutState on the form. Its Fingerprint is
        // what the service recorded, and it is compared with one built now from the form as it
        // stands.
        auto *state = form->findChild<TFormLayoutState *>(QStringLiteral("UiLayoutState"));
        ASSERT_NE(state, nullptr);
        // The idle passes come late on a busy machine: wait for them, bounded.
        EXPECT_TRUE(testsupport::WaitUntil(
            [&] { return state->Fingerprint == BuildLayoutFingerprint(form); }, 20000));
        // Repeated after the wait, so that a timed-out wait still reports both fingerprints in the
        // failure message.
        EXPECT_EQ(state->Fingerprint, BuildLayoutFingerprint(form));
    }

    static void Save(QWidget *form, const char *name)
    {
        // An unset or empty variable turns saving off. Files are named after the form and the
        // scale, for example question-125.png for the question window at 125 %.
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        form->grab().save(QDir(dir).filePath(QStringLiteral("%1-%2.png").arg(name).arg(GetParam())));
    }

    testsupport::TempWorkDir work{true};
};

// Expected pixel sizes for the current text scale. F is the form's font size in pixels. S scales a
// value by F through TWorkspace::ScaleFor, and M, G and R are S of 16, 8 and 32.
struct Units {
    int F, M, G, R;
    int S(int v) const { return TWorkspace::ScaleFor(F, v); }
};

Units UnitsFor(const QWidget *form)
{
    Units u;
    // The font pixels depend on both the scale and the form's vertical logical DPI, so the
    // expectations follow the screen the test runs on.
    u.F = WorkspaceFontPixels(CurrentTextScale(), form->logicalDpiY());
    u.M = u.S(16);
    u.G = u.S(8);
    u.R = u.S(32);
    return u;
}

// The workspace: the default client size, limited by the work area, never
// smaller than the default above 100 %.
QSize Workspace(const QWidget *form, const Units &u, int w, int h)
{
    const QRect wa = form->screen()->availableGeometry();
    // Each side is kept 48 and 80 pixels inside the screen's work area. For example, a scaled
    // width of 800 on a 700-pixel work area gives 652.
    const QSize client(std::min(u.S(w), wa.width() - 48), std::min(u.S(h), wa.height() - 80));
    // Above 100 % the scaled size is returned as it is, even where it exceeds the work area.
    if (CurrentTextScale() > 100)
        return QSize(u.S(w), u.S(h));
    return client;
}

void ExpectInside(const QWidget *child, const QSize &ws)
{
    // Each failing edge check names the widget through its object name.
    const QRect r = UiBounds(child);
    EXPECT_GE(r.left(), 0) << child->objectName().toStdString();
    EXPECT_GE(r.top(), 0) << child->objectName().toStdString();
    EXPECT_LE(r.left() + r.width(), ws.width()) << child->objectName().toStdString();
    EXPECT_LE(r.top() + r.height(), ws.height()) << child->objectName().toStdString();
}

} // namespace

TEST_P(FormLayouts, QuestionWindow)
{
    TForm2 form;
    // Set before LayOut, so the text is in place when the form is laid out.
    QuestionText = QStringLiteral("Delete the selected indicator and its history?");
    LayOut(&form);
    const Units u = UnitsFor(&form);
    EXPECT_EQ(form.font().pixelSize(), u.F);
    const QSize ws = Workspace(&form, u, 640, 280);
    const int W = ws.width(), H = ws.height();
    // The memo and the button panel share the width inside two M margins. The panel is R plus two
    // G high and sits M above the bottom, and the memo ends M above the panel. With M 16, G 8, R
    // 32 in a 640 by 280 workspace, the memo is 608 by 184 at 16,16 and the panel 608 by 48 at
    // 16,216: the fixed values checked below.
    EXPECT_EQ(UiBounds(form.Memo1), QRect(u.M, u.M, W - 2 * u.M, H - u.R - 2 * u.G - 3 * u.M));
    EXPECT_EQ(UiBounds(form.ButtonPanel1), QRect(u.M, H - u.R - 2 * u.G - u.M, W - 2 * u.M, u.R + 2 * u.G));
    EXPECT_LT(UiBounds(form.Memo1).bottom(), UiBounds(form.ButtonPanel1).top());
    ExpectInside(form.Memo1, ws);
    ExpectInside(form.ButtonPanel1, ws);
    EXPECT_EQ(form.findChild<QWidget *>("UiCommandFooter"), nullptr) << "22 gets no footer";
    EXPECT_TRUE(form.windowTitle().startsWith("[22] "));
    // Exact pixels are checked only at 100 % and only when the work area did not shrink the
    // workspace.
    if (GetParam() == 100 && W == 640 && H == 280) {
        EXPECT_EQ(form.Memo1->geometry(), QRect(16, 16, 608, 184));
        EXPECT_EQ(form.ButtonPanel1->geometry(), QRect(16, 216, 608, 48));
    }
    ExpectSettled(&form);
    Save(&form, "question");
}

TEST_P(FormLayouts, ProgramInformation)
{
    LoadVersionInfo();
    TFormProgramInfo form;
    LayOut(&form);
    const Units u = UnitsFor(&form);
    auto *footer = form.findChild<QWidget *>("UiCommandFooter");
    ASSERT_NE(footer, nullptr) << "16 has no Close button of its own";
    auto *close = form.findChild<QWidget *>("UiClose");
    ASSERT_NE(close, nullptr);
    const QSize ws = Workspace(&form, u, 800, 480);
    // H is the height above the footer. With a workspace 480 high and S(64) of 64, the footer
    // spans the whole width from y 416 down.
    const int W = ws.width(), H = ws.height() - u.S(64);
    EXPECT_EQ(UiBounds(footer), QRect(0, H, W, u.S(64)));
    EXPECT_EQ(UiBounds(close).topLeft(), QPoint(u.M, u.M));
    EXPECT_EQ(close->height(), u.R);
    EXPECT_GE(close->width(), u.S(120));
    EXPECT_EQ(UiBounds(form.sg), QRect(u.M, u.M, W - 2 * u.M, H - 2 * u.M));
    ExpectInside(form.sg, QSize(W, H));
    // Every label fits its column.
    QFont bold = form.sg->font();
    bold.setBold(true);
    // Only rows with an item in column 0 are checked. Each item's text, measured in the font of
    // form.sg, must be no wider than column 0.
    for (int r = 0; r < form.sg->rowCount(); ++r) {
        if (QTableWidgetItem *it = form.sg->item(r, 0)) {
            EXPECT_LE(QFontMetrics(form.sg->font()).horizontalAdvance(it->text()), form.sg->columnWidth(0));
        }
    }
    EXPECT_TRUE(form.windowTitle().startsWith("[16] "));
    ExpectSettled(&form);
    Save(&form, "program-info");
}

// Every test of the suite runs once for each of the four scales.
INSTANTIATE_TEST_SUITE_P(TextSizes, FormLayouts, ::testing::Values(100, 125, 150, 175));
