/*
 * Lays out the indicator editor in two columns: inputs on the left, 55 percent of the width, and
 * the preview and its controls on the right. The pass stops early when the preview, loop name,
 * background button or ends group is missing. Whether the preview gauge is visible (gaugeMode)
 * picks between two arrangements. The gauge arrangement shows colour and end-value groups. The
 * text arrangement lays a memo over the colour area, moves the ends group to the bottom and shows
 * only its minimum and unit.
 */
#include "UnitUiLayoutNewIndicator.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiRenderers.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>

void LayoutNewIndicator(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto find = [&ws](const char *n) { return ws.Find(QString::fromLatin1(n)); };
    auto place = [&ws](const char *n, int x, int y, int w, int h) { ws.PlaceNamed(QString::fromLatin1(n), x, y, w, h); };

    QWidget *gauge = find("newIndicator");
    if (!gauge)
        return;
    const bool gaugeMode = !gauge->isHidden();

    if (auto *title = qobject_cast<QComboBox *>(find("ComboBoxTitlu")))
        AttachChoiceRenderer(title, QString());
    QWidget *loopName = find("LabeledEditLoopName");
    if (!loopName)
        return;
    // The caption is replaced on every pass with the translated "Title".
    if (QLabel *caption = EditLabelOf(loopName))
        caption->setText(TranslateUiText(QStringLiteral("Title")));

    // Left column D wide, right column from X, Bw wide.
    const int D = (W - 3 * M) * 55 / 100;
    const int X = D + 2 * M;
    const int Bw = W - D - 3 * M;
    ws.PlaceField(QStringLiteral("LabeledEditLoopName"), M, M, D);
    place("LabelCenterValue", X, M, Bw, S(22));
    place("zecimale", X, S(42), S(140), R);

    ws.PlaceRow({QStringLiteral("ButonFontLoopName"), QStringLiteral("ComboBoxTitlu"), QStringLiteral("ButtonBackColor")}, M,
                S(82));
    QWidget *back = find("ButtonBackColor");
    if (!back)
        return;
    // The colour preview sits one gap to the right of the background button, so the button row
    // must be placed first.
    place("PanelBackColorPreview", UiBounds(back).right() + 1 + G, S(82), S(36), R);

    // The two colour groups side by side.
    const int Hc = (D - G) / 2;
    const char *groups[2][4] = {{"GroupBox1", "ColorSelectorCircle", "ButtonCircleAnyColor", "PanelCircleColorPreview"},
                                {"GroupBox2", "ColorSelectorCircle1", "ButtonKnobAnyColor", "PanelKnobColorPreview"}};
    for (int i = 0; i < 2; ++i) {
        // The second group starts one gap after the first.
        const int x = i == 0 ? M : M + Hc + G;
        place(groups[i][0], x, S(128), Hc, S(176));
        const int cw = ws.ClientWidthOf(QString::fromLatin1(groups[i][0]));
        place(groups[i][1], G, G, cw - 2 * G, S(100));
        ws.PlaceRow({QString::fromLatin1(groups[i][2])}, G, S(112));
        // The colour preview is right-aligned in the group, S(12) from its client edge.
        place(groups[i][3], cw - S(52), S(112), S(40), R);
    }

    QWidget *ends = find("GroupBoxEnds");
    if (!ends)
        return;
    place("GroupBoxEnds", M, S(312), D, S(98));
    // Three equal columns with four gaps.
    const int O = (ws.ClientWidthOf(QStringLiteral("GroupBoxEnds")) - 4 * G) / 3;
    place("LabelMin", G, G, O, S(20));
    place("minval", G, S(32), O, R);
    place("LabelMax", 2 * G + O, G, O, S(20));
    place("maxval", 2 * G + O, S(32), O, R);
    place("unitati", 3 * G + 2 * O, S(32), O, R);

    // The unit's caption exists only in this layout; made once.
    auto *unitLabel = ws.Form->findChild<QLabel *>(QStringLiteral("UiUnitLabel"));
    if (!unitLabel) {
        unitLabel = new QLabel(ends);
        unitLabel->setObjectName(QStringLiteral("UiUnitLabel"));
        unitLabel->setText(TranslateUiText(QStringLiteral("Unit")));
    }
    // The unit caption is shown only in gauge mode.
    unitLabel->setVisible(gaugeMode);
    ws.Place(unitLabel, 3 * G + 2 * O, G, O, S(20));

    QWidget *centerFont = find("ButonEditFontCenter");
    // The centre font button is moved onto the form so it can be placed by form coordinates in the
    // right column.
    if (centerFont && centerFont->parentWidget() != ws.Form)
        centerFont->setParent(ws.Form);

    place("gb_valueUnit", M, S(418), D, S(114));
    place("LB_topMargin", G, G, S(110), R);
    place("SpinEditEx_topMargin", S(126), G, S(70), R);
    place("LB_tmpixels", S(204), G, S(80), R);
    ws.PlaceRow({QStringLiteral("Bt_valueUnitFont")}, G, S(48));
    place("Edit_valueUnit", S(288), G, ws.ClientWidthOf(QStringLiteral("gb_valueUnit")) - S(288) - G, R);
    ws.PlaceRow({QStringLiteral("CheckBox_visible")}, S(330), S(48));

    // Text mode reuses the ends group at the bottom of the left column, with the unit field
    // spanning its full client width.
    if (!gaugeMode) {
        place("MemoTEXTHtml", M, S(128), D, std::max(S(160), H - S(310)));
        place("GroupBoxEnds", M, H - S(166), D, S(98));
        place("LabelMin", G, G, O, S(22));
        place("unitati", G, S(32), ws.ClientWidthOf(QStringLiteral("GroupBoxEnds")) - 2 * G, R);
    }

    // The preview.
    const int P = std::max(1, std::min({Bw, S(320), H - S(344)}));
    place("newIndicator", X + (Bw - P) / 2, S(128), P, P);
    if (QWidget *line = find("StaticText")) {
        const QRect b = UiBounds(line);
        // The static text is centred across the preview's width P, keeping its y and size.
        UiSetBounds(line, (P - b.width()) / 2, b.y(), b.width(), b.height());
    }
    // The text indicator covers the same top band as the gauge, across the full right column.
    place("IndicatorTEXT", X, S(128), Bw, P);

    const int y = S(128) + P + G;
    ws.PlaceRow({QStringLiteral("ButonEditFontCenter")}, X, y);
    ws.PlaceRow({QStringLiteral("ButonFontValoare")}, X, y + R + G);
    place("TrackBar1", X, y + 2 * (R + G), Bw, R);
    place("Label1", X, y + 3 * (R + G), Bw, S(22));

    // This control is hidden on every pass.
    if (QWidget *info = find("DateIntrare"))
        info->hide();
    ws.PlaceRow({QStringLiteral("ButtonDelete_")}, M, H - R - M);
    place("SaveButton_", W - S(140) - M, H - R - M, S(140), R);
}

void RegisterNewIndicatorLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormNewIndicator")))
        RegisterWorkspaceLayout(QStringLiteral("TFormNewIndicator"), LayoutNewIndicator);
}
