// Esc on an open drop-down list under a real X server with a window manager:
// the key reaches the list's own popup window, is first offered as a
// shortcut (the list closes on that) and then pressed. Only the list closes;
// the window stays open with what was typed, and the next Esc closes it.
#include "../support/LayoutFixture.h"
#include "TestSupport.h"
#include "UnitConfigCommands.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UserInput.h"
#include "unitInstruments.h"
#include "unittransformations.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <memory>

namespace {

struct TCase {
    const char *window;
    std::function<std::unique_ptr<QDialog>()> make;
    const char *first; // a button clicked first, or none
    const char *edit;  // typed into before the list opens
    const char *combo; // the drop-down list
    int scale;
};

void PrintTo(const TCase &c, std::ostream *os) { *os << c.window << " at " << c.scale << " %"; }

class PopupEsc : public testsupport::ShippedDbTest, public ::testing::WithParamInterface<TCase> {
protected:
    void SetUp() override { layoutfixture::UseTextSize(QStringLiteral("en"), GetParam().scale); }
    void TearDown() override { layoutfixture::RestoreTextSize(); }
};

// The key as the window system hands it over: to the window with the focus.
void PressEsc()
{
    QWindow *target = QGuiApplication::focusWindow();
    ASSERT_NE(target, nullptr);
    QTest::keyClick(target, Qt::Key_Escape);
    QApplication::processEvents();
}

TEST_P(PopupEsc, ClosesOnlyTheOpenList)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const TCase &c = GetParam();
    std::unique_ptr<QDialog> w = c.make();
    w->show();
    w->activateWindow();
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QApplication::activeWindow() == w.get(); }, 5000));
    layoutfixture::Settle();

    if (c.first) {
        auto *first = testsupport::FindNamed<QAbstractButton>(w.get(), c.first);
        userinput::Press(first);
        layoutfixture::Settle(100);
    }
    auto *edit = testsupport::FindNamed<QLineEdit>(w.get(), c.edit);
    auto *combo = testsupport::FindNamed<QComboBox>(w.get(), c.combo);
    ASSERT_TRUE(edit && combo);
    ASSERT_TRUE(combo->isEnabled());
    userinput::TypeInto(edit, QStringLiteral("Tank 7"));
    const QString chosen = combo->currentText();

    userinput::ClickOn(combo);
    ASSERT_TRUE(testsupport::WaitUntil([&] { return combo->view()->isVisible(); }, 5000)) << "the list did not open";
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QGuiApplication::focusWindow() == combo->view()->window()->windowHandle(); }, 5000))
        << "the list has no keyboard focus";

    PressEsc();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !combo->view()->isVisible(); }, 3000)) << "the list stays open";
    layoutfixture::Settle(200);
    EXPECT_TRUE(w->isVisible()) << "Esc on the list closed the window";
    EXPECT_EQ(edit->text(), QStringLiteral("Tank 7"));
    EXPECT_EQ(combo->currentText(), chosen);

    // With no list open, Esc closes the window.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return QGuiApplication::focusWindow() == w->windowHandle(); }, 5000));
    PressEsc();
    EXPECT_TRUE(testsupport::WaitUntil([&] { return !w->isVisible(); }, 3000));
}

template <typename T>
std::function<std::unique_ptr<QDialog>()> Window()
{
    return [] { return std::unique_ptr<QDialog>(new T); };
}

INSTANTIATE_TEST_SUITE_P(
    Windows, PopupEsc,
    ::testing::Values(TCase{"devices", Window<TFormInstruments>(), nullptr, "LeNume", "cbMbType", 100},
                      TCase{"devices", Window<TFormInstruments>(), nullptr, "LeNume", "cbMbType", 175},
                      TCase{"transformations", Window<TForm_Transformations>(), "BitBtn_CreateTransf", "LE_formulaName", "cb_type", 100},
                      TCase{"transformations", Window<TForm_Transformations>(), "BitBtn_CreateTransf", "LE_formulaName", "cb_type", 175}),
    [](const ::testing::TestParamInfo<TCase> &info) {
        return std::string(info.param.window) + "_" + std::to_string(info.param.scale);
    });

} // namespace
