#include "UnitPRCommands.h"

#include "UnitMainWindowHooks.h"
#include "UnitPRRegisterEditor.h"
#include "UnitPRSaveConfirmation.h"
#include "UnitStartup.h"
#include "unitConfiguration.h"
#include "unitParamListFullDisplay.h"

void InstallPRCommands()
{
    // The devices window's save question and register editor; a hook set
    // before (a test's) is kept.
    if (!HasPRDeviceSaveConfirmer())
        SetPRDeviceSaveConfirmer(ConfirmPRDeviceSave);
    if (!HasPRRegisterEditorOpener())
        SetPRRegisterEditorOpener(RunPRRegisterEditor);
    // Made at start-up and never shown: nothing fills its inputs.
    SetStartupFormFactory(TStartupForm::ParamList, [] {
        if (!FormParamList)
            FormParamList = new TFormParamList;
    });
    // Made on first use; the main window waits for the read cycle before it,
    // rebuilds the dashboard after it, and reloads the indicator tables when
    // the window created or may have changed indicators.
    RegisterMainWindowCommand(QStringLiteral("PR"),
                              {[](QWidget *) {
                                   if (!FormPRConfiguration)
                                       FormPRConfiguration = new TFormPRConfiguration;
                                   FormPRConfiguration->exec();
                               },
                               [] { return FormPRConfiguration && FormPRConfiguration->IndicatorsChanged; }});
}
