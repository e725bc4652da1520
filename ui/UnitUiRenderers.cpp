/*
 * Two item delegates show translated text for stored values without changing those values.
 * TUiChoiceRenderer sits on a QComboBox: as its item delegate it draws the list entries, and as
 * its event filter it draws the closed combo. Both go through ChoiceItemDisplayText, which
 * translates prefix plus item, or one separator-delimited field of it. TUiGridRenderer joins a
 * QTableWidget's delegate chain, in the grid's delegate slot or behind a TGridTheme. It forwards
 * painting, sizing and editing to the previous delegate and overpaints registered columns below
 * the fixed rows. TGridDisplayText works out the same shown text without painting. Both renderers
 * are found again by object name, which keeps each attach to one renderer per control.
 */
#include "UnitUiRenderers.h"

#include "UnitUiLanguage.h"
#include "UnitUiTheme.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QHeaderView>
#include <QPainter>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTableWidget>

namespace {

// Matches the object name set in the constructor, among direct children only.
TUiChoiceRenderer *ChoiceRendererOf(const QComboBox *combo)
{
    return combo ? combo->findChild<TUiChoiceRenderer *>(QStringLiteral("UiChoiceRenderer"),
                                                         Qt::FindDirectChildrenOnly)
                 : nullptr;
}

TUiGridRenderer *GridRendererOf(const QTableWidget *grid)
{
    return grid ? grid->findChild<TUiGridRenderer *>(QStringLiteral("UiGridRenderer"),
                                                     Qt::FindDirectChildrenOnly)
                : nullptr;
}

// Read from the dynamic property "uiFixedRows"; when it is absent the value is 0 and every row is
// treated as data.
int FixedRows(const QTableWidget *grid) { return grid->property("uiFixedRows").toInt(); }

// Text at 4 pixels from the left, vertically centred, one line, clipped.
void DrawCellText(QPainter *p, const QRect &rect, const QString &text)
{
    // Saved and restored so the clip does not reach later painting.
    p->save();
    p->setClipRect(rect);
    p->drawText(rect.adjusted(4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text);
    p->restore();
}

} // namespace

// ---- choice renderer ---------------------------------------------------------
TUiChoiceRenderer::TUiChoiceRenderer(QComboBox *combo) : QStyledItemDelegate(combo), ComboGuard(combo)
{
    setObjectName(QStringLiteral("UiChoiceRenderer"));
}

TUiChoiceRenderer::~TUiChoiceRenderer()
{
    // The combo paints its stored texts again, unless the combo itself is
    // going (its dynamic type is no longer a combo box then).
    if (QComboBox *combo = Combo()) {
        combo->removeEventFilter(this);
        // A default delegate goes back only while this renderer still holds the slot; a delegate
        // set later is left alone.
        if (combo->itemDelegate() == this)
            combo->setItemDelegate(new QStyledItemDelegate(combo));
        combo->update();
    }
}

void TUiChoiceRenderer::DrawItem(QPainter *painter, int index, const QRect &rect, bool selected) const
{
    const QComboBox *combo = Combo();
    if (!combo)
        return;
    // Background and pen come from the combo's palette, highlight colours when selected; an index
    // out of range gets only the background.
    painter->save();
    painter->setFont(combo->font());
    const QPalette pal = combo->palette();
    painter->fillRect(rect, selected ? pal.color(QPalette::Highlight) : pal.color(QPalette::Base));
    painter->setPen(selected ? pal.color(QPalette::HighlightedText) : pal.color(QPalette::Text));
    if (index >= 0 && index < combo->count()) {
        const QString text = ChoiceItemDisplayText(combo, index);
        const int th = painter->fontMetrics().height();
        // Centres one text line; for a rect 24 high with a 16-pixel font line the text starts 4
        // below the rect's top.
        const int top = rect.top() + (rect.height() - th) / 2;
        painter->setClipRect(rect);
        painter->drawText(QRect(rect.left() + 4, top, std::max(0, rect.width() - 4), th),
                          Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);
    }
    painter->restore();
}

void TUiChoiceRenderer::paint(QPainter *painter, const QStyleOptionViewItem &option,
                              const QModelIndex &index) const
{
    // The list view's model row is the combo's item index.
    DrawItem(painter, index.row(), option.rect, option.state & QStyle::State_Selected);
}

bool TUiChoiceRenderer::eventFilter(QObject *watched, QEvent *event)
{
    // Only paint events of the guarded combo are drawn here; anything else gets a null combo.
    QComboBox *combo = event->type() == QEvent::Paint && watched == ComboGuard.data() ? Combo() : nullptr;
    if (combo) {
        // The closed combo shows the displayed text of its current item.
        QStylePainter p(combo);
        QStyleOptionComboBox opt;
        opt.initFrom(combo);
        opt.editable = false;
        opt.frame = true;
        opt.subControls = QStyle::SC_All;
        opt.currentText = ChoiceItemDisplayText(combo, combo->currentIndex());
        p.drawComplexControl(QStyle::CC_ComboBox, opt);
        p.drawControl(QStyle::CE_ComboBoxLabel, opt);
        // Returning true suppresses the combo's own painting, which would show the stored text.
        return true;
    }
    // The combo is watched for painting only. It is not an editor of its list
    // view: the item delegate's editor handling would commit it to that view
    // on every focus change and swallow its Tab and Esc keys.
    if (watched == ComboGuard.data())
        return false;
    return QStyledItemDelegate::eventFilter(watched, event);
}

void AttachChoiceRenderer(QComboBox *combo, const QString &prefix)
{
    // A second attach does nothing and keeps the existing prefix.
    if (!combo || ChoiceRendererOf(combo))
        return;
    auto *r = new TUiChoiceRenderer(combo);
    r->Prefix = prefix;
    // Items can only be picked: the edit part goes away.
    combo->setEditable(false);
    combo->setItemDelegate(r);
    combo->installEventFilter(r);
    combo->update();
}

void AttachChoiceRendererField(QComboBox *combo, const QString &separator, int fieldIndex, const QString &prefix)
{
    // Creates the renderer if needed, then overwrites all three settings, so a renderer that was
    // already attached takes the new field rules.
    AttachChoiceRenderer(combo, QString());
    if (TUiChoiceRenderer *r = ChoiceRendererOf(combo)) {
        r->Separator = separator;
        r->FieldIndex = fieldIndex;
        r->Prefix = prefix;
        combo->update();
    }
}

// Example: separator " - ", FieldIndex 1, prefix "p.", item "A - b - C": the loop sets pos to 4,
// end becomes 5, and the result is "A - " + translation of "p.b" + " - C".
QString ChoiceItemDisplayText(const QComboBox *combo, int index)
{
    if (!combo || index < 0 || index >= combo->count())
        return QString();
    const QString item = combo->itemText(index);
    const TUiChoiceRenderer *r = ChoiceRendererOf(combo);
    if (!r)
        return item;
    if (r->Separator.isEmpty())
        return TranslateUiText(r->Prefix + item);
    // pos moves past FieldIndex separators to the start of the wanted field.
    qsizetype pos = 0;
    for (int i = 0; i < r->FieldIndex; ++i) {
        const qsizetype at = item.indexOf(r->Separator, pos);
        if (at < 0)
            return TranslateUiText(item); // no such field: the whole item, no prefix
        pos = at + r->Separator.size();
    }
    qsizetype end = item.indexOf(r->Separator, pos);
    // The last field runs to the end of the item.
    if (end < 0)
        end = item.size();
    return item.left(pos) + TranslateUiText(r->Prefix + item.mid(pos, end - pos)) + item.mid(end);
}

// ---- grid renderer -----------------------------------------------------------------
TUiGridRenderer::TUiGridRenderer(QTableWidget *grid) : QStyledItemDelegate(grid), Grid(grid)
{
    setObjectName(QStringLiteral("UiGridRenderer"));
}

TUiGridRenderer::~TUiGridRenderer()
{
    // The grid may be part-way through its own destruction (only a QWidget
    // by then): ask the parent rather than cast the guarded pointer.
    auto *grid = qobject_cast<QTableWidget *>(parent());
    // Returns when the parent is no longer a table widget or the guarded pointer has already been
    // cleared.
    if (!grid || Grid.isNull())
        return;
    if (grid->itemDelegate() == this) {
        // Hands the slot back to the delegate this renderer wrapped, or to a fresh default one.
        grid->setItemDelegate(PreviousDrawCell ? PreviousDrawCell.data() : new QStyledItemDelegate(grid));
    } else if (auto *theme = qobject_cast<TGridTheme *>(grid->itemDelegate())) {
        if (theme->PreviousPrepareCanvas() == this)
            theme->SetPrevious(PreviousDrawCell);
    }
}

QString TUiGridRenderer::PrefixOf(int column, bool &found) const
{
    // Entries read "column=prefix", and the first match wins; the "=" keeps column 3 from matching
    // an entry for 13.
    const QString key = QString::number(column) + QLatin1Char('=');
    for (const QString &e : ColumnPrefixes)
        if (e.startsWith(key)) {
            found = true;
            return e.mid(key.size());
        }
    // found separates an absent column from one registered with an empty prefix.
    found = false;
    return QString();
}

void TUiGridRenderer::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The previous delegate paints first, including theme colours and selection, and this one then
    // overpaints.
    if (PreviousDrawCell)
        PreviousDrawCell->paint(painter, option, index);
    else
        QStyledItemDelegate::paint(painter, option, index);
    // Fixed rows, unregistered columns and empty cells keep the previous delegate's painting.
    if (!Grid || index.row() < FixedRows(Grid))
        return;
    bool found = false;
    const QString prefix = PrefixOf(index.column(), found);
    if (!found)
        return;
    const QString stored = index.data(Qt::DisplayRole).toString();
    if (stored.isEmpty())
        return;
    const bool selected = option.state & QStyle::State_Selected;
    painter->save();
    // The fill hides the previous text before the translated text is drawn.
    painter->fillRect(option.rect, selected ? option.palette.color(QPalette::Highlight)
                                            : option.palette.color(QPalette::Base));
    painter->setFont(option.font);
    painter->setPen(selected ? option.palette.color(QPalette::HighlightedText)
                             : option.palette.color(QPalette::Text));
    DrawCellText(painter, option.rect, TranslateUiText(prefix + stored));
    painter->restore();
}

