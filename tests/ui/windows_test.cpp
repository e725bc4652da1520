// Window numbers, numbered captions, centring once per showing, the close
// footer and the Esc/F1/F10 key rules.
#include "UnitUiHelp.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiUsability.h"
#include "UnitUiWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

// Stand-ins carrying the class names the numbering is keyed on.
#define KELVANTA_TEST_FORM(Name)                                                                             \
    class Name : public QDialog {                                                                            \
        Q_OBJECT                                                                                             \
    };
// Each use of this macro declares an empty QDialog subclass. Its Q_OBJECT meta-object carries the
// class name, and the tests below expect WindowNumber to key on that name. The generated meta code
// comes from the windows_test.moc include at the end of the file, so these classes must stay in
// this .cpp together with that include.
KELVANTA_TEST_FORM(TForm1)
KELVANTA_TEST_FORM(TFormInstruments)
KELVANTA_TEST_FORM(TForm_Transformations)
KELVANTA_TEST_FORM(TForm_Calculations)
KELVANTA_TEST_FORM(TFormOptions)
KELVANTA_TEST_FORM(TFormPanelAppearance)
KELVANTA_TEST_FORM(TFormProgramInfo)
KELVANTA_TEST_FORM(TFormTest)
KELVANTA_TEST_FORM(TFormParamList)
KELVANTA_TEST_FORM(TForm2)
KELVANTA_TEST_FORM(TFormMessage)
KELVANTA_TEST_FORM(TFormSplash)
KELVANTA_TEST_FORM(TFormPRSaveConfirmation)
KELVANTA_TEST_FORM(TFormPRRegisterEditor)

class TFormOptionsDerived : public TFormOptions {
    Q_OBJECT
};

namespace {

// Builds a default-constructed T and returns it as an owning QWidget pointer. The case tables
// store this as a maker, so every case creates a fresh widget and destroys it at the end of its
// own loop pass.
template <class T> std::unique_ptr<QWidget> Make() { return std::make_unique<T>(); }

// Runs once before any test. Texts compared through TranslateUiText and the expected English
// captions therefore resolve in English.
struct LanguageEnv : ::testing::Environment {
    // Switching the language here, rather than in each test, means every test sees the same
    // translations whatever order gtest runs them in.
    void SetUp() override { InitUiLanguage(QStringLiteral("en")); }
};
// gtest takes ownership of the environment. The pointer is kept only so the registration runs
// during static initialisation.
const auto *kEnv = ::testing::AddGlobalTestEnvironment(new LanguageEnv);

} // namespace

