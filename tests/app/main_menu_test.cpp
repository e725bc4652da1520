// The main window's commands and the read timer: which stop it, which wait
// for a running cycle and refuse, what they reload, and that reading comes
// back on every way out exactly when automatic reading is on. Also the
// windows this unit registers (options, information, help) and the panel
// appearance hooks.
#include "ModalStep.h"
#include "DashboardFixture.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitDashboardShell.h"
#include "UnitMainMenu.h"
#include "UnitPanelAppearance.h"
#include "UnitPlainMessage.h"
#include "UnitUiLayout.h"
#include "unitOptions.h"
#include "unitProgramInfo.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>

using namespace dashboardfixture;

namespace {

// Fixture over the shipped database. Every message the main window or a plain message box would
// show is captured into `messages`. TearDown resets each global these tests touch, so registered
// commands, forms and flags from one test never reach the next.
class MainMenuTest : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // Both sinks feed the same list, so a test can compare the full sequence of messages
        // whichever path showed them.
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        AddProgramColumns();
        // Automatic reading starts on, so a freshly opened window runs its read timer. Cases that
        // need it off set it themselves.
        AutoReadEnabled = true;
    }
    void TearDown() override
    {
        // The window is freed first, then Form1 is cleared, since Form1 points into that same
        // object.
        form.reset();
        Form1 = nullptr;
        // FormOptions and FormProgramInfo are globals that InstallMainMenuCommands can fill rather
        // than members of this fixture, so they are deleted here and their pointers reset.
        delete FormOptions;
        FormOptions = nullptr;
        delete FormProgramInfo;
        FormProgramInfo = nullptr;
        SetMainWindowMessageSink(nullptr);
        SetPlainMessageSink(nullptr);
        // Every command name a test registers or installs is unregistered, so a later test sees no
        // leftover window callbacks.
        for (const char *n : {"Instruments", "Transformations", "Calculations", "Indicators", "Products", "Istoric",
                              "EmailServers", "PR", "ModbusTester", "Options", "Info", "Test", "Updates",
                              "MenuItemHelp"})
            UnregisterMainWindowCommand(n);
        ServiceModeActive = false;
        ThreadRunning = false;
        AutoReadEnabled = false;
    }
    // Builds the main window at a fixed size and runs events once, so it is laid out and shown
    // before the test drives its handlers.
    TForm1 &Open()
    {
        form = std::make_unique<TForm1>();
        Form1 = form.get();
        form->resize(1400, 900);
        form->show();
        QApplication::processEvents();
        return *form;
    }
    std::unique_ptr<TForm1> form;
    QStringList messages;
};

using Handler = void (TForm1::*)();
// How a command behaves while a read cycle outlasts the wait limit: None opens anyway, while
// MayChange and PortBusy refuse with their own message.
enum Refusal { None, MayChange, PortBusy };

// One row per menu command. It records whether the command stops the read timer while its window
// is shown, how it refuses during a running cycle, and whether a change reloads the indicator
// tables.
struct CommandCase {
    const char *item;
    Handler handler;
    bool stops;
    Refusal refusal;     // waits before opening, with this refusal
    bool reloads;        // the indicator tables are read again after a change
};

// Expectations for each main-window command driven below through its handler pointer. Options is
// not listed because it is tested on its own with the real options window.
const CommandCase kCommands[] = {
    {"Instruments", &TForm1::InstrumentsClick, true, MayChange, true},
    {"Transformations", &TForm1::TransformationsClick, false, None, false},
    {"Calculations", &TForm1::CalculationsClick, true, MayChange, true},
    {"Indicators", &TForm1::IndicatorsClick, true, MayChange, true},
    {"Products", &TForm1::ProductsClick, true, MayChange, true},
    {"Istoric", &TForm1::IstoricClick, true, None, false},
    {"EmailServers", &TForm1::EmailServersClick, true, None, false},
    {"PR", &TForm1::PRClick, true, MayChange, true},
    {"ModbusTester", &TForm1::ModbusTesterClick, true, PortBusy, false},
    {"Info", &TForm1::InfoClick, false, None, false},
    {"Test", &TForm1::TestClick, false, None, false},
    {"Updates", &TForm1::UpdatesClick, true, None, false},
};