QSize TUiGridRenderer::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // Sizing and editing pass straight through, so editors work on the stored value while cells
    // show the translated one.
    return PreviousDrawCell ? PreviousDrawCell->sizeHint(option, index) : QStyledItemDelegate::sizeHint(option, index);
}

QWidget *TUiGridRenderer::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    return PreviousDrawCell ? PreviousDrawCell->createEditor(parent, option, index)
                            : QStyledItemDelegate::createEditor(parent, option, index);
}

void TUiGridRenderer::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (PreviousDrawCell)
        PreviousDrawCell->setEditorData(editor, index);
    else
        QStyledItemDelegate::setEditorData(editor, index);
}

void TUiGridRenderer::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    if (PreviousDrawCell)
        PreviousDrawCell->setModelData(editor, model, index);
    else
        QStyledItemDelegate::setModelData(editor, model, index);
}

void TUiGridRenderer::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                           const QModelIndex &index) const
{
    if (PreviousDrawCell)
        PreviousDrawCell->updateEditorGeometry(editor, option, index);
    else
        QStyledItemDelegate::updateEditorGeometry(editor, option, index);
}

void AttachGridRenderer(QTableWidget *grid, int column, const QString &prefix)
{
    if (!grid)
        return;
    TUiGridRenderer *r = GridRendererOf(grid);
    if (!r) {
        r = new TUiGridRenderer(grid);
        // Behind the theme's painter when there is one, so the theme's
        // colours come first and the chain never loops.
        if (auto *theme = qobject_cast<TGridTheme *>(grid->itemDelegate())) {
            // Inserted between the theme and whatever the theme wrapped before.
            r->PreviousDrawCell = theme->PreviousPrepareCanvas();
            theme->SetPrevious(r);
        } else {
            r->PreviousDrawCell = grid->itemDelegate();
            grid->setItemDelegate(r);
        }
    }
    const QString key = QString::number(column) + QLatin1Char('=');
    // Attaching a column again replaces its entry; a second entry would never be reached, since
    // PrefixOf stops at the first.
    for (int i = 0; i < r->ColumnPrefixes.size(); ++i)
        if (r->ColumnPrefixes[i].startsWith(key)) {
            r->ColumnPrefixes[i] = key + prefix;
            // The viewport is repainted so cells pick up the new prefix at once.
            grid->viewport()->update();
            return;
        }
    r->ColumnPrefixes << key + prefix;
    grid->viewport()->update();
}