// WindowNumber follows the exact class name, so TFormOptionsDerived gets 0 rather than its base's
// 12. Three other rules come from the object and its kind: an object named ServicePasswordDialog
// gets 19 even as a bare QWidget, any other QDialog gets 26, and a QMessageBox gets 25 even under
// that same name. The message-box rule therefore wins over the name rule, and a plain QWidget gets
// 0.
TEST(WindowNumbers, ByClassNameAndKind)
{
    // One row per widget kind: the maker, the expected number and a label printed when the
    // expectation fails.
    struct Case {
        std::function<std::unique_ptr<QWidget>()> make;
        int number;
        const char *what;
    } cases[] = {
        {Make<TForm1>, 1, "main window"},
        {Make<TFormInstruments>, 2, "devices"},
        {Make<TForm_Transformations>, 3, "transformations"},
        {Make<TForm_Calculations>, 4, "plans"},
        {Make<TFormOptions>, 12, "options"},
        {Make<TFormPanelAppearance>, 13, "appearance"},
        {Make<TFormProgramInfo>, 16, "program info"},
        {Make<TFormTest>, 17, "test bench"},
        {Make<TFormParamList>, 21, "parameter list"},
        {Make<TForm2>, 22, "question"},
        {Make<TFormMessage>, 23, "message"},
        {Make<TFormSplash>, 24, "splash"},
        {Make<TFormPRSaveConfirmation>, 27, "PR save confirmation"},
        {Make<TFormPRRegisterEditor>, 28, "PR register editor"},
        {[] { return std::unique_ptr<QWidget>(new TFormHelp); }, 29, "help"},
        {Make<TFormOptionsDerived>, 0, "subclass under another name"},
        {[] {
             // A bare QWidget with only the object name set: the name alone yields 19, without any
             // dialog class.
             auto w = std::make_unique<QWidget>();
             w->setObjectName("ServicePasswordDialog");
             return w;
         },
         19, "service password without dialog border"},
        {[] {
             // A QDialog whose class and object name match no rule falls through to the generic
             // dialog number, 26.
             auto w = std::make_unique<QDialog>();
             w->setObjectName("Other");
             return std::unique_ptr<QWidget>(std::move(w));
         },
         26, "plain dialog"},
        {[] { return std::make_unique<QWidget>(); }, 0, "plain window"},
        {[] {
             // A message box given the password dialog's name must still report 25, so the
             // QMessageBox check has to come before the name check.
             auto m = std::make_unique<QMessageBox>();
             m->setObjectName("ServicePasswordDialog");
             return std::unique_ptr<QWidget>(std::move(m));
         },
         25, "message dialog, whatever its name"},
    };
    // The widget lives only for this pass; unique_ptr deletes it before the next case builds its
    // own.
    for (const Case &c : cases) {
        auto w = c.make();
        // The `what` label names the failing case, since all cases share this one expectation
        // line.
        EXPECT_EQ(WindowNumber(w.get()), c.number) << c.what;
    }
    // A null widget is answered with 0 instead of being dereferenced.
    EXPECT_EQ(WindowNumber(nullptr), 0);
}

// NumberedCaption writes the number as two digits in brackets, so 3 becomes "[03]". A caption that
// already starts with this window's own prefix comes back unchanged. A different prefix such as
// "[13]" is kept, with the own prefix put in front of it. Windows numbered 0 keep their caption as
// given.
TEST(WindowNumbers, NumberedCaptions)
{
    TFormOptions options;
    EXPECT_EQ(NumberedCaption(&options, "Options"), "[12] Options");
    // Already carrying "[12] ", so nothing is added; this is what lets the caption be renumbered
    // repeatedly without stacking prefixes.
    EXPECT_EQ(NumberedCaption(&options, "[12] Options"), "[12] Options");
    // Only the window's own prefix counts as already numbered; a foreign "[13] " is treated as
    // ordinary caption text.
    EXPECT_EQ(NumberedCaption(&options, "[13] Options"), "[12] [13] Options");
    TForm_Transformations tr;
    EXPECT_EQ(NumberedCaption(&tr, "Transformations"), "[03] Transformations");
    QWidget plain;
    EXPECT_EQ(NumberedCaption(&plain, "Plain"), "Plain");

    options.setWindowTitle("Options");
    // Calling the update twice must leave a single "[12] " prefix, because the second call sees
    // the window's own prefix and keeps the title.
    UpdateNumberedCaption(&options);
    UpdateNumberedCaption(&options);
    EXPECT_EQ(options.windowTitle(), "[12] Options");
    plain.setWindowTitle("Plain");
    // An unnumbered widget's title is left exactly as set.
    UpdateNumberedCaption(&plain);
    EXPECT_EQ(plain.windowTitle(), "Plain");
}

