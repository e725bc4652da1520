#include "UnitUiGridMeasure.h"

#include "UnitUiLanguage.h"
#include "UnitUiRenderers.h"

#include <QFontMetrics>
#include <QHash>
#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace {

// One counter for every grid: a grid made where a deleted one lived never
// takes up its revisions, so a fingerprint cannot match by chance.
uint64_t g_revisions = 0;

// A batch this large is mostly a new load, where many cells repeat (a
// product, "Yes", a pending count): each distinct text is measured once.
constexpr int kRememberTextsFrom = 256;

} // namespace

TGridTextWidths *TGridTextWidths::Of(QTableWidget *grid)
{
    if (!grid)
        return nullptr;
    auto *t = grid->findChild<TGridTextWidths *>(QStringLiteral("UiGridTextWidths"), Qt::FindDirectChildrenOnly);
    return t ? t : new TGridTextWidths(grid);
}

TGridTextWidths::TGridTextWidths(QTableWidget *grid) : QObject(grid), grid_(grid), revision_(++g_revisions)
{
    setObjectName(QStringLiteral("UiGridTextWidths"));
    QAbstractItemModel *m = grid->model();
    connect(m, &QAbstractItemModel::dataChanged, this, &TGridTextWidths::CellsChanged);
    connect(m, &QAbstractItemModel::headerDataChanged, this, &TGridTextWidths::TitlesChanged);
    connect(m, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { RowsInserted(first, last); });
    connect(m, &QAbstractItemModel::rowsRemoved, this,
            [this](const QModelIndex &, int first, int last) { RowsRemoved(first, last); });
    // Rows that move, a sort, new columns: every cell may sit elsewhere.
    connect(m, &QAbstractItemModel::rowsMoved, this, &TGridTextWidths::Reset);
    connect(m, &QAbstractItemModel::columnsInserted, this, &TGridTextWidths::Reset);
    connect(m, &QAbstractItemModel::columnsRemoved, this, &TGridTextWidths::Reset);
    connect(m, &QAbstractItemModel::columnsMoved, this, &TGridTextWidths::Reset);
    connect(m, &QAbstractItemModel::layoutChanged, this, &TGridTextWidths::Reset);
    connect(m, &QAbstractItemModel::modelReset, this, &TGridTextWidths::Reset);
}

void TGridTextWidths::Changed() { revision_ = ++g_revisions; }

void TGridTextWidths::Reset()
{
    Changed();
    all_ = true;
}

void TGridTextWidths::CellsChanged(const QModelIndex &topLeft, const QModelIndex &bottomRight, const QList<int> &roles)
{
    // A colour, a tip or a flag of the program's own shows no other text.
    if (!roles.isEmpty() && !roles.contains(Qt::DisplayRole) && !roles.contains(Qt::EditRole))
        return;
    if (all_) {
        Changed();
        return;
    }
    const int top = topLeft.row(), bottom = bottomRight.row();
    const int left = topLeft.column(), right = bottomRight.column();
    if (top < 0 || left < 0 || bottom >= rows_ || right >= int(columns_.size()) || top > bottom || left > right) {
        Reset();
        return;
    }
    // A window that writes its rows again with the texts they had (a
    // refresh) lays nothing out again.
    bool changed = false;
    for (int col = left; col <= right; ++col) {
        TColumn &c = columns_[size_t(col)];
        for (int row = top; row <= bottom; ++row) {
            if (c.dirty[size_t(row)]) {
                changed = true;
                continue;
            }
            const QTableWidgetItem *it = grid_->item(row, col);
            const size_t stored = qHash(it ? it->text() : QString());
            if (stored == c.stored[size_t(row)])
                continue;
            c.dirty[size_t(row)] = 1;
            ++c.dirtyCount;
            changed = true;
        }
    }
    if (changed)
        Changed();
}

void TGridTextWidths::TitlesChanged(Qt::Orientation orientation, int first, int last)
{
    // The row titles are not measured.
    if (orientation != Qt::Horizontal)
        return;
    const bool shown = !grid_->horizontalHeader()->isHidden();
    if (all_ || first < 0 || last >= int(columns_.size())) {
        Reset();
        return;
    }
    // A hidden title row shows no change; it is measured when shown, which
    // changes the fingerprint by itself.
    for (int col = first; col <= last; ++col) {
        TColumn &c = columns_[size_t(col)];
        const QTableWidgetItem *h = grid_->horizontalHeaderItem(col);
        const QString text = h ? h->text() : QString();
        if (c.titleKnown && text == c.titleText)
            continue;
        c.titleText = text;
        c.titleKnown = true;
        c.titleDirty = true;
        if (shown)
            Changed();
    }
}

