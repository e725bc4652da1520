/*
 * A dialog for managing dashboard indicators. A grid lists every indicator with its Order column
 * held in place, and combo boxes pick a value source (register or plan) and an indicator type.
 * User actions arrive as Qt signals, go to the Click/Change handlers, and from there to the
 * manager model functions that read and write the database. After most writes, LoadIndicatorGrid
 * reloads the grid and reselects a row. The SuppressEvents flag is shared state: it is set through
 * SuppressGuard while the code itself changes the widgets, so handlers that check it ignore the
 * change signals this causes. Every write first asks for confirmation through ConfirmContinue.
 */
#include "unitIndicatorsManager.h"

#include "UnitMainWindowHooks.h"
#include "UnitIndicatorSchema.h"
#include "UnitIndicatorStore.h"
#include "UnitIndicatorsManagerModel.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutIndicatorsManager.h"
#include "UnitUiFrozenGrid.h"
#include "UnitUiRenderers.h"
#include "UnitUiWidgets.h"

#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QShowEvent>
#include <QStyledItemDelegate>
#include <QTableWidget>

#include <exception>

// The destructor resets this pointer only when it points at the instance being destroyed.
TFormIndicatorsManager *FormIndicatorsManager = nullptr;

namespace {

// Makes a button positioned by left, top, width and height, with its caption set.
QPushButton *MakeButton(QWidget *parent, const char *name, const QString &caption, int l, int t, int w, int h)
{
    auto *b = Make<QPushButton>(parent, name, l, t, w, h);
    b->setText(caption);
    return b;
}

// Makes a combo box at the given geometry, filled with the given items in order.
QComboBox *MakeCombo(QWidget *parent, const char *name, const QStringList &items, int l, int t, int w, int h)
{
    auto *c = Make<QComboBox>(parent, name, l, t, w, h);
    c->addItems(items);
    return c;
}

// Any text other than "no" or "0" (trimmed, any letter case) counts as visible, so "Yes" is true,
// " NO" is false, and an empty or missing cell is true.
bool RowCountsVisible(const QString &cell)
{
    const QString v = cell.trimmed().toLower();
    return v == QLatin1String("yes") || (v != QLatin1String("no") && v != QLatin1String("0"));
}

// Row colours: shown indicators green, hidden ones red, every cell bold. It
// sits in front of the translated-word renderer, so those cells take the
// same colours; the theme's painter sits in front of both.
class TIndicatorRowPainter : public QStyledItemDelegate {
public:
    // Puts itself in front of whatever delegate the grid has at this moment and keeps that one in
    // previous_, so the earlier renderer still draws the text with the colours set here. The grid
    // is the QObject parent and so owns this object.
    explicit TIndicatorRowPainter(QTableWidget *grid) : QStyledItemDelegate(grid), grid_(grid)
    {
        setObjectName(QStringLiteral("IndicatorRowPainter"));
        previous_ = grid->itemDelegate();
        grid->setItemDelegate(this);
    }

    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const QTableWidget *g = grid_.data();
        const QTableWidgetItem *idCell = g ? g->item(index.row(), mg::Id) : nullptr;
        // The Order column, and any row without an id (the blank row shown for an empty list),
        // keep the earlier painter's look unchanged.
        if (!g || index.column() == mg::Order || !idCell || idCell->text().trimmed().isEmpty()) {
            PaintPrevious(painter, option, index);
            return;
        }
        const QTableWidgetItem *visibleCell = g->item(index.row(), mg::Visible);
        const bool visible = RowCountsVisible(visibleCell ? visibleCell->text() : QString());
        // A selected row gets darker red or green with white text instead of the style's own
        // highlight colour, so a visible or hidden row can still be told apart while selected.
        const bool selected = option.state & QStyle::State_Selected;
        QColor bg, fg;
        if (selected) {
            // Dark enough for white text at 4.5:1.
            bg = visible ? QColor(40, 110, 55) : QColor(170, 64, 64);
            fg = Qt::white;
        } else {
            bg = visible ? QColor(222, 248, 226) : QColor(255, 230, 230);
            // When not selected, only the Visible column takes the green or red text; all other
            // columns are black.
            fg = index.column() == mg::Visible ? (visible ? QColor(0, 96, 40) : QColor(150, 32, 32)) : QColor(Qt::black);
        }
        painter->fillRect(option.rect, bg);
        QStyleOptionViewItem o(option);
        // The selected flag is cleared and the highlight colours are set to the row colours, so
        // the chained painter cannot draw its own selection over the tint.
        o.state &= ~QStyle::State_Selected;
        o.palette.setColor(QPalette::Base, bg);
        o.palette.setColor(QPalette::Text, fg);
        o.palette.setColor(QPalette::Highlight, bg);
        o.palette.setColor(QPalette::HighlightedText, fg);
        o.font.setBold(true);
        PaintPrevious(painter, o, index);
    }

private:
    // Paints with the delegate that was installed before this one, or with the plain styled
    // painting when that delegate no longer exists.
    void PaintPrevious(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
    {
        if (previous_)
            previous_->paint(painter, option, index);
        else
            QStyledItemDelegate::paint(painter, option, index);
    }
    // QPointer turns into null when the grid or the earlier delegate is destroyed, so paint falls
    // back instead of using a freed object.
    QPointer<QTableWidget> grid_;
    QPointer<QAbstractItemDelegate> previous_;
};

// Sets the flag for the lifetime of the guard and then restores its earlier value instead of
// clearing it. Because of this, nested guards (ShowIndicatorSource calls LoadSourceItems, which
// also takes one) do not end the suppression early.
struct SuppressGuard {
    bool &flag;
    bool before;
    explicit SuppressGuard(bool &f) : flag(f), before(f) { flag = true; }
    ~SuppressGuard() { flag = before; }
};

} // namespace

