// The navigation shell: commands from the menu, compact and pinned modes,
// keyboard navigation, header, page and status texts.
#include "UnitDashboardShell.h"

#include <QAction>
#include <QFontMetrics>
#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QScrollArea>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace {

// A form like the main window: menu, header, page bar, content and logo.
struct ShellForm {
    // Builds a shown form with the widgets the shell expects: a QWidget tagged with a
    // pixels-per-inch property, a menu of seven named actions, and header, page bar, content and
    // logo widgets. It then constructs TDashboardShell over them. Showing the form and processing
    // events lets the shell's first layout run before any test reads sizes or geometry.
    explicit ShellForm(int width, int height = 800, int ppi = 96)
    {
        form = std::make_unique<QWidget>();
        // The tests vary this between 48, 96 and 144. At 144 a 1400-pixel form is still compact,
        // while at 96 it is not.
        form->setProperty("UiPixelsPerInch", ppi);
        form->resize(width, height);
        menu = new QMenu(form.get());
        // This order is the menu order the commands are expected to follow. Help and Exit come
        // last and are expected to land in the bottom navigation.
        for (const char *name : {"Instruments", "Indicators", "Options", "ModbusTester", "Updates",
                                 "MenuItemHelp", "MenuItemExit"}) {
            QAction *a = menu->addAction(QString::fromLatin1(name) + " command");
            a->setObjectName(name);
            // Each triggered action appends its object name, so tests can tell exactly which menu
            // item ran and how often. `name` points into a string literal, so the capture stays
            // valid after the loop ends.
            QObject::connect(a, &QAction::triggered, [this, name] { triggered << name; });
        }
        header = new QWidget(form.get());
        pageBar = new QWidget(form.get());
        content = new QWidget(form.get());
        logo = new QLabel(header);
        // Every other widget exists before the shell is built. Each of them is parented to the
        // form, so resetting the unique_ptr destroys them at the end of a test.
        shell = new TDashboardShell(form.get(), menu, header, pageBar, content, logo);
        form->show();
        // Delivers the show and resize events so the shell has laid itself out before the
        // constructor returns.
        QApplication::processEvents();
    }
    // Finds the command wrapping the menu action with this object name. It returns nullptr for a
    // name outside the seven actions, and callers dereference the result without checking.
    TDashboardCommand *Command(const QString &item) const
    {
        for (TDashboardCommand *c : shell->Commands)
            if (c->MenuItem->objectName() == item)
                return c;
        return nullptr;
    }
    QAction *Item(const QString &name) const { return menu->findChild<QAction *>(name); }
    std::unique_ptr<QWidget> form;
    QMenu *menu;
    QWidget *header, *pageBar, *content;
    QLabel *logo;
    TDashboardShell *shell;
    // Object names of the actions that actually fired, in firing order.
    QStringList triggered;
};

// Names without an entry, including lowercase spellings of known ones such as "instruments", fall
// back to "gauge", so the lookup is case-sensitive.
TEST(DashboardShell, IconNamesOfMenuItems)
{
    struct {
        const char *item, *icon;
    } cases[] = {{"Instruments", "gauge"},        {"Transformations", "square-function"},
                 {"Calculations", "list-ordered"}, {"Indicators", "panels-top-left"},
                 {"Products", "flask-conical"},    {"Istoric", "history"},
                 {"EmailServers", "mail"},         {"PR", "cpu"},
                 {"ModbusTester", "cable"},        {"Options", "settings-2"},
                 {"Info", "info"},                 {"Test", "bug"},
                 {"Updates", "download"},          {"MenuItemHelp", "circle-help"},
                 {"MenuItemExit", "log-out"},      {"Unknown", "gauge"},
                 {"instruments", "gauge"},         {"options", "gauge"}};
    for (auto c : cases)
        EXPECT_EQ(DashboardIconName(c.item), c.icon) << c.item;
}

