// The grid whose first column stays in place, used as a person uses a grid:
// its first column's title sorts and sizes, clicks, double clicks and the
// wheel over that column are the grid's, and the column follows the grid's
// rows. The windows that have such a grid are checked in the e2e tests.
#include "UnitUiFrozenGrid.h"
#include "UnitUiTheme.h"
#include "UserInput.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <gtest/gtest.h>

namespace {

// A themed form with a grid of `rows` rows: ids in the first column
// (descending), names after it, wider together than the grid.
struct GridForm {
    QWidget form;
    QLineEdit *edit = new QLineEdit(&form);
    TFrozenColumnGrid *grid = new TFrozenColumnGrid(&form);
    QTableView *frozen = nullptr;

    explicit GridForm(int rows)
    {
        form.resize(420, 300);
        edit->setGeometry(0, 0, 420, 24);
        grid->setGeometry(0, 30, 420, 270);
        grid->setRowCount(rows);
        grid->setColumnCount(5);
        grid->setHorizontalHeaderLabels({"ID", "Name", "Place", "Kind", "Note"});
        grid->setSelectionBehavior(QAbstractItemView::SelectRows);
        grid->setSelectionMode(QAbstractItemView::SingleSelection);
        grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
        for (int r = 0; r < rows; ++r) {
            grid->setItem(r, 0, new QTableWidgetItem(QString::number(rows - r)));
            for (int c = 1; c < 5; ++c)
                grid->setItem(r, c, new QTableWidgetItem(QStringLiteral("cell %1.%2").arg(rows - r).arg(c)));
            grid->item(r, 0)->setData(Qt::DisplayRole, rows - r); // sorts as a number
        }
        for (int c = 1; c < 5; ++c)
            grid->setColumnWidth(c, 160);
        // Themed twice, as the layout service does: the first column keeps
        // painting through the grid's own painter.
        ApplyUiTheme(&form);
        ApplyUiTheme(&form);
        form.show();
        QApplication::processEvents();
        frozen = grid->findChild<QTableView *>(QStringLiteral("UiFrozenColumn"));
    }
    QRect FrozenCell(int row) const { return frozen->visualRect(frozen->model()->index(row, 0)); }
};

TEST(FrozenColumnGrid, FirstColumnTitleSortsAndSizesTheGrid)
{
    GridForm f(6);
    ASSERT_NE(f.frozen, nullptr);
    EXPECT_EQ(f.frozen->findChild<TGridTheme *>(), nullptr) << "a second painter on the first column";
    EXPECT_EQ(f.grid->property("uiFixedCols").toInt(), 1);
    f.grid->setSortingEnabled(true);
    f.grid->sortByColumn(1, Qt::DescendingOrder);
    QApplication::processEvents();
    QHeaderView *titles = f.frozen->horizontalHeader();
    ASSERT_TRUE(titles->isVisible());
    const QPoint idTitle(titles->sectionSize(0) / 2, titles->height() / 2);

    // A click on the ID title sorts by ID, a second one the other way; the
    // arrow shows on the title clicked.
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, idTitle);
    QApplication::processEvents();
    EXPECT_EQ(f.grid->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(titles->sortIndicatorSection(), 0);
    EXPECT_TRUE(titles->isSortIndicatorShown());
    const Qt::SortOrder first = f.grid->horizontalHeader()->sortIndicatorOrder();
    const QString top = f.grid->item(0, 0)->text();
    EXPECT_EQ(top, first == Qt::AscendingOrder ? "1" : "6");
    EXPECT_EQ(f.frozen->model()->index(0, 0).data().toString(), top);
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, idTitle);
    QApplication::processEvents();
    EXPECT_NE(f.grid->horizontalHeader()->sortIndicatorOrder(), first);
    EXPECT_EQ(f.grid->item(0, 0)->text(), first == Qt::AscendingOrder ? "6" : "1");
    // Sorting by another column moves the arrow off the ID title.
    QHeaderView *gridTitles = f.grid->horizontalHeader();
    QTest::mouseClick(gridTitles->viewport(), Qt::LeftButton, {},
                      QPoint(gridTitles->sectionViewportPosition(2) + 20, gridTitles->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(titles->sortIndicatorSection(), 2);

    // Dragging the ID title's border widens the grid's first column; the
    // second column starts where the first now ends.
    const int before = f.grid->columnWidth(0);
    const QPoint border(before - 2, titles->height() / 2);
    QTest::mousePress(titles->viewport(), Qt::LeftButton, {}, border);
    QTest::mouseMove(titles->viewport(), border + QPoint(40, 0));
    QTest::mouseRelease(titles->viewport(), Qt::LeftButton, {}, border + QPoint(40, 0));
    QApplication::processEvents();
    EXPECT_EQ(f.grid->columnWidth(0), before + 40);
    EXPECT_EQ(f.frozen->width(), before + 40);
    EXPECT_EQ(f.grid->visualRect(f.grid->model()->index(0, 1)).left(), f.frozen->width());
}

TEST(FrozenColumnGrid, ClicksAndTheWheelOnTheFirstColumnAreTheGrids)
{
    GridForm f(60);
    ASSERT_NE(f.frozen, nullptr);
    f.edit->setFocus();
    QApplication::processEvents();
    QSignalSpy clicked(f.grid, &QTableWidget::cellClicked);
    QSignalSpy doubleClicked(f.grid, &QTableWidget::cellDoubleClicked);

    // A click on an ID selects its row and gives the grid the keys.
    QTest::mouseClick(f.frozen->viewport(), Qt::LeftButton, {}, f.FrozenCell(3).center());
    QApplication::processEvents();
    EXPECT_TRUE(f.grid->hasFocus());
    EXPECT_EQ(f.grid->currentRow(), 3);
    EXPECT_TRUE(f.grid->selectionModel()->isRowSelected(3, {}));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0).toInt(), 3);
    EXPECT_EQ(clicked.at(0).at(1).toInt(), 0);
    QTest::mouseDClick(f.frozen->viewport(), Qt::LeftButton, {}, f.FrozenCell(3).center());
    EXPECT_EQ(doubleClicked.count(), 1);
    QTest::keyClick(f.grid, Qt::Key_Down);
    EXPECT_EQ(f.grid->currentRow(), 4);

