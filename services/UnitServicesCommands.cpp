#include "UnitServicesCommands.h"

#include "Unit1.h"
#include "UnitStartup.h"
#include "uniTest.h"

void InstallServicesCommands()
{
    SetStartupFormFactory(TStartupForm::Test, CreateFormTest);
    RegisterMainWindowCommand(QStringLiteral("Test"), {[](QWidget *) { ShowFormTest(); }, {}});
}
