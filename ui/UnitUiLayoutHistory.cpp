/*
 * Lays out the history form. On the first pass it moves the settings and remote group boxes onto
 * pages of a tab widget it creates inside the editor panel. Each pass then places the pages at the
 * top, the controls of each group in two half-width columns, the legend, and the bottom panel,
 * with the indicator grid between them. Local helpers wrap labels to their measured height, place
 * two-line date ranges and read a control's bottom edge. When the window is too low, a larger
 * height is recorded on the form's workspace extent marker so that the form scrolls.
 */
#include "UnitUiLayoutHistory.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QResizeEvent>
#include <QStyle>
#include <QTableWidget>
#include <QTabWidget>

namespace {

// Word wrap on, placed with height S(24), then exactly its measured height.
int PlaceWrapped(const TWorkspace &ws, const QString &name, int x, int y, int w)
{
    // Returns the first free y below the label, or y unchanged when the name is missing or is not
    // a QLabel.
    auto *label = qobject_cast<QLabel *>(ws.Find(name));
    if (!label)
        return y;
    label->setWordWrap(true);
    ws.Place(label, x, y, w, ws.Scale(24));
    const int h = std::max(1, int(MeasureControlSize(label).height));
    ws.Place(label, x, y, w, h);
    return y + h;
}

// Two lines, Start then End: a label named prefix + "Start"/"End" S(62) wide, a date picker S(126)
// and a time picker S(82), each separated by G; pickers lists date start, time start, date end,
// time end.
void PlaceDateRange(const TWorkspace &ws, const QString &prefix, const QStringList &pickers, int x, int y)
{
    const int G = ws.Gap, R = ws.RowHeight;
    const int lw = ws.Scale(62), dw = ws.Scale(126), tw = ws.Scale(82);
    for (int line = 0; line < 2; ++line) {
        const int yy = y + line * (R + G);
        ws.PlaceNamed(prefix + (line ? QStringLiteral("End") : QStringLiteral("Start")), x, yy, lw, R);
        ws.PlaceNamed(pickers.value(2 * line), x + lw + G, yy, dw, R);
        ws.PlaceNamed(pickers.value(2 * line + 1), x + lw + dw + 2 * G, yy, tw, R);
    }
}

int Bottom(const TWorkspace &ws, const QString &name)
{
    QWidget *w = ws.Find(name);
    // QRect::bottom() is top + height - 1, so adding 1 gives the first row below the control; 0
    // when it is missing.
    return w ? UiBounds(w).bottom() + 1 : 0;
}

// A tab widget lays its pages out only when it gets a resize event; a
// hidden one has not had it yet.
void SettleTabs(QTabWidget *tabs)
{
    // Old and new size are both the current size; only the event itself matters.
    QResizeEvent e(tabs->size(), tabs->size());
    QCoreApplication::sendEvent(tabs, &e);
}

} // namespace

