#include "UnitServicesCommands.h"

#include "unitEmailServers.h"
#include "unitUpdates.h"

void InstallServicesCommands()
{
    InstallEmailServersCommand();
    InstallUpdatesCommands();
}
