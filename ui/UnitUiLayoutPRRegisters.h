#pragma once
// Workspace layouts of the PR register editor (TFormPRRegisterEditor) and
// of the PR save confirmation (TFormPRSaveConfirmation). The editor's first
// pass moves its editor and help group boxes onto two pages beside the
// register grid.

class TWorkspace;

void LayoutPRRegisterEditor(TWorkspace &ws);
void LayoutPRSaveConfirmation(TWorkspace &ws);
// Registers both with the dispatcher (idempotent).
void RegisterPRRegisterLayouts();
