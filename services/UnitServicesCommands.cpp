#include "UnitServicesCommands.h"

#include "unitEmailServers.h"

void InstallServicesCommands()
{
    InstallEmailServersCommand();
}
