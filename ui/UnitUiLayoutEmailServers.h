#pragma once
// Workspace layout of the e-mail servers window (TFormEmailServers).

class TWorkspace;

void LayoutEmailServers(TWorkspace &ws);
// Registers LayoutEmailServers for "TFormEmailServers" (idempotent).
void RegisterEmailServersLayout();
