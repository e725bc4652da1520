#include "UnitServicesCommands.h"

#include "Unit1.h"
#include "unitIstoric.h"

void InstallServicesCommands()
{
    RegisterMainWindowCommand(QStringLiteral("Istoric"), {ShowHistoryWindow, {}});
}
