#include "UnitConfigCommands.h"

#include "Unit1.h"
#include "UnitStartup.h"
#include "unitIndicatorsManager.h"
#include "unitInstruments.h"
#include "unitNewIndicator.h"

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
    // Made on first use; the main window waits for the read cycle around it
    // and reloads the dashboard afterwards.
    RegisterMainWindowCommand(QStringLiteral("Indicators"), {[](QWidget *) {
                                  if (!FormIndicatorsManager)
                                      FormIndicatorsManager = new TFormIndicatorsManager;
                                  FormIndicatorsManager->exec();
                              },
                              {}});
    SetStartupFormFactory(TStartupForm::NewIndicator, [] {
        if (!FormNewIndicator)
            FormNewIndicator = new TFormNewIndicator;
    });
    // Every opener reloads what it shows after the editor closed.
    SetIndicatorEditorOpener([](QWidget *, const TIndicatorEditorInputs &inputs) {
        if (!FormNewIndicator)
            FormNewIndicator = new TFormNewIndicator;
        if (FormNewIndicator->OpenIndicator(inputs))
            FormNewIndicator->exec();
    });
}
