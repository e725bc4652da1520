/*
 * Lays out the PR register editor and the PR save confirmation in a TWorkspace, and registers both
 * layouts under their form class names. The first editor pass builds a tab widget named kPages and
 * moves the editor and help groups onto its two pages. Later passes find that widget by name and
 * only place controls. Each pass puts the header, scope combo and command row at the top and the
 * state label and progress bar at the bottom. The register grid takes 68 % of the middle band with
 * the pages beside it, and the editor fields are then stacked down the first page, in that page's
 * coordinates.
 */
#include "UnitUiLayoutPRRegisters.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QGroupBox>
#include <QTabWidget>
#include <QTableWidget>

#include <algorithm>

namespace {

// Object name of the tab widget; finding it is how later passes tell that the pages were already
// built.
const QString kPages = QStringLiteral("UiPRRegisterPages");

// Reparenting hides a widget; it keeps the visibility it had.
void MoveTo(QWidget *control, QWidget *page)
{
    // isHidden reports the explicit hidden state, so a control that was hidden on purpose stays
    // hidden after the move.
    const bool hidden = control->isHidden();
    control->setParent(page);
    control->setVisible(!hidden);
}

void BuildRegisterPages(TWorkspace &ws)
{
    // Parented to the form, so the form owns the tab widget and deletes it with itself.
    auto *pages = new QTabWidget(ws.Form);
    pages->setObjectName(kPages);
    const char *const groups[] = {"GroupEditor", "GroupHelp"};
    // Page 0 takes GroupEditor and page 1 takes GroupHelp, matching the order of the tab captions.
    for (int i = 0; i < 2; ++i) {
        auto *page = new QWidget(pages);
        pages->addTab(page, i == 0 ? TranslateUiText(QStringLiteral("Selected register"))
                                   : TranslateUiText(QStringLiteral("Parameter help")));
        // A missing group still leaves its tab behind, so the count of 2 checked later holds.
        if (QWidget *group = ws.Find(QString::fromLatin1(groups[i]))) {
            MoveTo(group, page);
            // The page's tab already names it.
            if (auto *box = qobject_cast<QGroupBox *>(group))
                box->setTitle(QString());
        }
    }
    pages->setCurrentIndex(0);
    // A child created under an already visible parent stays hidden until shown.
    pages->show();
}

int MeasuredHeight(QWidget *c, int atLeast)
{
    // Prefers the control's own size hint but never goes below the scaled minimum, and a null
    // control gives just the minimum; for example a hint of 14 against atLeast 16 gives 16.
    return c ? std::max(atLeast, c->sizeHint().height()) : atLeast;
}

} // namespace

