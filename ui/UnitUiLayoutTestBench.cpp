/*
 * Lays out the calculation test bench in a TWorkspace. The first pass builds a tab widget: each
 * calculator group box goes onto its own page, captioned with the group's former title. A fourth
 * diagnostics page receives every other child control of the form except the command footer and
 * the bound labels. Every pass then fits the tab widget to the workspace and sizes all its pages.
 * It places the calculator fields in thirds of the density group's width and splits the
 * diagnostics page into two stacked memos, an HTML group beside them and a button row at the
 * bottom.
 */
#include "UnitUiLayoutTestBench.h"

#include "UnitUiFormLayouts.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"

#include <QAbstractButton>
#include <QGroupBox>
#include <QTabWidget>

namespace {

const QString kPages = QStringLiteral("UiTestPages");
// The order here is the tab order: pages 0 to 2, with diagnostics as page 3.
const char *const kCalculatorGroups[] = {"GroupBoxGPLDensity", "GroupBoxOpenMeteo", "GroupBoxFazaGazPres"};

// Reparenting hides a widget; it keeps the visibility it had.
void MoveTo(QWidget *control, QWidget *page)
{
    const bool hidden = control->isHidden();
    control->setParent(page);
    control->setVisible(!hidden);
}

// Runs while the form has no page control yet, so only once per form.
void BuildTestPages(TWorkspace &ws)
{
    QWidget *form = ws.Form;
    auto *pages = new QTabWidget(form);
    pages->setObjectName(kPages);
    for (const char *name : kCalculatorGroups) {
        auto *page = new QWidget(pages);
        auto *group = qobject_cast<QGroupBox *>(ws.Find(QString::fromLatin1(name)));
        // The caption is read before the title is cleared; a missing group gives an empty caption
        // and an empty page, but the tab still counts.
        pages->addTab(page, group ? group->title() : QString());
        if (group) {
            MoveTo(group, page);
            // The page's tab already names it.
            group->setTitle(QString());
        }
    }
    auto *diagnostics = new QWidget(pages);
    pages->addTab(diagnostics, TranslateUiText(QStringLiteral("ui.diagnostics")));
    // Listed after the tab widget exists, which is why the tab widget itself has to be skipped
    // below.
    const QList<QWidget *> rest = UiChildControls(form);
    for (auto it = rest.crbegin(); it != rest.crend(); ++it) {
        QWidget *c = *it;
        // A labeled edit's caption follows its edit by itself.
        if (c == pages || c->objectName() == QLatin1String("UiCommandFooter") || IsBoundLabel(c))
            continue;
        MoveTo(c, diagnostics);
    }
    pages->setCurrentIndex(0);
    pages->show();
    // The two buttons and the group are renamed through the translation table on this first pass
    // only.
    if (auto *b = qobject_cast<QAbstractButton *>(ws.Find(QStringLiteral("Button1"))))
        b->setText(TranslateUiText(QStringLiteral("ui.binary.test")));
    if (auto *b = qobject_cast<QAbstractButton *>(ws.Find(QStringLiteral("Button2"))))
        b->setText(TranslateUiText(QStringLiteral("ui.legacy.modbus")));
    if (auto *g = qobject_cast<QGroupBox *>(ws.Find(QStringLiteral("GroupBox1"))))
        g->setTitle(TranslateUiText(QStringLiteral("ui.html.preview")));
}

} // namespace

void LayoutTestBench(TWorkspace &ws)
{
    const int M = ws.Margin, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    auto S = [&ws](int v) { return ws.Scale(v); };

    if (!ws.Find(kPages))
        BuildTestPages(ws);
    auto *pages = qobject_cast<QTabWidget *>(ws.Find(kPages));
    // Needs the three calculator pages plus the diagnostics page.
    if (!pages || pages->count() < 4)
        return;
    ws.Place(pages, M, M, W - 2 * M, H - 2 * M);
    // The page stack sizes only the page on show; the others get the same
    // size here so that what lies on them can be placed.
    const QSize page = UiClientSize(pages);
    for (int i = 0; i < pages->count(); ++i)
        pages->widget(i)->resize(page);
    // Each calculator group fills its page at 0,0, so the groups' client sizes match.
    for (int i = 0; i < 3; ++i)
        ws.PlaceNamed(QString::fromLatin1(kCalculatorGroups[i]), 0, 0, page.width(), page.height());

    // One width serves all three groups because they share a page size; example: client 600, M 8
    // gives (600 - 32) / 3 = 189.
    const int Q = (ws.ClientWidthOf(QStringLiteral("GroupBoxGPLDensity")) - 4 * M) / 3;
    ws.PlaceField(QStringLiteral("EditGPLTi"), M, M, Q);
    ws.PlaceField(QStringLiteral("EditGPLDens15C"), Q + 2 * M, M, Q);
    ws.PlaceField(QStringLiteral("EditGPLDensNow"), 2 * Q + 3 * M, M, Q);
    ws.PlaceField(QStringLiteral("ComboGPLMethod"), M, S(100), 2 * Q + M);
    ws.PlaceRow({QStringLiteral("ButtonGPLCalc")}, M, S(190));

    ws.PlaceField(QStringLiteral("EditMeteoLat"), M, M, Q);
    ws.PlaceField(QStringLiteral("EditMeteoLon"), Q + 2 * M, M, Q);
    ws.PlaceField(QStringLiteral("EditMeteoTemp"), 2 * Q + 3 * M, M, Q);
    ws.PlaceRow({QStringLiteral("ButtonOpenMeteoTemp")}, M, S(100));

    // The product combo spans the whole group.
    ws.PlaceField(QStringLiteral("ComboFazaGazProduct"), M, M,
                  ws.ClientWidthOf(QStringLiteral("GroupBoxFazaGazPres")) - 2 * M);
    ws.PlaceField(QStringLiteral("EditFazaGazTemp"), M, S(100), Q);
    ws.PlaceField(QStringLiteral("EditFazaGazPressure"), Q + 2 * M, S(100), Q);
    ws.PlaceField(QStringLiteral("EditFazaGazComposition"), 2 * Q + 3 * M, S(100), Q);
    ws.PlaceRow({QStringLiteral("ButtonFazaGazPres")}, M, S(192));

    const QSize d = page;
    const int Hw = (d.width() - 3 * M) / 2;
    // The two memos split the page height less S(90) kept for the button row.
    const int Mh = (d.height() - S(90)) / 2;
    ws.PlaceNamed(QStringLiteral("Memo1"), M, M, Hw, Mh);
    ws.PlaceNamed(QStringLiteral("Memo2"), M, 2 * M + Mh, Hw, Mh);
    ws.PlaceNamed(QStringLiteral("GroupBox1"), Hw + 2 * M, M, Hw, d.height() - S(90));
    ws.FillParent(QStringLiteral("TMSFNCHTMLText1"));
    // Placed in the diagnostics page's coordinates, one row plus a margin above its bottom.
    ws.PlaceRow({QStringLiteral("Button1"), QStringLiteral("Button2")}, M, d.height() - R - M);
}

void RegisterTestBenchLayout()
{
    if (!HasWorkspaceLayout(QStringLiteral("TFormTest")))
        RegisterWorkspaceLayout(QStringLiteral("TFormTest"), LayoutTestBench);
}
