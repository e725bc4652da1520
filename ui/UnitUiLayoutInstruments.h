#pragma once
// Workspace layout of the devices window (TFormInstruments): a header, then
// pages for the connections, the field values and the indicators.

class TWorkspace;

void LayoutInstruments(TWorkspace &ws);
// Registers LayoutInstruments for "TFormInstruments" with the dispatcher
// (idempotent).
void RegisterInstrumentsLayout();