// The frame is centred in the available geometry of the form's own screen, with each offset
// clamped at 0 when the frame is larger than the work area. Example: a 1920-pixel-wide work area
// and a 320-pixel frame give left = wa.left() + 800. A second call in the same showing keeps the
// user's position; hiding and showing again starts a new showing, which is centred afresh.
TEST(WindowNumbers, CentredOncePerShowing)
{
    TFormOptions form;
    form.resize(300, 200);
    form.show();
    // The showing is recorded before centring is requested. By the check further down, the caption
    // also carries the "[12] " prefix although no title was set.
    UpdateUiWindowState(&form);
    CenterWindowOnce(&form);
    const QRect wa = form.screen()->availableGeometry();
    const QRect fg = form.frameGeometry();
    // Frame geometry is compared, not widget geometry, so the title bar and borders count toward
    // the centred size.
    EXPECT_EQ(fg.left(), wa.left() + std::max((wa.width() - fg.width()) / 2, 0));
    EXPECT_EQ(fg.top(), wa.top() + std::max((wa.height() - fg.height()) / 2, 0));
    EXPECT_EQ(form.windowTitle().left(5), "[12] ");

    form.move(wa.left() + 3, wa.top() + 4); // the user moves it
    // Same showing, so this call must leave the position the user chose.
    CenterWindowOnce(&form);
    EXPECT_EQ(form.frameGeometry().topLeft(), QPoint(wa.left() + 3, wa.top() + 4));

    form.hide();
    // Recording the hidden state ends the showing. Without this update the next show would not
    // count as a new one, and the window would stay where the user put it.
    UpdateUiWindowState(&form);
    form.show();
    UpdateUiWindowState(&form);
    // A new showing, so the window is centred again and leaves the moved position.
    CenterWindowOnce(&form);
    EXPECT_NE(form.frameGeometry().topLeft(), QPoint(wa.left() + 3, wa.top() + 4));
}

// A message box sizes itself to its text; its numbered caption must still
// show whole in the title bar, at every text size.
TEST(WindowChrome, MessageBoxesAreAsWideAsTheirCaption)
{
    // Message boxes are shown without any explicit call below: after the services start, showing a
    // box must be enough for it to get its "[25] " caption and its width.
    StartUiServices();
    // The captions cover non-ASCII text, a caption longer than the text, and a text longer than
    // the caption.
    const struct {
        const char *caption;
        const char *text;
    } cases[] = {{"Informații despre dispozitivul citit", "OK"},
                 {"Test read of holding register 17 on Tank farm PLC", "12.5"},
                 {"x", "A longer message than its caption, which sets the width itself."}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.caption);
        // Both strings go through fromUtf8 because the first caption holds non-ASCII letters.
        QMessageBox box(QMessageBox::Information, QString::fromUtf8(c.caption), QString::fromUtf8(c.text),
                        QMessageBox::Ok);
        box.show();
        // Lets the work done when the box is shown (numbering, widening) run before the checks.
        QApplication::processEvents();
        EXPECT_TRUE(box.windowTitle().startsWith(QStringLiteral("[25] ")));
        // The required width is the caption's width capped at the screen's work area less 40
        // pixels. Example: a 700-pixel caption on a 1024-pixel work area needs min(700, 984) =
        // 700; a 1200-pixel caption there needs only 984.
        const int want = std::min(CaptionWidth(&box), box.screen()->availableGeometry().width() - 40);
        EXPECT_GE(box.width(), want) << box.windowTitle().toStdString();
        // Shown again (a box can be reused), it does not grow further.
        const int first = box.width();
        box.hide();
        // A second showing of the same box must start from its current width without adding the
        // caption allowance again.
        box.show();
        QApplication::processEvents();
        EXPECT_EQ(box.width(), first);
        box.hide();
    }
}