// Maps a refusal kind to the message the main window shows. None maps to an empty string, which is
// never compared because None commands must show nothing.
QString RefusalText(Refusal r)
{
    return r == MayChange ? RefusalIndicatorsMayChange() : r == PortBusy ? RefusalPortBusy() : QString();
}

// For each command, with reading on and then off, the registered window counts its showings,
// records whether the timer ran meanwhile and adds an indicator row. Its change callback always
// reports a change.
TEST_F(MainMenuTest, CommandsStopReadingAndResumeAsAutomaticReadingSays)
{
    TForm1 &f = Open();
    for (const CommandCase &c : kCommands) {
        int shown = 0;
        bool timerDuringShow = false;
        RegisterMainWindowCommand(c.item, {[&](QWidget *) {
                                               ++shown;
                                               // Captured while the window is shown: the timer runs
                                               // only for commands that do not stop reading, and
                                               // only when automatic reading is on.
                                               timerDuringShow = f.Timer1->isActive();
                                               AddIndicator({{"titlu", c.item}});
                                           },
                                           [] { return true; }});
        for (bool autoRead : {true, false}) {
            AutoReadEnabled = autoRead;
            // Puts the timer into the state automatic reading asks for before each call, so the
            // check afterwards measures only what the handler left behind.
            f.ResumeReading();
            const int rowsBefore = IndicatorRows.size();
            shown = 0;
            (f.*c.handler)();
            const std::string what = std::string(c.item) + (autoRead ? " reading on" : " reading off");
            EXPECT_EQ(shown, 1) << what;
            // Example: Transformations with reading on expects true, Instruments with reading on
            // expects false, and every command with reading off expects false.
            EXPECT_EQ(timerDuringShow, !c.stops && autoRead) << what;
            EXPECT_EQ(f.Timer1->isActive(), autoRead) << what;
            // The row added inside the window only appears in IndicatorRows if the handler reads
            // the tables again afterwards.
            EXPECT_EQ(IndicatorRows.size() > rowsBefore, c.reloads) << what;
        }
        EXPECT_TRUE(messages.isEmpty()) << c.item;
    }
}

// ThreadRunning stays true through the whole call, so each command that waits for the cycle
// reaches the limit and refuses, while the others open regardless.
TEST_F(MainMenuTest, ARunningCycleRefusesTheCommandsThatWait)
{
    TForm1 &f = Open();
    // A short limit keeps each refusal quick.
    f.CommandWaitLimitMs = 60;
    for (const CommandCase &c : kCommands) {
        int shown = 0;
        RegisterMainWindowCommand(c.item, {[&](QWidget *) { ++shown; }, {}});
        for (bool autoRead : {true, false}) {
            AutoReadEnabled = autoRead;
            f.ResumeReading();
            ThreadRunning = true; // a cycle that outlasts the limit
            messages.clear();
            shown = 0;
            (f.*c.handler)();
            const std::string what = std::string(c.item) + (autoRead ? " reading on" : " reading off");
            if (c.refusal != None) {
                EXPECT_EQ(shown, 0) << what;
                // Exactly one message is shown, the refusal for this kind, and the window never
                // opens.
                EXPECT_EQ(messages, QStringList{RefusalText(c.refusal)}) << what;
            } else {
                EXPECT_EQ(shown, 1) << what;
                EXPECT_TRUE(messages.isEmpty()) << what;
            }
            // Even a refused command leaves the timer as automatic reading asks.
            EXPECT_EQ(f.Timer1->isActive(), autoRead) << what;
        }
    }
    ThreadRunning = false;
}

// Indicators waits again after its window closes. A cycle that began while the window was open
// makes that second wait fail, so the reload is refused with its own message and the new row stays
// unread.
TEST_F(MainMenuTest, IndicatorManagerWaitsAgainBeforeReloading)
{
    TForm1 &f = Open();
    f.CommandWaitLimitMs = 60;
    RegisterMainWindowCommand("Indicators", {[&](QWidget *) {
                                                 AddIndicator({{"titlu", "New"}});
                                                 ThreadRunning = true; // a cycle began meanwhile
                                             },
                                             {}});
    f.IndicatorsClick();
    EXPECT_EQ(messages, QStringList{RefusalReloadAfterManager()});
    EXPECT_TRUE(IndicatorRows.isEmpty()); // not reloaded
    // Reading still resumes after the refused reload.
    EXPECT_TRUE(f.Timer1->isActive());
    ThreadRunning = false;
}

