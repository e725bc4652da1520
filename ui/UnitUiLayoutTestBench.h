#pragma once
// Workspace layout of the calculation test bench (TFormTest): the first pass
// moves the three calculator group boxes onto pages of their own and the
// remaining controls onto a diagnostics page; every pass then places them.

class TWorkspace;

void LayoutTestBench(TWorkspace &ws);
// Registers LayoutTestBench for "TFormTest" with the dispatcher (idempotent).
void RegisterTestBenchLayout();