void LayoutHistory(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    QWidget *editor = ws.Find(QStringLiteral("PanelEditor"));
    auto *settings = qobject_cast<QGroupBox *>(ws.Find(QStringLiteral("GroupHistorySettings")));
    auto *remote = qobject_cast<QGroupBox *>(ws.Find(QStringLiteral("GroupRemoteHistory")));
    // All three are required; without any of them nothing is placed.
    if (!editor || !settings || !remote)
        return;

    // 1. Once: the two groups go onto pages.
    auto *pages = qobject_cast<QTabWidget *>(ws.Find(QStringLiteral("UiHistoryPages")));
    // Found by objectName on later passes, so the groups are moved only once; setParent hides a
    // widget, hence the show() calls.
    if (!pages) {
        pages = new QTabWidget(editor);
        pages->setObjectName(QStringLiteral("UiHistoryPages"));
        auto *p0 = new QWidget;
        auto *p1 = new QWidget;
        pages->addTab(p0, settings->title());
        pages->addTab(p1, remote->title());
        settings->setParent(p0);
        remote->setParent(p1);
        settings->show();
        remote->show();
        pages->setCurrentIndex(0);
        pages->show();
    }

    // 2. The pages at the top, each group filling its page.
    ws.Place(editor, 0, 0, W, S(348));
    ws.Place(pages, M, G, W - 2 * M, S(336));
    // Sent before reading the page area, so UiClientSize reflects the size just placed.
    SettleTabs(pages);
    const QSize pageSize = UiClientSize(pages);
    ws.Place(settings, 0, 0, pageSize.width(), pageSize.height());
    ws.Place(remote, 0, 0, pageSize.width(), pageSize.height());

    // 3. Settings group.
    const int Sw = UiClientSize(settings).width();
    // Half width of two columns with margin M left, between and right: with Sw 600 and M 10, Hs is
    // 285 and the second column starts at 305.
    const int Hs = (Sw - 3 * M) / 2;
    PlaceWrapped(ws, QStringLiteral("LabelSelectedInfo"), M, G, Sw - 2 * M);
    // The rows start at least S(80) down even when the info label is short.
    const int T = std::max(Bottom(ws, QStringLiteral("LabelSelectedInfo")) + G, S(80));
    ws.PlaceRow({QStringLiteral("CheckEnabled")}, M, T);
    ws.PlaceNamed(QStringLiteral("LabelRate"), M, T + R + G, Hs, S(24));
    ws.PlaceNamed(QStringLiteral("SpinRate"), M, T + R + S(36), S(140), R);
    ws.PlaceRow({QStringLiteral("ButtonSaveSettings"), QStringLiteral("ButtonRefresh")}, M, T + 2 * R + S(50));
    const int x = Hs + 2 * M;
    PlaceWrapped(ws, QStringLiteral("LabelExportInterval"), x, T, Hs);
    PlaceDateRange(ws, QStringLiteral("LabelExport"),
                   {QStringLiteral("DateExportStart"), QStringLiteral("TimeExportStart"),
                    QStringLiteral("DateExportEnd"), QStringLiteral("TimeExportEnd")},
                   x, T + S(48));
    // Below the two date lines, which take 2 × (R + G) from T + S(48).
    ws.PlaceRow({QStringLiteral("ButtonExport")}, x, T + S(48) + 2 * (R + G));

    // 4. Remote group.
    const QSize rs = UiClientSize(remote);
    const int Rw2 = rs.width();
    const int Hr = (Rw2 - 3 * M) / 2;
    PlaceWrapped(ws, QStringLiteral("LabelRemoteSelected"), M, G, Rw2 - 2 * M);
    const int T2 = std::max(Bottom(ws, QStringLiteral("LabelRemoteSelected")) + G, S(74));
    ws.PlaceNamed(QStringLiteral("LabelRemoteUrl"), M, T2, Hr, S(24));
    // The edit ends at M + Hr - S(178) and the save button starts at M + Hr - S(166), leaving
    // S(12) between them.
    ws.PlaceNamed(QStringLiteral("EditRemoteUrl"), M, T2 + S(28), Hr - S(178), R);
    ws.PlaceRow({QStringLiteral("ButtonSaveRemote")}, M + Hr - S(166), T2 + S(28));
    ws.PlaceRow({QStringLiteral("ButtonDownloadRemote")}, M, T2 + S(70));
    // Cancel is shown only while a download runs, in the place of the
    // export (which waits for the download anyway); both are placed hidden
    // or not, so that either is ready when the other hides.
    if (QWidget *download = ws.Find(QStringLiteral("ButtonDownloadRemote"))) {
        // Both buttons share this x, just right of the download button.
        const int x = download->x() + download->width() + G;
        for (const QString &name : {QStringLiteral("ButtonExportRemote"), QStringLiteral("ButtonCancelRemote")})
            if (QWidget *b = ws.Find(name))
                ws.Place(b, x, T2 + S(70), std::max(S(88), int(MeasureControlSize(b).width) + G), R);
    }
    if (QWidget *help = ws.Find(QStringLiteral("LabelRemoteHelp")))
        help->hide();
    const int x2 = Hr + 2 * M;
    PlaceWrapped(ws, QStringLiteral("LabelRemoteInterval"), x2, T2, Hr);
    PlaceDateRange(ws, QStringLiteral("LabelRemote"),
                   {QStringLiteral("DateRemoteStart"), QStringLiteral("TimeRemoteStart"),
                    QStringLiteral("DateRemoteEnd"), QStringLiteral("TimeRemoteEnd")},
                   x2, T2 + S(48));
    ws.PlaceNamed(QStringLiteral("GridRemoteMeta"), M, T2 + S(112), Hr, S(62));
    PlaceWrapped(ws, QStringLiteral("LabelRemoteProgress"), x2, T2 + S(142), Hr);
    // Pinned S(28) above the bottom of the remote group's client area.
    ws.PlaceNamed(QStringLiteral("ProgressRemote"), M, rs.height() - S(28), Rw2 - 2 * M, S(18));

    // 5. The title strip shrinks to a line.
    ws.PlaceNamed(QStringLiteral("PanelTop"), 0, S(348), W, 1);
    if (QWidget *title = ws.Find(QStringLiteral("LabelTitle")))
        title->hide();

    // 6. Legend.
    QWidget *legend = ws.Find(QStringLiteral("GroupLegend"));
    if (legend) {
        // First placed at S(100) so its client width is known; it is placed again at its measured
        // height below.
        ws.Place(legend, M, 0, W - 2 * M, S(100));
        const int Lg = (UiClientSize(legend).width() - 3 * M) / 2;
        // PlaceWrapped returns the label's bottom, so subtracting its top gives its height; the
        // S(26) offset leaves room for the S(18) colour shape.
        const int redH = PlaceWrapped(ws, QStringLiteral("LabelLegendRed"), M + S(26), G, Lg - S(26)) - G;
        const int orangeH = PlaceWrapped(ws, QStringLiteral("LabelLegendOrange"), Lg + 2 * M + S(26), G, Lg - S(26)) - G;
        // The first row started at G, so the second row starts one gap G below the taller
        // first-row label.
        const int Z = std::max(redH, orangeH) + 2 * G;
        const int blueH = PlaceWrapped(ws, QStringLiteral("LabelLegendBlue"), M + S(26), Z, Lg - S(26)) - Z;
        const int greenH = PlaceWrapped(ws, QStringLiteral("LabelLegendGreen"), Lg + 2 * M + S(26), Z, Lg - S(26)) - Z;
        ws.PlaceNamed(QStringLiteral("ShapeLegendRed"), M, G, S(18), S(18));
        ws.PlaceNamed(QStringLiteral("ShapeLegendOrange"), Lg + 2 * M, G, S(18), S(18));
        ws.PlaceNamed(QStringLiteral("ShapeLegendBlue"), M, Z, S(18), S(18));
        ws.PlaceNamed(QStringLiteral("ShapeLegendGreen"), Lg + 2 * M, Z, S(18), S(18));
        const int clientH = Z + std::max(blueH, greenH) + G;
        // The height outside the client area (title and frame), taken from the current placement.
        const int frame = legend->height() - UiClientSize(legend).height();
        ws.Place(legend, M, 0, W - 2 * M, clientH + frame);
    }

    // 7. Bottom panel: legend, status and the close button. When the window
    // is too low for a usable indicator grid (large text on a small screen),
    // the workspace grows and the form scrolls instead of the bottom panel
    // covering the grid.
    const int K = (legend ? legend->height() : 0) + G;
    // The bottom panel holds the legend, a gap, a row of height R and a final gap.
    const int Pb = K + R + G;
    // The space left after S(364) above the grid and the bottom panel: with H 700, a legend 100
    // high, G 8, R 24 and S as identity, Pb is 140 and gridH is 196; with H 600 it would be 96, so
    // the case below applies.
    int gridH = H - Pb - S(364);
    int bottom = H;
    if (gridH < S(160)) {
        gridH = S(160);
        bottom = S(364) + gridH + Pb;
        // In that case (H 600), bottom becomes 364 + 160 + 140 = 664; the marker is looked up by
        // name, created when absent, and its height is only ever raised.
        auto *ext = qobject_cast<TWorkspaceExtent *>(UiFindComponent(ws.Form, QStringLiteral("UiWorkspaceExtent")));
        if (!ext)
            ext = new TWorkspaceExtent(ws.Form); // width 0: only the height grows
        ext->Height = std::max<int>(ext->Height, bottom);
    }
    ws.PlaceNamed(QStringLiteral("PanelBottom"), 0, bottom - Pb, W, Pb);
    ws.PlaceNamed(QStringLiteral("LabelStatus"), M, K, W - S(180) - 2 * M, R);
    ws.PlaceRow({QStringLiteral("ButtonClose")}, W - S(140) - M, K);

    // 8. The grid between.
    ws.PlaceNamed(QStringLiteral("GridIndicators"), M, S(356), W - 2 * M, gridH);
    // The address column takes what the others leave.
    if (auto *grid = qobject_cast<QTableWidget *>(ws.Find(QStringLiteral("GridIndicators")));
        grid && grid->columnCount() > 8) {
        // Sums columns 0 to 7, one pixel each for grid lines when they are shown.
        int used = 0;
        for (int c = 0; c < 8; ++c)
            used += grid->columnWidth(c) + (grid->showGrid() ? 1 : 0);
        // Subtracts the frame on both sides and a vertical scroll bar's width, whether or not the
        // bar is shown.
        const int inner = grid->width() - 2 * grid->frameWidth()
                          - grid->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, grid);
        // Column 8 gets the rest but at least S(300): with inner 1000 and used 600 it gets 400.
        grid->setColumnWidth(8, std::max(S(300), inner - used));
    }
}

void RegisterHistoryLayout()
{
    // Registers only once, however often this is called.
    if (!HasWorkspaceLayout(QStringLiteral("TFormIstoric")))
        RegisterWorkspaceLayout(QStringLiteral("TFormIstoric"), LayoutHistory);
}