// A footer appears only on a shown, numbered window that has no Close button of its own; window 12
// never gets one. Its height is 64 pixels at 96 dpi scaled to the window's dpi (96 at 144 dpi),
// rounded half away from zero. It sits on the bottom edge across the full width and holds a 120 by
// 32 Close button at 16,16. A second call adds no second footer.
TEST(WindowChrome, FooterOnNumberedWindowsWithoutClose)
{
    TForm_Calculations plans;
    plans.resize(500, 400);
    plans.show();
    EnsureWindowChrome(&plans);
    auto *footer = plans.findChild<QWidget *>("UiCommandFooter");
    ASSERT_NE(footer, nullptr);
    // The footer height follows the window's logical dpi, not a fixed pixel count.
    EXPECT_EQ(footer->height(), RoundHalfAway(64.0 * plans.logicalDpiY() / 96.0));
    // geometry().bottom() is the last pixel row, so a footer flush with the bottom edge ends at
    // height() - 1.
    EXPECT_EQ(footer->geometry().bottom(), plans.height() - 1);
    EXPECT_EQ(footer->width(), plans.width());
    auto *close = plans.findChild<QPushButton *>("UiClose");
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->parentWidget(), footer);
    EXPECT_EQ(close->text(), TranslateUiText("Close"));
    EXPECT_EQ(close->geometry(), QRect(16, 16, 120, 32));
    EXPECT_EQ(close->toolTip(), TranslateUiText("Close this window (Esc)"));
    EXPECT_FALSE(close->icon().isNull());
    // FindCloseButton must find the button that the footer added, the same way it finds a window's
    // own one.
    EXPECT_EQ(FindCloseButton(&plans), close);
    EnsureWindowChrome(&plans);
    // findChildren counts every footer by name, so an extra call that built a second one would
    // show up here.
    EXPECT_EQ(plans.findChildren<QWidget *>("UiCommandFooter").size(), 1);

    TForm_Calculations hidden; // not visible: nothing yet
    // The window was never shown, so no chrome is added yet.
    EnsureWindowChrome(&hidden);
    EXPECT_EQ(hidden.findChild<QWidget *>("UiCommandFooter"), nullptr);

    TFormOptions options; // 12 never gets a footer
    options.show();
    EnsureWindowChrome(&options);
    EXPECT_EQ(options.findChild<QWidget *>("UiCommandFooter"), nullptr);

    TFormInstruments devices; // has its own Close button
    // A child button whose text equals the translated "Close" counts as the window's own Close, so
    // no footer is added.
    auto *own = new QPushButton(TranslateUiText("Close"), &devices);
    devices.show();
    EnsureWindowChrome(&devices);
    EXPECT_EQ(devices.findChild<QWidget *>("UiCommandFooter"), nullptr);
    EXPECT_EQ(own->toolTip(), TranslateUiText("Close this window (Esc)"));
    // That own button is fitted out in place: the Esc tooltip, a child named UiCloseGlyph and an
    // icon.
    EXPECT_NE(own->findChild<QObject *>("UiCloseGlyph"), nullptr);
    EXPECT_FALSE(own->icon().isNull());
}

namespace {

// Installs recorders for the F1 and F10 effects. F1 stores the window number passed to the help
// presenter. F10 counts calls to FocusHomeCommand, and only a window numbered 1 is reported as the
// dashboard shell. One probe is built per case, so both counters start at 0.
struct KeyProbe {
    int helpShown = 0;
    int homeFocused = 0;
    KeyProbe()
    {
        // The lambda captures this, so the destructor must remove the presenter before the probe
        // goes away.
        SetHelpPresenter([this](int n) { helpShown = n; });
        TDashboardShellHooks hooks;
        hooks.FindDashboardShell = [](QWidget *f) { return WindowNumber(f) == 1; };
        hooks.FocusHomeCommand = [this](QWidget *) { ++homeFocused; };
        SetDashboardShellHooks(hooks);
    }
    // Clears both hooks so that no later case or test calls into a probe that no longer exists.
    ~KeyProbe()
    {
        SetHelpPresenter(nullptr);
        SetDashboardShellHooks({});
    }
};

// Whether a case adds its own Close button, and whether that button is enabled.
enum class CloseKind { None, Enabled, Disabled };

} // namespace

