#include "UnitUiFrozenGrid.h"

#include <QAbstractItemDelegate>
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QPointer>
#include <QScrollBar>

#include <algorithm>

namespace {

// The frozen cells are drawn by whatever painter the grid has when they are
// drawn: the theme and the windows put theirs in after the grid was made.
class TGridPainterRelay : public QAbstractItemDelegate {
public:
    explicit TGridPainterRelay(QAbstractItemView *grid) : QAbstractItemDelegate(grid), grid_(grid) {}

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        if (QAbstractItemDelegate *d = Painter(index))
            d->paint(painter, option, index);
    }
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QAbstractItemDelegate *d = Painter(index);
        return d ? d->sizeHint(option, index) : QSize();
    }
    // Check boxes and the like in the first column answer clicks there too.
    bool editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                     const QModelIndex &index) override
    {
        QAbstractItemDelegate *d = Painter(index);
        return d && d->editorEvent(event, model, option, index);
    }
    bool helpEvent(QHelpEvent *event, QAbstractItemView *view, const QStyleOptionViewItem &option,
                   const QModelIndex &index) override
    {
        QAbstractItemDelegate *d = Painter(index);
        return d && d->helpEvent(event, view, option, index);
    }

private:
    QAbstractItemDelegate *Painter(const QModelIndex &index) const
    {
        QAbstractItemDelegate *d = grid_ ? grid_->itemDelegateForIndex(index) : nullptr;
        return d == this ? nullptr : d;
    }
    QPointer<QAbstractItemView> grid_;
};

} // namespace

TFrozenColumnGrid::TFrozenColumnGrid(QWidget *parent) : QTableWidget(parent)
{
    // The painter draws the first column as fixed cells.
    setProperty("uiFixedCols", 1);
    frozen_ = new QTableView(this);
    frozen_->setObjectName(QStringLiteral("UiFrozenColumn"));
    frozen_->setModel(model());
    frozen_->setSelectionModel(selectionModel());
    frozen_->setItemDelegate(new TGridPainterRelay(this));
    // The grid keeps the keyboard: a click here focuses it, and while it has
    // the focus the current cell shows its focus frame here too.
    frozen_->setFocusProxy(this);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->verticalHeader()->hide();
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setVerticalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    viewport()->stackUnder(frozen_);
    // The layout sizes the header's font and height after the grid was made.
    horizontalHeader()->installEventFilter(this);
    // The first column's title follows the grid's titles whenever they are
    // drawn (sorting may be switched on after the grid was made).
    horizontalHeader()->viewport()->installEventFilter(this);
    frozen_->viewport()->installEventFilter(this);

    // Clicks on the first column are the grid's clicks.
    connect(frozen_, &QAbstractItemView::pressed, this, &QAbstractItemView::pressed);
    connect(frozen_, &QAbstractItemView::clicked, this, &QAbstractItemView::clicked);
    connect(frozen_, &QAbstractItemView::doubleClicked, this, &QAbstractItemView::doubleClicked);
    connect(frozen_, &QAbstractItemView::activated, this, &QAbstractItemView::activated);

    QHeaderView *titles = horizontalHeader(), *frozenTitles = frozen_->horizontalHeader();
    connect(titles, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (frozen_ && logical == 0) {
            frozen_->setColumnWidth(0, size);
            UpdateFrozenGeometry();
        }
    });
    // The first column's title: dragging its border sizes the grid's column,
    // a click sorts the grid as a click on the grid's own title does.
    connect(frozenTitles, &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (logical == 0 && size != columnWidth(0))
            setColumnWidth(0, size);
    });
    connect(titles, &QHeaderView::sortIndicatorChanged, frozenTitles, &QHeaderView::setSortIndicator);
    connect(frozenTitles, &QHeaderView::sortIndicatorChanged, titles, &QHeaderView::setSortIndicator);
    connect(frozenTitles, &QHeaderView::sectionClicked, titles, &QHeaderView::sectionClicked);

    connect(horizontalScrollBar(), &QAbstractSlider::actionTriggered, this,
            [this](int action) { SnapSidewaysAction(action); });
    connect(verticalHeader(), &QHeaderView::sectionResized, this, [this](int logical) { FollowRow(logical); });
    connect(frozen_->verticalScrollBar(), &QAbstractSlider::valueChanged, verticalScrollBar(),
            &QAbstractSlider::setValue);
    connect(verticalScrollBar(), &QAbstractSlider::valueChanged, frozen_->verticalScrollBar(),
            &QAbstractSlider::setValue);
    // Columns come and go with setColumnCount: only the first one shows.
    connect(model(), &QAbstractItemModel::columnsInserted, this, [this] { SyncColumns(); });
    connect(model(), &QAbstractItemModel::columnsRemoved, this, [this] { SyncColumns(); });
    connect(model(), &QAbstractItemModel::modelReset, this, [this] { SyncColumns(); });
    connect(model(), &QAbstractItemModel::rowsInserted, this, [this] { SyncColumns(); });
    SyncColumns();
}

