#pragma once
// Workspace layouts of the PR windows: the PR devices window
// (TFormPRConfiguration) with the device list on the right, the pages on the
// left and the connection editor on the "PR Network" page, and the dormant
// parameter list (TFormParamList).

class TWorkspace;

void LayoutPRConfiguration(TWorkspace &ws);
void LayoutParamList(TWorkspace &ws);
// Register the layouts for their class names (idempotent).
void RegisterPRConfigurationLayout();
void RegisterParamListLayout();