TFormIndicatorsManager::TFormIndicatorsManager(QWidget *parent) : QDialog(parent)
{
    RegisterIndicatorsManagerLayout();
    setObjectName(QStringLiteral("FormIndicatorsManager"));
    setWindowTitle(TranslateUiText(QStringLiteral("Visual Indicators")));
    resize(1120, 600);
    // The grid needs the panels and combos to exist first, because its handlers read them.
    BuildControls();
    KeepEnterForFields(this);
}

TFormIndicatorsManager::~TFormIndicatorsManager()
{
    if (FormIndicatorsManager == this)
        FormIndicatorsManager = nullptr;
}

void TFormIndicatorsManager::BuildControls()
{
    // Top panel: source type, source list, Apply, indicator type, Create and Refresh, with the
    // status line below them.
    PanelTop = Make<QFrame>(this, "PanelTop");
    PanelTop->setFrameShape(QFrame::NoFrame);
    SetUiAlign(PanelTop, TUiAlign::Top);
    PanelTop->setGeometry(0, 0, 1120, 96);
    LabelSourceType = MakeLabel(PanelTop, "LabelSourceType", TranslateUiText(QStringLiteral("Source type")), 16, 10, 120, 18);
    // Item 0 must be the register source and item 1 the plan source, because SelectedSourceType
    // and ShowIndicatorSource map the indices in this order.
    ComboSourceType = MakeCombo(PanelTop, "ComboSourceType", {QStringLiteral("Registry"), QStringLiteral("Calculation Plan")},
                                16, 32, 150, 24);
    LabelSource = MakeLabel(PanelTop, "LabelSource", TranslateUiText(QStringLiteral("Source for new/selected indicator")), 184, 10, 240, 18);
    ComboRegistry = MakeCombo(PanelTop, "ComboRegistry", {}, 184, 32, 430, 24);
    ButtonApplySource = MakeButton(PanelTop, "ButtonApplySource", TranslateUiText(QStringLiteral("Apply source")), 626, 28, 110, 30);
    // Apply and Create stay disabled until UpdateIndicatorCommands finds a complete selection.
    ButtonApplySource->setEnabled(false);
    LabelIndicatorType = MakeLabel(PanelTop, "LabelIndicatorType", TranslateUiText(QStringLiteral("Type")), 748, 10, 80, 18);
    ComboIndicatorType = MakeCombo(PanelTop, "ComboIndicatorType", {QStringLiteral("analog"), QStringLiteral("text")},
                                   748, 32, 90, 24);
    ButtonAdd = MakeButton(PanelTop, "ButtonAdd", TranslateUiText(QStringLiteral("Create new indicator")), 850, 28, 154, 30);
    ButtonAdd->setEnabled(false);
    ButtonRefresh = MakeButton(PanelTop, "ButtonRefresh", TranslateUiText(QStringLiteral("Refresh")), 1016, 28, 88, 30);
    LabelStatus = MakeLabel(PanelTop, "LabelStatus", TranslateUiText(QStringLiteral("Ready")), 16, 68, 1080, 18);
    AttachChoiceRenderer(ComboSourceType, QString());
    AttachChoiceRenderer(ComboIndicatorType, QString());
    // Index 0 lasts only until the first show: FormShow reloads with applySource false, and that
    // clears both combos to -1.
    ComboSourceType->setCurrentIndex(0);
    ComboIndicatorType->setCurrentIndex(0);
    // Long source items stay readable in the open list.
    ComboRegistry->view()->setTextElideMode(Qt::ElideNone);
    ComboRegistry->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);

    // Bottom panel holding the row commands and the visibility box; Close is anchored to the
    // bottom right corner.
    PanelButtons = Make<QFrame>(this, "PanelButtons");
    PanelButtons->setFrameShape(QFrame::NoFrame);
    SetUiAlign(PanelButtons, TUiAlign::Bottom);
    PanelButtons->setGeometry(0, 552, 1120, 48);
    ButtonEdit = MakeButton(PanelButtons, "ButtonEdit", TranslateUiText(QStringLiteral("Edit")), 16, 9, 86, 30);
    ButtonDelete = MakeButton(PanelButtons, "ButtonDelete", TranslateUiText(QStringLiteral("Delete")), 112, 9, 86, 30);
    ButtonUp = MakeButton(PanelButtons, "ButtonUp", TranslateUiText(QStringLiteral("Up")), 222, 9, 70, 30);
    ButtonDown = MakeButton(PanelButtons, "ButtonDown", TranslateUiText(QStringLiteral("Down")), 300, 9, 70, 30);
    CheckVisible = Make<QCheckBox>(PanelButtons, "CheckVisible");
    CheckVisible->setText(TranslateUiText(QStringLiteral("Visible on main screen")));
    CheckVisible->setGeometry(400, 13, 210, 24);
    ButtonClose = MakeButton(PanelButtons, "ButtonClose", TranslateUiText(QStringLiteral("Close")), 1024, 9, 80, 30);
    SetUiAnchors(ButtonClose, akRight | akBottom);

    // The Order column stays in place while the others scroll sideways.
    Grid = Make<TFrozenColumnGrid>(this, "Grid");
    SetUiAlign(Grid, TUiAlign::Client);
    Grid->setColumnCount(mg::Count);
    Grid->setHorizontalHeaderLabels(ManagerGridHeaders());
    Grid->verticalHeader()->hide();
    Grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    Grid->setSelectionMode(QAbstractItemView::SingleSelection);
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setWordWrap(false);
    Grid->horizontalHeader()->setSectionsMovable(false);
    // One width per mg column (11 entries, Order through Unit); the last section is then stretched
    // to fill the rest of the view.
    const int widths[mg::Count] = {56, 70, 52, 180, 70, 150, 70, 130, 160, 80, 72};
    for (int c = 0; c < mg::Count; ++c)
        Grid->setColumnWidth(c, widths[c]);
    Grid->horizontalHeader()->setStretchLastSection(true);
    // Stored words drawn translated; the row colours in front of them.
    AttachGridRenderer(Grid, mg::Visible, QString());
    AttachGridRenderer(Grid, mg::Type, QString());
    // Created after the renderers are attached, so the delegate it finds installed, and paints
    // through, is already in place.
    new TIndicatorRowPainter(Grid);

    connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(); });
    connect(ButtonEdit, &QPushButton::clicked, this, [this] { ButtonEditClick(); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(); });
    connect(ButtonUp, &QPushButton::clicked, this, [this] { ButtonUpClick(); });
    connect(ButtonDown, &QPushButton::clicked, this, [this] { ButtonDownClick(); });
    connect(ButtonApplySource, &QPushButton::clicked, this, [this] { ButtonApplySourceClick(); });
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] { ButtonRefreshClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
    connect(CheckVisible, &QCheckBox::clicked, this, [this] { CheckVisibleClick(); });
    // A change of source type reloads the source list; the other two combos only refresh the tint
    // and the buttons.
    connect(ComboSourceType, &QComboBox::currentIndexChanged, this, [this] { ComboSourceTypeChange(); });
    connect(ComboRegistry, &QComboBox::currentIndexChanged, this, [this] { ComboSourceChange(); });
    // Choosing an indicator type can enable Create, so it runs the same refresh as a source
    // change.
    connect(ComboIndicatorType, &QComboBox::currentIndexChanged, this, [this] { ComboSourceChange(); });
    // Only the new row is taken from currentCellChanged; the column and the previous cell are
    // ignored.
    connect(Grid, &QTableWidget::currentCellChanged, this, [this](int row) { GridSelectCell(row); });
    // A click on the row that is already current shows its source as well.
    connect(Grid, &QTableWidget::cellClicked, this, [this](int row) { GridSelectCell(row); });
}

