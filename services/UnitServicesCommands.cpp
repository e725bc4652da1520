/*
 * Installs the e-mail server and update commands, gives the Test start-up form its factory, and
 * registers three main-window commands that open the test, history and Modbus tester windows.
 */
#include "UnitServicesCommands.h"

#include "UnitMainWindowHooks.h"
#include "UnitStartup.h"
#include "uniTest.h"
#include "unitEmailServers.h"
#include "unitIstoric.h"
#include "unitModbusTester.h"
#include "unitUpdates.h"

void InstallServicesCommands()
{
    InstallEmailServersCommand();
    InstallUpdatesCommands();
    SetStartupFormFactory(TStartupForm::Test, CreateFormTest);
    RegisterMainWindowCommand(QStringLiteral("Test"), {[](QWidget *) { ShowFormTest(); }, {}});
    RegisterMainWindowCommand(QStringLiteral("Istoric"), {ShowHistoryWindow, {}});
    RegisterMainWindowCommand(QStringLiteral("ModbusTester"), {ShowModbusTester, {}});
}
