#include "UnitUiFrozenGrid.h"

#include <QEvent>
#include <QHeaderView>
#include <QScrollBar>

TFrozenColumnGrid::TFrozenColumnGrid(QWidget *parent) : QTableWidget(parent)
{
    frozen_ = new QTableView(this);
    frozen_->setObjectName(QStringLiteral("UiFrozenColumn"));
    frozen_->setModel(model());
    frozen_->setSelectionModel(selectionModel());
    // Keys go to the grid; a click on the frozen column selects through the
    // shared selection model, as a click on the grid does.
    frozen_->setFocusPolicy(Qt::NoFocus);
    frozen_->setFrameShape(QFrame::NoFrame);
    frozen_->verticalHeader()->hide();
    frozen_->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    frozen_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    frozen_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    frozen_->setVerticalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollMode(ScrollPerPixel);
    viewport()->stackUnder(frozen_);
    // The layout sizes the header's font and height after the grid was made.
    horizontalHeader()->installEventFilter(this);

    connect(horizontalHeader(), &QHeaderView::sectionResized, this, [this](int logical, int, int size) {
        if (logical == 0) {
            frozen_->setColumnWidth(0, size);
            UpdateFrozenGeometry();
        }
    });
    connect(verticalHeader(), &QHeaderView::sectionResized, this,
            [this](int logical, int, int size) { frozen_->setRowHeight(logical, size); });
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
    // The model goes with the grid's children: nothing may reach back here.
    disconnect(model(), nullptr, this, nullptr);
    delete frozen_;
}

void TFrozenColumnGrid::SyncColumns()
{
    for (int c = 0; c < model()->columnCount(); ++c)
        frozen_->setColumnHidden(c, c != 0);
    if (model()->columnCount() > 0)
        frozen_->setColumnWidth(0, columnWidth(0));
    for (int r = 0; r < model()->rowCount(); ++r)
        frozen_->setRowHeight(r, rowHeight(r));
    frozen_->setVisible(model()->columnCount() > 0);
    UpdateFrozenGeometry();
}

void TFrozenColumnGrid::UpdateFrozenGeometry()
{
    // The look follows the grid's (the theme sets its painter and header
    // height after the grid was made).
    if (frozen_->itemDelegate() != itemDelegate())
        frozen_->setItemDelegate(itemDelegate());
    frozen_->setSelectionBehavior(selectionBehavior());
    frozen_->setSelectionMode(selectionMode());
    if (frozen_->font() != font())
        frozen_->setFont(font());
    if (frozen_->horizontalHeader()->font() != horizontalHeader()->font())
        frozen_->horizontalHeader()->setFont(horizontalHeader()->font());
    frozen_->horizontalHeader()->setFixedHeight(horizontalHeader()->height());
    frozen_->setGeometry(verticalHeader()->isVisible() ? verticalHeader()->width() + frameWidth() : frameWidth(),
                         frameWidth(), columnWidth(0),
                         viewport()->height() + (horizontalHeader()->isVisible() ? horizontalHeader()->height() : 0));
    frozen_->horizontalHeader()->setVisible(horizontalHeader()->isVisible());
    frozen_->verticalScrollBar()->setValue(verticalScrollBar()->value());
    frozen_->viewport()->update();
}

bool TFrozenColumnGrid::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == horizontalHeader() && (event->type() == QEvent::Resize || event->type() == QEvent::FontChange))
        UpdateFrozenGeometry();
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

void TFrozenColumnGrid::KeepClearOfFrozen(const QModelIndex &index)
{
    if (!index.isValid() || index.column() == 0)
        return;
    const int left = visualRect(index).left();
    const int hidden = frozen_->width() - left;
    if (hidden > 0)
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - hidden);
}

QModelIndex TFrozenColumnGrid::moveCursor(CursorAction cursorAction, Qt::KeyboardModifiers modifiers)
{
    const QModelIndex current = QTableWidget::moveCursor(cursorAction, modifiers);
    if (cursorAction == MoveLeft || cursorAction == MoveHome)
        KeepClearOfFrozen(current);
    return current;
}

void TFrozenColumnGrid::scrollTo(const QModelIndex &index, ScrollHint hint)
{
    // The first column is always in sight: only the rows scroll for it.
    if (index.isValid() && index.column() == 0) {
        const int sideways = horizontalScrollBar()->value();
        QTableWidget::scrollTo(index, hint);
        horizontalScrollBar()->setValue(sideways);
        return;
    }
    QTableWidget::scrollTo(index, hint);
    KeepClearOfFrozen(index);
}
