#pragma once
// Driving a window as a person does: mouse clicks on what is visible, keys
// and typed text on the focused control. Each step checks first that the
// control can be reached. Under a real window system (xcb) the clicks and
// keys go through the platform, as the window system's own would: a click
// to the window at a point (the window picks the widget there, and a window
// blocked by a modal one takes none), keys to the window with the focus.
// Offscreen, where windows have no real stacking or focus, they go to the
// control itself.
#include "TestSupport.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QGuiApplication>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTabBar>
#include <QTabWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

namespace userinput {

inline bool RealWindowSystem() { return QGuiApplication::platformName() == QLatin1String("xcb"); }

inline std::string NameOf(const QObject *o)
{
    if (!o)
        return "nothing";
    return o->objectName().isEmpty() ? std::string(o->metaObject()->className()) : o->objectName().toStdString();
}

// `window` is the modal window or opened from it (a popup list of one of
// its controls, a message it shows).
inline bool WithinModal(const QWidget *window, const QWidget *modal)
{
    for (const QWidget *w = window; w; w = w->parentWidget())
        if (w == modal)
            return true;
    return false;
}

// Why a person could not click `w` at `at` (in its own coordinates); empty
// when they could: shown with a size, the point inside it and inside every
// parent up to its window, its window not blocked by a modal one; under a
// real window system also on a screen, and the widget found at that point
// on the screen is `w` or one of its children (no other window covers it).
inline std::string WhyUnreachable(const QWidget *w, QPoint at)
{
    if (!w)
        return "null";
    if (!w->isVisible() || w->width() <= 0 || w->height() <= 0)
        return NameOf(w) + " is not shown";
    if (!w->rect().contains(at))
        return NameOf(w) + ": the point is outside it";
    const QWidget *window = w->window();
    for (const QWidget *p = w->parentWidget(); p; p = p->parentWidget()) {
        if (!p->rect().contains(w->mapTo(p, at)))
            return NameOf(w) + " lies outside " + NameOf(p);
        if (p == window)
            break;
    }
    if (const QWidget *modal = QApplication::activeModalWidget(); modal && !WithinModal(window, modal))
        return NameOf(w) + " is blocked by the modal " + NameOf(modal);
    if (RealWindowSystem()) {
        const QPoint global = w->mapToGlobal(at);
        if (!QGuiApplication::screenAt(global))
            return NameOf(w) + " is off the screen";
        const QWidget *there = QApplication::widgetAt(global);
        if (there != w && !w->isAncestorOf(there))
            return NameOf(w) + " is covered by " + NameOf(there);
    }
    return std::string();
}

// True when a person could reach the control: see WhyUnreachable (at its
// middle).
inline bool Reachable(const QWidget *w) { return w && WhyUnreachable(w, w->rect().center()).empty(); }

// A left click at `at` in `w`, through the window system where there is one.
// Returns false (and clicks nothing) when a person could not click there.
inline bool TryClickAt(QWidget *w, QPoint at, std::string *why = nullptr)
{
    const std::string reason = WhyUnreachable(w, at);
    if (why)
        *why = reason;
    if (!reason.empty())
        return false;
    if (RealWindowSystem()) {
        QWindow *window = w->window()->windowHandle();
        const QPoint inWindow = window->mapFromGlobal(w->mapToGlobal(at));
        QTest::mouseMove(window, inWindow);
        QTest::mouseClick(window, Qt::LeftButton, {}, inWindow);
    } else {
        QTest::mouseClick(w, Qt::LeftButton, {}, at);
    }
    QApplication::processEvents();
    return true;
}

// Where a part of a scroll bar (arrow, page, handle) is drawn now.
inline QRect ScrollBarPart(const QScrollBar *bar, QStyle::SubControl part)
{
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.orientation = bar->orientation();
    if (bar->orientation() == Qt::Horizontal)
        opt.state |= QStyle::State_Horizontal;
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    return bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
}

// A page of a scroll bar, clicked as a person does on its groove.
inline bool ClickScrollPage(QScrollBar *bar, bool forward)
{
    const QRect page = ScrollBarPart(bar, forward ? QStyle::SC_ScrollBarAddPage : QStyle::SC_ScrollBarSubPage);
    const int before = bar->value();
    if (page.isEmpty() || !TryClickAt(bar, page.center()))
        return false;
    return bar->value() != before;
}

// A control that its form has scrolled out of view is brought into it as a
// person does: page by page on the form's scroll bars.
inline void ScrollIntoView(QWidget *w, QPoint at)
{
    QWidget *form = w ? w->window() : nullptr;
    if (!form)
        return;
    auto *v = form->findChild<QScrollBar *>(QStringLiteral("UiFormScrollV"), Qt::FindDirectChildrenOnly);
    auto *h = form->findChild<QScrollBar *>(QStringLiteral("UiFormScrollH"), Qt::FindDirectChildrenOnly);
    for (int guard = 0; guard < 100 && !WhyUnreachable(w, at).empty(); ++guard) {
        const bool vShown = v && v->isVisible(), hShown = h && h->isVisible();
        const QRect client(0, 0, form->width() - (vShown ? v->width() : 0), form->height() - (hShown ? h->height() : 0));
        const QPoint p = w->mapTo(form, at);
        bool moved = false;
        if (vShown && (p.y() >= client.bottom() || p.y() < 0))
            moved = ClickScrollPage(v, p.y() >= client.bottom());
        else if (hShown && (p.x() >= client.right() || p.x() < 0))
            moved = ClickScrollPage(h, p.x() >= client.right());
        if (!moved)
            return;
    }
}

inline void ClickAt(QWidget *w, QPoint at)
{
    ScrollIntoView(w, at);
    // A window just closed can still cover the point for a moment while the
    // window manager takes its frame down: a person waits for the screen.
    testsupport::WaitUntil([&] { return WhyUnreachable(w, at).empty(); }, 5000);
    std::string why;
    ASSERT_TRUE(TryClickAt(w, at, &why)) << why;
}

// A left click in the middle of the control; a disabled control gets the
// click too (it is what a person does with a button that looks enabled).
inline void ClickOn(QWidget *w)
{
    ASSERT_NE(w, nullptr);
    // A check box takes clicks on its box and text only: aim at the box.
    QPoint at = w->rect().center();
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
        at = QPoint(qMin(w->height(), w->width()) / 2, w->height() / 2);
    ClickAt(w, at);
}

// Clicks an enabled button.
inline void Press(QWidget *button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    ClickOn(button);
}

// Where typed keys go: under a real window system the window with the focus
// (which hands them to its focused control), else the control itself.
inline QObject *KeyTarget(QWidget *control)
{
    if (RealWindowSystem())
        return QGuiApplication::focusWindow();
    return control;
}

inline void KeyClick(QObject *target, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
{
    if (auto *window = qobject_cast<QWindow *>(target))
        QTest::keyClick(window, key, modifiers);
    else if (auto *widget = qobject_cast<QWidget *>(target))
        QTest::keyClick(widget, key, modifiers);
}

inline void KeyClicks(QObject *target, const QString &text)
{
    if (auto *widget = qobject_cast<QWidget *>(target)) {
        QTest::keyClicks(widget, text);
        return;
    }
    auto *window = qobject_cast<QWindow *>(target);
    if (!window)
        return;
    for (const QChar c : text) {
        if (c.unicode() < 0x80 && c.isPrint())
            QTest::keyClick(window, char(c.unicode()));
        else
            QTest::sendKeyEvent(QTest::Click, window, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

// True when typed keys land in `edit`: it has the keyboard focus, and under
// a real window system its window is the focus window.
inline bool HasKeyboardFocus(const QWidget *edit)
{
    if (!edit || !edit->hasFocus())
        return false;
    return !RealWindowSystem() || QGuiApplication::focusWindow() == edit->window()->windowHandle();
}

// Clicks into the edit, selects what it holds and types `text` over it; the
// keys go where the window system sends them, so they land only if the
// click gave the edit the focus.
inline void TypeInto(QWidget *edit, const QString &text)
{
    ClickOn(edit);
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    if (RealWindowSystem()) {
        ASSERT_TRUE(testsupport::WaitUntil([&] { return HasKeyboardFocus(edit); }, 5000))
            << NameOf(edit) << " did not take the keyboard focus (" << NameOf(QApplication::focusWidget()) << " has it)";
    }
    QObject *target = KeyTarget(edit);
    ASSERT_NE(target, nullptr) << "no window has the focus";
    KeyClick(target, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        KeyClick(target, Qt::Key_Delete);
    // Lines of a memo are typed with Enter between them.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            KeyClick(target, Qt::Key_Return);
        if (!lines.at(i).isEmpty())
            KeyClicks(target, lines.at(i));
    }
    QApplication::processEvents();
}

// Picks the item that reads `text` as a person does: a click opens the list
// and a click on the item chooses it. Where a click opens no list (an
// editable box), the keys choose it (Home, then Down).
inline void ChooseItem(QComboBox *combo, const QString &text)
{
    ASSERT_NE(combo, nullptr);
    const int index = combo->findText(text);
    ASSERT_GE(index, 0) << combo->objectName().toStdString() << " has no " << text.toStdString();
    ClickOn(combo);
    QAbstractItemView *list = combo->view();
    if (list && list->isVisible()) {
        // The list ignores a release that comes right after it opened.
        QTest::qWait(QApplication::doubleClickInterval() + 50);
        const QModelIndex item = list->model()->index(index, combo->modelColumn(), combo->rootModelIndex());
        list->scrollTo(item);
        const QRect rect = list->visualRect(item);
        ASSERT_TRUE(list->viewport()->rect().contains(rect.center())) << text.toStdString();
        if (!RealWindowSystem())
            QTest::mouseMove(list->viewport(), rect.center());
        ClickAt(list->viewport(), rect.center());
    } else {
        if (RealWindowSystem()) {
            ASSERT_TRUE(testsupport::WaitUntil([&] { return HasKeyboardFocus(combo); }, 5000))
                << NameOf(combo) << " did not take the keyboard focus";
        }
        QObject *target = KeyTarget(combo);
        ASSERT_NE(target, nullptr) << "no window has the focus";
        KeyClick(target, Qt::Key_Home);
        for (int guard = 0; combo->currentIndex() != index && guard < combo->count(); ++guard)
            KeyClick(target, Qt::Key_Down);
        QApplication::processEvents();
    }
    ASSERT_FALSE(list && list->isVisible()) << combo->objectName().toStdString() << ": the list stayed open";
    ASSERT_EQ(combo->currentIndex(), index) << combo->objectName().toStdString();
}

// A click on a cell of a list, scrolled into view first as a person would.
inline void ClickCell(QTableWidget *grid, int row, int column)
{
    ASSERT_NE(grid, nullptr);
    ASSERT_TRUE(row >= 0 && row < grid->rowCount()) << grid->objectName().toStdString() << " row " << row;
    QTableWidgetItem *item = grid->item(row, column);
    ASSERT_NE(item, nullptr);
    grid->scrollToItem(item);
    const QRect cell = grid->visualItemRect(item);
    ASSERT_TRUE(grid->viewport()->rect().contains(cell.center())) << grid->objectName().toStdString();
    ClickAt(grid->viewport(), cell.center());
}

// A click on the tab of page `index`.
inline void ClickTab(QTabWidget *pages, int index)
{
    ASSERT_NE(pages, nullptr);
    QTabBar *bar = pages->tabBar();
    const QRect tab = bar->tabRect(index);
    ASSERT_TRUE(tab.height() > 0 && tab.width() > 0 && bar->rect().contains(tab.center()))
        << pages->objectName().toStdString() << " tab " << index;
    ASSERT_TRUE(pages->isTabEnabled(index)) << pages->objectName().toStdString() << " tab " << index << " is disabled";
    ClickAt(bar, tab.center());
    ASSERT_EQ(pages->currentIndex(), index) << pages->objectName().toStdString();
}

} // namespace userinput