// The sidebar's icons grow with the text beside them (and the pixel density),
// never below their 100 % size.
TEST(DashboardShell, CommandIconsFollowTheTextSize)
{
    // At 96 ppi the side grows with the text scale: 22, 28, 33, 38. At scale 50 it stays 22, so it
    // never shrinks below the 100 % size. Density can still lower it: 48 ppi at 100 % gives 20.
    // The case at 144 ppi and 175 % gives 58.
    const struct {
        int ppi, textScale, side;
    } cases[] = {{96, 100, 22}, {96, 125, 28}, {96, 150, 33}, {96, 175, 38}, {144, 175, 58}, {96, 50, 22}, {48, 100, 20}};
    for (const auto &c : cases)
        EXPECT_EQ(DashboardCommandIconSize(c.ppi, c.textScale), c.side) << c.ppi << " " << c.textScale;
    // The font grows by the same factor.
    EXPECT_NEAR(double(DashboardCommandIconSize(96, 175)) / DashboardCommandIconSize(96, 100),
                double(DashboardFont(14, 96, 175).pixelSize()) / DashboardFont(14, 96, 100).pixelSize(), 0.05);
}

TEST(DashboardShell, FoundOnlyOnItsForm)
{
    // Null input and a widget without a shell both give nullptr. Only a form that had a shell
    // built on it returns that shell.
    EXPECT_EQ(FindDashboardShell(nullptr), nullptr);
    QWidget plain;
    EXPECT_EQ(FindDashboardShell(&plain), nullptr);
    ShellForm f(1400);
    EXPECT_EQ(FindDashboardShell(f.form.get()), f.shell);
    EXPECT_EQ(f.shell->objectName(), "UiDashboardShell");
}

TEST(DashboardShell, CommandsFollowTheMenuAndHelpAndExitSitAtTheBottom)
{
    ShellForm f(1400);
    // There is one command per menu action, seven in all, named by prefixing "UiCommand" to the
    // action's object name.
    ASSERT_EQ(f.shell->Commands.size(), 7);
    EXPECT_EQ(f.shell->Commands[0]->objectName(), "UiCommandInstruments");
    EXPECT_EQ(f.Command("MenuItemHelp")->parentWidget(), f.shell->BottomNavigation);
    EXPECT_EQ(f.Command("MenuItemExit")->parentWidget(), f.shell->BottomNavigation);
    EXPECT_NE(f.Command("Options")->parentWidget(), f.shell->BottomNavigation);
    // The caption and tooltip both come from the action's text.
    EXPECT_EQ(f.Command("Options")->Caption(), "Options command");
    EXPECT_EQ(f.Command("Options")->toolTip(), "Options command");
    // The empty-state command is bound to the Indicators action, and a later test clicks it to run
    // that item.
    EXPECT_EQ(f.shell->EmptyCommand->MenuItem, f.Item("Indicators"));
    EXPECT_TRUE(f.shell->HomeCommand->Active);
}

