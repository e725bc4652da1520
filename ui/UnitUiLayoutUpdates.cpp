/*
 * Lays out the update window in a TWorkspace: an info group at the top, a progress group below it
 * and the command row at the bottom. Each pass moves the save button into the info group and the
 * log and cancel button into the progress group; once there, the move does nothing. The fields
 * inside a group are placed only when that move succeeded, so a form lacking the control or its
 * group keeps the fields as they stand.
 */
#include "UnitUiLayoutUpdates.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

namespace {

// Puts a control into a container once; later passes find it there.
bool MoveInto(const TWorkspace &ws, const QString &control, const QString &container)
{
    QWidget *c = ws.Find(control);
    QWidget *box = ws.Find(container);
    // Returns false when either is missing, so the caller skips the block that depends on the
    // container.
    if (!c || !box)
        return false;
    if (c->parentWidget() != box) {
        // Read before setParent, since reparenting hides the control.
        const bool visible = !c->isHidden();
        c->setParent(box);
        c->setVisible(visible);
    }
    return true;
}

} // namespace

void LayoutUpdates(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };

    ws.PlaceNamed(QStringLiteral("GroupInfo"), M, M, W - 2 * M, S(276));
    if (MoveInto(ws, QStringLiteral("ButtonSavePath"), QStringLiteral("GroupInfo"))) {
        const int Iw = ws.ClientWidthOf(QStringLiteral("GroupInfo"));
        // Two version fields side by side, each half of the client width less three margins.
        const int E = (Iw - 3 * M) / 2;
        ws.PlaceField(QStringLiteral("EditInstalledVersion"), M, G, E);
        ws.PlaceField(QStringLiteral("EditAvailableVersion"), E + 2 * M, G, E);
        ws.PlaceField(QStringLiteral("EditUpdatePath"), M, S(76), Iw - 2 * M);
        ws.PlaceField(QStringLiteral("EditPackageUrl"), M, S(144), Iw - 2 * M);
        ws.PlaceRow({QStringLiteral("ButtonSavePath")}, M, S(210));
    }

    // The height leaves the top group, three margins and the command row below.
    ws.PlaceNamed(QStringLiteral("GroupProgress"), M, S(288) + M, W - 2 * M, H - S(288) - R - 4 * M);
    if (MoveInto(ws, QStringLiteral("MemoLog"), QStringLiteral("GroupProgress"))) {
        const int Gw = ws.ClientWidthOf(QStringLiteral("GroupProgress"));
        const int Gh = ws.ClientHeightOf(QStringLiteral("GroupProgress"));
        ws.PlaceNamed(QStringLiteral("LabelStatus"), G, G, Gw - 2 * G, S(42));
        // Cancel stands beside the bar of the transfer it ends.
        int cw = 0;
        if (MoveInto(ws, QStringLiteral("ButtonCancel"), QStringLiteral("GroupProgress"))) {
            QWidget *cancel = ws.Find(QStringLiteral("ButtonCancel"));
            // At least S(88) wide, or the measured caption plus a gap.
            cw = std::max(S(88), int(MeasureControlSize(cancel).width) + G);
            // Centred on S(66), the middle of the bar at S(56) with height S(20).
            ws.Place(cancel, Gw - G - cw, S(66) - R / 2, cw, R);
        }
        // The bar gives up the cancel width plus a gap only when cancel was placed.
        ws.PlaceNamed(QStringLiteral("ProgressBar"), G, S(56), Gw - 2 * G - (cw > 0 ? cw + G : 0), S(20));
        ws.PlaceNamed(QStringLiteral("MemoLog"), G, S(88), Gw - 2 * G, Gh - S(96));
    }

    ws.PlaceRow({QStringLiteral("ButtonCheck"), QStringLiteral("ButtonDownload"), QStringLiteral("ButtonInstall"),
                 QStringLiteral("ButtonClose")},
                M, H - R - M);
}

void RegisterUpdatesLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormUpdates")))
        RegisterWorkspaceLayout(QStringLiteral("TFormUpdates"), LayoutUpdates);
}
