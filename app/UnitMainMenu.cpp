/*
 * Registers three main-window commands (Options, Info, MenuItemHelp) and fills the main window's
 * panel appearance hook. The options window is created here once, the program-information window
 * on first use. No command has a Changed check. The quick product popup is installed last.
 */
#include "UnitMainMenu.h"

#include "Unit1.h"
#include "UnitPanelAppearance.h"
#include "UnitQuickProduct.h"
#include "UnitUiHelp.h"
#include "unitOptions.h"
#include "unitProgramInfo.h"

void InstallMainMenuCommands(TForm1 *form)
{
    // With no form nothing is registered and no hook is filled.
    if (!form)
        return;
    if (!FormOptions)
        FormOptions = new TFormOptions;
    RegisterMainWindowCommand(QStringLiteral("Options"),
                              {[form](QWidget *) {
                                   // The panel appearance callback is set again before each exec,
                                   // so it points at the form captured at registration.
                                   FormOptions->OnPanelAppearance = [form](QObject *sender) {
                                       form->PanelAppearanceClick(sender);
                                   };
                                   FormOptions->exec();
                               },
                               {}});
    RegisterMainWindowCommand(QStringLiteral("Info"), {[](QWidget *) {
                                                           if (!FormProgramInfo)
                                                               FormProgramInfo = new TFormProgramInfo;
                                                           FormProgramInfo->exec();
                                                       },
                                                       {}});
    RegisterMainWindowCommand(QStringLiteral("MenuItemHelp"), {[](QWidget *) { ShowHelp(1); }, {}});

    form->ShowPanelAppearanceDialog = [form](QWidget *owner, TDashboardEdge edge) {
        // PanelFills goes by reference, so a saved dialog writes the new fills straight into the
        // main window.
        return ShowPanelAppearanceDialog(owner, form->MainPanels(), form->PanelFills, edge);
    };
    InstallQuickProductPopup(form);
}