TEST(DashboardShell, CompactBelowTheWidthLimitAndPinnedByTheToggle)
{
    // At 96 ppi the limit lies between 1079 (compact) and 1080 (expanded). At 144 ppi it is
    // higher: 1400 is still compact and 1700 is not.
    struct {
        int width, ppi;
        bool compact;
    } cases[] = {{1000, 96, true}, {1079, 96, true}, {1080, 96, false}, {1400, 144, true}, {1700, 144, false}};
    for (auto c : cases) {
        ShellForm f(c.width, 800, c.ppi);
        EXPECT_EQ(f.shell->Compact, c.compact) << c.width << "@" << c.ppi;
        if (c.compact) {
            // In compact mode the rail is exactly the scaled 76, the brand label is hidden and the
            // toggle offers to expand. The expanded width is only bounded from below.
            EXPECT_EQ(f.shell->NavigationWidth(), f.shell->ScaleValue(76));
            EXPECT_EQ(f.shell->ToggleCommand->toolTip(), "Expand navigation");
            EXPECT_TRUE(f.shell->BrandLabel->isHidden());
            EXPECT_TRUE(f.shell->HomeCommand->Compact);
        } else {
            EXPECT_GE(f.shell->NavigationWidth(), f.shell->ScaleValue(238));
            EXPECT_EQ(f.shell->ToggleCommand->toolTip(), "Collapse navigation");
        }
    }
    ShellForm f(1400);
    // Counts the navigation-layout events that reach the form. Returning false lets them continue
    // to the form's own handling.
    struct Counter : QObject {
        int n = 0;
        bool eventFilter(QObject *, QEvent *e) override
        {
            if (e->type() == UiNavigationLayoutEventType())
                ++n;
            return false;
        }
    } counter;
    f.form->installEventFilter(&counter);
    // The first toggle collapses a 1400-wide form, which would otherwise be expanded, and pins
    // that choice.
    f.shell->ToggleNavigation();
    EXPECT_TRUE(f.shell->Compact);
    f.form->resize(1600, 800);
    f.shell->UpdateLayout();
    EXPECT_TRUE(f.shell->Compact); // pinned collapsed survives resizing
    // The second toggle pins the expanded state, so even 900 pixels, below the limit, stays
    // expanded.
    f.shell->ToggleNavigation();
    f.form->resize(900, 800);
    f.shell->UpdateLayout();
    EXPECT_FALSE(f.shell->Compact); // pinned expanded below the limit
    // Each of the two toggles posts one event. The resizes and UpdateLayout calls add none.
    EXPECT_EQ(counter.n, 2);        // each toggle asks the window to lay out again
}

