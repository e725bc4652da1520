#pragma once
// Workspace layout of the calculation-plan editor (TForm_Calculations): the
// plan list on the left, the selected plan's operations on the right.

class TWorkspace;

void LayoutCalculations(TWorkspace &ws);
// Registers LayoutCalculations for "TForm_Calculations" (idempotent).
void RegisterCalculationsLayout();
