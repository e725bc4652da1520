/*
 * Holds the layouts of two windows, each with a registration function that adds it to the
 * dispatcher only once. LayoutPRConfiguration sizes the device list from its columns and splits
 * the window between it and the register panel. It then sets the heights of the details group and
 * product panel, calls the form's own FormResize to place what lies inside them, and then lays out
 * the details, the diagram toolbar and the network page. LayoutParamList keeps a fixed-width info
 * column on the left with pages beside it, and sizes its grids to their contents.
 */
#include "UnitUiLayoutPRConfiguration.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QFrame>
#include <QHeaderView>
#include <QMetaObject>
#include <QScrollBar>
#include <QStyle>
#include <QTableWidget>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// Places the controls left to right from x, each as wide as it needs, and
// starts a new line at `wrapLeft` when the next one would pass `right`.
// Returns the bottom of the last line.
int PlaceFlow(const TWorkspace &ws, const QStringList &names, int x, int y, int wrapLeft, int right)
{
    // The left and lineStart coordinates track the current line, and bottom tracks the last placed
    // row; with nothing placed, y is returned.
    int left = x, lineStart = x, top = y, bottom = y;
    for (const QString &n : names) {
        QWidget *c = ws.Find(n);
        if (!c || c->isHidden())
            continue;
        // Each control is as wide as its text plus a gap, but at least S(88).
        const int w = std::max(ws.Scale(88), int(MeasureControlSize(c).width) + ws.Gap);
        // A line wraps only after it holds at least one control, so a control wider than the space
        // still gets a line of its own.
        if (left > lineStart && left + w > right) {
            left = lineStart = wrapLeft;
            top = bottom + ws.Gap;
        }
        ws.Place(c, left, top, w, ws.RowHeight);
        bottom = top + ws.RowHeight;
        left += w + ws.Gap;
    }
    return bottom;
}

} // namespace