// ---- showing -------------------------------------------------------------------------

void TFormIndicatorsManager::showEvent(QShowEvent *event)
{
    // Only show events the program itself causes reload the grid, not ones from the window system
    // such as restoring a minimized window. An exception is shown to the user instead of leaving
    // through the event loop.
    if (!event->spontaneous()) {
        try {
            FormShow();
        } catch (const std::exception &e) {
            Report(QString::fromUtf8(e.what()));
        }
    }
    QDialog::showEvent(event);
}

// Opens with no indicator selected and empty source combos.
void TFormIndicatorsManager::FormShow() { LoadIndicatorGrid(QString(), false); }

void TFormIndicatorsManager::SetStatus(const QString &text) { LabelStatus->setText(text); }

// Failures go to the status line and to a warning box.
void TFormIndicatorsManager::Report(const QString &text)
{
    SetStatus(text);
    ShowPlainMessage(this, text, TPlainBoxKind::Warning);
}

// ---- grid ----------------------------------------------------------------------------

QString TFormIndicatorsManager::CellText(int row, int column) const
{
    const QTableWidgetItem *it = Grid->item(row, column);
    return it ? it->text() : QString();
}

// A row counts as data only when it is inside the grid and has a non-blank id. This excludes the
// blank row and makes the row - 1 and row + 1 checks safe at both ends.
bool TFormIndicatorsManager::IsDataRow(int row) const
{
    return row >= 0 && row < Grid->rowCount() && !CellText(row, mg::Id).trimmed().isEmpty();
}

