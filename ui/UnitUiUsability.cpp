/*
 * Installs one application-wide event filter that turns unmodified key presses into window
 * commands. F1 hands the window number to the help presenter or queues ShowHelp. Esc first closes
 * an open combo list, and otherwise clicks the window's Close button or closes the window. F10 on
 * window 1 focuses the shell's home command, with the shell reached only through the hooks stored
 * by SetDashboardShellHooks. EnsureWindowChrome adds a close footer to windows 2, 4, 16 and 17
 * when they lack a Close button, and restyles window 1's menu bar through one shared TUiMenuStyle
 * that sizes and paints items in MenuFont.
 */
#include "UnitUiUsability.h"

#include "UnitUiHelp.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiTheme.h"
#include "UnitUiWindows.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QStyleOptionMenuItem>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Empty until SetDashboardShellHooks runs; each caller checks the member it needs before calling
// it, so an unset hook reads as no shell.
TDashboardShellHooks g_shell;
// When empty, F1 falls back to a ShowHelp call queued on the event loop.
std::function<void(int)> g_helpPresenter;
// Created by StartUsabilityService and deleted by StopUsabilityService; the footer's Close button
// checks it before routing through CloseOwnerForm.
std::unique_ptr<TUsabilityService> g_usability;

bool IsIn(int n, std::initializer_list<int> set) { return std::find(set.begin(), set.end(), n) != set.end(); }

// Windows Esc never closes: 0 (unnumbered), 1, 19 (the service password dialog) and 22 to 27,
// which WindowNumber gives to TForm2, the message, splash, message boxes, other plain dialogs and
// the save confirmation.
bool NeverByEsc(int n) { return n == 0 || n == 1 || n == 19 || (n >= 22 && n <= 27); }

TUiMenuStyle *MenuStyle()
{
    // One style object for every menu and menu bar, created on first use and never deleted, so it
    // outlives every widget set to it.
    static TUiMenuStyle *style = new TUiMenuStyle;
    return style;
}

// Recurses through each action's submenu; actions without one give null, which the early return
// absorbs.
void StyleMenu(QMenu *menu, const QFont &font)
{
    if (!menu)
        return;
    menu->setStyle(MenuStyle());
    menu->setFont(font);
    for (QAction *a : menu->actions())
        StyleMenu(a->menu(), font);
}

// Drops everything from the first tab on, so "Save\tCtrl+S" measures and paints as "Save" and the
// shortcut text is never shown.
QString MenuCaption(const QString &text)
{
    const qsizetype tab = text.indexOf(QLatin1Char('\t'));
    return tab < 0 ? text : text.left(tab);
}

} // namespace

void SetDashboardShellHooks(TDashboardShellHooks hooks) { g_shell = std::move(hooks); }

bool HasDashboardShell(QWidget *form)
{
    return form && g_shell.FindDashboardShell && g_shell.FindDashboardShell(form);
}

void SetHelpPresenter(std::function<void(int)> presenter) { g_helpPresenter = std::move(presenter); }

bool HourglassShown()
{
    // Only an application-wide override cursor counts; a wait cursor set on a single widget does
    // not.
    const QCursor *c = QApplication::overrideCursor();
    return c && (c->shape() == Qt::WaitCursor || c->shape() == Qt::BusyCursor);
}

QAbstractButton *FindCloseButton(QWidget *form)
{
    if (!form)
        return nullptr;
    // Captions are compared exactly against the current language's texts, so a button whose
    // caption differs in any character is not found.
    const QString close = TranslateUiText(QStringLiteral("Close"));
    const QString closeNoSave = TranslateUiText(QStringLiteral("Close without saving"));
    for (QPushButton *b : form->findChildren<QPushButton *>()) {
        // Buttons that belong to a separate child window are skipped.
        if (b->window() != form)
            continue;
        if (b->text() == close || b->text() == closeNoSave)
            return b;
    }
    return nullptr;
}

bool CloseWindowByEsc(QWidget *form)
{
    if (!form || !form->isVisible())
        return false;
    // Checks run in order: excluded window, disabled Close button (busy), hourglass; any of them
    // leaves the window open and the key unconsumed.
    if (NeverByEsc(WindowNumber(form)))
        return false;
    QAbstractButton *b = FindCloseButton(form);
    if (b && !b->isEnabled())
        return false;
    if (HourglassShown())
        return false;
    // Clicking the button runs the window's own click handler, as a mouse click would; only
    // windows without one are closed directly.
    if (b)
        b->click();
    else
        form->close();
    return true;
}

