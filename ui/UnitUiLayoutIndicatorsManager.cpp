#include "UnitUiLayoutIndicatorsManager.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

#include <algorithm>

void LayoutIndicatorsManager(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight;
    auto S = [&ws](int v) { return ws.Scale(v); };
    const QStringList creation{QStringLiteral("ButtonAdd"), QStringLiteral("ButtonRefresh")};
    const QStringList commands{QStringLiteral("ButtonEdit"), QStringLiteral("ButtonDelete"), QStringLiteral("ButtonUp"),
                               QStringLiteral("ButtonDown"), QStringLiteral("CheckVisible")};
    // As wide as the window, down to where the source list keeps some room,
    // a short status fits beside the creation row and the commands stay
    // apart from Close.
    ws.RequireWidth(std::max({4 * M + S(570), 4 * M + S(190) + ws.RowWidth(creation) + S(200),
                              2 * M + ws.RowWidth(commands) + G + S(100)}));
    const int W = ws.Width, H = ws.Height;
    const int top = S(152), bottom = S(56);

    // Panels and list are placed over the whole workspace rather than docked:
    // docking follows the visible client area, which is smaller than the
    // workspace when the form scrolls.
    if (QWidget *panel = ws.Find(QStringLiteral("PanelTop"))) {
        SetUiAlign(panel, TUiAlign::None);
        ws.Place(panel, 0, 0, W, top);
    }
    ws.PlaceField(QStringLiteral("ComboSourceType"), M, G, S(190));
    ws.PlaceField(QStringLiteral("ComboRegistry"), 2 * M + S(190), G, W - 4 * M - S(370));
    ws.PlaceRow({QStringLiteral("ButtonApplySource")}, W - M - S(168), S(34));
    ws.PlaceField(QStringLiteral("ComboIndicatorType"), M, S(78), S(190));
    ws.PlaceRow(creation, 2 * M + S(190), S(104));
    // The status takes the rest of its line, so longer messages are not cut.
    int statusLeft = W - S(280) - M;
    if (QWidget *refresh = ws.Find(QStringLiteral("ButtonRefresh")); refresh && !refresh->isHidden())
        statusLeft = UiBounds(refresh).right() + 1 + M;
    ws.PlaceNamed(QStringLiteral("LabelStatus"), statusLeft, S(104), W - M - statusLeft, R);

    // The bottom panel: the window names it PanelButtons; either name is
    // placed, so its buttons keep their room at every text size.
    for (const QString &name : {QStringLiteral("PanelBottom"), QStringLiteral("PanelButtons")})
        if (QWidget *panel = ws.Find(name)) {
            SetUiAlign(panel, TUiAlign::None);
            ws.Place(panel, 0, H - bottom, W, bottom);
        }
    ws.PlaceRow(commands, M, G);
    ws.PlaceRow({QStringLiteral("ButtonClose")}, W - M - S(100), G);

    if (QWidget *grid = ws.Find(QStringLiteral("Grid"))) {
        SetUiAlign(grid, TUiAlign::None);
        grid->setMinimumSize(0, 0);
        ws.Place(grid, 0, top, W, std::max(1, H - top - bottom));
    }
}

void RegisterIndicatorsManagerLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormIndicatorsManager")))
        RegisterWorkspaceLayout(QStringLiteral("TFormIndicatorsManager"), LayoutIndicatorsManager);
    // Its rows stretch with the window, and the list scrolls sideways itself
    // with its first column fixed.
    SetWorkspaceKeepsWindowWidth(QStringLiteral("TFormIndicatorsManager"));
}
