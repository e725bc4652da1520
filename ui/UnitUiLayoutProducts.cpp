#include "UnitUiLayoutProducts.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

#include <algorithm>

void LayoutProducts(TWorkspace &ws)
{
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto N = [](const char *name) { return QString::fromLatin1(name); };
    const QStringList commands{N("ButtonNew"), N("ButtonSave"), N("ButtonDelete"), N("ButtonRefresh"),
                               N("ButtonClose")};
    // As wide as the window, down to where the commands fit on their line and
    // the composition fields keep their captions to a line or two.
    ws.RequireWidth(std::max(2 * ws.Margin + ws.RowWidth(commands), 5 * ws.Margin + S(360) + 3 * S(64)));
    const int M = ws.Margin, G = ws.Gap, W = ws.Width, H = ws.Height;

    // Editor, in the client coordinates of PanelEditor.
    const int Q = (W - 5 * M) / 4;
    ws.PlaceField(N("EditName"), M, M, Q);
    ws.PlaceField(N("ComboProductType"), Q + 2 * M, M, Q);
    ws.PlaceField(N("EditDensity"), 2 * Q + 3 * M, M, Q);
    ws.PlaceField(N("EditDensity15"), 3 * Q + 4 * M, M, Q);

    ws.PlaceNamed(N("GroupCompositionBasis"), M, S(90), S(360), S(82));
    ws.PlaceRow({N("RadioBasisMolar"), N("RadioBasisMassic"), N("RadioBasisVolumic")}, G, S(16));

    const int T = (W - S(360) - 5 * M) / 3;
    ws.PlaceField(N("EditButane"), S(360) + 2 * M, S(90), T);
    ws.PlaceField(N("EditPropane"), S(360) + 3 * M + T, S(90), T);
    ws.PlaceField(N("EditOther"), S(360) + 4 * M + 2 * T, S(90), T);

    const int a = ws.PlaceField(N("ComboGasMethod"), M, S(184), 2 * Q + M);
    const int b = ws.PlaceField(N("EditButaneIsobutanePercent"), 2 * Q + 3 * M, S(184), Q);
    const int c = ws.PlaceField(N("EditGasPressureTolerancePercent"), 3 * Q + 4 * M, S(184), Q);
    const int U = std::max({a, b, c}) + G;

    const int v = ws.PlaceField(N("ComboLiquidMethod"), M, U, 2 * Q + M);

    int D = S(24);
    if (QWidget *note = ws.Find(N("LabelGasMethodNote"))) {
        ws.Place(note, 2 * Q + 3 * M, U, 2 * Q + M, S(44));
        D = std::max(S(24), int(MeasureControlSize(note).height));
        ws.Place(note, 2 * Q + 3 * M, U, 2 * Q + M, D);
    }

    const int r = ws.PlaceRow(commands, M, M + std::max(U + D, v));
    const int P = r + M;

    // Panels over the whole workspace rather than docked: docking follows the
    // visible client area, which is smaller than the workspace when it scrolls.
    const int status = S(30);
    const int L = (W - G) / 2;
    const int listHeight = std::max(1, H - P - status);
    for (const char *name : {"PanelEditor", "PanelBottom", "PanelProducts", "PanelAssign", "PanelAssignTop",
                             "GridProducts", "GridIndicators"})
        if (QWidget *w = ws.Find(N(name)))
            SetUiAlign(w, TUiAlign::None);
    ws.PlaceNamed(N("PanelEditor"), 0, 0, W, P);
    ws.PlaceNamed(N("PanelBottom"), 0, H - status, W, status);
    ws.PlaceNamed(N("PanelProducts"), 0, P, L, listHeight);
    ws.PlaceNamed(N("PanelAssign"), L + G, P, W - L - G, listHeight);

    const int Aw = ws.ClientWidthOf(N("PanelAssign"));
    const int Ah = ws.ClientHeightOf(N("PanelAssign"));
    ws.PlaceNamed(N("PanelAssignTop"), 0, 0, Aw, S(110));
    ws.PlaceField(N("ComboAssignProduct"), M, G, Aw - 2 * M);
    ws.PlaceRow({N("ButtonAssign"), N("ButtonClearAssign")}, M, S(72));
    ws.PlaceNamed(N("GridIndicators"), 0, S(110), Aw, std::max(1, Ah - S(110)));

    ws.FillParent(N("GridProducts"));
}

void RegisterProductsLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormProductsManager")))
        RegisterWorkspaceLayout(QStringLiteral("TFormProductsManager"), LayoutProducts);
    // Its fields and lists share the window's width, and the lists scroll
    // sideways themselves with their first columns fixed.
    SetWorkspaceKeepsWindowWidth(QStringLiteral("TFormProductsManager"));
}
