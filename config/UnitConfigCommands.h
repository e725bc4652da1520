#pragma once
// Hands the measurement configuration windows to the main window and the start-up:
// main-menu commands, start-up form factories and other hooks. Only sets
// hooks; creates no widget.
void InstallConfigCommands();
