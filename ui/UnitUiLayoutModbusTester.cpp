#include "UnitUiLayoutModbusTester.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <algorithm>

void LayoutModbusTester(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };

    ws.PlaceNamed(QStringLiteral("RadioProtocol"), M, G, S(310), S(64));
    ws.PlaceNamed(QStringLiteral("LabelStatus"), S(342), M, W - S(342) - M, S(42));

    const int B = (W - 3 * M) / 2;
    ws.PlaceNamed(QStringLiteral("GroupSerial"), M, S(80), B, S(168));
    ws.PlaceNamed(QStringLiteral("GroupTCP"), B + 2 * M, S(80), B, S(168));

    const int V = (ws.ClientWidthOf(QStringLiteral("GroupSerial")) - 5 * G) / 4;
    ws.PlaceField(QStringLiteral("ComboComPort"), G, G, V);
    ws.PlaceField(QStringLiteral("ComboBaudRate"), V + 2 * G, G, V);
    ws.PlaceField(QStringLiteral("ComboDataBits"), 2 * V + 3 * G, G, V);
    ws.PlaceField(QStringLiteral("ComboParity"), 3 * V + 4 * G, G, V);
    ws.PlaceField(QStringLiteral("ComboStopBits"), G, S(80), V);
    ws.PlaceRow({QStringLiteral("CheckSoftFlow"), QStringLiteral("CheckHardFlow")}, V + 2 * G, S(106));

    ws.PlaceField(QStringLiteral("EditTcpIp"), M, G, ws.ClientWidthOf(QStringLiteral("GroupTCP")) - 2 * M);
    ws.PlaceField(QStringLiteral("SpinTcpPort"), M, S(78), S(140));

    ws.PlaceNamed(QStringLiteral("GroupRequest"), M, S(256), W - 2 * M, S(174));
    const int N = S(110);
    const int Rw = ws.ClientWidthOf(QStringLiteral("GroupRequest"));
    ws.PlaceField(QStringLiteral("SpinUnitId"), G, G, N);
    ws.PlaceField(QStringLiteral("SpinTimeout"), N + 2 * G, G, N);
    ws.PlaceField(QStringLiteral("SpinAddress"), 2 * N + 3 * G, G, N);
    ws.PlaceField(QStringLiteral("SpinQuantity"), 3 * N + 4 * G, G, N);
    const int F = (Rw - 4 * N - 7 * G) / 2;
    ws.PlaceField(QStringLiteral("ComboReadFunction"), 4 * N + 5 * G, G, F);
    ws.PlaceField(QStringLiteral("ComboWriteFunction"), 4 * N + 6 * G + F, G, F);
    const int K = S(240);
    ws.PlaceField(QStringLiteral("ComboDataType"), G, S(84), K);
    ws.PlaceField(QStringLiteral("ComboWriteFormat"), K + 2 * G, S(84), K);
    ws.PlaceField(QStringLiteral("EditWriteValues"), 2 * K + 3 * G, S(84), Rw - 4 * G - 2 * K);

    const int Y = S(256) + S(174) + G;
    ws.PlaceRow({QStringLiteral("ButtonRead"), QStringLiteral("ButtonWrite"), QStringLiteral("ButtonClear")}, M, Y);
    ws.PlaceRow({QStringLiteral("ButtonClose")}, W - M - S(110), Y);

    const int Y2 = Y + R + G;
    const int X = (W - 3 * M) / 2;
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