TEST(DashboardShell, HiddenOrDisabledItemsAreSkipped)
{
    ShellForm f(1400);
    // Hiding and disabling are done on the menu actions. The commands only pick them up when
    // UpdateLayout runs.
    f.Item("ModbusTester")->setVisible(false);
    f.Item("Options")->setEnabled(false);
    f.shell->UpdateLayout();
    EXPECT_TRUE(f.Command("ModbusTester")->isHidden());
    EXPECT_FALSE(f.Command("Options")->isEnabled());

    // Clicks on a disabled command or a hidden command must not trigger their actions.
    f.Command("Options")->Click();
    f.Command("ModbusTester")->Click();
    EXPECT_TRUE(f.triggered.isEmpty());

    // Arrow keys walk the usable commands and wrap through Home.
    auto key = [&](TDashboardCommand *from, int k) {
        QKeyEvent e(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(from, &e);
        return qobject_cast<TDashboardCommand *>(QApplication::focusWidget());
    };
    // The window must be active for QApplication::focusWidget to report focus moves.
    f.form->activateWindow();
    EXPECT_EQ(key(f.shell->HomeCommand, Qt::Key_Down), f.Command("Instruments"));
    EXPECT_EQ(key(f.Command("Indicators"), Qt::Key_Down), f.Command("Updates")); // Options, tester skipped
    EXPECT_EQ(key(f.Command("Updates"), Qt::Key_Up), f.Command("Indicators"));
    // Down from the last command wraps to Home. Up from Home stays on Home, so wrapping only
    // happens downward.
    EXPECT_EQ(key(f.Command("MenuItemExit"), Qt::Key_Down), f.shell->HomeCommand);
    EXPECT_EQ(key(f.Command("Instruments"), Qt::Key_Up), f.shell->HomeCommand);
    EXPECT_EQ(key(f.shell->HomeCommand, Qt::Key_Up), f.shell->HomeCommand);
    // Home and End jump to the first command (Home) and to the last usable one (Exit).
    EXPECT_EQ(key(f.Command("Updates"), Qt::Key_Home), f.shell->HomeCommand);
    EXPECT_EQ(key(f.shell->HomeCommand, Qt::Key_End), f.Command("MenuItemExit"));

    // Showing the item again brings it back in menu order.
    f.Item("ModbusTester")->setVisible(true);
    f.shell->UpdateLayout();
    EXPECT_FALSE(f.Command("ModbusTester")->isHidden());
    // After Modbus tester reappears, its y position must sit between Options and Updates. This
    // checks that the layout keeps menu order rather than appending the item at the end.
    EXPECT_LT(f.Command("Options")->y(), f.Command("ModbusTester")->y());
    EXPECT_LT(f.Command("ModbusTester")->y(), f.Command("Updates")->y());
}

TEST(DashboardShell, EnterAndClickRunTheMenuItemAndRestoreHome)
{
    ShellForm f(1400);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    // Return runs the command's action once. The highlight then returns to Home instead of staying
    // on the command that ran.
    QApplication::sendEvent(f.Command("Instruments"), &enter);
    EXPECT_EQ(f.triggered, QStringList{"Instruments"});
    EXPECT_TRUE(f.shell->HomeCommand->Active);
    EXPECT_FALSE(f.Command("Instruments")->Active);
    QKeyEvent shiftSpace(QEvent::KeyPress, Qt::Key_Space, Qt::ShiftModifier);
    // Shift+Space must not run a command, so the count stays at one.
    QApplication::sendEvent(f.Command("Updates"), &shiftSpace);
    EXPECT_EQ(f.triggered.size(), 1);
    // Clicking the empty-state command runs the Indicators action.
    f.shell->EmptyCommand->Click();
    EXPECT_EQ(f.triggered.last(), "Indicators");
}

// The three cases cover three situations. An idle, unpaused state shows "Waiting for next read" in
// teal. Paused shows "Acquisition paused" in amber. Reading wins over paused, shows "Reading
// MODBUS" in teal, and copies the status text into the detail field and its tooltip.
TEST(DashboardShell, AcquisitionStateTexts)
{
    ShellForm f(1400);
    struct {
        QString status;
        bool paused, reading;
        QString state, detail;
        QColor color;
    } cases[] = {
        {"", false, false, "Waiting for next read", "Waiting for next read", QColor(0, 128, 128)},
        {"", true, false, "Acquisition paused", "Acquisition paused", QColor(161, 98, 7)},
        {"Modbus 1/3 | READ", true, true, "Reading MODBUS", "Modbus 1/3 | READ", QColor(0, 128, 128)},
    };
    for (const auto &c : cases) {
        f.shell->SetAcquisitionState(c.status, "14.12.2026 10:00:00", c.paused, c.reading);
        EXPECT_EQ(f.shell->ReadStateLabel->text(), c.state);
        EXPECT_EQ(f.shell->AcquisitionDetail->text(), c.detail);
        EXPECT_EQ(f.shell->AcquisitionDetail->toolTip(), c.detail);
        EXPECT_EQ(f.shell->ReadStateLabel->palette().color(QPalette::WindowText), c.color);
        // The clock shows the time text exactly as it was passed.
        EXPECT_EQ(f.shell->ClockLabel->text(), "14.12.2026 10:00:00");
    }
}

// A QLineEdit normally selects all of its text when it gains focus by Tab, Backtab or a shortcut.
// This test expects the detail field to leave its text unselected and unchanged for each of those
// reasons.
TEST(DashboardShell, StatusDetailIsNotSelectedWhenTabReachesIt)
{
    ShellForm f(1400);
    f.form->activateWindow();
    f.shell->SetAcquisitionState("Modbus 2/3 | Tank 1 pressure", "14.12.2026 10:00:00", false, true);
    QLineEdit *detail = f.shell->AcquisitionDetail;
    for (Qt::FocusReason reason : {Qt::TabFocusReason, Qt::BacktabFocusReason, Qt::ShortcutFocusReason}) {
        // Clearing focus first makes each setFocus a real focus change, so the selection behaviour
        // runs every time.
        detail->clearFocus();
        detail->setFocus(reason);
        QApplication::processEvents();
        ASSERT_TRUE(detail->hasFocus()) << reason;
        EXPECT_FALSE(detail->hasSelectedText()) << reason;
        EXPECT_EQ(detail->text(), "Modbus 2/3 | Tank 1 pressure");
    }
}

TEST(DashboardShell, StatusBarGeometry)
{
    for (int ppi : {96, 144}) {
        ShellForm f(1400, 800, ppi);
        auto S = [&](int v) { return f.shell->ScaleValue(v); };
        const int navWidth = f.shell->NavigationWidth();
        // The row height is the detail font's height plus a scaled 2. The status bar is that plus
        // a scaled 14, but never less than a scaled 52.
        const int small = QFontMetrics(f.shell->AcquisitionDetail->font()).height() + S(2);
        EXPECT_EQ(f.shell->StatusHeight, std::max(small + S(14), S(52))) << ppi;
        // The status panel spans from the navigation's right edge to the form's right edge, and
        // sits at the bottom of the 800-pixel form.
        EXPECT_EQ(f.shell->StatusPanel->geometry(),
                  QRect(navWidth, 800 - f.shell->StatusHeight, 1400 - navWidth, f.shell->StatusHeight))
            << ppi;
        const int statusWidth = 1400 - navWidth;
        // The clock is sized to a sample time text plus a scaled 12 pad. Child geometry is
        // relative to the status panel.
        const int clock = QFontMetrics(f.shell->ClockLabel->font()).horizontalAdvance("31.12.2026 23:59:59") + S(12);
        EXPECT_EQ(f.shell->AcquisitionDetail->geometry(),
                  QRect(S(16), S(6), std::max(statusWidth - clock - S(32), S(40)), small))
            << ppi;
        EXPECT_EQ(f.shell->ClockLabel->geometry(), QRect(statusWidth - clock - S(12), S(6), clock, small)) << ppi;
    }
}

TEST(DashboardShell, PageInfoAndEmptyState)
{
    ShellForm f(1400);
    // The arguments appear to be item count, zero-based page index and page count: (12, 0, 3)
    // reads "Page 1 of 3". With zero pages the page label is empty and the empty panel shows.
    f.shell->SetPageInfo(0, 0, 0);
    EXPECT_TRUE(f.shell->PageLabel->text().isEmpty());
    EXPECT_EQ(f.shell->SummaryLabel->text(), "0 visible indicators");
    EXPECT_TRUE(f.shell->EmptyPanel->isVisible());
    f.shell->SetPageInfo(12, 0, 3);
    EXPECT_EQ(f.shell->PageLabel->text(), "Page 1 of 3");
    EXPECT_EQ(f.shell->SummaryLabel->text(), "12 visible indicators");
    EXPECT_FALSE(f.shell->EmptyPanel->isVisible());
}

TEST(DashboardShell, NarrowHeaderHidesTheLogoAndWrapsTheState)
{
    ShellForm wide(1600);
    EXPECT_FALSE(wide.logo->isHidden());
    // A wide form keeps the logo and a header at least 72 pixels tall.
    EXPECT_GE(wide.shell->HeaderHeight, 72);
    ShellForm narrow(560);
    // 560 - 76 (compact) = 484 < 500: no logo.
    EXPECT_TRUE(narrow.logo->isHidden());
    ShellForm tiny(260);
    // A six-digit count at 260 pixels leaves no room on the header's line. The read state then
    // moves to its own row at the scaled 16 left margin, and the header grows taller than the wide
    // one.
    tiny.shell->SetPageInfo(123456, 0, 1);
    tiny.shell->UpdateLayout();
    EXPECT_GT(tiny.shell->HeaderHeight, wide.shell->HeaderHeight); // the state on its own line
    EXPECT_EQ(tiny.shell->ReadStateLabel->x(), tiny.shell->ScaleValue(16));
}

TEST(DashboardShell, LayoutIsSkippedWhenNothingChanged)
{
    ShellForm f(1400);
    // LayoutSignature appears to capture the inputs of the last layout. While it is unchanged,
    // UpdateLayout leaves widgets where they are, so the command moved by hand stays at (500,
    // 500).
    const QString before = f.shell->LayoutSignature;
    f.Command("Instruments")->move(500, 500);
    f.shell->UpdateLayout();
    EXPECT_EQ(f.Command("Instruments")->pos(), QPoint(500, 500));
    // A one-pixel resize changes the signature, so layout runs again and moves the command back.
    f.form->resize(1401, 800);
    f.shell->UpdateLayout();
    EXPECT_NE(f.shell->LayoutSignature, before);
    EXPECT_NE(f.Command("Instruments")->pos(), QPoint(500, 500));
}

} // namespace
