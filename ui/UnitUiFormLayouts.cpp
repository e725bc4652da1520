/*
 * Picks how a form's controls are placed by the form's class name. Three class names are handled
 * by fixed checks; every other name is looked up in a registry that RegisterWorkspaceLayout fills.
 * ApplyWorkspaceLayout pairs field labels, builds a TWorkspace over the form, then runs the
 * matching layout.
 */
#include "UnitUiFormLayouts.h"

#include "UnitUiHelp.h"
#include "UnitUiLayout.h"

#include <QHash>
#include <QWidget>

namespace {

QHash<QString, TWorkspaceLayout> &Registry()
{
    static QHash<QString, TWorkspaceLayout> layouts;
    return layouts;
}

} // namespace

void RegisterWorkspaceLayout(const QString &className, TWorkspaceLayout layout)
{
    // A second registration under the same class name replaces the first.
    Registry().insert(className, std::move(layout));
}

bool HasWorkspaceLayout(const QString &className)
{
    return className == QLatin1String("TFormHelp") || className == QLatin1String("TFormProgramInfo") ||
           className == QLatin1String("TForm2") || Registry().contains(className);
}

bool ApplyWorkspaceLayout(QWidget *form)
{
    if (!form)
        return false;
    PairFieldLabels(form);
    TWorkspace ws(form);
    // A class not found by either the fixed checks or the registry is left as it is, and false is
    // returned.
    const QString cn = QString::fromLatin1(form->metaObject()->className());
    if (cn == QLatin1String("TFormHelp")) {
        if (auto *help = qobject_cast<TFormHelp *>(form))
            help->LayoutHelp();
        return true;
    }
    if (cn == QLatin1String("TFormProgramInfo")) {
        LayoutProgramInfo(ws);
        return true;
    }
    if (cn == QLatin1String("TForm2")) {
        LayoutConfirmationWindow(ws);
        return true;
    }
    auto it = Registry().constFind(cn);
    if (it == Registry().constEnd())
        return false;
    it.value()(ws);
    return true;
}

void LayoutProgramInfo(TWorkspace &ws)
{
    const int M = ws.Margin;
    ws.PlaceNamed(QStringLiteral("sg"), M, M, ws.Width - 2 * M, ws.Height - 2 * M);
}

void LayoutConfirmationWindow(TWorkspace &ws)
{
    const int M = ws.Margin, G = ws.Gap, R = ws.RowHeight, W = ws.Width, H = ws.Height;
    // The memo ends one margin above the button panel, which ends one margin above the bottom:
    // with H 300, R 24, G 4 and M 8, the memo spans 8 to 252 and the panel 260 to 292.
    ws.PlaceNamed(QStringLiteral("Memo1"), M, M, W - 2 * M, H - R - 2 * G - 3 * M);
    ws.PlaceNamed(QStringLiteral("ButtonPanel1"), M, H - R - 2 * G - M, W - 2 * M, R + 2 * G);
}
