/*
 * Lays out the MODBUS tester from the top down, in two passes over the connection groups. The
 * serial and TCP groups are first placed at a fixed height so that their client widths are known.
 * Their fields are then laid out, and each group is grown to fit what it holds. Both groups get
 * the taller of the two heights, and the request group, command row and result/log pair are pushed
 * below it.
 */
#include "UnitUiLayoutModbusTester.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

#include <algorithm>

namespace {

// One field of a row: its name and its left edge and width in the parent's client coordinates.
struct TField {
    const char *name;
    int left, width;
};

// Fields side by side at `top`; when a caption wraps, the controls of the
// row still line up (at the lowest). Returns the row's bottom.
int PlaceFieldRow(const TWorkspace &ws, std::initializer_list<TField> fields, int top)
{
    // First pass: place every field and keep the lowest bottom that PlaceField reports.
    int bottom = top;
    for (const TField &f : fields)
        bottom = std::max(bottom, ws.PlaceField(QString::fromLatin1(f.name), f.left, top, f.width));
    // Second pass: each visible control moves down so that its row-high box ends at that common
    // bottom; hidden ones stay where they were.
    for (const TField &f : fields)
        if (QWidget *c = ws.Find(QString::fromLatin1(f.name)); c && !c->isHidden())
            ws.Place(c, f.left, bottom - ws.RowHeight, f.width, ws.RowHeight);
    return bottom;
}

} // namespace

void LayoutModbusTester(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };

    ws.PlaceNamed(QStringLiteral("RadioProtocol"), M, G, S(310), S(64));
    ws.PlaceNamed(QStringLiteral("LabelStatus"), S(342), M, W - S(342) - M, S(42));

    // Two equal columns with margins left, between and right.
    const int B = (W - 3 * M) / 2;
    ws.PlaceNamed(QStringLiteral("GroupSerial"), M, S(80), B, S(168));
    ws.PlaceNamed(QStringLiteral("GroupTCP"), B + 2 * M, S(80), B, S(168));

    const int Cs = ws.ClientWidthOf(QStringLiteral("GroupSerial"));
    // Four columns with five gaps; with Cs = 400 and G = 8, V = 90.
    const int V = (Cs - 5 * G) / 4;
    const int serialRow = PlaceFieldRow(ws,
                  {{"ComboComPort", G, V},
                   {"ComboBaudRate", V + 2 * G, V},
                   {"ComboDataBits", 2 * V + 3 * G, V},
                   {"ComboParity", 3 * V + 4 * G, V}},
                  G);
    // Stop bits go below the first row but never above S(80).
    const int stopBottom = ws.PlaceField(QStringLiteral("ComboStopBits"), G, std::max(S(80), serialRow + G), V);
    // The flow-control boxes one above the other beside the stop bits: side
    // by side they do not fit a narrow group or long captions.
    const int flowWidth = std::max(1, Cs - V - 3 * G);
    // Hard flow ends level with the stop-bit control and soft flow sits one row above it; the
    // width is never below 1.
    ws.PlaceNamed(QStringLiteral("CheckHardFlow"), V + 2 * G, stopBottom - R, flowWidth, R);
    ws.PlaceNamed(QStringLiteral("CheckSoftFlow"), V + 2 * G, stopBottom - 2 * R, flowWidth, R);

    ws.PlaceField(QStringLiteral("EditTcpIp"), M, G, ws.ClientWidthOf(QStringLiteral("GroupTCP")) - 2 * M);

    ws.PlaceNamed(QStringLiteral("GroupRequest"), M, S(256), W - 2 * M, S(174));
    const int N = S(110);
    const int Rw = ws.ClientWidthOf(QStringLiteral("GroupRequest"));
    // The two function combos share what is left after four spin boxes and seven gaps; with Rw =
    // 900, N = 110 and G = 8, F = 202.
    const int F = (Rw - 4 * N - 7 * G) / 2;
    const int requestRow = PlaceFieldRow(ws,
                  {{"SpinUnitId", G, N},
                   {"SpinTimeout", N + 2 * G, N},
                   {"SpinAddress", 2 * N + 3 * G, N},
                   {"SpinQuantity", 3 * N + 4 * G, N},
                   {"ComboReadFunction", 4 * N + 5 * G, F},
                   {"ComboWriteFunction", 4 * N + 6 * G + F, F}},
                  G);
    const int K = S(240);
    const int requestBottom = PlaceFieldRow(ws,
                  {{"ComboDataType", G, K},
                   {"ComboWriteFormat", K + 2 * G, K},
                   {"EditWriteValues", 2 * K + 3 * G, Rw - 4 * G - 2 * K}},
                  std::max(S(84), requestRow + G));

    // Groups grow with captions that wrap at large text sizes.
    auto fit = [&ws, G](const char *name, int contentBottom, int minHeight) {
        QWidget *g = ws.Find(QString::fromLatin1(name));
        // A missing group reports the minimum height, so the others still size correctly.
        if (!g)
            return minHeight;
        const QRect b = UiBounds(g);
        // Frame is the part of the group's height outside its client area, such as the caption and
        // border.
        const int frame = g->height() - UiClientSize(g).height();
        // The new height fits the content bottom plus one gap and the frame, and is never below
        // minHeight; x, y and width are kept.
        const int h = std::max(minHeight, contentBottom + G + frame);
        ws.Place(g, b.x(), b.y(), b.width(), h);
        return h;
    };
    // The TCP port field is placed before the fit so that its bottom counts.
    const int tcpBottom = ws.PlaceField(QStringLiteral("SpinTcpPort"), M, S(78), S(140));
    // Both groups take the taller fitted height so their bottoms line up.
    const int top = std::max(fit("GroupSerial", stopBottom, S(168)), fit("GroupTCP", tcpBottom, S(168)));
    ws.PlaceNamed(QStringLiteral("GroupSerial"), M, S(80), B, top);
    ws.PlaceNamed(QStringLiteral("GroupTCP"), B + 2 * M, S(80), B, top);
    // The request group starts S(8) below the connection groups, wherever their grown height ends.
    const int requestTop = S(80) + top + S(8);
    const int requestHeight = fit("GroupRequest", requestBottom, S(174));
    ws.PlaceNamed(QStringLiteral("GroupRequest"), M, requestTop, W - 2 * M, requestHeight);
    const int Y = requestTop + requestHeight + G;
    ws.PlaceRow({QStringLiteral("ButtonRead"), QStringLiteral("ButtonWrite"), QStringLiteral("ButtonClear")}, M, Y);
    ws.PlaceRow({QStringLiteral("ButtonClose")}, W - M - S(110), Y);

    const int Y2 = Y + R + G;
    const int X = (W - 3 * M) / 2;
    // The bottom pair gets at least S(100) of height, even if that passes the window bottom.
    const int Gh = std::max(S(100), H - Y2 - M);
    ws.PlaceNamed(QStringLiteral("GroupResult"), M, Y2, X, Gh);
    ws.PlaceNamed(QStringLiteral("GroupLog"), X + 2 * M, Y2, X, Gh);
    ws.FillParent(QStringLiteral("GridResult"));
    ws.FillParent(QStringLiteral("MemoLog"));
}

void RegisterModbusTesterLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormModbusTester")))
        RegisterWorkspaceLayout(QStringLiteral("TFormModbusTester"), LayoutModbusTester);
}
