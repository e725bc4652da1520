#include "UnitUiLayoutEmailServers.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

#include <algorithm>

void LayoutEmailServers(TWorkspace &ws)
{
    auto S = [&ws](int v) { return ws.Scale(v); };
    const QStringList commands{QStringLiteral("ButtonNew"),    QStringLiteral("ButtonSave"),
                               QStringLiteral("ButtonDelete"), QStringLiteral("ButtonRefresh"),
                               QStringLiteral("ButtonTest"),   QStringLiteral("ButtonClose")};
    // As wide as the window, down to where the commands fit on their line and
    // the four field columns keep some room.
    ws.RequireWidth(std::max(2 * ws.Margin + ws.RowWidth(commands), 5 * ws.Margin + 4 * S(100)));
    const int M = ws.Margin, G = ws.Gap, W = ws.Width, H = ws.Height;

    // Positions inside the group box, in its client coordinates.
    const int Q = (W - 5 * M) / 4;
    const int cols[4] = {M, Q + 2 * M, 2 * Q + 3 * M, 3 * Q + 4 * M};
    const char *first[4] = {"EditName", "ComboProtocol", "EditAddress", "SpinPort"};
    const char *second[4] = {"EditUsername", "EditPassword", "ComboSecurity", "SpinReadInterval"};
    for (int i = 0; i < 4; ++i) {
        ws.PlaceField(QString::fromLatin1(first[i]), cols[i], G, Q);
        ws.PlaceField(QString::fromLatin1(second[i]), cols[i], S(78), Q);
    }
    ws.PlaceRow({QStringLiteral("CheckShowPassword")}, Q + 2 * M, S(148));
    const int r = ws.PlaceRow(commands, M, S(194));
    // The editor, the list and the status line are placed over the whole
    // workspace rather than docked: docking follows the visible client area,
    // which is smaller than the workspace when the form scrolls.
    const int status = S(34);
    int groupHeight = 0;
    if (QWidget *group = ws.Find(QStringLiteral("GroupEditor"))) {
        SetUiAlign(group, TUiAlign::None);
        groupHeight = r + M + (group->height() - UiClientSize(group).height());
        ws.Place(group, 0, 0, W, groupHeight);
    }
    if (QWidget *panel = ws.Find(QStringLiteral("PanelStatus"))) {
        SetUiAlign(panel, TUiAlign::None);
        ws.Place(panel, 0, H - status, W, status);
    }
    if (QWidget *grid = ws.Find(QStringLiteral("GridServers"))) {
        SetUiAlign(grid, TUiAlign::None);
        grid->setMinimumSize(0, 0);
        ws.Place(grid, 0, groupHeight, W, std::max(1, H - groupHeight - status));
    }
}

void RegisterEmailServersLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormEmailServers")))
        RegisterWorkspaceLayout(QStringLiteral("TFormEmailServers"), LayoutEmailServers);
    // Its fields stretch with the window, and the list scrolls sideways
    // itself with its first column fixed.
    SetWorkspaceKeepsWindowWidth(QStringLiteral("TFormEmailServers"));
}