// The table fixes the key rules. Esc closes windows 4, 21, 28 and 29, or clicks an enabled Close
// button. A disabled Close or the wait cursor leaves Esc and F1 unanswered. F1 opens help with the
// window's number for 1, 12 and 28, but not for 22, 27, 29 or unnumbered windows. F10 works only
// in window 1. Esc does nothing in 1, 19, 22, 23, 27 and unnumbered windows, and any modifier or
// other key goes unanswered.
TEST(WindowKeys, RulesByWindowNumber)
{
    // ApplicationKeyDown is reached through UsabilityService(), which is started here before any
    // key is sent.
    StartUsabilityService();
    struct Case {
        std::function<std::unique_ptr<QWidget>()> make;
        int key;
        Qt::KeyboardModifiers mods;
        CloseKind close;
        bool hourglass;
        bool consumed, closed;
        int help, home;
        const char *what;
    } cases[] = {
        {Make<TForm_Calculations>, Qt::Key_Escape, {}, CloseKind::None, false, true, true, 0, 0, "Esc closes 4"},
        {Make<TFormOptions>, Qt::Key_Escape, {}, CloseKind::Enabled, false, true, true, 0, 0, "Esc clicks Close"},
        {Make<TFormOptions>, Qt::Key_Escape, {}, CloseKind::Disabled, false, false, false, 0, 0, "busy: Esc"},
        {Make<TFormOptions>, Qt::Key_F1, {}, CloseKind::Disabled, false, false, false, 0, 0, "busy: F1"},
        {Make<TFormOptions>, Qt::Key_Escape, {}, CloseKind::None, true, false, false, 0, 0, "hourglass: Esc"},
        {Make<TFormOptions>, Qt::Key_F1, {}, CloseKind::None, true, false, false, 0, 0, "hourglass: F1"},
        {Make<TFormOptions>, Qt::Key_F1, {}, CloseKind::None, false, true, false, 12, 0, "F1 options"},
        {Make<TFormOptions>, Qt::Key_Escape, Qt::ControlModifier, CloseKind::None, false, false, false, 0, 0,
         "Ctrl+Esc"},
        {Make<TFormOptions>, Qt::Key_F1, Qt::ShiftModifier, CloseKind::None, false, false, false, 0, 0, "Shift+F1"},
        {Make<TFormOptions>, Qt::Key_F10, {}, CloseKind::None, false, false, false, 0, 0, "F10 elsewhere"},
        {Make<TForm1>, Qt::Key_Escape, {}, CloseKind::None, false, false, false, 0, 0, "Esc main"},
        {Make<TForm1>, Qt::Key_F1, {}, CloseKind::None, false, true, false, 1, 0, "F1 main"},
        {Make<TForm1>, Qt::Key_F10, {}, CloseKind::None, false, true, false, 0, 1, "F10 main"},
        {Make<TForm2>, Qt::Key_Escape, {}, CloseKind::None, false, false, false, 0, 0, "Esc question"},
        {Make<TForm2>, Qt::Key_F1, {}, CloseKind::None, false, false, false, 0, 0, "F1 question"},
        {Make<TFormMessage>, Qt::Key_Escape, {}, CloseKind::None, false, false, false, 0, 0, "Esc message"},
        {Make<TFormPRSaveConfirmation>, Qt::Key_Escape, {}, CloseKind::None, false, false, false, 0, 0, "Esc 27"},
        {Make<TFormPRSaveConfirmation>, Qt::Key_F1, {}, CloseKind::None, false, false, false, 0, 0, "F1 27"},
        {Make<TFormPRRegisterEditor>, Qt::Key_F1, {}, CloseKind::None, false, true, false, 28, 0, "F1 28"},
        {Make<TFormPRRegisterEditor>, Qt::Key_Escape, {}, CloseKind::None, false, true, true, 0, 0, "Esc 28"},
        {Make<TFormParamList>, Qt::Key_Escape, {}, CloseKind::None, false, true, true, 0, 0, "Esc 21"},
        {[] { return std::unique_ptr<QWidget>(new TFormHelp); }, Qt::Key_F1, {}, CloseKind::None, false, false,
         false, 0, 0, "F1 help"},
        {[] { return std::unique_ptr<QWidget>(new TFormHelp); }, Qt::Key_Escape, {}, CloseKind::None, false, true,
         true, 0, 0, "Esc help"},
        {[] { return std::make_unique<QWidget>(); }, Qt::Key_F1, {}, CloseKind::None, false, false, false, 0, 0,
         "F1 unnumbered"},
        {[] { return std::make_unique<QWidget>(); }, Qt::Key_Escape, {}, CloseKind::None, false, false, false, 0, 0,
         "Esc unnumbered"},
        {[] {
             auto w = std::make_unique<QDialog>();
             w->setObjectName("ServicePasswordDialog");
             return std::unique_ptr<QWidget>(std::move(w));
         },
         Qt::Key_Escape, {}, CloseKind::None, false, false, false, 0, 0, "Esc 19"},
        {Make<TFormOptions>, Qt::Key_A, {}, CloseKind::None, false, false, false, 0, 0, "other key"},
    };
    // A fresh probe and a fresh form per case, so counters and closing from one case cannot leak
    // into the next.
    for (const Case &c : cases) {
        KeyProbe probe;
        auto form = c.make();
        bool closed = false;
        if (c.close != CloseKind::None) {
            // Parented to the form, so the form deletes it. Its translated "Close" text is what
            // marks it as the window's own Close button.
            auto *b = new QPushButton(TranslateUiText("Close"), form.get());
            b->setEnabled(c.close == CloseKind::Enabled);
            // `closed` is captured by reference; the flag is set only if the key really clicked
            // the button.
            QObject::connect(b, &QPushButton::clicked, [&closed] { closed = true; });
        }
        form->show();
        if (c.hourglass)
            QApplication::setOverrideCursor(Qt::WaitCursor);
        const bool consumed = UsabilityService()->ApplicationKeyDown(form.get(), c.key, c.mods);
        if (c.hourglass)
            QApplication::restoreOverrideCursor();
        // Without an own button, closing can only be seen as the form having been hidden.
        if (c.close == CloseKind::None)
            closed = !form->isVisible();
        EXPECT_EQ(consumed, c.consumed) << c.what;
        EXPECT_EQ(closed, c.closed) << c.what;
        EXPECT_EQ(probe.helpShown, c.help) << c.what;
        EXPECT_EQ(probe.homeFocused, c.home) << c.what;
    }
}

