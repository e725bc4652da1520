/*
 * Lays out the devices window in fixed bands: a header, then a page control whose client size (Pw,
 * Ph) every page below shares. The connections page splits that width into a left column Lw and a
 * right column Rw sized from the three editor buttons; the field-values page reuses the same two
 * columns so both pages line up. Missing key widgets stop the pass early, leaving later pages as
 * they are. Coordinates inside a group or page are relative to its client area, which is why
 * client widths are read only after the parent has been placed.
 */
#include "UnitUiLayoutInstruments.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QLabel>
#include <QTableWidget>

#include <cmath>

namespace {

int MeasuredWidth(QWidget *w) { return w ? int(MeasureControlSize(w).width) : 0; }
int MeasuredHeight(QWidget *w) { return w ? int(MeasureControlSize(w).height) : 0; }
int HeightOf(QWidget *w) { return w ? w->height() : 0; }

// Word wrap on, placed one row high, then as high as its text needs.
void PlaceWrapped(const TWorkspace &ws, const QString &name, int left, int top, int width)
{
    // Only a QLabel can wrap; any other widget or a missing name is left untouched.
    auto *label = qobject_cast<QLabel *>(ws.Find(name));
    if (!label)
        return;
    label->setWordWrap(true);
    // Placed at one row first so the measured height is taken at the final width.
    ws.Place(label, left, top, width, ws.RowHeight);
    // The label never ends up lower than one row, even for empty text.
    const int h = std::max(int(ws.RowHeight), MeasuredHeight(label));
    const QRect b = UiBounds(label);
    UiSetBounds(label, b.x(), b.y(), b.width(), h);
}

void FitGrid(const TWorkspace &ws, const QString &name, int fillColumn)
{
    if (auto *g = qobject_cast<QTableWidget *>(ws.Find(name)))
        FitWorkspaceGridColumns(g, fillColumn);
}

} // namespace

