#include "UnitServicesCommands.h"

void InstallServicesCommands()
{
}