int TFormIndicatorsManager::CurrentRow() const
{
    const int row = Grid->currentRow();
    return IsDataRow(row) ? row : -1;
}

QString TFormIndicatorsManager::SelectedIndicatorId() const
{
    const int row = CurrentRow();
    return row < 0 ? QString() : CellText(row, mg::Id).trimmed();
}
QString TFormIndicatorsManager::SelectedIndicatorType() const
{
    const int row = CurrentRow();
    return row < 0 ? QString() : CellText(row, mg::Type).trimmed();
}
QString TFormIndicatorsManager::SelectedIndicatorRegistry() const
{
    const int row = CurrentRow();
    return row < 0 ? QString() : CellText(row, mg::Registry).trimmed();
}
QString TFormIndicatorsManager::SelectedSourceType() const
{
    // Returns an empty string when no source type is chosen (index -1).
    switch (ComboSourceType->currentIndex()) {
    case 0:
        return kSourceRegistry;
    case 1:
        return kSourcePlan;
    default:
        return QString();
    }
}
QString TFormIndicatorsManager::SelectedSourceId() const
{
    // The source id is taken from the current item text through ItemIdBeforeBar; it is empty when
    // nothing is selected.
    return ComboRegistry->currentIndex() < 0 ? QString() : ItemIdBeforeBar(ComboRegistry->currentText());
}