// Esc is left to a control that has its own use for it. With a table cell being edited, Esc is not
// answered and the window stays open. With a combo box's list open, Esc is answered and closes
// only that list.
TEST(WindowKeys, EscInsideControls)
{
    StartUsabilityService();
    TFormOptions form;
    auto *grid = new QTableWidget(2, 2, &form);
    grid->setGeometry(0, 0, 200, 100);
    form.show();
    form.activateWindow();
    grid->setFocus();
    grid->setCurrentCell(0, 0);
    // The grid starts without items, so the comma expression creates one holding "v" and passes it
    // to editItem. editItem needs an existing item to edit.
    grid->editItem(grid->item(0, 0) ? grid->item(0, 0) : (grid->setItem(0, 0, new QTableWidgetItem("v")), grid->item(0, 0)));
    QApplication::processEvents();
    // The delegate's editor, not the grid, must hold the focus; otherwise the case would only test
    // Esc on a grid.
    ASSERT_NE(form.focusWidget(), grid) << "a cell editor has the focus";
    EXPECT_FALSE(UsabilityService()->ApplicationKeyDown(&form, Qt::Key_Escape, {}));
    EXPECT_TRUE(form.isVisible()) << "Esc while a cell is edited leaves the window open";

    TFormOptions form2;
    auto *combo = new QComboBox(&form2);
    combo->addItems({"a", "b"});
    form2.show();
    combo->setFocus();
    combo->showPopup();
    QApplication::processEvents();
    // Some platforms show no popup in this session; the Esc-closes-the-list part cannot be checked
    // there.
    if (!combo->view()->isVisible())
        GTEST_SKIP() << "the platform shows no popup";
    EXPECT_TRUE(UsabilityService()->ApplicationKeyDown(&form2, Qt::Key_Escape, {}));
    EXPECT_FALSE(combo->view()->isVisible());
    EXPECT_TRUE(form2.isVisible()) << "only the list closes";
}

