#include "UnitConfigCommands.h"

void InstallConfigCommands()
{
}
