#pragma once
// A grid whose first column stays in place while the others scroll
// sideways: a second view laid over the grid's left edge shows only that
// column, sharing the grid's model, selection and vertical position.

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
    QModelIndex moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers) override;
    void scrollTo(const QModelIndex &index, ScrollHint hint = EnsureVisible) override;

private:
    void SyncColumns();
    void UpdateFrozenGeometry();
    // Scrolls sideways so that `index` is not hidden under the frozen column.
    void KeepClearOfFrozen(const QModelIndex &index);
    QTableView *frozen_ = nullptr;
};
