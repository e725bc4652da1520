// Every command of the main window with the windows the program installs
// (not stand-ins): which window it opens modally, whether reading is paused
// while it is open, that reading is back afterwards exactly when automatic
// reading is on, and the start-up forms and service-mode items they bring.
#include "LayoutFixture.h"
#include "../app/DashboardFixture.h"
#include "ContrastCheck.h"
#include "TestSupport.h"
#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitMainMenu.h"
#include "UnitPRCommands.h"
#include "UnitPlainMessage.h"
#include "UnitServicesCommands.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "unitAskWindow.h"
#include "unitMessage.h"
#include "unitNewIndicator.h"
#include "unitOptions.h"
#include "unitProgramInfo.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <iostream>
#include <functional>
#include <memory>

namespace {

using Handler = void (TForm1::*)();

// Lets the layout service and the theme run (they work when idle).
void layoutSettle() { layoutfixture::Settle(300); }

// One command under test: the menu item's name (also the object name of its QAction, as the
// service-mode test looks it up), the TForm1 handler that runs it, the class name of the modal
// window it must open, and whether Timer1 must be stopped while that window is open.
struct CommandCase {
    const char *item;
    Handler handler;
    const char *window; // class of the modal window it opens
    bool pausesReading;
};

// Transformations, Info and Test leave reading running while their window is open; the others
// pause it. ModbusTester and Test are the service-only items checked below.
const CommandCase kCommands[] = {
    {"Instruments", &TForm1::InstrumentsClick, "TFormInstruments", true},
    {"Transformations", &TForm1::TransformationsClick, "TForm_Transformations", false},
    {"Calculations", &TForm1::CalculationsClick, "TForm_Calculations", true},
    {"Indicators", &TForm1::IndicatorsClick, "TFormIndicatorsManager", true},
    {"Products", &TForm1::ProductsClick, "TFormProductsManager", true},
    {"Istoric", &TForm1::IstoricClick, "TFormIstoric", true},
    {"EmailServers", &TForm1::EmailServersClick, "TFormEmailServers", true},
    {"PR", &TForm1::PRClick, "TFormPRConfiguration", true},
    {"ModbusTester", &TForm1::ModbusTesterClick, "TFormModbusTester", true},
    {"Options", &TForm1::OptionsClick, "TFormOptions", true},
    {"Info", &TForm1::InfoClick, "TFormProgramInfo", false},
    {"Test", &TForm1::TestClick, "TFormTest", false},
    {"Updates", &TForm1::UpdatesClick, "TFormUpdates", true},
};

class InstalledCommands : public testsupport::ShippedDbTest {
protected:
    // Language and UI services come first, before any form is built. Both message sinks only
    // collect text, so a test can require that no message was shown. InstallMainMenuCommands needs
    // the form, so it runs after the form exists.
    void SetUp() override
    {
        RegisterUiServices();
        InitUiLanguage(QStringLiteral("en"));
        dashboardfixture::AddProgramColumns();
        SetMainWindowMessageSink([this](const QString &t) { messages << t; });
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        InstallConfigCommands();
        InstallPRCommands();
        InstallServicesCommands();
        form = std::make_unique<TForm1>();
        // The global is set as well, for code that reaches the main window through Form1 rather
        // than through the fixture.
        Form1 = form.get();
        form->rover = [] {}; // no devices: the cycles themselves are not under test
        InstallMainMenuCommands(form.get());
        form->resize(1400, 900);
        form->show();
        QApplication::processEvents();
    }
    // The form is destroyed before Form1 is cleared. The options and program-info windows kept in
    // globals are deleted so the next test starts without them. Both flags are reset because the
    // tests change them.
    void TearDown() override
    {
        form.reset();
        Form1 = nullptr;
        delete FormOptions;
        FormOptions = nullptr;
        delete FormProgramInfo;
        FormProgramInfo = nullptr;
        SetMainWindowMessageSink(nullptr);
        SetPlainMessageSink(nullptr);
        ServiceModeActive = false;
        AutoReadEnabled = false;
    }
    // Runs the command; `shown` sees the modal window it opens, which is then closed.
    void RunCommand(const CommandCase &c, const std::function<void(QDialog *)> &shown)
    {
        // The handler does not return while its modal window is open, so this timer fires inside
        // that window's event loop. Every 20 ms it looks for a visible modal dialog. It stops
        // itself before calling `shown`, so it never acts twice, and reject() ends the loop so the
        // handler can return.
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!w || !w->isVisible())
                return;
            poll.stop();
            shown(w);
            w->reject();
        });
        poll.start();
        (form.get()->*c.handler)();
        // If no modal window appeared, the timer is still running here and is stopped.
        poll.stop();
    }
    std::unique_ptr<TForm1> form;
    QStringList messages;
};

