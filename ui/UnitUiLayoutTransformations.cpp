#include "UnitUiLayoutTransformations.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLayout.h"

#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QTableWidget>

#include <algorithm>

void LayoutTransformations(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    auto place = [&ws](const char *n, int x, int y, int w, int h) { ws.PlaceNamed(QString::fromLatin1(n), x, y, w, h); };
    auto find = [&ws](const char *n) { return ws.Find(QString::fromLatin1(n)); };
    // The table page's grid and chart: the height of their group less the
    // name, the buttons above and the save row below.
    auto gridHeight = [&] { return ws.ClientHeightOf(QStringLiteral("gb_tabel")) - S(184); };

    // Creation group.
    place("gb_NewTransf", M, M, W - 2 * M, S(86));
    if (auto *image = qobject_cast<QLabel *>(find("Image1"))) {
        image->setAlignment(Qt::AlignCenter);
        ws.Place(image, M, G, S(44), S(44));
        // Drawn from the form's own picture (property "uiImage") at every size.
        const QPixmap source = image->property("uiImage").value<QPixmap>();
        if (!source.isNull())
            image->setPixmap(source.scaled(S(44), S(44), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // S(20) high at 100 %; never into the combo below when the units round up.
    if (QWidget *label = find("Lb_type"))
        ws.Place(label, S(80), G, std::max(S(60), int(MeasureControlSize(label).width)), std::min(S(20), S(28) - G));
    place("cb_type", S(80), S(28), S(240), R);
    ws.PlaceRow({QStringLiteral("BitBtn_CreateTransf")}, S(340), S(28));

    // List, shrinking to a third while a transformation is open.
    const int A = M + S(86) + G;
    const int E = H - A - R - 2 * M;
    auto *notebook = qobject_cast<QStackedWidget *>(find("Notebook_transformTypes"));
    const auto placeList = [&](int L) {
        place("sg_trans_list", M, A, W - 2 * M, L);
        if (auto *list = qobject_cast<QTableWidget *>(find("sg_trans_list")))
            FitListGridColumns(list);
        place("Notebook_transformTypes", M, A + L + G, W - 2 * M, std::max(1, H - (A + L + G) - R - 2 * M));
        ws.FillParent(QStringLiteral("gb_formula"));
        ws.FillParent(QStringLiteral("gb_tabel"));
        if (notebook)
            for (int i = 0; i < notebook->count(); ++i)
                UiRealign(notebook->widget(i));
    };
    int L = (!notebook || notebook->currentIndex() == 0) ? E : std::max(S(90), std::min(E / 3, E - S(292)));
    placeList(L);
    // The table page's chart gets the height its axis titles need (the
    // form says how much), from the list while the list keeps S(90).
    if (notebook && notebook->currentIndex() == 2)
        if (QWidget *chart = find("Chart1")) {
            const int missing = chart->property("uiMinHeight").toInt() - gridHeight();
            if (missing > 0 && L > S(90)) {
                L = std::max(S(90), L - missing);
                placeList(L);
            }
        }

    // Formula page.
    const int Cw = ws.ClientWidthOf(QStringLiteral("gb_formula"));
    const int Ch = ws.ClientHeightOf(QStringLiteral("gb_formula"));
    ws.PlaceField(QStringLiteral("LE_formulaName"), M, G, Cw - 2 * M);
    const int U = std::max(S(140), Cw / 4);
    const int Q = Cw - U;
    place("Label_formula", M, S(82), Q - 3 * M, S(22));
    place("Memo_formula", M, S(110), Q - 3 * M, std::max(S(90), Ch - S(180)));
    place("Label1", Q - M, S(82), U, S(22));
    place("Memo_InputVariables", Q - M, S(110), U, std::max(S(90), Ch - S(180)));
    ws.PlaceRow({QStringLiteral("BitBtn_SaveFormula"), QStringLiteral("BitBtn_DeleteFormula")}, M, Ch - R - M);

    // Table page.
    const int Tw = ws.ClientWidthOf(QStringLiteral("gb_tabel"));
    const int Th = ws.ClientHeightOf(QStringLiteral("gb_tabel"));
    const int Gh = gridHeight();
    ws.PlaceField(QStringLiteral("LE_tableName"), M, G, Tw - 2 * M);
    ws.PlaceRow({QStringLiteral("BitBtn_ImportTable"), QStringLiteral("BitBtn_tableNewLine"),
                 QStringLiteral("BitBtn_tableDeleteLine")},
                M, S(76));
    const int Half = (Tw - 3 * M) / 2;
    place("sg_tabel", M, S(120), Half, Gh);
    place("Chart1", 2 * M + Half, S(120), Half, Gh);
    ws.PlaceRow({QStringLiteral("BitBtn_SaveTable"), QStringLiteral("BitBtn_DeleteTable")}, M, Th - R - M);

    // Bottom row: count, the test run of the open transformation, close.
    const int y = H - R - M;
    const int closeLeft = W - S(160);
    QWidget *run = find("UiTestRun");
    if (run && !run->isHidden()) {
        const int countW = std::max(S(160), int(MeasureControlSize(find("Label_test")).width) + G);
        place("Label_test", M, y, countW, R);
        int x = M + countW + G;
        if (QWidget *caption = find("UiTestCaption")) {
            const int w = int(MeasureControlSize(caption).width) + G;
            ws.Place(caption, x, y, w, R);
            x += w;
        }
        place("UiTestInputs", x, y, S(220), R);
        x += S(220) + G;
        ws.PlaceRow({QStringLiteral("UiTestRun")}, x, y);
        x = UiBounds(run).right() + 1 + G;
        place("UiTestResult", x, y, std::max(1, closeLeft - G - x), R);
    } else {
        place("Label_test", M, y, W - S(220), R);
    }
    ws.PlaceRow({QStringLiteral("BitBtn1")}, closeLeft, y);

    // The developer's test button of older forms never shows.
    if (QWidget *test = find("Button_test"))
        test->hide();
}

void RegisterTransformationsLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TForm_Transformations")))
        RegisterWorkspaceLayout(QStringLiteral("TForm_Transformations"), LayoutTransformations);
}