    // The wheel over the IDs scrolls the rows of both, in step.
    QScrollBar *rows = f.grid->verticalScrollBar();
    ASSERT_EQ(rows->value(), 0);
    const QPointF at = f.FrozenCell(2).center();
    QWheelEvent down(at, f.frozen->viewport()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.frozen->viewport(), &down);
    QApplication::processEvents();
    EXPECT_GT(rows->value(), 0);
    for (int r = 0; r < 60; r += 7)
        EXPECT_EQ(f.frozen->rowViewportPosition(r), f.grid->rowViewportPosition(r)) << r;

    // Rows the grid resizes or hides do the same in the first column.
    f.grid->setRowHeight(10, 61);
    f.grid->hideRow(11);
    QApplication::processEvents();
    EXPECT_EQ(f.frozen->rowHeight(10), 61);
    EXPECT_TRUE(f.frozen->isRowHidden(11));
    for (int r = 0; r < 60; r += 3)
        EXPECT_EQ(f.frozen->rowViewportPosition(r), f.grid->rowViewportPosition(r)) << r;
    f.grid->showRow(11);
    QApplication::processEvents();
    EXPECT_FALSE(f.frozen->isRowHidden(11));
    EXPECT_EQ(f.frozen->rowHeight(11), f.grid->rowHeight(11));
}

// Sideways the grid stops only where a whole column starts beside the ID
// column, whatever moves it: the wheel, the scroll bar's arrows, pages and
// handle.
TEST(FrozenColumnGrid, SidewaysItMovesByWholeColumns)
{
    GridForm f(6);
    QScrollBar *bar = f.grid->horizontalScrollBar();
    QList<int> stops;
    for (int c = 1; c < f.grid->columnCount(); ++c)
        stops << f.grid->horizontalHeader()->sectionPosition(c) - f.grid->columnWidth(0);
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_TRUE(stops.contains(bar->maximum())) << bar->maximum();
    const auto part = [bar](QStyle::SubControl sc) { return userinput::ScrollBarPart(bar, sc); };

    QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(bar->value(), stops.at(1)) << "an arrow click moves one column";
    QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddLine).center());
    EXPECT_EQ(bar->value(), stops.at(2));
    QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarSubLine).center());
    EXPECT_EQ(bar->value(), stops.at(1));
    QTest::mouseClick(bar, Qt::LeftButton, {}, part(QStyle::SC_ScrollBarAddPage).center());
    EXPECT_GT(bar->value(), stops.at(1));
    EXPECT_TRUE(stops.contains(bar->value())) << bar->value();

    // The wheel from the end: back by whole columns, not to the start.
    QTest::keyClick(f.grid, Qt::Key_End);
    ASSERT_EQ(bar->value(), bar->maximum());
    const QPointF at = f.grid->viewport()->rect().center();
    QWheelEvent left(at, f.grid->viewport()->mapToGlobal(at), QPoint(), QPoint(120, 0), Qt::NoButton, Qt::NoModifier,
                     Qt::NoScrollPhase, false);
    QApplication::sendEvent(f.grid->viewport(), &left);
    EXPECT_LT(bar->value(), bar->maximum());
    EXPECT_GT(bar->value(), 0);
    EXPECT_TRUE(stops.contains(bar->value())) << bar->value();

    // The handle dragged part of the way lands on a column too.
    const int dragged = bar->value();
    const QRect handle = part(QStyle::SC_ScrollBarSlider);
    QTest::mousePress(bar, Qt::LeftButton, {}, handle.center());
    QTest::mouseMove(bar, handle.center() - QPoint(handle.width() / 3, 0));
    QTest::mouseRelease(bar, Qt::LeftButton, {}, handle.center() - QPoint(handle.width() / 3, 0));
    EXPECT_LT(bar->value(), dragged);
    EXPECT_TRUE(stops.contains(bar->value())) << bar->value();
}

} // namespace