void LayoutPRConfiguration(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto N = [](const char *name) { return QString::fromLatin1(name); };

    // The device list is as wide as its columns.
    auto *devices = qobject_cast<QTableWidget *>(ws.Find(N("GridDevices")));
    if (!devices)
        return;
    // D adds a small pad, one pixel per grid line when lines are shown, the scroll bar width and
    // then every column width. With three columns of 100, 80 and 60, a 16 px bar and S(4) = 4, D =
    // 264.
    int D = S(4) + (devices->columnCount() + 1) * (devices->showGrid() ? 1 : 0)
            + devices->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    for (int c = 0; c < devices->columnCount(); ++c)
        D += devices->columnWidth(c);
    // Never more than half the window, so a narrow screen keeps room for the pages.
    const int E = std::min(std::max(S(280), D), std::max(S(200), (W - 3 * M) / 2));

    for (const char *name : {"PanelDevices", "PanelRegisters"})
        if (QWidget *w = ws.Find(N(name)))
            w->setMinimumSize(0, 0);

    ws.PlaceNamed(N("PanelBottom"), 0, H - S(56), W, S(56));
    ws.PlaceRow({N("ButtonRefresh")}, M, G);
    ws.PlaceRow({N("ButtonClose")}, W - S(120) - M, G);
    // Devices on the right and registers on the left share the height above the S(56) bottom
    // panel.
    ws.PlaceNamed(N("PanelDevices"), W - M - E, M, E, H - S(72) - M);
    ws.PlaceNamed(N("PanelRegisters"), M, M, W - 3 * M - E, H - S(72) - M);

    QWidget *details = ws.Find(N("GroupDetails"));
    QWidget *product = ws.Find(N("PanelProduct"));
    if (details && product) {
        UiSetBounds(details, UiBounds(details).x(), UiBounds(details).y(), UiBounds(details).width(), S(170));
        const QRect p = UiBounds(product);
        // The product panel gets at most S(260) and never more than a third of the device panel's
        // client height.
        UiSetBounds(product, p.x(), p.y(), p.width(), std::min(S(260), ws.ClientHeightOf(N("PanelDevices")) / 3));
        // The form places what lies inside its panels and pages.
        QMetaObject::invokeMethod(ws.Form, "FormResize", Qt::DirectConnection);
    }

    if (details) {
        // Details client split into two columns; with Dw = 400 and G = 8, Hd = 188 and the right
        // column starts at 204.
        const int Dw = ws.ClientWidthOf(N("GroupDetails")), Dh = ws.ClientHeightOf(N("GroupDetails"));
        const int Hd = (Dw - 3 * G) / 2, Xr = (Dw + G) / 2;
        ws.PlaceNamed(N("LabelDescription"), G, G, Hd, S(24));
        ws.PlaceNamed(N("LabelValues"), Xr, G, Hd, S(24));
        ws.PlaceNamed(N("MemoDescription"), G, S(24) + 2 * G, Hd, Dh - S(24) - 3 * G);
        ws.PlaceNamed(N("MemoValues"), Xr, S(24) + 2 * G, Hd, Dh - S(24) - 3 * G);
    }

    if (QWidget *toolbar = ws.Find(N("PanelDiagramToolbar"))) {
        const int Tw = ws.ClientWidthOf(N("PanelDiagramToolbar"));
        QWidget *zoom = ws.Find(N("ComboZoom"));
        const int Zw = std::max(S(160), (zoom ? int(MeasureControlSize(zoom).width) : 0) + G);
        // The labels are as wide as their texts need (longer in some languages).
        QWidget *variant = ws.Find(N("LabelVariant"));
        QWidget *zoomLabel = ws.Find(N("LabelZoom"));
        // Each label gets at least its minimum width, and more when its text is wider.
        const int Vw = std::max(S(110), variant ? int(MeasureControlSize(variant).width) + G : 0);
        const int Lz = std::max(S(60), zoomLabel ? int(MeasureControlSize(zoomLabel).width) + G : 0);
        ws.PlaceNamed(N("LabelVariant"), G, G, Vw, R);
        // The diagram combo takes what lies between the variant label and the zoom label, at least
        // S(40).
        ws.PlaceNamed(N("ComboDiagram"), Vw + 2 * G, G, std::max(S(40), Tw - Vw - 2 * G - Zw - Lz - 2 * M - G), R);
        ws.PlaceNamed(N("LabelZoom"), Tw - Zw - M - G - Lz, G, Lz, R);
        ws.PlaceNamed(N("ComboZoom"), Tw - Zw - M, G, Zw, R);
        const QRect b = UiBounds(toolbar);
        // The toolbar height shrinks or grows to one row with a gap above and below.
        UiSetBounds(toolbar, b.x(), b.y(), b.width(), 2 * G + R);
    }

    // "PR Network" page.
    const int Nw = ws.ClientWidthOf(N("TabPRNetwork")) - 2 * G;
    int y = G;
    QWidget *editor = ws.Find(N("GroupNetworkEditor"));
    // A hidden editor is skipped, so the check box below starts at the top of the page.
    if (editor && !editor->isHidden()) {
        ws.Place(editor, G, G, Nw, S(300));
        // Four editor columns inside the margins; the name field spans two of them.
        const int Q = (ws.ClientWidthOf(N("GroupNetworkEditor")) - 2 * M - 3 * G) / 4;
        const int a = ws.PlaceField(N("ComboNetworkModel"), M, M, Q);
        const int b = ws.PlaceField(N("EditNetworkName"), Q + M + G, M, 2 * Q + G);
        const int c = ws.PlaceField(N("ComboNetworkPort"), 3 * (Q + G) + M, M, Q);
        const int y2 = std::max({a, b, c}) + G;
        const int d = ws.PlaceField(N("EditNetworkAddress"), M, y2, Q);
        const int e = ws.PlaceField(N("ComboNetworkBaud"), Q + M + G, y2, Q);
        const int f = ws.PlaceField(N("ComboNetworkData"), 2 * (Q + G) + M, y2, Q);
        const int g = ws.PlaceField(N("ComboNetworkParity"), 3 * (Q + G) + M, y2, Q);
        const int y3 = std::max({d, e, f, g}) + G;
        const int Ew = ws.ClientWidthOf(N("GroupNetworkEditor"));
        int y4 = ws.PlaceField(N("ComboNetworkStop"), M, y3, Q);
        // The check boxes stand in the columns of the line above while they fit there.
        const QStringList checks{N("CheckNetworkActive"), N("CheckNetworkSoft"), N("CheckNetworkHard")};
        // The check boxes stay in columns only if each present one fits a column width Q; missing
        // ones do not count.
        bool columnsFit = true;
        for (const QString &n : checks)
            if (QWidget *c = ws.Find(n))
                columnsFit = columnsFit && int(MeasureControlSize(c).width) + G <= Q;
        if (columnsFit) {
            for (int i = 0; i < checks.size(); ++i)
                ws.PlaceRow({checks.at(i)}, (i + 1) * (Q + G) + M, y3 + S(26));
        } else {
            // Otherwise they flow from column one and wrap back there, and the buttons go below
            // whichever is lower.
            y4 = std::max(y4, PlaceFlow(ws, checks, Q + M + G, y3 + S(26), Q + M + G, Ew - M));
        }
        const int y5 = PlaceFlow(ws,
                                 {N("ButtonNetworkSave"), N("ButtonNetworkCancel"), N("ButtonNetworkDefaults"),
                                  N("ButtonNetworkManual"), N("ButtonNetworkRegisters")},
                                 M, y4 + G, M, Ew - M);
        const QRect client = UiClientRect(editor);
        const int frame = editor->height() - client.height();
        const QRect eb = UiBounds(editor);
        // The editor height ends one margin below its last button line, plus its frame.
        UiSetBounds(editor, eb.x(), eb.y(), eb.width(), y5 + M + frame);
        y = editor->height() + 2 * G;
    }
    ws.PlaceRow({N("CheckNetworkUnclassified")}, G, y);
    y += R + G;
    ws.PlaceNamed(N("LabelNetworkStatus"), G, y, Nw, S(26));
    y += S(26) + G;
    // The grid fills the rest of the page but keeps at least S(80).
    ws.PlaceNamed(N("GridPRNetwork"), G, y, Nw, std::max(S(80), ws.ClientHeightOf(N("TabPRNetwork")) - y - G));
    if (auto *grid = qobject_cast<QTableWidget *>(ws.Find(N("GridPRNetwork"))))
        FitWorkspaceGridColumns(grid, 2);
}

