#pragma once
// Workspace layout of the indicator editor (TFormNewIndicator): the inputs in
// a left column, the preview with its font buttons and percent slider in a
// right column, Delete and Save at the bottom.

class TWorkspace;

void LayoutNewIndicator(TWorkspace &ws);
// Registers LayoutNewIndicator for "TFormNewIndicator" with the dispatcher
// (idempotent).
void RegisterNewIndicatorLayout();
