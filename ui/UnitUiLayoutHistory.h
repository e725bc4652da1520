#pragma once
// Workspace layout of the history window (TFormIstoric): its two groups on
// the pages of "UiHistoryPages", the legend and status below, the indicator
// grid in between.

class TWorkspace;

void LayoutHistory(TWorkspace &ws);
// Registers LayoutHistory for "TFormIstoric" with the dispatcher (idempotent).
void RegisterHistoryLayout();