void TFormIndicatorsManager::LoadIndicatorGrid(const QString &selectId, bool applySource)
{
    const QVector<TManagedIndicator> indicators = LoadManagedIndicators();
    {
        // While the grid is being rebuilt, both the guard and the signal blocker stop
        // currentCellChanged from reaching GridSelectCell.
        SuppressGuard guard(SuppressEvents);
        const QSignalBlocker block(Grid);
        Grid->clearContents();
        // The grid always has at least one row, so an empty list shows a single blank row that
        // IsDataRow rejects.
        Grid->setRowCount(std::max<int>(1, int(indicators.size())));
        const int orderWidth = QFontMetrics(Grid->horizontalHeader()->font())
                                   .horizontalAdvance(Grid->horizontalHeaderItem(mg::Order)->text())
                               + 16;
        // The Order column is at least 56 pixels wide, at least wide enough for its header text
        // plus 16, and never narrower than it already is.
        Grid->setColumnWidth(mg::Order, std::max({56, orderWidth, Grid->columnWidth(mg::Order)}));
        int selectRow = 0;
        bool found = false;
        {
            // Filled quietly and shown once: a change signal per cell would
            // have both views of the grid redraw 110,000 times at a large site.
            const QSignalBlocker quiet(Grid->model());
            Grid->setUpdatesEnabled(false);
            // Row 0 first gets empty items so that the blank row of an empty list still has cells;
            // when the list has indicators these are overwritten.
            for (int c = 0; c < mg::Count; ++c)
                Grid->setItem(0, c, new QTableWidgetItem(QString()));
            for (int i = 0; i < indicators.size(); ++i) {
                const QStringList cells = ManagedIndicatorCells(indicators.at(i), i + 1);
                for (int c = 0; c < mg::Count; ++c)
                    Grid->setItem(i, c, new QTableWidgetItem(cells.value(c)));
                // The first row whose id matches the trimmed selectId is chosen. With no match, or
                // an empty selectId, selectRow stays 0. For example, selecting "42" after it was
                // deleted puts the cursor on the first indicator.
                if (!found && !selectId.trimmed().isEmpty() && indicators.at(i).Id == selectId.trimmed()) {
                    selectRow = i;
                    found = true;
                }
            }
        }
        // The model's signals were blocked while it was filled, so a single dataChanged over all
        // rows and columns makes the views redraw.
        emit Grid->model()->dataChanged(Grid->model()->index(0, 0),
                                        Grid->model()->index(Grid->rowCount() - 1, mg::Count - 1));
        Grid->setUpdatesEnabled(true);
        // Setting the current cell happens while the grid's signals are still blocked, so
        // visibility and source are shown explicitly below instead of through GridSelectCell.
        if (!indicators.isEmpty() && IsDataRow(selectRow))
            Grid->setCurrentCell(selectRow, mg::Id);
        else
            Grid->setCurrentCell(-1, -1);
        FitGridColumns(Grid);
    }
    SetStatus(QString::number(indicators.size()) + TranslateUiText(QStringLiteral(" visual indicator(s).")));
    const int row = CurrentRow();
    ShowIndicatorVisibility(row);
    // With applySource set, the combos show the stored source of the selected row; otherwise they
    // are cleared.
    if (applySource)
        ShowIndicatorSource(row);
    else
        ClearSourceSelection();
}

// Refills the source list for the chosen type and preselects its first item. With no type chosen
// the list stays empty. The guard keeps clear and addItems from running ComboSourceChange.
void TFormIndicatorsManager::LoadSourceItems()
{
    SuppressGuard guard(SuppressEvents);
    ComboRegistry->clear();
    const QString type = SelectedSourceType();
    if (!type.isEmpty()) {
        // The global function is called here, not this member of the same name.
        ComboRegistry->addItems(::LoadSourceItems(type));
        ComboRegistry->setCurrentIndex(ComboRegistry->count() > 0 ? 0 : -1);
    }
    UpdateIndicatorCommands(CurrentRow());
}

// Selects the first item whose id equals the trimmed id. An empty id, or no match, leaves the
// combo with no selection.
void TFormIndicatorsManager::SelectComboItemById(QComboBox *combo, const QString &id)
{
    SuppressGuard guard(SuppressEvents);
    const QString wanted = id.trimmed();
    for (int i = 0; i < combo->count(); ++i)
        if (!wanted.isEmpty() && ItemIdBeforeBar(combo->itemText(i)) == wanted) {
            combo->setCurrentIndex(i);
            return;
        }
    combo->setCurrentIndex(-1);
}

// Shows the stored source of the row: type first, then that type's list, then the stored id. A
// non-data row, or an indicator that no longer exists, clears both combos. The indicator type
// combo is left as it is.
void TFormIndicatorsManager::ShowIndicatorSource(int row)
{
    {
        SuppressGuard guard(SuppressEvents);
        QString type, id;
        if (IsDataRow(row) && ReadIndicatorSource(CellText(row, mg::Id), type, id)) {
            ComboSourceType->setCurrentIndex(type == kSourcePlan ? 1 : 0);
            LoadSourceItems();
            SelectComboItemById(ComboRegistry, id);
        } else {
            ComboSourceType->setCurrentIndex(-1);
            ComboRegistry->clear();
            ComboRegistry->setCurrentIndex(-1);
            SetSourceColours(false);
        }
    }
    // Runs after the guard ends. Right after the stored source has been selected, it normally
    // finds no difference.
    HighlightSourceDifference(row);
    UpdateIndicatorCommands(row);
}