void LayoutPRRegisterEditor(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };

    ws.PlaceNamed(QStringLiteral("LabelConnection"), M, M, W - 2 * M, S(48));
    const int y0 = S(48) + M + G;
    ws.PlaceNamed(QStringLiteral("ComboScope"), M, y0, S(250), R);
    const int y1 = y0 + R + G;
    ws.PlaceRow({QStringLiteral("ButtonReadAll"), QStringLiteral("ButtonReadSelected"), QStringLiteral("ButtonCancel"),
                 QStringLiteral("ButtonManual"), QStringLiteral("ButtonClose")},
                M, y1);
    ws.PlaceNamed(QStringLiteral("LabelState"), M, H - M - S(60), W - 2 * M, S(60));
    // State label top is H - M - S(60); the progress bar sits one gap and its own S(18) height
    // above it.
    const int progressTop = H - M - S(60) - G - S(18);
    ws.PlaceNamed(QStringLiteral("Progress"), M, progressTop, W - 2 * M, S(18));

    const int top = y1 + R + G;
    // Never below S(80), even when the band between the command row and the progress bar is
    // smaller.
    const int gh = std::max(S(80), progressTop - G - top);
    // Example: W 1000, M 8, G 6 gives (1000 - 16 - 6) * 68 / 100 = 665 for the grid, leaving 978 -
    // 665 = 313 for the pages.
    const int gw = (W - 2 * M - G) * 68 / 100;
    if (auto *grid = qobject_cast<QTableWidget *>(ws.Find(QStringLiteral("GridRegisters")))) {
        ws.Place(grid, M, top, gw, gh);
        FitRegisterGridColumns(grid);
    }

    if (!ws.Find(kPages))
        BuildRegisterPages(ws);
    auto *pages = qobject_cast<QTabWidget *>(ws.Find(kPages));
    // Stops here when the pages could not be built, so nothing below addresses an absent page.
    if (!pages || pages->count() < 2)
        return;
    ws.Place(pages, M + gw + G, top, W - 2 * M - G - gw, gh);
    // The tab widget sizes only the page on show; every page gets that size so the hidden one can
    // be laid out too.
    const QSize page = UiClientSize(pages);
    for (int i = 0; i < pages->count(); ++i)
        pages->widget(i)->resize(page);
    ws.PlaceNamed(QStringLiteral("GroupEditor"), 0, 0, page.width(), page.height());
    ws.PlaceNamed(QStringLiteral("GroupHelp"), 0, 0, page.width(), page.height());

    const int ew = ws.ClientWidthOf(QStringLiteral("GroupEditor")) - 2 * M;
    QWidget *labelCurrent = ws.Find(QStringLiteral("LabelCurrent"));
    QWidget *editCurrent = ws.Find(QStringLiteral("EditCurrent"));
    QWidget *checkBits = ws.Find(QStringLiteral("CheckBits"));
    const int lh = MeasuredHeight(labelCurrent, S(16));
    const int eh = MeasuredHeight(editCurrent, S(22));
    ws.PlaceNamed(QStringLiteral("LabelParameter"), M, M, ew, S(32));
    ws.PlaceNamed(QStringLiteral("LabelAccess"), M, S(32) + M + G, ew, lh);
    int y = S(32) + M + G + lh + G;
    // The current-value label and edit take rows only while the edit is shown; otherwise the
    // new-value rows move up.
    if (editCurrent && !editCurrent->isHidden()) {
        ws.PlaceNamed(QStringLiteral("LabelCurrent"), M, y, ew, lh);
        y += lh + G;
        ws.Place(editCurrent, M, y, ew, eh);
        y += eh + G;
    }
    ws.PlaceNamed(QStringLiteral("LabelNew"), M, y, ew, lh);
    y += lh + G;
    ws.PlaceNamed(QStringLiteral("EditValue"), M, y, ew, eh);
    // EditValue, ComboValue and CheckBits all start at the same y and share one slot.
    ws.PlaceNamed(QStringLiteral("ComboValue"), M, y, ew, eh);
    // The bit list takes what the page leaves above the write button.
    const int bitsHeight = std::max(S(66), ws.ClientHeightOf(QStringLiteral("GroupEditor")) - y - R - 2 * G - M);
    ws.PlaceNamed(QStringLiteral("CheckBits"), M, y, ew, bitsHeight);
    // The write button goes below the bit list when that list is shown, else below the edit row.
    y += (checkBits && !checkBits->isHidden() ? bitsHeight : eh) + G;
    ws.PlaceRow({QStringLiteral("ButtonWrite")}, M, y);

    // The help memo fills GroupHelp inside the margins, at least S(40) high.
    ws.PlaceNamed(QStringLiteral("MemoHelp"), M, M, ws.ClientWidthOf(QStringLiteral("GroupHelp")) - 2 * M,
                  std::max(S(40), ws.ClientHeightOf(QStringLiteral("GroupHelp")) - 2 * M));
}

void LayoutPRSaveConfirmation(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };
    // Fixed scaled rows from the top; only the button row follows the window height.
    ws.PlaceNamed(QStringLiteral("LabelQuestion"), M, M, W - 2 * M, S(32));
    ws.PlaceNamed(QStringLiteral("LabelDevice"), M, S(64), W - 2 * M, S(76));
    ws.PlaceRow({QStringLiteral("CheckCreateIndicator")}, M, S(156));
    ws.PlaceNamed(QStringLiteral("LabelCount"), M, S(156) + R + G, W - 2 * M, S(28));
    ws.PlaceRow({QStringLiteral("ButtonSave"), QStringLiteral("ButtonCancel")}, M, H - R - M);
}

void RegisterPRRegisterLayouts()
{
    // Checked first so that repeated calls keep the registration already made.
    if (!HasWorkspaceLayout(QStringLiteral("TFormPRRegisterEditor")))
        RegisterWorkspaceLayout(QStringLiteral("TFormPRRegisterEditor"), LayoutPRRegisterEditor);
    if (!HasWorkspaceLayout(QStringLiteral("TFormPRSaveConfirmation")))
        RegisterWorkspaceLayout(QStringLiteral("TFormPRSaveConfirmation"), LayoutPRSaveConfirmation);
}
