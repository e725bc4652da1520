#pragma once
// Workspace layout of the MODBUS tester (TFormModbusTester): protocol and
// status on top, the serial and TCP groups side by side, the request group,
// the command row, then the register grid beside the communication log.

class TWorkspace;

void LayoutModbusTester(TWorkspace &ws);
// Registers LayoutModbusTester for "TFormModbusTester" (idempotent).
void RegisterModbusTesterLayout();
