#pragma once
// Workspace layout of the indicator manager (TFormIndicatorsManager): the
// source and creation controls on top, the list, the commands below it.

class TWorkspace;

void LayoutIndicatorsManager(TWorkspace &ws);
// Registers LayoutIndicatorsManager for "TFormIndicatorsManager" with the
// dispatcher (idempotent).
void RegisterIndicatorsManagerLayout();