void TGridTextWidths::RowsInserted(int first, int last)
{
    Changed();
    if (all_)
        return;
    if (first < 0 || first > rows_ || last < first) {
        Reset();
        return;
    }
    const int n = last - first + 1;
    for (TColumn &c : columns_) {
        c.width.insert(c.width.begin() + first, size_t(n), 0);
        c.stored.insert(c.stored.begin() + first, size_t(n), 0);
        c.dirty.insert(c.dirty.begin() + first, size_t(n), char(1));
        c.dirtyCount += n;
    }
    rows_ += n;
}

void TGridTextWidths::RowsRemoved(int first, int last)
{
    Changed();
    if (all_)
        return;
    if (first < 0 || last >= rows_ || last < first) {
        Reset();
        return;
    }
    for (TColumn &c : columns_) {
        c.dirtyCount -= int(std::count(c.dirty.begin() + first, c.dirty.begin() + last + 1, char(1)));
        c.width.erase(c.width.begin() + first, c.width.begin() + last + 1);
        c.stored.erase(c.stored.begin() + first, c.stored.begin() + last + 1);
        c.dirty.erase(c.dirty.begin() + first, c.dirty.begin() + last + 1);
        // The widest may have gone with them; the others are known.
        c.widestValid = false;
    }
    rows_ -= last - first + 1;
}

void TGridTextWidths::Validate(const QFont &font)
{
    const QString rules = TGridDisplayText(grid_).RulesKey();
    const quint64 language = UiLanguageGeneration();
    // The counts are checked too: a change made with the model's signals
    // blocked is measured whole rather than missed.
    if (font != font_ || rules != rules_ || language != language_ || grid_->rowCount() != rows_ ||
        grid_->columnCount() != int(columns_.size()))
        all_ = true;
    if (!all_)
        return;
    all_ = false;
    font_ = font;
    rules_ = rules;
    language_ = language;
    rows_ = grid_->rowCount();
    TColumn fresh;
    fresh.width.assign(size_t(rows_), 0);
    fresh.stored.assign(size_t(rows_), 0);
    fresh.dirty.assign(size_t(rows_), char(1));
    fresh.dirtyCount = rows_;
    columns_.assign(size_t(grid_->columnCount()), fresh);
}

int TGridTextWidths::Widest(int column, const QFont &font)
{
    if (!grid_ || column < 0 || column >= grid_->columnCount())
        return -1;
    Validate(font);
    TColumn &c = columns_[size_t(column)];
    const QFontMetrics fm(font);
    const TGridDisplayText display(grid_);
    if (c.dirtyCount > 0) {
        QHash<QString, int> seen;
        const bool remember = c.dirtyCount >= kRememberTextsFrom;
        for (int row = 0; row < rows_ && c.dirtyCount > 0; ++row) {
            if (!c.dirty[size_t(row)])
                continue;
            const QString stored = display.Stored(column, row);
            c.stored[size_t(row)] = qHash(stored);
            const QString text = display.Shown(column, row, stored);
            int w = 0;
            if (!remember) {
                w = fm.horizontalAdvance(text);
            } else if (auto known = seen.constFind(text); known != seen.constEnd()) {
                w = *known;
            } else {
                w = fm.horizontalAdvance(text);
                seen.insert(text, w);
            }
            ++measured_;
            const int old = c.width[size_t(row)];
            c.width[size_t(row)] = w;
            c.dirty[size_t(row)] = 0;
            --c.dirtyCount;
            if (c.widestValid) {
                if (w >= c.widest)
                    c.widest = w;
                else if (old == c.widest)
                    c.widestValid = false;
            }
        }
    }
    if (!c.widestValid) {
        c.widest = c.width.empty() ? 0 : *std::max_element(c.width.begin(), c.width.end());
        c.widestValid = true;
    }
    int widest = rows_ > 0 ? c.widest : -1;
    // The title row while it shows; its text is remembered while hidden.
    if (!grid_->horizontalHeader()->isHidden()) {
        if (c.titleDirty) {
            c.titleText = display.Stored(column, -1);
            c.titleKnown = true;
            c.title = fm.horizontalAdvance(display.Shown(column, -1, c.titleText));
            c.titleDirty = false;
            ++measured_;
        }
        widest = std::max(widest, c.title);
    }
    return widest;
}
