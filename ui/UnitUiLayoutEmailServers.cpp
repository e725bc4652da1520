#include "UnitUiLayoutEmailServers.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

void LayoutEmailServers(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, W = ws.Width;
    auto S = [&ws](int v) { return ws.Scale(v); };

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
    const int r = ws.PlaceRow({QStringLiteral("ButtonNew"), QStringLiteral("ButtonSave"), QStringLiteral("ButtonDelete"),
                               QStringLiteral("ButtonRefresh"), QStringLiteral("ButtonTest"),
                               QStringLiteral("ButtonClose")},
                              M, S(194));
    if (QWidget *group = ws.Find(QStringLiteral("GroupEditor"))) {
        const int frame = group->height() - UiClientSize(group).height();
        const QRect b = UiBounds(group);
        UiSetBounds(group, b.x(), b.y(), b.width(), r + M + frame);
        if (group->parentWidget())
            UiRealign(group->parentWidget());
    }
    ws.FillParent(QStringLiteral("GridServers"));
}

void RegisterEmailServersLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormEmailServers")))
        RegisterWorkspaceLayout(QStringLiteral("TFormEmailServers"), LayoutEmailServers);
}