// Each command that stops reading must restart the timer even when its window throws, and the
// exception still reaches the caller.
TEST_F(MainMenuTest, ReadingResumesWhenAWindowThrows)
{
    TForm1 &f = Open();
    for (const CommandCase &c : kCommands) {
        if (!c.stops)
            continue;
        RegisterMainWindowCommand(c.item, {[](QWidget *) { throw std::runtime_error("window failed"); }, {}});
        f.ResumeReading();
        EXPECT_THROW((f.*c.handler)(), std::runtime_error) << c.item;
        EXPECT_TRUE(f.Timer1->isActive()) << c.item;
    }
}

// When the change callback returns false, Products does not reload the rows. PR also leaves the
// rows alone but still rebuilds the tiles, which shows as the placeholder tile being gone.
TEST_F(MainMenuTest, ChangedFlagsDecideTheReload)
{
    TForm1 &f = Open();
    bool changed = false;
    for (const char *item : {"Products", "PR"})
        RegisterMainWindowCommand(item, {[&](QWidget *) { AddIndicator({{"titlu", "X"}}); }, [&] { return changed; }});
    f.ProductsClick();
    EXPECT_TRUE(IndicatorRows.isEmpty());
    // The PR window rebuilds the widgets even without a change.
    IndicatorTiles.append(nullptr);
    f.PRClick();
    EXPECT_TRUE(IndicatorRows.isEmpty());
    EXPECT_TRUE(IndicatorTiles.isEmpty()); // rebuilt from the (unchanged) tables
    changed = true;
    f.PRClick();
    // Each of the three clicks added one row inside its window, and the reload after this changed
    // PR click reads all three.
    EXPECT_EQ(IndicatorRows.size(), 3);
}

// Installing the commands reveals Options, Info and help. The ModbusTester and Test items stay
// hidden until service mode is on and the options window has closed.
TEST_F(MainMenuTest, InstalledCommandsAndServiceModeAfterOptions)
{
    TForm1 &f = Open();
    EXPECT_FALSE(f.Options->isVisible());
    EXPECT_FALSE(f.Info->isVisible());
    InstallMainMenuCommands(&f);
    RegisterMainWindowCommand("ModbusTester", {[](QWidget *) {}, {}});
    RegisterMainWindowCommand("Test", {[](QWidget *) {}, {}});
    ASSERT_NE(FormOptions, nullptr);
    EXPECT_TRUE(f.Options->isVisible());
    EXPECT_TRUE(f.Info->isVisible());
    EXPECT_TRUE(f.MenuItemHelp->isVisible());
    EXPECT_FALSE(f.ModbusTester->isVisible());
    EXPECT_FALSE(f.Test->isVisible());

    bool inside = false, panelDialog = false;
    // Runs once the options window is modal. The timer is stopped while it is open, its appearance
    // button opens the dialog focused on the top row, and an injected prompt supplies the service
    // password.
    testsupport::WhenModal([] { return FormOptions; }, [&] {
        ASSERT_EQ(QApplication::activeModalWidget(), FormOptions);
        inside = true;
        EXPECT_FALSE(f.Timer1->isActive());
        ASSERT_TRUE(bool(FormOptions->OnPanelAppearance));
        testsupport::WhenModalOfType<TFormPanelAppearance>([&] {
            auto *d = qobject_cast<TFormPanelAppearance *>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            panelDialog = true;
            EXPECT_EQ(d->focusWidget(), d->FillModeCombos[deTop]); // from the options: the top row
            d->CancelButton->click();
        });
        FormOptions->ButtonPanelAppearance->click();
        // Replaces the interactive prompt, so the service mode button gets its answer without a
        // dialog.
        FormOptions->PasswordPrompt = [](QString &pw) {
            pw = "plinthgardenxq";
            return true;
        };
        FormOptions->ButtonServiceMode->click();
        EXPECT_TRUE(ServiceModeActive);
        EXPECT_FALSE(f.ModbusTester->isVisible()); // only once the options close
        FormOptions->ButtonClose->click();
    });
    // OptionsClick runs the modal window; the callback above runs inside it, and the call returns
    // after Close.
    f.OptionsClick();
    EXPECT_TRUE(inside);
    EXPECT_TRUE(panelDialog);
    // Service mode reveals and enables the protected items only now that the options window has
    // closed.
    EXPECT_TRUE(f.ModbusTester->isVisible());
    EXPECT_TRUE(f.ModbusTester->isEnabled());
    EXPECT_TRUE(f.Test->isVisible());
    EXPECT_TRUE(f.Timer1->isActive());

    // The options' scaling is in effect for the rebuild that follows.
    testsupport::WhenModal([] { return FormOptions; }, [&] {
        FormOptions->Scaling->setText("150");
        FormOptions->TCPTimeout->setText("soon");
        FormOptions->SaveButon_->click();
        EXPECT_TRUE(FormOptions->isVisible());
        FormOptions->ButtonClose->click();
    });
    f.OptionsClick();
    EXPECT_EQ(IndicatorScaling.load(), 150);
    const QStringList expected = {
        "Service mode activated. Protected menu items will be enabled after closing Options.",
        "TCP timeout must be a number."};
    // Messages from both showings in order: the service mode notice, then the timeout check.
    EXPECT_EQ(messages, expected);
}

