#pragma once
// Workspace layout of the transformation editor (TForm_Transformations): the
// creation group, the list, the formula and table pages below it, and the
// bottom row with the count, the test run and the close button.

class TWorkspace;

void LayoutTransformations(TWorkspace &ws);
// Registers LayoutTransformations for "TForm_Transformations" with the
// dispatcher (idempotent).
void RegisterTransformationsLayout();