void LayoutParamList(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto N = [](const char *name) { return QString::fromLatin1(name); };

    // The info and indicator groups keep a fixed S(400) width, and the pages take the rest.
    ws.PlaceNamed(N("GroupBoxInfo"), M, M, S(400), S(230));
    ws.PlaceNamed(N("Image1"), G, G, S(100), S(100));
    ws.PlaceNamed(N("GridInfo"), S(120), G, ws.ClientWidthOf(N("GroupBoxInfo")) - S(120) - G,
                  ws.ClientHeightOf(N("GroupBoxInfo")) - 2 * G);
    const int T = S(230) + M + G;
    ws.PlaceNamed(N("GroupBoxIndicator"), M, T, S(400), H - T - S(70));
    ws.PlaceNamed(N("Memo1"), G, G, ws.ClientWidthOf(N("GroupBoxIndicator")) - 2 * G,
                  ws.ClientHeightOf(N("GroupBoxIndicator")) - 2 * G);
    if (QWidget *button = ws.Find(N("ButonNewIndicator"))) {
        // The button is moved to the form and shown once, so it sits at the bottom left outside
        // the indicator group.
        if (button->parentWidget() != ws.Form) {
            button->setParent(ws.Form);
            button->show();
        }
        ws.PlaceRow({N("ButonNewIndicator")}, M, H - R - M);
    }
    ws.PlaceNamed(N("LabelRegistry"), 2 * M + S(400), H - S(54), W - 3 * M - S(400), S(38));
    ws.PlaceNamed(N("PageControl"), 2 * M + S(400), M, W - 3 * M - S(400), H - R - 3 * M);
    ws.FillParent(N("GridFullParList"));
    ws.FillParent(N("GridFullConfig"));
    for (const char *name : {"GridInfo", "GridFullParList", "GridFullConfig"}) {
        auto *grid = qobject_cast<QTableWidget *>(ws.Find(N(name)));
        if (!grid)
            continue;
        // Updates stay off while columns and rows are resized one by one, and are turned back on
        // at the end.
        grid->setUpdatesEnabled(false);
        grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        grid->resizeColumnsToContents();
        grid->resizeRowsToContents();
        for (int c = 0; c < grid->columnCount(); ++c)
            grid->setColumnWidth(c, std::max(S(64), grid->columnWidth(c)));
        for (int r = 0; r < grid->rowCount(); ++r)
            grid->setRowHeight(r, std::max(R, grid->rowHeight(r)));
        grid->setUpdatesEnabled(true);
    }
}

void RegisterPRConfigurationLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormPRConfiguration")))
        RegisterWorkspaceLayout(QStringLiteral("TFormPRConfiguration"), LayoutPRConfiguration);
}

void RegisterParamListLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormParamList")))
        RegisterWorkspaceLayout(QStringLiteral("TFormParamList"), LayoutParamList);
}