TFrozenColumnGrid::~TFrozenColumnGrid()
{
    // The model and the headers go with the grid's children: nothing may
    // reach back here.
    for (QObject *sender : {static_cast<QObject *>(model()), static_cast<QObject *>(horizontalHeader()),
                            static_cast<QObject *>(verticalHeader()), static_cast<QObject *>(verticalScrollBar()),
                            static_cast<QObject *>(horizontalScrollBar())})
        disconnect(sender, nullptr, this, nullptr);
    frozen_->viewport()->removeEventFilter(this);
    horizontalHeader()->removeEventFilter(this);
    horizontalHeader()->viewport()->removeEventFilter(this);
    QTableView *view = frozen_;
    frozen_ = nullptr;
    delete view;
}

void TFrozenColumnGrid::FollowRow(int row)
{
    if (!frozen_ || row < 0 || row >= model()->rowCount())
        return;
    QHeaderView *rows = frozen_->verticalHeader();
    // A row being hidden is first sized to nothing, then marked hidden.
    const int height = rowHeight(row);
    if (height == 0 || isRowHidden(row)) {
        frozen_->setRowHidden(row, true);
        return;
    }
    frozen_->setRowHidden(row, false);
    if (height < rows->minimumSectionSize())
        rows->setMinimumSectionSize(height);
    frozen_->setRowHeight(row, height);
}

void TFrozenColumnGrid::SyncColumns()
{
    if (!frozen_)
        return;
    for (int c = 0; c < model()->columnCount(); ++c)
        frozen_->setColumnHidden(c, c != 0);
    if (model()->columnCount() > 0)
        frozen_->setColumnWidth(0, columnWidth(0));
    for (int r = 0; r < model()->rowCount(); ++r)
        FollowRow(r);
    frozen_->setVisible(model()->columnCount() > 0);
    UpdateFrozenGeometry();
}

void TFrozenColumnGrid::FollowTitles()
{
    QHeaderView *titles = horizontalHeader(), *mine = frozen_->horizontalHeader();
    if (mine->font() != titles->font())
        mine->setFont(titles->font());
    if (mine->viewport()->font() != titles->viewport()->font())
        mine->viewport()->setFont(titles->viewport()->font());
    mine->setFixedHeight(titles->height());
    mine->setVisible(!titles->isHidden());
    mine->setSectionsClickable(titles->sectionsClickable());
    mine->setHighlightSections(titles->highlightSections());
    mine->setSortIndicatorShown(titles->isSortIndicatorShown());
    mine->setSortIndicator(titles->sortIndicatorSection(), titles->sortIndicatorOrder());
    mine->setMinimumSectionSize(std::min(titles->minimumSectionSize(), columnWidth(0)));
    if (model()->columnCount() > 0) {
        // Its border drags as the grid's would; a stretched or fitted
        // column is sized by the grid.
        const QHeaderView::ResizeMode mode = titles->sectionResizeMode(0) == QHeaderView::Interactive
                                                 ? QHeaderView::Interactive
                                                 : QHeaderView::Fixed;
        if (mine->sectionResizeMode(0) != mode)
            mine->setSectionResizeMode(0, mode);
    }
}

void TFrozenColumnGrid::UpdateFrozenGeometry()
{
    if (!frozen_)
        return;
    // The look follows the grid's (the theme and the layout set its fonts
    // and header height after the grid was made).
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->setSelectionMode(selectionMode());
    frozen_->setFocusPolicy(focusPolicy());
    frozen_->setWordWrap(wordWrap());
    frozen_->setTextElideMode(textElideMode());
    frozen_->setShowGrid(showGrid());
    frozen_->setGridStyle(gridStyle());
    if (frozen_->font() != font())
        frozen_->setFont(font());
    FollowTitles();
    const bool titles = !horizontalHeader()->isHidden();
    frozen_->setGeometry(verticalHeader()->isHidden() ? frameWidth() : verticalHeader()->width() + frameWidth(),
                         frameWidth(), columnWidth(0),
                         viewport()->height() + (titles ? horizontalHeader()->height() : 0));
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    frozen_->viewport()->update();
}

bool TFrozenColumnGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (frozen_ && watched == frozen_->viewport() && event->type() == QEvent::Wheel) {
        // The wheel over the first column scrolls the grid, sideways too;
        // both viewports start at the same point.
        QCoreApplication::sendEvent(viewport(), event);
        return true;
    }
    if (watched == horizontalHeader() && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        UpdateFrozenGeometry();
    else if (frozen_ && watched == horizontalHeader()->viewport() && event->type() == QEvent::Paint)
        FollowTitles();
    return QTableWidget::eventFilter(watched, event);
}

void TFrozenColumnGrid::resizeEvent(QResizeEvent *event)
{
    QTableWidget::resizeEvent(event);
    UpdateFrozenGeometry();
}