void LayoutInstruments(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto find = [&ws](const char *n) { return ws.Find(QString::fromLatin1(n)); };
    auto place = [&ws](const char *n, int x, int y, int w, int h) { ws.PlaceNamed(QString::fromLatin1(n), x, y, w, h); };

    // Header.
    place("UiInstrumentsHeader", 0, 0, W, S(80));
    QWidget *title = find("UiInstrumentsTitle");
    QWidget *summary = find("UiInstrumentsSummary");
    if (title && summary) {
        QFont f = title->font();
        // Title pixel size is 1.5 times the form font height, rounded and at least 1; a 14 px form
        // font gives a 21 px title.
        f.setPixelSize(std::max(1, int(std::nearbyint(1.5f * float(FormFontHeight(ws.Form))))));
        f.setBold(true);
        title->setFont(f);
        QPalette p = title->palette();
        p.setColor(QPalette::WindowText, QColor(36, 48, 64));
        title->setPalette(p);
        ws.Place(title, M, G, W - 2 * M, S(30));
        QPalette ps = summary->palette();
        ps.setColor(QPalette::WindowText, QColor(82, 104, 123));
        summary->setPalette(ps);
        ws.Place(summary, M, S(44), W - 2 * M, S(26));
    }
    // Without the page control only the header is laid out.
    if (!find("UiInstrumentsPages"))
        return;
    place("UiInstrumentsPages", M, S(80), W - 2 * M, H - S(80) - G);
    const int Pw = ws.ClientWidthOf(QStringLiteral("UiInstrumentsPages"));
    const int Ph = ws.ClientHeightOf(QStringLiteral("UiInstrumentsPages"));

    // Connections page.
    int B = 0;
    // Each present button adds its own width (at least S(88), else its text plus G) and a gap. For
    // example, with G = 6, S(88) = 88 and texts measuring 70, 90 and 80, B = 94 + 102 + 94 = 290.
    for (const char *n : {"Button_Clear", "ButtonSave", "Button_delete"})
        if (QWidget *b = find(n))
            B += std::max(S(88), MeasuredWidth(b) + G) + G;
    // The right column never drops below S(400); the left column takes what remains after three
    // margins.
    const int Rw = std::max(2 * M + B, S(400));
    const int Lw = Pw - Rw - 3 * M;
    place("UiDeviceSelection", M, G, Lw, R);
    // The lists fill the left column below the device selection, down to G above the page bottom.
    place("UiConnectionLists", M, 2 * G + R, Lw, Ph - R - 3 * G);
    place("GroupBox1", Lw + 2 * M, G, Rw, Ph - 2 * G);
    ws.FillParent(QStringLiteral("sgRTU"));
    ws.FillParent(QStringLiteral("sgTCP"));
    FitGrid(ws, QStringLiteral("sgRTU"), 1);
    FitGrid(ws, QStringLiteral("sgTCP"), 0);

    const int gbW = ws.ClientWidthOf(QStringLiteral("GroupBox1"));
    const int gbH = ws.ClientHeightOf(QStringLiteral("GroupBox1"));
    if (find("UiDeviceEditorPages")) {
        // The editor pages stop R + 3G + M above the group's bottom, which leaves room for the
        // button row placed at gbH - R - M.
        place("UiDeviceEditorPages", M, G, gbW - 2 * M, gbH - R - 3 * G - M);
        const int C = ws.ClientWidthOf(QStringLiteral("UiDeviceEditorPages")) - 2 * G;
        // General page.
        int y = ws.PlaceField(QStringLiteral("LeNume"), G, G, C) + G;
        place("UiProtocolLabel", G, y, C, S(22));
        const int F = MeasuredWidth(find("rbActive")) + G;
        // The combo takes the line up to the radio button, which is right-aligned so its right
        // edge is at C + G.
        place("cbMbType", G, y + S(26), C - F - G, R);
        place("rbActive", C + G - F, y + S(26), F, R);
        y += S(26) + R + G;
        // A 60/40 split of the line minus one gap, rounded down; with C = 300 and G = 8 this gives
        // 175 and 116.
        const int A60 = (C - G) * 60 / 100, A40 = (C - G) * 40 / 100;
        ws.PlaceField(QStringLiteral("LEaddress"), G, y, A60);
        ws.PlaceField(QStringLiteral("LEport"), A60 + 2 * G, y, A40);
        // Serial page.
        place("UiPortLabel", G, G, C, S(22));
        place("cbCOMPort", G, G + S(26), C, R);
        y = G + S(26) + R + G;
        const int Lh = std::max(S(22), MeasuredHeight(find("Label1")));
        const int Ch = std::max(S(22), MeasuredHeight(find("cbBaudRate")));
        // Two label-over-combo pairs stacked, plus one gap between them.
        place("PanelCom", G, y, C, 2 * (Lh + Ch + G));
        const int Q = (ws.ClientWidthOf(QStringLiteral("PanelCom")) - G) / 2;
        place("Label1", 0, 0, Q, Lh);
        place("cbBaudRate", 0, Lh, Q, Ch);
        place("Label2", Q + G, 0, Q, Lh);
        place("cbDataBits", Q + G, Lh, Q, Ch);
        place("Label3", 0, Lh + Ch + G, Q, Lh);
        place("cbParity", 0, 2 * Lh + Ch + G, Q, Ch);
        place("Label4", Q + G, Lh + Ch + G, Q, Lh);
        place("cbStopBits", Q + G, 2 * Lh + Ch + G, Q, Ch);
        QWidget *panel = find("PanelCom"), *soft = find("rbSoft"), *hard = find("rbHard");
        if (panel && soft && hard) {
            // The two radio buttons follow the panel's enabled state on every pass.
            soft->setEnabled(panel->isEnabled());
            hard->setEnabled(panel->isEnabled());
            const int yF = UiBounds(panel).bottom() + 1 + G;
            const int Fh = std::max(MeasuredHeight(soft), MeasuredHeight(hard));
            const int Sw = MeasuredWidth(soft) + G, Hw = MeasuredWidth(hard) + G;
            ws.Place(soft, G, yF, Sw, Fh);
            const int serialW = ws.ClientWidthOf(QStringLiteral("UiDeviceSerialPage"));
            // Hard stays beside soft only when both widths and a gap fit the serial page less two
            // gaps; otherwise it drops one line below soft.
            if (Sw + Hw + G <= serialW - 2 * G)
                ws.Place(hard, Sw + 2 * G, yF, Hw, Fh);
            else
                ws.Place(hard, G, yF + Fh + G, Hw, Fh);
        }
    }
    ws.PlaceRow({QStringLiteral("Button_Clear"), QStringLiteral("ButtonSave"), QStringLiteral("Button_delete")}, M,
                gbH - R - M);

    // Field-values page.
    const int Nw = std::max(S(160), MeasuredWidth(find("UiNewRegister")) + G);
    if (!find("UiRegisterDevice"))
        return;
    // The wrapped caption stops G short of the UiNewRegister button, which is right-aligned in the
    // left column.
    PlaceWrapped(ws, QStringLiteral("UiRegisterDevice"), M, G, Lw - Nw - G);
    place("UiNewRegister", Lw + M - Nw, G, Nw, R);
    // Top follows the caption's real height after wrapping.
    const int Top = std::max(HeightOf(find("UiRegisterDevice")), R) + 2 * G;
    // The grid stops S(124) above the page bottom to leave room for the creation group, which
    // starts at Ph - S(116).
    place("sgReg", M, Top, Lw, Ph - Top - S(124));
    FitGrid(ws, QStringLiteral("sgReg"), 1);
    place("UiIndicatorCreation", M, Ph - S(116), Lw, S(108));
    PlaceWrapped(ws, QStringLiteral("UiIndicatorSource"), G, G, Lw - 2 * G);
    place("cbIndicatorType", G, S(60), S(140), R);
    ws.PlaceRow({QStringLiteral("butNewIndicator")}, S(140) + 2 * G, S(60));

    place("gbValueEdit", Lw + 2 * M, G, Rw, Ph - 2 * G);
    const int Vw = ws.ClientWidthOf(QStringLiteral("gbValueEdit")) - 2 * M;
    const int Hf = (Vw - G) / 2;
    int y = ws.PlaceField(QStringLiteral("LEdesignation"), M, G, Vw) + G;
    ws.PlaceField(QStringLiteral("LEstartAdr"), M, y, Hf);
    y = ws.PlaceField(QStringLiteral("LERegToRead"), Hf + G + M, y, Hf) + G;
    place("Lb_DataFormat", M, y, Vw, S(22));
    place("cbDataFormat", M, y + S(26), Vw, R);
    y += S(26) + R + G;
    place("Lb_Units", M, y, Vw, S(22));
    place("cbUnits", M, y + S(26), Vw, R);
    y += S(26) + R + 2 * G;
    y = ws.PlaceRow({QStringLiteral("butTestReg"), QStringLiteral("butSaveReg"), QStringLiteral("butDelReg")}, M, y);
    QWidget *bar = find("ProgressBar1"), *editor = find("gbValueEdit");
    if (bar && editor) {
        if (bar->parentWidget() != editor)
            bar->setParent(editor);
        ws.Place(bar, M, y + 2 * G, Vw, S(18));
    }

    // Indicators page.
    place("gbIndicator", M, G, Pw - 2 * M, Ph - 2 * G);
    const int Iw = ws.ClientWidthOf(QStringLiteral("gbIndicator")) - 2 * M;
    // Without this label the indicators page keeps only its group placement.
    if (!find("htmltextindicator"))
        return;
    PlaceWrapped(ws, QStringLiteral("htmltextindicator"), M, G, Iw);
    // The return value of PlaceRow is used as the button row's bottom.
    y = ws.PlaceRow({QStringLiteral("but_EditIndicator"), QStringLiteral("but_DELIndicator")}, M,
                    2 * G + HeightOf(find("htmltextindicator")));
    place("sgIndicators", M, y + G, Iw, ws.ClientHeightOf(QStringLiteral("gbIndicator")) - (y + G) - M);
    FitGrid(ws, QStringLiteral("sgIndicators"), 4);
}

void RegisterInstrumentsLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormInstruments")))
        RegisterWorkspaceLayout(QStringLiteral("TFormInstruments"), LayoutInstruments);
}
