#pragma once
// Workspace layout of the measured-products window (TFormProductsManager):
// the product editor on top, the product list and the indicator assignment
// side by side below it, the status line at the bottom.

class TWorkspace;

void LayoutProducts(TWorkspace &ws);
// Registers LayoutProducts for "TFormProductsManager" (idempotent).
void RegisterProductsLayout();
