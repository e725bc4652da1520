#pragma once
// The windows behind the main window's commands that this unit owns or can
// reach (options, program information, help), the panel appearance dialog
// and the quick product change, hooked into the main window. The commands'
// read-timer rules are the main window's (TForm1::RunCommand).

class TForm1;

// Registers the commands and fills the main window's hooks; safe to call
// again (the windows are kept).
void InstallMainMenuCommands(TForm1 *form);
