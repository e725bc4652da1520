/*
 * Places the controls of the calculation-plan editor in a TWorkspace, each in its parent's client
 * coordinates. The plan list group has a fixed scaled width on the left, and the plan structure
 * group fills the rest. Inside it sit the operation details panel and its inputs. Each nested
 * block reads its parent's client size only after the parent has been placed, so the order of
 * steps matters.
 */
#include "UnitUiLayoutCalculations.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QWidget>

#include <algorithm>

void LayoutCalculations(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto place = [&ws](const char *n, int x, int y, int w, int h) { ws.PlaceNamed(QString::fromLatin1(n), x, y, w, h); };
    auto cw = [&ws](const char *n) { return ws.ClientWidthOf(QString::fromLatin1(n)); };
    auto ch = [&ws](const char *n) { return ws.ClientHeightOf(QString::fromLatin1(n)); };

    // The plan list.
    place("gb_plans", M, M, S(240), H - 2 * M);
    // Read after gb_plans is placed, so the children use the group's inner area; the list leaves
    // S(120) at the bottom for the name edit and the button row.
    const int Pw = cw("gb_plans"), Ph = ch("gb_plans");
    place("ListBox_Plans", G, G, Pw - 2 * G, Ph - S(120));
    place("Edit_newPlanName", G, Ph - S(102), Pw - 2 * G, R);
    place("Button2", G, Ph - R - G, R, R);
    // Starts after the square Button2 (R wide) plus one gap, and its width leaves a right gap G:
    // with Pw 200, R 24 and G 8 it lies at x 40, is 152 wide and ends at 192 = Pw - G.
    place("But_AddNewPlan", 2 * G + R, Ph - R - G, Pw - R - 3 * G, R);

    // The selected plan: its operations above the plan buttons.
    place("gb_planStructure", S(240) + 2 * M, M, W - 3 * M - S(240), H - 2 * M);
    const int Sw = cw("gb_planStructure"), Sh = ch("gb_planStructure");
    ws.PlaceRow({QStringLiteral("but_addOp"), QStringLiteral("But_delPlan"), QStringLiteral("but_savePlan")}, G,
                Sh - R - G);
    place("TabControl_ops", G, G, Sw - 2 * G, Sh - R - 3 * G);

    // One operation.
    ws.FillParent(QStringLiteral("Panel_opDetails"));
    // Re-applies the alignment of the panel's container so its bounds are current before its
    // client size is read below.
    if (QWidget *panel = ws.Find(QStringLiteral("Panel_opDetails")))
        UiRealign(panel->parentWidget());
    const int Ow = cw("Panel_opDetails"), Oh = ch("Panel_opDetails");
    // Right-aligned: the field's right edge lies at Ow - M.
    ws.PlaceField(QStringLiteral("LE_idOperation"), Ow - S(150) - M, G, S(150));
    place("gb_transformation", G, S(72), Ow - 2 * G, S(138));
    place("cb_selectTransf", G, G, cw("gb_transformation") - 2 * G, R);
    ws.PlaceField(QStringLiteral("LE_idTransf"), G, S(48), S(80));
    ws.PlaceRow({QStringLiteral("but_saveOp"), QStringLiteral("but_delOp")}, S(112), S(72));

    // Its inputs.
    place("gb_inputs", G, S(218), Ow - 2 * G, std::max(S(150), Oh - S(218) - G));
    ws.FillParent(QStringLiteral("TabControl_Vars"));
    if (QWidget *vars = ws.Find(QStringLiteral("TabControl_Vars")))
        UiRealign(vars->parentWidget());
    const int Vw = cw("TabControl_Vars");
    place("StaticText_SourceVals", M, S(34), Vw - 2 * M, S(24));
    ws.PlaceField(QStringLiteral("LE_idVal"), M, S(68), S(86));
    place("cb_selectVarSource", S(118), S(94), Vw - S(118) - M, R);
}

void RegisterCalculationsLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TForm_Calculations")))
        RegisterWorkspaceLayout(QStringLiteral("TForm_Calculations"), LayoutCalculations);
}