// Empties all three combos, which also disables Create and Apply.
void TFormIndicatorsManager::ClearSourceSelection()
{
    {
        SuppressGuard guard(SuppressEvents);
        ComboSourceType->setCurrentIndex(-1);
        ComboRegistry->clear();
        ComboRegistry->setCurrentIndex(-1);
        ComboIndicatorType->setCurrentIndex(-1);
        SetSourceColours(false);
    }
    UpdateIndicatorCommands(CurrentRow());
}

// Answers false when any combo has no selection, the row is not data, or the indicator is no
// longer stored. Otherwise it reads the stored source from the database on each call and compares
// it.
bool TFormIndicatorsManager::SourceSelectionDiffers(int row) const
{
    if (ComboSourceType->currentIndex() < 0 || ComboRegistry->currentIndex() < 0 || !IsDataRow(row))
        return false;
    QString type, id;
    if (!ReadIndicatorSource(CellText(row, mg::Id), type, id))
        return false;
    return ::SourceSelectionDiffers(type, id, SelectedSourceType(), SelectedSourceId());
}

void TFormIndicatorsManager::SetSourceColours(bool differs)
{
    // The tint is also stored as the dynamic property sourceDiffers on each combo.
    for (QComboBox *c : {ComboSourceType, ComboRegistry}) {
        // A style sheet of their own: the style's button gradient would wash
        // the tint out.
        c->setStyleSheet(differs ? QStringLiteral("QComboBox { background-color: rgb(220,235,255); color: blue;"
                                                  " border: 1px solid rgb(120,150,210); border-radius: 3px;"
                                                  " padding: 1px 4px; }")
                                 : QString());
        c->setProperty("sourceDiffers", differs);
        c->update();
    }
}

void TFormIndicatorsManager::HighlightSourceDifference(int row) { SetSourceColours(SourceSelectionDiffers(row)); }

// Create depends only on all three combos having a selection, not on the row. Up and Down need a
// data row next to the current one, so the first row cannot move up and the last cannot move down.
void TFormIndicatorsManager::UpdateIndicatorCommands(int row)
{
    const bool data = IsDataRow(row);
    ButtonAdd->setEnabled(ComboSourceType->currentIndex() >= 0 && ComboRegistry->currentIndex() >= 0
                          && ComboIndicatorType->currentIndex() >= 0);
    ButtonEdit->setEnabled(data && HasIndicatorEditorOpener());
    // The tooltip says why Edit is disabled when no editor opener exists.
    ButtonEdit->setToolTip(HasIndicatorEditorOpener() ? QString()
                                                      : TranslateUiText(QStringLiteral("The indicator editor is not available.")));
    ButtonDelete->setEnabled(data);
    CheckVisible->setEnabled(data);
    ButtonUp->setEnabled(data && IsDataRow(row - 1));
    ButtonDown->setEnabled(data && IsDataRow(row + 1));
    ButtonApplySource->setEnabled(data && SourceSelectionDiffers(row));
}

// Shows the row's stored visibility word as the check state; with no data row the box is unchecked
// and disabled.
void TFormIndicatorsManager::ShowIndicatorVisibility(int row)
{
    SuppressGuard guard(SuppressEvents);
    const bool data = IsDataRow(row);
    CheckVisible->setEnabled(data);
    CheckVisible->setChecked(data && RowCountsVisible(CellText(row, mg::Visible)));
}

// ---- events --------------------------------------------------------------------------

void TFormIndicatorsManager::GridSelectCell(int row)
{
    if (SuppressEvents)
        return;
    // Any row that is not data is passed as -1, which clears the box and the source combos.
    const int r = IsDataRow(row) ? row : -1;
    ShowIndicatorVisibility(r);
    ShowIndicatorSource(r);
}

void TFormIndicatorsManager::ComboSourceTypeChange()
{
    if (SuppressEvents)
        return;
    // LoadSourceItems preselects the first item of the new list, so the tint and buttons are
    // updated afterwards.
    LoadSourceItems();
    HighlightSourceDifference(CurrentRow());
    UpdateIndicatorCommands(CurrentRow());
}