// NavigationLayout runs only when the sizes reported by Sizes change across UpdateLayout. The
// first refresh changes nothing and sends nothing. The second refresh's UpdateLayout sets
// SidebarWidth to 64 and sends one. With empty hooks no shell is found and nothing runs.
TEST(WindowKeys, ShellRefreshSendsLayoutMessageOnlyOnChange)
{
    TForm1 main;
    int layouts = 0;
    TShellSizes sizes{200, 60, 40, 24};
    TDashboardShellHooks hooks;
    // Every window counts as the shell here, so the refresh on TForm1 goes through all the hooks.
    hooks.FindDashboardShell = [](QWidget *) { return true; };
    hooks.UpdateLayout = [](QWidget *) {};
    // Sizes reads the shared `sizes` by reference, so a change made inside UpdateLayout is visible
    // to the comparison.
    hooks.Sizes = [&sizes](QWidget *) { return sizes; };
    hooks.NavigationLayout = [&layouts](QWidget *) { ++layouts; };
    SetDashboardShellHooks(hooks);
    RefreshDashboardShell(&main);
    EXPECT_EQ(layouts, 0);
    hooks.UpdateLayout = [&sizes](QWidget *) { sizes.SidebarWidth = 64; };
    // The hooks are installed again, because the copy given earlier does not see the new
    // UpdateLayout assigned to the local struct.
    SetDashboardShellHooks(hooks);
    RefreshDashboardShell(&main);
    EXPECT_EQ(layouts, 1);
    SetDashboardShellHooks({});
    RefreshDashboardShell(&main); // no shell: nothing
    EXPECT_EQ(layouts, 1);
}

// EnsureWindowChrome marks the menu bar with the uiOwnerDrawn property and gives the bar and its
// submenus the pixel size from MenuFontPixels. A timer named Timer1 keeps whatever active state it
// has, and window 1 gets no footer. Grabbing the window and submenu forces them to paint. The
// submenu's size hint must fit a measured item.
TEST(WindowMenus, MainMenuIsDrawnInTheInterfaceFontOnce)
{
    TForm1 main;
    main.resize(400, 300);
    auto *bar = new QMenuBar(&main);
    QMenu *file = bar->addMenu("&File");
    file->addAction("E&xit");
    QMenu *sub = file->addMenu("&More");
    sub->addAction("&About");
    auto *timer = new QTimer(&main);
    timer->setObjectName("Timer1");
    // A long interval keeps the timer from firing during the test; only its active state matters.
    timer->start(100000);
    main.show();
    EnsureWindowChrome(&main);
    EXPECT_TRUE(bar->property("uiOwnerDrawn").toBool());
    const int px = MenuFontPixels(CurrentTextScale(), main.logicalDpiY());
    EXPECT_EQ(bar->font().pixelSize(), px);
    EXPECT_EQ(sub->font().pixelSize(), px);
    // The chrome pass must not stop this timer when it is running.
    EXPECT_TRUE(timer->isActive()) << "the read timer keeps its state";
    timer->stop();
    EnsureWindowChrome(&main);
    // Nor start it when it is stopped.
    EXPECT_FALSE(timer->isActive());
    EXPECT_EQ(main.findChild<QWidget *>("UiCommandFooter"), nullptr);
    (void)main.grab();
    sub->adjustSize();
    (void)sub->grab();
    // The submenu's height must at least fit one item as MeasureMenuItem sizes it in the bar's
    // font.
    EXPECT_GE(sub->sizeHint().height(), MeasureMenuItem("&About", bar->font()).height());
}

// The cases fit 14 × scale/100 × ppi/96 rounded half away from zero: 125% gives 17.5, hence 18,
// and 175% gives 24.5, hence 25. A 144-ppi screen at 100% gives the same 21 as 150% at 96 ppi. A
// menu item measures as the advance of its text without the & marker and without the tab-separated
// shortcut, plus 21 across and 10 down.
TEST(WindowMenus, MenuFontPerTextSize)
{
    struct Case {
        int scale, ppi, px;
    } cases[] = {{100, 96, 14}, {125, 96, 18}, {150, 96, 21}, {175, 96, 25}, {100, 144, 21}};
    for (const Case &c : cases)
        EXPECT_EQ(MenuFontPixels(c.scale, c.ppi), c.px) << c.scale;
    QFont f("DejaVu Sans");
    f.setPixelSize(21);
    const QFontMetrics fm(f);
    const QSize s = MeasureMenuItem("&File\tCtrl+F", f);
    // Only "File" is measured; "&" and the text after the tab add nothing to the width.
    EXPECT_EQ(s.width(), fm.horizontalAdvance("File") + 21);
    EXPECT_EQ(s.height(), fm.height() + 10);
}

#include "windows_test.moc"