bool TFrozenColumnGrid::viewportEvent(QEvent *event)
{
    // The viewport's size follows the scroll bars and the header, which a
    // resize of the grid alone does not tell.
    if (event->type() == QEvent::Resize)
        UpdateFrozenGeometry();
    return QTableWidget::viewportEvent(event);
}

void TFrozenColumnGrid::focusInEvent(QFocusEvent *event)
{
    QTableWidget::focusInEvent(event);
    if (frozen_)
        frozen_->viewport()->update();
}

void TFrozenColumnGrid::focusOutEvent(QFocusEvent *event)
{
    QTableWidget::focusOutEvent(event);
    if (frozen_)
        frozen_->viewport()->update();
}

QList<int> TFrozenColumnGrid::ColumnStops() const
{
    const QHeaderView *titles = horizontalHeader();
    const int edge = columnWidth(0);
    QList<int> stops{0};
    for (int visual = 0; visual < titles->count(); ++visual) {
        const int column = titles->logicalIndex(visual);
        if (column != 0 && !titles->isSectionHidden(column))
            stops << std::max(0, titles->sectionPosition(column) - edge);
    }
    std::sort(stops.begin(), stops.end());
    return stops;
}

int TFrozenColumnGrid::StopAtOrAbove(int value) const
{
    const QList<int> stops = ColumnStops();
    const auto it = std::lower_bound(stops.begin(), stops.end(), value);
    return it == stops.end() ? stops.last() : *it;
}

int TFrozenColumnGrid::StopAtOrBelow(int value) const
{
    const QList<int> stops = ColumnStops();
    const auto it = std::upper_bound(stops.begin(), stops.end(), value);
    return it == stops.begin() ? 0 : *(it - 1);
}

void TFrozenColumnGrid::SnapSidewaysAction(int action)
{
    QScrollBar *bar = horizontalScrollBar();
    const int was = bar->value(), at = bar->sliderPosition();
    int to = at;
    switch (action) {
    case QAbstractSlider::SliderSingleStepAdd:
        to = StopAtOrAbove(was + 1);
        break;
    case QAbstractSlider::SliderSingleStepSub:
        to = StopAtOrBelow(was - 1);
        break;
    case QAbstractSlider::SliderPageStepAdd:
        // The column cut at the right edge comes to the front.
        to = std::max(StopAtOrBelow(at), StopAtOrAbove(was + 1));
        break;
    case QAbstractSlider::SliderPageStepSub:
        to = std::min(StopAtOrAbove(at), StopAtOrBelow(was - 1));
        break;
    case QAbstractSlider::SliderMove: {
        // The nearest stop; the wheel moves at least one column its way.
        const int below = StopAtOrBelow(at), above = StopAtOrAbove(at);
        to = (at - below <= above - at) ? below : above;
        if (!bar->isSliderDown() && to == was && at != was)
            to = at > was ? StopAtOrAbove(was + 1) : StopAtOrBelow(was - 1);
        break;
    }
    default:
        return;
    }
    bar->setSliderPosition(std::clamp(to, bar->minimum(), bar->maximum()));
}

void TFrozenColumnGrid::updateGeometries()
{
    QTableWidget::updateGeometries();
    if (!frozen_)
        return;
    // The last stop shows the last column whole, with room after it.
    QScrollBar *bar = horizontalScrollBar();
    if (bar->maximum() > 0) {
        bar->setMaximum(StopAtOrAbove(bar->maximum()));
        bar->setValue(StopAtOrBelow(bar->value()));
    }
}

QModelIndex TFrozenColumnGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex next = QTableWidget::moveCursor(cursorAction, modifiers);
    // Home goes back to the start of the row, as in a plain grid; the first
    // column itself never needs a sideways scroll (see scrollTo).
    if (cursorAction == MoveHome)
        horizontalScrollBar()->setValue(horizontalScrollBar()->minimum());
    return next;
}

void TFrozenColumnGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // The grid scrolls the rows; sideways this grid keeps whole columns
    // beside the first one, which is always in sight.
    QScrollBar *bar = horizontalScrollBar();
    const int sideways = bar->value();
    QTableWidget::scrollTo(index, hint);
    bar->setValue(sideways);
    if (!frozen_ || frozen_->isHidden() || !index.isValid() || index.column() == 0)
        return;
    const QHeaderView *titles = horizontalHeader();
    // At `front` the cell starts beside the first column; from `whole` on its
    // right edge is in sight too.
    const int front = StopAtOrBelow(titles->sectionPosition(index.column()) - columnWidth(0));
    const int whole = titles->sectionPosition(index.column()) + columnWidth(index.column()) - viewport()->width();
    int to = StopAtOrBelow(sideways);
    if (to > front)
        to = front;
    else if (to < whole)
        to = std::min(StopAtOrAbove(whole), front);
    bar->setValue(to);
}