void TFormIndicatorsManager::ComboSourceChange()
{
    if (SuppressEvents)
        return;
    HighlightSourceDifference(CurrentRow());
    UpdateIndicatorCommands(CurrentRow());
}

// ---- commands ------------------------------------------------------------------------

void TFormIndicatorsManager::ButtonAddClick()
{
    const QString type = SelectedSourceType(), sourceId = SelectedSourceId();
    const QString indicatorType = ComboIndicatorType->currentIndex() < 0 ? QString() : ComboIndicatorType->currentText();
    // Shows a hint in the status line instead of a warning box when a selection is incomplete.
    if (type.isEmpty() || sourceId.isEmpty() || indicatorType.isEmpty()) {
        SetStatus(TranslateUiText(QStringLiteral("Select source type, source and indicator type first.")));
        return;
    }
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm visual indicator creation")),
                         TranslateUiText(QStringLiteral("Create a new ")) + TranslateUiText(indicatorType)
                             + TranslateUiText(QStringLiteral(" indicator from ")) + ComboRegistry->currentText()
                             + QLatin1Char('?')))
        return;
    TNewIndicatorSource source;
    source.Type = type;
    source.Id = sourceId;
    source.IndicatorType = indicatorType;
    source.AllowMissing = true;
    const TCreateIndicatorResult r = CreateIndicator(source);
    if (!r.Ok) {
        Report(TranslateUiText(QStringLiteral("Could not create visual indicator.")) + QLatin1Char(' ') + r.Error);
        return;
    }
    // The new indicator is listed and selected before its editor opens. For a plan source no
    // register id is passed to the editor.
    LoadIndicatorGrid(r.Id, true);
    OpenIndicatorEditor(r.Id, indicatorType, type == kSourcePlan ? QString() : sourceId);
}

void TFormIndicatorsManager::OpenIndicatorEditor(const QString &id, const QString &type, const QString &registryId)
{
    // Does nothing without an id, a type, or an editor opener. Afterwards the grid is reloaded
    // with the same id selected, so changes made in the editor appear.
    if (id.trimmed().isEmpty() || type.trimmed().isEmpty() || !HasIndicatorEditorOpener())
        return;
    ::OpenIndicatorEditor(this, IndicatorEditorInputsForManager(id, type, registryId));
    LoadIndicatorGrid(id, true);
}

void TFormIndicatorsManager::ButtonEditClick()
{
    OpenIndicatorEditor(SelectedIndicatorId(), SelectedIndicatorType(), SelectedIndicatorRegistry());
}

void TFormIndicatorsManager::ButtonDeleteClick()
{
    const QString id = SelectedIndicatorId();
    if (id.isEmpty())
        return;
    const QString title = CellText(CurrentRow(), mg::Title);
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm visual indicator deletion")),
                         TranslateUiText(QStringLiteral("Delete visual indicator ID ")) + id + QStringLiteral(" \"")
                             + title + QStringLiteral("\"?")))
        return;
    const TDeleteResult r = DeleteIndicators({id});
    // The grid is reloaded whether or not the delete worked, so the list always matches the
    // database; the selection falls back to the first row.
    LoadIndicatorGrid(QString(), true);
    if (!r.Ok)
        Report(r.Error);
    else
        SetStatus(TranslateUiText(QStringLiteral("Indicator ID ")) + id + TranslateUiText(QStringLiteral(" deleted.")));
}

void TFormIndicatorsManager::ButtonUpClick() { MoveIndicator(-1); }
void TFormIndicatorsManager::ButtonDownClick() { MoveIndicator(+1); }

