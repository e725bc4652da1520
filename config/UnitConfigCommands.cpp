#include "UnitConfigCommands.h"

#include "UnitMainWindowHooks.h"
#include "UnitStartup.h"
#include "unitIndicatorsManager.h"
#include "unitInstruments.h"
#include "unitProductsManager.h"
#include "unitcalculations.h"
#include "unitNewIndicator.h"
#include "unittransformations.h"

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
    // The editor stays open while the read cycle runs: its saves are single
    // transactions and the dashboard reloads nothing afterwards.
    SetStartupFormFactory(TStartupForm::Transformations, [] {
        if (!Form_Transformations)
            Form_Transformations = new TForm_Transformations;
    });
    RegisterMainWindowCommand(QStringLiteral("Transformations"), {[](QWidget *) {
                                  if (!Form_Transformations)
                                      Form_Transformations = new TForm_Transformations;
                                  Form_Transformations->exec();
                              },
                              nullptr});
    // Made on first use; the main window waits for the read cycle around it
    // and reloads the dashboard afterwards.
    RegisterMainWindowCommand(QStringLiteral("Indicators"), {[](QWidget *) {
                                  if (!FormIndicatorsManager)
                                      FormIndicatorsManager = new TFormIndicatorsManager;
                                  FormIndicatorsManager->exec();
                              },
                              {}});
    // The dashboard is rebuilt only when a product or an assignment changed.
    RegisterMainWindowCommand(QStringLiteral("Products"),
                              {[](QWidget *) {
                                   if (!FormProductsManager)
                                       FormProductsManager = new TFormProductsManager;
                                   FormProductsManager->exec();
                               },
                               [] { return FormProductsManager && FormProductsManager->ProductsChanged; }});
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
