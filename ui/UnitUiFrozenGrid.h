#pragma once
// A grid whose first column stays in place while the others scroll
// sideways: a second view laid over the grid's left edge shows only that
// column, sharing the grid's model, selection, painter and vertical
// position. The first column is a fixed column ("uiFixedCols" 1), so the
// grid painter draws it tinted and bold.
//
// A person uses the grid as a plain one: a click on the first column
// selects its row and gives the grid the keyboard focus, the grid's click
// signals are sent for it, the wheel over it scrolls the grid, its title
// sorts and resizes that column as the grid's own title would. Moving the
// current cell never leaves it under the first column. Sideways the grid
// moves by whole columns, each stop with a column starting right beside the
// first, as a plain grid shows whole columns at its left edge. The first
// column is not edited in place.

#include <QTableView>
#include <QTableWidget>

class TFrozenColumnGrid : public QTableWidget {
public:
    explicit TFrozenColumnGrid(QWidget *parent = nullptr);
    ~TFrozenColumnGrid() override;

    // The view that shows the first column over the grid.
    QTableView *FrozenView() const { return frozen_; }

protected:
    void resizeEvent(QResizeEvent *event) override;
    bool viewportEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;
    void updateGeometries() override;

private:
    void SyncColumns();
    void FollowRow(int row);
    void FollowTitles();
    void UpdateFrozenGeometry();
    // Sideways positions at which a column starts right beside the first
    // one, ascending (0 among them).
    QList<int> ColumnStops() const;
    int StopAtOrAbove(int value) const;
    int StopAtOrBelow(int value) const;
    void SnapSidewaysAction(int action);
    QTableView *frozen_ = nullptr;
};