TEST_F(InstalledCommands, EachOpensItsWindowAndGivesReadingBack)
{
    for (const CommandCase &c : kCommands) {
        ASSERT_TRUE(HasMainWindowCommand(QString::fromLatin1(c.item))) << c.item;
        // Each command runs twice: once with automatic reading on and once with it off.
        for (bool autoRead : {true, false}) {
            const std::string what = std::string(c.item) + (autoRead ? " reading on" : " reading off");
            // The stored setting too: the options window reads it when shown.
            DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`=")
                   + SqlQuote(autoRead ? QStringLiteral("run") : QStringLiteral("pause")));
            // Sets the flag in memory and resumes reading, so Timer1 starts each run in the state
            // the flag chooses.
            AutoReadEnabled = autoRead;
            form->ResumeReading();
            QString shown;
            bool timerWhileShown = false;
            RunCommand(c, [&](QDialog *w) {
                shown = QString::fromLatin1(w->metaObject()->className());
                // Sampled while the modal window is up, that is, before the handler has returned.
                timerWhileShown = form->Timer1->isActive();
            });
            EXPECT_EQ(shown.toStdString(), c.window) << what;
            // Example: Instruments with reading on gives true && !true = false, so the timer must
            // be stopped. Transformations with reading on gives true, so it keeps running. With
            // reading off it is expected to be stopped for every command.
            EXPECT_EQ(timerWhileShown, autoRead && !c.pausesReading) << what;
            // After the window closes, the timer runs exactly when automatic reading is on,
            // whatever the window did to it.
            EXPECT_EQ(form->Timer1->isActive(), autoRead) << what;
        }
    }
    // Across all 26 runs, no message may have reached either sink.
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
}

// Every window the commands open, with the confirmation and message windows
// and the indicator editor: each text the program draws on its own colours
// reaches 4.5:1; a disabled button still looks disabled.
TEST_F(InstalledCommands, TextsAreReadableAndDisabledButtonsLookDisabled)
{
    // Settling first lets the theme and layout reach the window before anything is measured.
    // Requiring measured > 0 keeps a window with no measurable text from passing with no findings.
    auto inspect = [](QWidget *w, const char *name) {
        SCOPED_TRACE(name);
        layoutSettle();
        int measured = 0;
        for (const contrastcheck::Finding &f : contrastcheck::LowContrastTexts(w, 4.5, {}, &measured))
            ADD_FAILURE() << f.what.toStdString() << " contrast " << f.ratio;
        EXPECT_GT(measured, 0) << "no text measured";
        std::cout << name << ": " << measured << " texts measured\n";
        const QStringList usable = contrastcheck::DisabledButtonsLookingUsable(w);
        EXPECT_TRUE(usable.isEmpty()) << usable.join(QStringLiteral(", ")).toStdString();
    };
    // Service mode stays on for every window here; TearDown turns it off again.
    ServiceModeActive = true;
    form->ApplyServiceModeMenu();
    for (const CommandCase &c : kCommands) {
        bool seen = false;
        // Each window is inspected from inside its own modal loop. If no modal dialog ever
        // appears, `seen` stays false.
        RunCommand(c, [&](QDialog *w) {
            seen = true;
            inspect(w, c.window);
        });
        EXPECT_TRUE(seen) << c.item;
    }
    {
        // The question is set before the window is shown, and the ask window is opened directly
        // rather than through a command.
        TForm2 ask;
        QuestionText = QStringLiteral("Delete the device \"Tank farm PLC\" and its field values?");
        ask.show();
        inspect(&ask, "TForm2");
        ask.reject();
    }
    {
        TFormMessage message;
        message.OneLineMess(QStringLiteral("Device added."));
        inspect(&message, "TFormMessage");
        message.hide();
    }
    {
        // The indicator editor is never closed explicitly; it is destroyed at the end of this
        // scope.
        TFormNewIndicator editor;
        editor.show();
        inspect(&editor, "TFormNewIndicator");
    }
}

// The measurement itself: faint text is found with its ratio, readable text
// passes, and a disabled button drawn like a usable one is named.
TEST(ContrastCheck, FindsFaintTextsAndUsableLookingDisabledButtons)
{
    // Three texts sit on a white window: a grey label that must fail 4.5:1, a dark label that must
    // pass, and a disabled button.
    QDialog window;
    window.resize(300, 120);
    QPalette white = window.palette();
    white.setColor(QPalette::Window, Qt::white);
    window.setPalette(white);
    auto *faint = new QLabel(QStringLiteral("Faint question text"), &window);
    faint->setObjectName(QStringLiteral("Faint"));
    faint->setGeometry(10, 10, 200, 24);
    QPalette grey = faint->palette();
    grey.setColor(QPalette::WindowText, QColor(148, 163, 184));
    faint->setPalette(grey);
    auto *dark = new QLabel(QStringLiteral("Readable text"), &window);
    dark->setGeometry(10, 40, 200, 24);
    QPalette black = dark->palette();
    black.setColor(QPalette::WindowText, QColor(36, 48, 64));
    dark->setPalette(black);
    auto *button = new QPushButton(QStringLiteral("Delete"), &window);
    button->setObjectName(QStringLiteral("Delete"));
    button->setGeometry(10, 70, 100, 30);
    QPalette same = button->palette();
    // A colour set without a group applies to every group, so the disabled button's text matches
    // the enabled look and must be reported.
    same.setColor(QPalette::ButtonText, QColor(36, 48, 64)); // every group alike
    button->setPalette(same);
    button->setEnabled(false);
    // Read before any event runs: the window services would theme the window.
    window.show();
    int measured = 0;
    const QList<contrastcheck::Finding> found = contrastcheck::LowContrastTexts(&window, 4.5, {}, &measured);
    // Only two texts count, the two labels; the disabled button's text is not among those
    // measured.
    EXPECT_EQ(measured, 2);
    ASSERT_EQ(found.size(), 1);
    EXPECT_TRUE(found.first().what.contains(QStringLiteral("Faint"))) << found.first().what.toStdString();
    // Ratios from 2.26 to 2.86 are accepted for grey on white.
    EXPECT_NEAR(found.first().ratio, 2.56, 0.3);
    EXPECT_EQ(contrastcheck::DisabledButtonsLookingUsable(&window).size(), 1);
    // Once only the Disabled group's text is grey, the button looks disabled and nothing is
    // reported.
    same.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(148, 163, 184));
    button->setPalette(same);
    EXPECT_TRUE(contrastcheck::DisabledButtonsLookingUsable(&window).isEmpty());
}

TEST_F(InstalledCommands, StartupFormsAndServiceModeItems)
{
    for (TStartupForm f : {TStartupForm::ParamList, TStartupForm::NewIndicator, TStartupForm::Instruments, TStartupForm::Test,
                           TStartupForm::Transformations, TStartupForm::Calculations})
        EXPECT_TRUE(HasStartupFormFactory(f)) << int(f);
    // The service technician's items show only in service mode; the rest always.
    for (bool service : {false, true, false}) {
        ServiceModeActive = service;
        form->ApplyServiceModeMenu();
        for (const CommandCase &c : kCommands) {
            QAction *item = form->findChild<QAction *>(QString::fromLatin1(c.item));
            ASSERT_NE(item, nullptr) << c.item;
            // Only ModbusTester and Test depend on service mode: they are visible and enabled just
            // when it is on. Every other item is visible and enabled in both states.
            const bool serviceOnly = QByteArray(c.item) == "ModbusTester" || QByteArray(c.item) == "Test";
            EXPECT_EQ(item->isVisible(), !serviceOnly || service) << c.item << " service " << service;
            EXPECT_EQ(item->isEnabled(), !serviceOnly || service) << c.item << " service " << service;
        }
    }
}

// The forms that exist from the start come in the entry's order: each step
// sees exactly the forms made before it.
TEST(StartupForms, AreMadeInTheEntrysOrder)
{
    // Works on its own copy of the shipped database, in a folder of its own.
    testsupport::TempWorkDir work(true);
    RegisterUiServices();
    InitUiLanguage(QStringLiteral("en"));
    QStringList order;
    // Names the global forms that exist at this moment, always in the same order, joined by '+'.
    // The result is empty when none exists yet.
    auto made = [] {
        QStringList m;
        if (FormOptions)
            m << QStringLiteral("Options");
        if (Form2)
            m << QStringLiteral("Question");
        if (FormMessage)
            m << QStringLiteral("Message");
        if (FormProgramInfo)
            m << QStringLiteral("Info");
        return m.join(QLatin1Char('+'));
    };
    const struct {
        TStartupForm form;
        const char *name;
    } factories[] = {{TStartupForm::ParamList, "ParamList"},     {TStartupForm::NewIndicator, "NewIndicator"},
                     {TStartupForm::Instruments, "Instruments"}, {TStartupForm::Test, "Test"},
                     {TStartupForm::Transformations, "Transformations"}, {TStartupForm::Calculations, "Calculations"}};
    for (const auto &f : factories) {
        const QString name = QString::fromLatin1(f.name);
        // Each factory is replaced by a recorder that logs its name and the forms that already
        // exist. The name is captured by value; `order` and `made` by reference.
        SetStartupFormFactory(f.form, [&order, &made, name] { order << name + QLatin1Char('(') + made() + QLatin1Char(')'); });
    }
    CreateStartupForms([&] { order << QStringLiteral("splash closes(") + made() + QLatin1Char(')'); });
    // Reading the trace: ParamList and NewIndicator run before any form exists. Options exists
    // before Instruments. Question exists when the splash closes. Message exists before
    // Calculations. Info appears only in the final check.
    EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(),
              "ParamList(), NewIndicator(), Instruments(Options), Test(Options), splash closes(Options+Question), "
              "Transformations(Options+Question), Calculations(Options+Question+Message)");
    EXPECT_EQ(made().toStdString(), "Options+Question+Message+Info");
    // The recorders hold references to locals of this test, so they are removed before those
    // locals go out of scope.
    for (const auto &f : factories)
        SetStartupFormFactory(f.form, nullptr);
    // Each form the run created is deleted and its global cleared.
    delete FormOptions;
    FormOptions = nullptr;
    delete Form2;
    Form2 = nullptr;
    delete FormMessage;
    FormMessage = nullptr;
    delete FormProgramInfo;
    FormProgramInfo = nullptr;
}

} // namespace