// direction is -1 for Up and +1 for Down. Both display orders are checked before asking, so the
// user is not asked to confirm a move that would be refused.
void TFormIndicatorsManager::MoveIndicator(int direction)
{
    const int row = CurrentRow();
    const QString id = SelectedIndicatorId();
    const int target = row + direction;
    if (id.isEmpty() || !IsDataRow(target))
        return;
    const QString other = CellText(target, mg::Id).trimmed();
    qlonglong mine = 0, theirs = 0;
    if (!ReadDisplayOrder(id, mine) || !ReadDisplayOrder(other, theirs)) {
        SetStatus(TranslateUiText(QStringLiteral("Cannot move indicator: invalid display_order values in database.")));
        return;
    }
    const QString word = direction < 0 ? TranslateUiText(QStringLiteral("up")) : TranslateUiText(QStringLiteral("down"));
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm visual indicator modification")),
                         TranslateUiText(QStringLiteral("Move indicator ID ")) + id + QLatin1Char(' ') + word
                             + TranslateUiText(QStringLiteral(" in the display order?"))))
        return;
    QString error;
    const TMoveStatus status = SwapIndicatorOrder(id, other, error);
    // Reloading with the moved id keeps the cursor on it at its new place. Any status other than
    // Moved is reported with the database's message.
    LoadIndicatorGrid(id, true);
    if (status != TMoveStatus::Moved)
        Report(error);
}

void TFormIndicatorsManager::ButtonApplySourceClick()
{
    const QString id = SelectedIndicatorId(), type = SelectedSourceType(), sourceId = SelectedSourceId();
    if (id.isEmpty() || type.isEmpty() || sourceId.isEmpty()) {
        SetStatus(TranslateUiText(QStringLiteral("Select a value source first.")));
        return;
    }
    // The selection is already known to be complete, so no difference means either the stored
    // source is equal or the indicator is gone; those two cases are told apart here.
    if (!SourceSelectionDiffers(CurrentRow())) {
        QString storedType, storedId;
        if (!ReadIndicatorSource(id, storedType, storedId)) {
            // Deleted elsewhere since it was listed.
            LoadIndicatorGrid(QString(), true);
            Report(TranslateUiText(QStringLiteral("The indicator no longer exists.")));
            return;
        }
        // Nothing to write; the buttons are refreshed, which disables Apply.
        UpdateIndicatorCommands(CurrentRow());
        return;
    }
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm visual indicator modification")),
                         TranslateUiText(QStringLiteral("Change value source for indicator ID ")) + id
                             + TranslateUiText(QStringLiteral(" to ")) + ComboRegistry->currentText() + QLatin1Char('?')))
        return;
    QString error;
    if (!ApplyIndicatorSource(id, type, sourceId, error)) {
        // The list shows what is left (the indicator may be gone).
        LoadIndicatorGrid(id, true);
        Report(error);
        return;
    }
    LoadIndicatorGrid(id, true);
    SetStatus(TranslateUiText(QStringLiteral("Indicator ID ")) + id
              + TranslateUiText(QStringLiteral(" value source changed.")));
}

void TFormIndicatorsManager::ButtonRefreshClick()
{
    // Refills the source list for the current type, then reloads the grid keeping the selected id.
    // Because applySource is true, the combos then show that indicator's stored source again.
    LoadSourceItems();
    LoadIndicatorGrid(SelectedIndicatorId(), true);
}

void TFormIndicatorsManager::ButtonCloseClick() { close(); }

void TFormIndicatorsManager::CheckVisibleClick()
{
    // Only real clicks reach here. The box is already toggled when this runs, so isChecked is the
    // requested state.
    if (SuppressEvents)
        return;
    const int row = CurrentRow();
    const QString id = SelectedIndicatorId();
    if (id.isEmpty())
        return;
    const bool show = CheckVisible->isChecked();
    const QString word = show ? QStringLiteral("Yes") : QStringLiteral("No");
    QString error;
    const bool confirmed = ConfirmContinue(TranslateUiText(QStringLiteral("Confirm visual indicator modification")),
                                           TranslateUiText(QStringLiteral("Set visibility for indicator ID ")) + id
                                               + TranslateUiText(QStringLiteral(" to ")) + TranslateUiText(word)
                                               + QLatin1Char('?'));
    if (!confirmed) {
        // On cancel, the box goes back to the state stored in the grid cell.
        ShowIndicatorVisibility(row);
        return;
    }
    if (!SetIndicatorVisible(id, show, error)) {
        LoadIndicatorGrid(id, true);
        Report(error);
        return;
    }
    // On success the stored word is written into the cell without reloading. The repaint then
    // gives the row its new green or red colour, and the renderer shows the word translated.
    Grid->item(row, mg::Visible)->setText(word);
    Grid->viewport()->update();
    SetStatus(TranslateUiText(QStringLiteral("Indicator ID ")) + id
              + TranslateUiText(QStringLiteral(" visibility set to ")) + TranslateUiText(word) + QLatin1Char('.'));
}
