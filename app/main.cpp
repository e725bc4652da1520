#include "Unit1.h"
#include "UnitConfigCommands.h"
#include "UnitPRCommands.h"
#include "UnitServicesCommands.h"
#include "UnitAppPrompter.h"
#include "UnitInstanceGuard.h"
#include "UnitMainMenu.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiTheme.h"
#include "unitSplash.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QDir>
#include <QFileInfo>
#include <QLocale>

#include <exception>
#include <memory>

int main(int argc, char **argv)
{
    // The databases, catalogs and icons are found by bare names beside the program.
    const QString executable = RunningExecutablePath(argc > 0 ? argv[0] : nullptr);
    if (!executable.isEmpty())
        QDir::setCurrent(QFileInfo(executable).absolutePath());
    // Started under the earlier file name: the current one takes over.
    if (HandOverFromEarlierFileName(executable))
        return 0;

    QApplication app(argc, argv);
    SetUpApplicationNames();
    app.setWindowIcon(ProgramIcon());
    // Hidden in the tray the program goes on; it ends only by the exit rules.
    app.setQuitOnLastWindowClosed(false);
    QLocale::setDefault(QLocale::system());
    // The key handler and layout service start with the language.
    RegisterUiServices();
    // The windows of the later subsystems hand their commands, start-up
    // forms and update check to the main window and the start-up.
    InstallConfigCommands();
    InstallPRCommands();
    InstallServicesCommands();
    // Termination signals end the program as the tray's exit does, after the
    // running read cycle; one that comes before the main window exists ends
    // the start before the message loop.
    static bool quitBeforeLoop = false;
    InstallQuitSignalHandlers(&app, [] {
        if (!QuitMainWindowAfterReadCycle())
            quitBeforeLoop = true;
    });
    // Until the message loop runs, nothing reads the signals' note, except
    // the wait for the configuration database below: a signal ends the
    // start at once, as it would without a handler.
    SetQuitSignalsEndAtOnce(true);

    int instance = 0;
    try {
        instance = CheckSingleInstance(kInstanceIdentifier);
    } catch (const std::exception &e) {
        InitUiLanguage(QString());
        ShowStartupMessage(TranslateUiText(QStringLiteral("Could not check the running application. "))
                           + QString::fromUtf8(e.what()));
        return 1;
    }
    if (instance != 0) {
        if (instance == 2) {
            InitUiLanguage(QString());
            ShowStartupMessage(TranslateUiText(QStringLiteral(
                "BRILO Kelvanta is already starting or is not responding yet. Please wait and try again.")));
        }
        return 0;
    }

    InitUiLanguage(QString());
    ApplyTextScaleToApplication(CurrentTextScale());
    // Another program holding the configuration database would make every
    // start-up step, the update check among them, wait out its busy time-out:
    // say so, wait a bounded time with the user (and termination signals)
    // able to end the start.
    SetQuitSignalsEndAtOnce(false);
    {
        bool exitChosen = false;
        std::unique_ptr<QMessageBox> notice;
        const TStartupDbWait wait = WaitForConfigDatabase(
            kAppDatabase, kStartupDbWaitMs,
            [&](const QString &text) {
                if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
                    ShowStartupMessage(text);
                    return;
                }
                notice = std::make_unique<QMessageBox>(QMessageBox::Information, QStringLiteral("BRILO Kelvanta"),
                                                       text, QMessageBox::Cancel);
                notice->button(QMessageBox::Cancel)->setText(TranslateUiText(QStringLiteral("Exit")));
                QObject::connect(notice.get(), &QMessageBox::finished, [&exitChosen] { exitChosen = true; });
                notice->show();
            },
            [&] { return quitBeforeLoop || exitChosen; });
        notice.reset();
        if (wait == TStartupDbWait::Cancelled)
            return 0;
        if (wait == TStartupDbWait::StillBusy) {
            ShowStartupMessage(ConfigDatabaseStillBusyText(kAppDatabase));
            return 1;
        }
    }
    SetQuitSignalsEndAtOnce(true);
    if (RunStartupUpdateCheck())
        return 0;
    const QString catalogError = LastLanguageError();
    if (!catalogError.isEmpty())
        ShowStartupMessage(TranslateUiText(QStringLiteral("Language catalog unavailable. English will be used."))
                           + QLatin1Char('\n') + catalogError);

    auto *splash = new TFormSplash;
    splash->ShowPainted();

    InstallAppPrompter();
    try {
        Form1 = new TForm1;
    } catch (const std::exception &e) {
        delete splash;
        ShowStartupMessage(QString::fromUtf8(e.what()));
        return 1;
    }
    CreateStartupForms([splash] {
        splash->hide();
        splash->deleteLater();
    });

    InstallMainMenuCommands(Form1);
    if (TUniqueInstanceServer *server = TUniqueInstanceServer::Instance())
        QObject::connect(server, &TUniqueInstanceServer::OtherInstance, Form1,
                         [](int count, const QStringList &parameters) {
                             if (Form1)
                                 Form1->OtherInstanceStarted(count, parameters);
                         });

    SetQuitSignalsEndAtOnce(false);
    int rc = 0;
    if (!quitBeforeLoop) {
        Form1->showMaximized();
        rc = app.exec();
    }

    RemoveQuitSignalHandlers();
    // The loop may also have ended another way (session end): the worker
    // must not be left calling into a deleted window.
    if (Form1 && !Form1->WaitForModbusThreadToStop(Form1->CommandWaitLimitMs))
        return rc;
    JoinReadCycleThread(2000);
    delete Form1;
    return rc;
}
