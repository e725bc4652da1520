#include "UnitServicesCommands.h"
#include "unitUpdates.h"

void InstallServicesCommands()
{
    InstallUpdatesCommands();
}
