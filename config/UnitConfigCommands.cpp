#include "UnitConfigCommands.h"

#include "Unit1.h"
#include "UnitStartup.h"
#include "unitInstruments.h"

void InstallConfigCommands()
{
    SetStartupFormFactory(TStartupForm::Instruments, [] {
        if (!FormInstruments)
            FormInstruments = new TFormInstruments;
    });
    // The main window reloads its indicators after this window in every case.
    RegisterMainWindowCommand(QStringLiteral("Instruments"),
                              {[](QWidget *) {
                                   if (!FormInstruments)
                                       FormInstruments = new TFormInstruments;
                                   FormInstruments->exec();
                               },
                               [] { return FormInstruments && FormInstruments->IndicatorsChanged; }});
}