// Renderer and fixed-row count are read once, so one instance does not see rules attached after it
// was built.
TGridDisplayText::TGridDisplayText(const QTableWidget *grid)
    : grid_(grid), renderer_(GridRendererOf(grid)), fixedRows_(grid ? FixedRows(grid) : 0)
{
}

QString TGridDisplayText::Stored(int column, int row) const
{
    if (!grid_)
        return QString();
    // A negative row stands for the header row.
    if (row < 0) {
        // The title row: the column's header caption.
        if (column < 0 || column >= grid_->columnCount() || grid_->horizontalHeader()->isHidden())
            return QString();
        const QTableWidgetItem *h = grid_->horizontalHeaderItem(column);
        return h ? h->text() : QString();
    }
    const QTableWidgetItem *it = grid_->item(row, column);
    return it ? it->text() : QString();
}

QString TGridDisplayText::Shown(int column, int row, const QString &stored) const
{
    // The same rule as paint: only data rows, non-empty values and registered columns are
    // translated.
    if (renderer_ && row >= fixedRows_ && !stored.isEmpty()) {
        bool found = false;
        const QString prefix = renderer_->PrefixOf(column, found);
        if (found)
            return TranslateUiText(prefix + stored);
    }
    return stored;
}

QString TGridDisplayText::RulesKey() const
{
    // Equal keys mean equal translation rules; for example 1 fixed row with entries "2=a." and
    // "4=b." joins the entries with the character of code 1 after "1;", and no renderer gives just
    // "1".
    QString key = QString::number(fixedRows_);
    if (renderer_)
        key += QLatin1Char(';') + renderer_->ColumnPrefixes.join(QChar(1));
    return key;
}

QString GridCellDisplayText(const QTableWidget *grid, int column, int row)
{
    // A fresh reader on each call, so it uses the grid's current renderer and fixed rows.
    return TGridDisplayText(grid).Cell(column, row);
}
