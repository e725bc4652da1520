/*
 * Lays out the options window as a fixed grid of rows. It has three equal fields on top, then two
 * half-width columns, then single buttons and check boxes down the left. Close sits at the bottom
 * left and Save at the bottom right.
 */
#include "UnitUiLayoutOptions.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

void LayoutOptions(TWorkspace &ws)
{
    const int M = ws.Margin, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };

    // Thirds with four margins; with W = 640 and M = 10, T = 200, so the fields start at 10, 220
    // and 430.
    const int T = (W - 4 * M) / 3;
    ws.PlaceField(QStringLiteral("ComPort"), M, M, T);
    ws.PlaceField(QStringLiteral("TCPTimeout"), T + 2 * M, M, T);
    ws.PlaceField(QStringLiteral("Scaling"), 2 * T + 3 * M, M, T);

    const int Half = (W - 3 * M) / 2;
    ws.PlaceField(QStringLiteral("OpenMeteoInterval"), M, S(96), Half);
    ws.PlaceField(QStringLiteral("LanguageCombo"), 2 * M + Half, S(96), Half);
    ws.PlaceField(QStringLiteral("TextSizeCombo"), M, S(176), Half);
    ws.PlaceNamed(QStringLiteral("TextSizePreview"), 2 * M + Half, S(176), Half, S(64));

    ws.PlaceRow({QStringLiteral("CheckBoxSimulate")}, M, S(264));
    ws.PlaceRow({QStringLiteral("ButtonPanelAppearance")}, M, S(310));
    // The check box takes its place only while it is visible.
    ws.PlaceRow({QStringLiteral("ButtonServiceMode"), QStringLiteral("CheckBoxServiceModeAuto")}, M, S(358));

    ws.PlaceRow({QStringLiteral("ButtonClose")}, M, H - R - M);
    ws.PlaceRow({QStringLiteral("SaveButon_")}, W - S(120) - M, H - R - M);
}

void RegisterOptionsLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormOptions")))
        RegisterWorkspaceLayout(QStringLiteral("TFormOptions"), LayoutOptions);
}