// Clicking the centre panel opens the appearance dialog focused on the centre row. A colour picked
// there shows on the panel at once, and Cancel restores the earlier fill.
TEST_F(MainMenuTest, CentrePanelClickOpensTheDialogOnTheCentreRow)
{
    TForm1 &f = Open();
    InstallMainMenuCommands(&f);
    bool seen = false;
    testsupport::WhenModalOfType<TFormPanelAppearance>([&] {
        auto *d = qobject_cast<TFormPanelAppearance *>(QApplication::activeModalWidget());
        ASSERT_NE(d, nullptr);
        seen = true;
        EXPECT_EQ(d->focusWidget(), d->FillModeCombos[deCenter]);
        d->Color1Buttons[deCenter]->SetColor(0x0000FF);
        EXPECT_EQ(f.PanelCenter->FillColor, QColor(255, 0, 0)); // live on the main window
        d->CancelButton->click();
    });
    f.PanelCenterClick();
    EXPECT_TRUE(seen);
    // After Cancel the panel is back to its fill from before the dialog.
    EXPECT_EQ(f.PanelCenter->FillColor, QColor(245, 247, 250));
}

// Only a click on the centre panel itself opens the dialog: a release passed
// up from a tile on it does not.
TEST_F(MainMenuTest, ClickOnATileIsNotAClickOnTheCentrePanel)
{
    // One TCP device with one register linked to an indicator, so the window opens with at least
    // one tile on the centre panel.
    const QString dev = AddTcpDevice(QStringLiteral("Dev"), QStringLiteral("127.0.0.1"));
    AddIndicator({{QStringLiteral("linked_registry"), AddRegister(dev, QStringLiteral("P"))}});
    TForm1 &f = Open();
    int opened = 0;
    // Replaces the real dialog with a counter, so no modal window opens.
    f.ShowPanelAppearanceDialog = [&](QWidget *, TDashboardEdge) {
        ++opened;
        return false;
    };
    ASSERT_FALSE(IndicatorTiles.isEmpty());
    QWidget *tile = IndicatorTiles.first();
    // A point inside the tile, close to its bottom edge.
    const QPoint inTile(tile->width() / 2, tile->height() - 5);
    QTest::mouseClick(tile, Qt::LeftButton, {}, inTile);
    EXPECT_EQ(opened, 0);
    QPoint empty(2, 2);
    // Ensures this point hits the panel itself and no child widget.
    ASSERT_EQ(f.PanelCenter->childAt(empty), nullptr);
    QTest::mouseClick(f.PanelCenter, Qt::LeftButton, {}, empty);
    EXPECT_EQ(opened, 1);
}

} // namespace