bool TUsabilityService::ApplicationKeyDown(QWidget *form, int key, Qt::KeyboardModifiers shift)
{
    // Any modifier (the keypad flag was removed by the caller) lets the key pass, so Shift+F1 or
    // Ctrl+Esc are never consumed here.
    if (shift & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
    if (!form)
        return false;
    const int n = WindowNumber(form);
    // Checked before the busy test, so F10 is consumed whenever a shell exists, even with an unset
    // focus hook.
    if (key == Qt::Key_F10 && n == 1 && HasDashboardShell(form)) {
        if (g_shell.FocusHomeCommand)
            g_shell.FocusHomeCommand(form);
        return true;
    }
    // Tested before F1 and Esc, so neither acts while that button is disabled.
    QAbstractButton *close = FindCloseButton(form);
    if (close && !close->isEnabled())
        return false; // the window is busy
    if (key == Qt::Key_F1) {
        // Help opens for every numbered window except 19, 22 to 27 and 29 (TFormHelp), and never
        // while the hourglass shows; F1 is then left unconsumed.
        if (n > 0 && n != 19 && !(n >= 22 && n <= 27) && n != 29 && !HourglassShown()) {
            if (g_helpPresenter)
                g_helpPresenter(n);
            else
                QTimer::singleShot(0, qApp, [n] {
                    try {
                        ShowHelp(n);
                    } catch (const std::exception &e) {
                        qWarning("Help failed: %s", e.what());
                    }
                });
            return true;
        }
        return false;
    }
    if (key == Qt::Key_Escape) {
        // Walks from the focus widget up to the form; an open combo list on that path takes the
        // Esc, so only a second Esc reaches the window.
        for (QWidget *w = form->focusWidget(); w; w = w->parentWidget()) {
            if (auto *cb = qobject_cast<QComboBox *>(w)) {
                if (cb->view() && cb->view()->isVisible()) {
                    cb->hidePopup();
                    return true;
                }
            }
            // Focus inside a grid's viewport is a cell editor: the grid
            // cancels the edit itself.
            if (auto *view = qobject_cast<QAbstractItemView *>(w))
                if (form->focusWidget() != view && view->viewport()->isAncestorOf(form->focusWidget()))
                    return false;
            if (w == form)
                break;
        }
        // Neither a combo list nor a cell editor claimed the key: the window closes if
        // CloseWindowByEsc allows it.
        return CloseWindowByEsc(form);
    }
    return false;
}

bool TUsabilityService::eventFilter(QObject *watched, QEvent *event)
{
    Q_UNUSED(watched);
    if (event->type() == QEvent::ShortcutOverride) {
        // A key from the window system is first offered as a shortcut, and
        // an open combo list closes on that offer for Esc: the press that
        // follows no longer finds the list open. Note here whose Esc it is.
        auto *ke = static_cast<QKeyEvent *>(event);
        // Only a bare Esc (keypad flag ignored) offered while a popup is open is recorded; its
        // timestamp later pairs the offer with its own key press.
        if (ke->key() == Qt::Key_Escape && (ke->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier
            && QApplication::activePopupWidget()) {
            popupEscPending_ = true;
            popupEscStamp_ = ke->timestamp();
        }
        // Shortcut offers are never consumed here, so the popup still receives them.
        return false;
    }
    if (event->type() != QEvent::KeyPress)
        return false;
    auto *ke = static_cast<QKeyEvent *>(event);
    // A key event travels up the parents; handle it once.
    if (event == lastEvent_ && ke->timestamp() == lastStamp_)
        return false;
    // Both address and timestamp must match, since a later event may occupy a freed event's
    // address.
    lastEvent_ = event;
    lastStamp_ = ke->timestamp();
    const bool popupEsc = popupEscPending_ && ke->key() == Qt::Key_Escape && ke->timestamp() == popupEscStamp_;
    // Cleared on every key press, so a recorded offer counts only for the press examined right
    // after it.
    popupEscPending_ = false;
    // May be null; ApplicationKeyDown then returns false.
    QWidget *form = QApplication::activeWindow();
    if (popupEsc && !QApplication::activePopupWidget())
        return true; // the list it was meant for is closed; the window stays
    if (QWidget *popup = QApplication::activePopupWidget()) {
        // An open combo list: Esc closes only the list.
        if (ke->key() == Qt::Key_Escape && ke->modifiers() == Qt::NoModifier)
            for (QWidget *w = popup; w; w = w->parentWidget())
                if (auto *cb = qobject_cast<QComboBox *>(w)) {
                    cb->hidePopup();
                    return true;
                }
        return false;
    }
    try {
        // Keypad keys count as unmodified, so keypad Esc acts like the main Esc.
        return ApplicationKeyDown(form, ke->key(), ke->modifiers() & ~Qt::KeypadModifier);
    } catch (const std::exception &e) {
        // The key passes on after logging, so no exception leaves the event filter.
        qWarning("Key handler failed: %s", e.what());
        return false;
    }
}

void TUsabilityService::CloseOwnerForm(QObject *sender)
{
    // Closes the top-level window of a widget sender; null or non-widget senders are ignored.
    if (sender && sender->isWidgetType())
        if (QWidget *w = static_cast<QWidget *>(sender)->window())
            w->close();
}

void StartUsabilityService()
{
    // A second start is ignored, so the filter is never installed twice.
    if (g_usability)
        return;
    g_usability = std::make_unique<TUsabilityService>();
    qApp->installEventFilter(g_usability.get());
}

void StopUsabilityService()
{
    // The filter is removed only while an application object exists; the service is deleted either
    // way.
    if (g_usability && qApp)
        qApp->removeEventFilter(g_usability.get());
    g_usability.reset();
}

TUsabilityService *UsabilityService() { return g_usability.get(); }

void RefreshDashboardShell(QWidget *form)
{
    if (!form || IsBeingDestroyed(form) || !HasDashboardShell(form))
        return;
    // Sizes before and after UpdateLayout decide whether the navigation is laid out again; with no
    // Sizes hook both are default, equal, and NavigationLayout is skipped.
    const TShellSizes before = g_shell.Sizes ? g_shell.Sizes(form) : TShellSizes();
    if (g_shell.UpdateLayout)
        g_shell.UpdateLayout(form);
    const TShellSizes after = g_shell.Sizes ? g_shell.Sizes(form) : TShellSizes();
    if (!(before == after) && g_shell.NavigationLayout)
        g_shell.NavigationLayout(form);
}

// Runs only on a visible form and can be repeated: the menu bar is marked once, the footer appears
// only while no Close button is found, and each button gets its icon once.
void EnsureWindowChrome(QWidget *form)
{
    if (!form || !form->isVisible())
        return;
    const int n = WindowNumber(form);
    QTimer *timer = nullptr;
    bool timerWasOn = false;
    if (n == 1) {
        // Looked up by name on window 1 only; its running state is taken before any chrome work.
        timer = form->findChild<QTimer *>(QStringLiteral("Timer1"));
        timerWasOn = timer && timer->isActive();
    }
    // The read timer keeps its state whatever the chrome does.
    struct Restore {
        QTimer *t;
        bool on;
        ~Restore()
        {
            // Runs on every exit, starting or stopping the timer only when the chrome work changed
            // its state.
            if (t && t->isActive() != on)
                on ? t->start() : t->stop();
        }
    } restore{timer, timerWasOn};

    if (n == 1) {
        RefreshDashboardShell(form);
        QMenuBar *bar = form->findChild<QMenuBar *>();
        // The property marks a bar already restyled; menus added to it afterwards are not restyled
        // by later calls.
        if (bar && !bar->property("uiOwnerDrawn").toBool()) {
            const QFont f = MenuFont(form);
            bar->setStyle(MenuStyle());
            bar->setFont(f);
            for (QAction *a : bar->actions())
                StyleMenu(a->menu(), f);
            bar->setProperty("uiOwnerDrawn", true);
            bar->update();
        }
    }
    QAbstractButton *close = FindCloseButton(form);
    // Windows 2, 4, 16 and 17 get a footer only when no Close button exists; others without one
    // get no chrome.
    if (!close && IsIn(n, {2, 4, 16, 17})) {
        auto *footer = new QWidget(form);
        footer->setObjectName(QStringLiteral("UiCommandFooter"));
        // 64 pixels at 96 dpi, scaled by the form's dpi: at 144 dpi, 64 × 144 / 96 = 96.
        footer->resize(form->width(), RoundHalfAway(64.0 * form->logicalDpiY() / 96.0));
        SetUiAlign(footer, TUiAlign::Bottom);
        footer->show();
        auto *b = new QPushButton(TranslateUiText(QStringLiteral("Close")), footer);
        b->setObjectName(QStringLiteral("UiClose"));
        b->setGeometry(16, 16, 120, 32);
        // Enter in a field of the window never closes it (Esc does).
        b->setAutoDefault(false);
        // The button is the connection's context, so the connection ends with it; without the
        // service the button's window is closed directly.
        QObject::connect(b, &QPushButton::clicked, b, [b] {
            if (g_usability)
                g_usability->CloseOwnerForm(b);
            else if (b->window())
                b->window()->close();
        });
        b->show();
        // The new button then gets the same tooltip and icon as a found one.
        close = b;
    }
    if (close) {
        close->setToolTip(TranslateUiText(QStringLiteral("Close this window (Esc)")));
        auto *pb = qobject_cast<QPushButton *>(close);
        // The UiCloseGlyph child marks a button already handled, so later calls keep whatever icon
        // it has.
        if (pb && !pb->findChild<QObject *>(QStringLiteral("UiCloseGlyph"), Qt::FindDirectChildrenOnly)) {
            auto *marker = new QObject(pb);
            marker->setObjectName(QStringLiteral("UiCloseGlyph"));
            QPixmap glyph;
            if (LoadUiIcon(glyph, QStringLiteral("x-small")) && !glyph.isNull())
                pb->setIcon(QIcon(glyph));
            // A missing or unreadable x-small picture falls back to the style's close icon.
            if (pb->icon().isNull())
                pb->setIcon(pb->style()->standardIcon(QStyle::SP_DialogCloseButton));
        }
    }
}

// ---- menus ----------------------------------------------------------------------
int MenuFontPixels(int textScale, int ppi)
{
    // Example: scale 125 at 120 ppi: 120 × 14 / 96 = 17.5, × 125 / 100 = 21.875, rounded to 22
    // pixels.
    return RoundHalfAway(double(textScale) * (double(ppi) * 14.0 / 96.0) / 100.0);
}

QFont MenuFont(const QWidget *menuOwner)
{
    QWidget *form = menuOwner ? menuOwner->window() : nullptr;
    // The owner's window gives the dpi; without an owner, the primary screen's; with no screen,
    // 96.
    const int ppi = form ? form->logicalDpiY()
                         : (QGuiApplication::primaryScreen() ? int(QGuiApplication::primaryScreen()->logicalDotsPerInchY()) : 96);
    QFont f(QStringLiteral("Segoe UI"));
    f.setPixelSize(MenuFontPixels(CurrentTextScale(), ppi));
    f.setBold(false);
    f.setItalic(false);
    return f;
}

QSize MeasureMenuItem(const QString &caption, const QFont &font)
{
    const QFontMetrics fm(font);
    // The pixel size when set (pixelSize gives -1 for a point-sized font), else the line height.
    const int h = std::abs(font.pixelSize() > 0 ? font.pixelSize() : fm.height());
    QString plain = MenuCaption(caption);
    plain.remove(QLatin1Char('&'));
    // Width is the plain caption plus at least 16; height is the line height plus half the text
    // size, at least 10: a 22-pixel font adds 22 and 11.
    return QSize(fm.horizontalAdvance(plain) + std::max(h, 16), fm.height() + std::max(h / 2, 10));
}

QSize TUiMenuStyle::sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                                     const QWidget *widget) const
{
    if (type == CT_MenuItem || type == CT_MenuBarItem) {
        auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
        // Separators and other contents keep the base style's size.
        if (mi && mi->menuItemType != QStyleOptionMenuItem::Separator)
            return MeasureMenuItem(mi->text, MenuFont(widget));
    }
    return QProxyStyle::sizeFromContents(type, option, size, widget);
}

void TUiMenuStyle::drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                               const QWidget *widget) const
{
    auto *mi = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
    if ((element == CE_MenuItem || element == CE_MenuBarItem) && mi &&
        mi->menuItemType != QStyleOptionMenuItem::Separator) {
        painter->save();
        painter->setFont(MenuFont(widget));
        // Highlighted when selected, or for a menu bar item while pressed (sunken).
        const bool hot = (mi->state & State_Selected) || (element == CE_MenuBarItem && (mi->state & State_Sunken));
        const QPalette &pal = mi->palette;
        painter->fillRect(mi->rect, hot ? pal.color(QPalette::Highlight) : pal.color(QPalette::Window));
        QColor text = hot ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::WindowText);
        // Disabled text overrides both the normal and the highlighted colour.
        if (!(mi->state & State_Enabled))
            text = pal.color(QPalette::Disabled, QPalette::WindowText);
        painter->setPen(text);
        int flags = Qt::AlignCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        // The ampersand is always consumed; its underline is drawn only when the style hint asks
        // for it.
        if (!proxy()->styleHint(SH_UnderlineShortcut, mi, widget))
            flags |= Qt::TextHideMnemonic;
        painter->drawText(mi->rect, flags, MenuCaption(mi->text));
        painter->restore();
        return;
    }
    QProxyStyle::drawControl(element, option, painter, widget);
}
