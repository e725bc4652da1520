/*
 * Gives each form a number by exact class name, with 19 for the service password dialog, 25 for
 * any message box, 26 for other plain dialogs and 0 for the rest. The number prefixes the caption
 * as "[NN] ". A TUiWindowState child carries a centre-pending flag: UpdateUiWindowState sets it
 * from visibility, and CenterWindowOnce consumes it to centre the window once.
 * FitMessageBoxToCaption widens a message box through a spacer row so its caption fits.
 */
#include "UnitUiWindows.h"

#include "UnitUiLayout.h"

#include <QDialog>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QWidget>

#include <algorithm>

TUiWindowState::TUiWindowState(QObject *owner) : QObject(owner)
{
    // The name lets UpdateUiWindowState and CenterWindowOnce find it among the form's direct
    // children.
    setObjectName(QStringLiteral("UiWindowState"));
}

namespace {

// A form of the plain form class: a bare QDialog or QWidget window.
bool IsPlainForm(const QWidget *form)
{
    // Subclasses do not count: the exact class name must be QDialog or QWidget.
    const char *cn = form->metaObject()->className();
    return qstrcmp(cn, "QDialog") == 0 || qstrcmp(cn, "QWidget") == 0;
}

} // namespace

int WindowNumber(const QWidget *form)
{
    if (!form)
        return 0;
    struct Row {
        const char *cls;
        int number;
    };
    static const Row rows[] = {
        {"TForm1", 1},           {"TFormInstruments", 2},        {"TForm_Transformations", 3},
        {"TForm_Calculations", 4}, {"TFormIndicatorsManager", 5}, {"TFormNewIndicator", 6},
        {"TFormProductsManager", 7}, {"TFormIstoric", 8},          {"TFormEmailServers", 9},
        {"TFormPRConfiguration", 10}, {"TFormModbusTester", 11},   {"TFormOptions", 12},
        {"TFormPanelAppearance", 13}, {"TFormProgramInfo", 16},    {"TFormTest", 17},
        {"TFormUpdates", 18},     {"TFormParamList", 21},         {"TForm2", 22},
        {"TFormMessage", 23},     {"TFormSplash", 24},            {"TFormPRSaveConfirmation", 27},
        {"TFormPRRegisterEditor", 28}, {"TFormHelp", 29},
    };
    int n = 0;
    const char *cn = form->metaObject()->className();
    for (const Row &r : rows)
        if (qstrcmp(cn, r.cls) == 0) {
            n = r.number;
            break;
        }
    // Recognised by object name, only on a plain form the table did not match.
    if (n == 0 && IsPlainForm(form) && form->objectName() == QLatin1String("ServicePasswordDialog"))
        n = 19;
    // Any message box, subclasses included, is 25 whatever the table gave.
    if (qobject_cast<const QMessageBox *>(form))
        return 25;
    // Any remaining plain top-level window of dialog type is 26; a plain window of another type
    // stays 0.
    if (n == 0 && IsPlainForm(form) && form->isWindow() && form->windowType() == Qt::Dialog)
        n = 26;
    return n;
}

QString NumberedCaption(const QWidget *form, const QString &caption)
{
    const int n = WindowNumber(form);
    if (n <= 0)
        return caption;
    // Zero-padded to two digits: window 5 gives "[05] "; a caption already carrying the prefix is
    // returned as is, so prefixes never stack.
    const QString prefix = QStringLiteral("[%1] ").arg(n, 2, 10, QLatin1Char('0'));
    return caption.startsWith(prefix) ? caption : prefix + caption;
}

void UpdateNumberedCaption(QWidget *form)
{
    if (!form || IsBeingDestroyed(form))
        return;
    const QString now = form->windowTitle();
    const QString wanted = NumberedCaption(form, now);
    if (wanted != now)
        form->setWindowTitle(wanted);
}

void UpdateUiWindowState(QWidget *form)
{
    if (!form || WindowNumber(form) == 0 || IsBeingDestroyed(form))
        return;
    // Created on first call; unnumbered forms never get one.
    auto *state = form->findChild<TUiWindowState *>(QStringLiteral("UiWindowState"), Qt::FindDirectChildrenOnly);
    if (!state)
        state = new TUiWindowState(form);
    // A hidden form clears the flag; the next call while visible arms one more centring.
    state->CenterPending = form->isVisible();
    if (form->isVisible())
        UpdateNumberedCaption(form);
}

void CenterWindowOnce(QWidget *form)
{
    if (!form)
        return;
    UpdateNumberedCaption(form);
    auto *state = form->findChild<TUiWindowState *>(QStringLiteral("UiWindowState"), Qt::FindDirectChildrenOnly);
    if (!state || !state->CenterPending || !form->isVisible())
        return;
    // Cleared before the state check, so a minimised, maximised or full-screen form gives up its
    // one centring instead of waiting.
    state->CenterPending = false;
    if (form->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))
        return;
    QScreen *s = form->screen() ? form->screen() : QGuiApplication::primaryScreen();
    if (!s)
        return;
    const QRect wa = s->availableGeometry();
    const QRect fg = form->frameGeometry();
    // A frame larger than the area is pinned to its top-left. Example: area 1920×1040 at 0,0,
    // frame 800×600: left 560, top 220.
    const int left = wa.left() + std::max((wa.width() - fg.width()) / 2, 0);
    const int top = wa.top() + std::max((wa.height() - fg.height()) / 2, 0);
    form->move(left, top);
}

int CaptionWidth(const QWidget *form)
{
    if (!form)
        return 0;
    QFont f = form->font();
    f.setBold(true);
    const QFontMetrics fm(f);
    // Window managers draw captions a little larger than the interface font;
    // the bar also holds the window icon and three buttons.
    const int text = (fm.horizontalAdvance(form->windowTitle()) * 115 + 99) / 100;
    // Four boxes of line height plus 12: a 16-pixel line gives 112.
    const int bar = 4 * (fm.height() + 12);
    return text + bar;
}

void FitMessageBoxToCaption(QWidget *box)
{
    auto *mb = qobject_cast<QMessageBox *>(box);
    auto *grid = mb ? qobject_cast<QGridLayout *>(mb->layout()) : nullptr;
    if (!grid)
        return;
    int want = CaptionWidth(mb);
    if (const QScreen *s = mb->screen() ? mb->screen() : QGuiApplication::primaryScreen())
        want = std::min(want, s->availableGeometry().width() - 40);
    // The box computes its own size when shown from its layout's minimum:
    // a spacer row across the layout carries the caption's width.
    const char *const key = "uiCaptionSpacer";
    // The remembered spacer is reused only if the layout still holds it; otherwise a new one is
    // added.
    auto *spacer = static_cast<QSpacerItem *>(mb->property(key).value<void *>());
    bool found = false;
    for (int i = 0; spacer && i < grid->count(); ++i)
        found = found || grid->itemAt(i) == spacer;
    if (!found) {
        spacer = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Minimum);
        // A new last row spanning every column, so it adds only a minimum width.
        grid->addItem(spacer, grid->rowCount(), 0, 1, std::max(1, grid->columnCount()));
        mb->setProperty(key, QVariant::fromValue<void *>(spacer));
    }
    // Margins are subtracted so the box, margins included, comes to the wanted width; never below
    // 0.
    spacer->changeSize(std::max(0, want - grid->contentsMargins().left() - grid->contentsMargins().right()), 0,
                       QSizePolicy::Minimum, QSizePolicy::Minimum);
    grid->invalidate();
}
