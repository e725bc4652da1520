#pragma once
// Workspace layout of the general options window (TFormOptions).

class TWorkspace;

void LayoutOptions(TWorkspace &ws);
// Registers LayoutOptions for "TFormOptions" with the dispatcher (idempotent).
void RegisterOptionsLayout();
