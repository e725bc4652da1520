#include "UnitConfigCommands.h"

#include "Unit1.h"
#include "UnitStartup.h"
#include "unitInstruments.h"
#include "unitcalculations.h"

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
    SetStartupFormFactory(TStartupForm::Calculations, [] {
        if (!Form_Calculations)
            Form_Calculations = new TForm_Calculations;
    });
    RegisterMainWindowCommand(QStringLiteral("Calculations"), {[](QWidget *) {
                                                                   if (!Form_Calculations)
                                                                       Form_Calculations = new TForm_Calculations;
                                                                   Form_Calculations->exec();
                                                               },
                                                               [] { return true; }});
}
