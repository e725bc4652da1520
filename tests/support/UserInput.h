#pragma once
// Driving a window as a person does: mouse clicks on what is visible, keys
// and typed text on the focused control. Each step checks first that the
// control can be reached (shown, enabled where it must be, not of zero size).
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTableWidget>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace userinput {

// True when a person could reach the control: shown on screen with a size.
inline bool Reachable(const QWidget *w)
{
    return w && w->isVisible() && w->width() > 0 && w->height() > 0;
}

// A left click in the middle of the control; a disabled control gets the
// click too (it is what a person does with a button that looks enabled).
inline void ClickOn(QWidget *w)
{
    ASSERT_TRUE(Reachable(w)) << (w ? w->objectName().toStdString() : std::string("null"));
    // A check box takes clicks on its box and text only: aim at the box.
    QPoint at = w->rect().center();
    if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w))
        at = QPoint(qMin(w->height(), w->width()) / 2, w->height() / 2);
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
    QApplication::processEvents();
}

// Clicks an enabled button.
inline void Press(QWidget *button)
{
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isEnabled()) << button->objectName().toStdString();
    ClickOn(button);
}

// Clicks into the edit, selects what it holds and types `text` over it.
inline void TypeInto(QWidget *edit, const QString &text)
{
    ClickOn(edit);
    ASSERT_TRUE(edit->isEnabled()) << edit->objectName().toStdString();
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Delete);
    // Lines of a memo are typed with Enter between them.
    const QStringList lines = text.split(QLatin1Char('\n'));
    for (int i = 0; i < lines.size(); ++i) {
        if (i > 0)
            QTest::keyClick(edit, Qt::Key_Return);
        if (!lines.at(i).isEmpty())
            QTest::keyClicks(edit, lines.at(i));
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
        QTest::mouseMove(list->viewport(), rect.center());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
        QApplication::processEvents();
    } else {
        QTest::keyClick(combo, Qt::Key_Home);
        for (int guard = 0; combo->currentIndex() != index && guard < combo->count(); ++guard)
            QTest::keyClick(combo, Qt::Key_Down);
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
    ASSERT_TRUE(Reachable(grid)) << grid->objectName().toStdString();
    ASSERT_TRUE(grid->viewport()->rect().contains(cell.center())) << grid->objectName().toStdString();
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    QApplication::processEvents();
}

// A click on the tab of page `index`.
inline void ClickTab(QTabWidget *pages, int index)
{
    ASSERT_NE(pages, nullptr);
    QTabBar *bar = pages->tabBar();
    ASSERT_TRUE(Reachable(bar)) << pages->objectName().toStdString();
    const QRect tab = bar->tabRect(index);
    ASSERT_TRUE(tab.height() > 0 && tab.width() > 0 && bar->rect().contains(tab.center()))
        << pages->objectName().toStdString() << " tab " << index;
    ASSERT_TRUE(pages->isTabEnabled(index)) << pages->objectName().toStdString() << " tab " << index << " is disabled";
    QTest::mouseClick(bar, Qt::LeftButton, {}, tab.center());
    QApplication::processEvents();
    ASSERT_EQ(pages->currentIndex(), index) << pages->objectName().toStdString();
}

} // namespace userinput
