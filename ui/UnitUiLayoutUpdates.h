#pragma once
// Workspace layout of the update window (TFormUpdates).

class TWorkspace;

void LayoutUpdates(TWorkspace &ws);
// Registers LayoutUpdates for "TFormUpdates" with the dispatcher (idempotent).
void RegisterUpdatesLayout();
