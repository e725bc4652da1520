// Every command of the main window with the windows the program installs
// (not stand-ins): which window it opens modally, whether reading is paused
// while it is open, that reading is back afterwards exactly when automatic
// reading is on, and the start-up forms and service-mode items they bring.
#include "../app/DashboardFixture.h"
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
#include "unitOptions.h"
#include "unitProgramInfo.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Handler = void (TForm1::*)();

struct CommandCase {
    const char *item;
    Handler handler;
    const char *window; // class of the modal window it opens
    bool pausesReading;
};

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
        Form1 = form.get();
        form->rover = [] {}; // no devices: the cycles themselves are not under test
        InstallMainMenuCommands(form.get());
        form->resize(1400, 900);
        form->show();
        QApplication::processEvents();
    }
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
    std::unique_ptr<TForm1> form;
    QStringList messages;
};

TEST_F(InstalledCommands, EachOpensItsWindowAndGivesReadingBack)
{
    for (const CommandCase &c : kCommands) {
        ASSERT_TRUE(HasMainWindowCommand(QString::fromLatin1(c.item))) << c.item;
        for (bool autoRead : {true, false}) {
            const std::string what = std::string(c.item) + (autoRead ? " reading on" : " reading off");
            // The stored setting too: the options window reads it when shown.
            DbExec(QStringLiteral("UPDATE `ini` SET `halt-rover`=")
                   + SqlQuote(autoRead ? QStringLiteral("run") : QStringLiteral("pause")));
            AutoReadEnabled = autoRead;
            form->ResumeReading();
            QString shown;
            bool timerWhileShown = false;
            QTimer poll;
            poll.setInterval(20);
            QObject::connect(&poll, &QTimer::timeout, [&] {
                auto *w = qobject_cast<QDialog *>(QApplication::activeModalWidget());
                if (!w || !w->isVisible())
                    return;
                poll.stop();
                shown = QString::fromLatin1(w->metaObject()->className());
                timerWhileShown = form->Timer1->isActive();
                w->reject();
            });
            poll.start();
            (form.get()->*c.handler)();
            poll.stop();
            EXPECT_EQ(shown.toStdString(), c.window) << what;
            EXPECT_EQ(timerWhileShown, autoRead && !c.pausesReading) << what;
            EXPECT_EQ(form->Timer1->isActive(), autoRead) << what;
        }
    }
    EXPECT_TRUE(messages.isEmpty()) << messages.join(QLatin1Char('|')).toStdString();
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
    testsupport::TempWorkDir work(true);
    RegisterUiServices();
    InitUiLanguage(QStringLiteral("en"));
    QStringList order;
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
        SetStartupFormFactory(f.form, [&order, &made, name] { order << name + QLatin1Char('(') + made() + QLatin1Char(')'); });
    }
    CreateStartupForms([&] { order << QStringLiteral("splash closes(") + made() + QLatin1Char(')'); });
    EXPECT_EQ(order.join(QStringLiteral(", ")).toStdString(),
              "ParamList(), NewIndicator(), Instruments(Options), Test(Options), splash closes(Options+Question), "
              "Transformations(Options+Question), Calculations(Options+Question+Message)");
    EXPECT_EQ(made().toStdString(), "Options+Question+Message+Info");
    for (const auto &f : factories)
        SetStartupFormFactory(f.form, nullptr);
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
