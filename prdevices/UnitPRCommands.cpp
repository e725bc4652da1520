#include "UnitPRCommands.h"

void InstallPRCommands()
{
}
