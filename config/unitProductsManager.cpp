/*
 * A dialog that edits measured products and assigns a product to indicators. The top panel edits
 * one product, the left grid lists products, and the right panel assigns the product chosen in
 * ComboAssignProduct to the indicator selected in GridIndicators. Reads and writes go through
 * store calls such as ListProducts, ReadProduct, SaveProduct, ListIndicatorAssignments and
 * SetIndicatorProduct. Command handlers run inside Guarded, which sends error texts to the status
 * line and an error box. SuppressEvents keeps grid and field signals from reloading the editor
 * while code fills controls, and CurrentProductId names the product in the editor (empty for a new
 * one). ProductsChanged is cleared on each show and set after each successful change.
 */
#include "unitProductsManager.h"

#include "UnitIndicatorSchema.h"
#include "UnitPlainMessage.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutProducts.h"
#include "UnitUiFrozenGrid.h"
#include "UnitUiGridMeasure.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"
#include "functions4all.h"
#include "unitProductsStore.h"
#include "UnitUiWidgets.h"

#include <QApplication>
#include <QComboBox>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHash>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShowEvent>
#include <QTableWidget>

#include <algorithm>
#include <exception>

// A global pointer to the dialog; the destructor resets it only when it still points to this
// instance.
TFormProductsManager *FormProductsManager = nullptr;

namespace {

TLabeledEdit *MakeEdit(QWidget *parent, const char *name, const QString &caption, int x, int y, int w)
{
    auto *e = Make<TLabeledEdit>(parent, name, x, y, w, 24);
    e->EditLabel()->setText(caption);
    return e;
}

QComboBox *MakeCombo(QWidget *parent, const char *name, const QStringList &items, const QString &prefix, int x,
                     int y, int w)
{
    auto *c = Make<QComboBox>(parent, name, x, y, w, 24);
    c->addItems(items); // stored words; the renderer shows them translated
    AttachChoiceRenderer(c, prefix);
    // Starts at the first word, so a fresh control shows the first type or method.
    c->setCurrentIndex(0);
    return c;
}

QPushButton *MakeButton(QWidget *parent, const char *name, const char *icon, const QString &caption, int x, int y)
{
    // Every command button is 82 by 30 pixels, with the small variant of its icon.
    auto *b = Make<QPushButton>(parent, name, x, y, 82, 30);
    b->setText(caption);
    b->setIcon(UiIcon(QString::fromLatin1(icon) + QStringLiteral("-small")));
    return b;
}

// One empty data row: the grids always show at least one row.
void ResetGrid(QTableWidget *grid, int rows)
{
    grid->clearContents();
    grid->setRowCount(std::max(1, rows));
}

// The widest displayed text of each column (bold, as the header), within
// the column's bounds. The grid keeps what its cells measured: a large site
// lists ten thousand indicators, and after a change of one row only that
// row's cells are measured again.
void FitColumns(QTableWidget *grid, const QList<int> &minimum, const QList<int> &maximum)
{
    QFont bold = grid->font();
    bold.setBold(true);
    TGridTextWidths *texts = TGridTextWidths::Of(grid);
    for (int c = 0; c < grid->columnCount(); ++c) {
        // The width is the widest measured text plus 22 pixels. It is raised to the column's
        // minimum (40 when none is given) and lowered to the maximum only when one above zero is
        // given. For example, text 100 wide with minimum 52 and maximum 70: 122, then 122, then
        // 70.
        int w = std::max(0, texts->Widest(c, bold)) + 22;
        w = std::max(w, minimum.value(c, 40));
        const int most = maximum.value(c, 0);
        if (most > 0)
            w = std::min(w, most);
        grid->setColumnWidth(c, w);
    }
}

// Only the Base role changes. A used field gets the application's Base colour, and an unused one
// gets its Button colour, which also greys the read-only EditOther while it stays enabled.
void SetFieldColour(QWidget *edit, bool windowColour)
{
    QPalette pal = edit->palette();
    const QPalette base = QApplication::palette(edit);
    pal.setColor(QPalette::Base, windowColour ? base.color(QPalette::Base) : base.color(QPalette::Button));
    edit->setPalette(pal);
}

// An exact, case-sensitive match on the item text; -1 when none matches.
int IndexOfText(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return i;
    return -1;
}

// The first product item (from index 1) whose id is `id`, or -1.
int ProductItemIndex(const QComboBox *combo, const QString &id)
{
    // Item 0 is the "(no product)" entry that LoadAssignProductItems puts first, so the search
    // starts at 1.
    for (int i = 1; i < combo->count(); ++i)
        if (ItemIdBeforeBar(combo->itemText(i)) == id)
            return i;
    return -1;
}


} // namespace

template <typename F>
void TFormProductsManager::Guarded(F &&f)
{
    // Hands Report to RunReporting as the function that shows its error texts.
    RunReporting(f, [this](const QString &text) { Report(text); });
}

// The constructor only builds controls; the lists are loaded in FormShow when the dialog is shown.
TFormProductsManager::TFormProductsManager(QWidget *parent) : QDialog(parent)
{
    RegisterProductsLayout();
    setObjectName(QStringLiteral("FormProductsManager"));
    setWindowTitle(TranslateUiText(QStringLiteral("Measured Products")));
    resize(1180, 730);
    SuppressEvents = true; // the controls' signals fire while they are built
    BuildControls();
    SuppressEvents = false;
    KeepEnterForFields(this);
}

TFormProductsManager::~TFormProductsManager()
{
    if (FormProductsManager == this)
        FormProductsManager = nullptr;
}

void TFormProductsManager::BuildControls()
{
    // Four panels are laid out with fixed starting geometry, each with a TUiAlign side: the editor
    // at the top, the status at the bottom, the products on the left and the assignment panel in
    // the rest.
    PanelEditor = MakePanel(this, "PanelEditor");
    PanelEditor->setGeometry(0, 0, 1180, 350);
    SetUiAlign(PanelEditor, TUiAlign::Top);
    QWidget *e = PanelEditor;
    EditName = MakeEdit(e, "EditName", TranslateUiText(QStringLiteral("Nume Produs")), 16, 28, 220);
    LabelProductType = MakeLabel(e, "LabelProductType", TranslateUiText(QStringLiteral("Tip Produs")), 252, 8, 160, 18);
    ComboProductType = MakeCombo(e, "ComboProductType", ProductTypeWords(), QStringLiteral("product.type."), 252, 28, 130);
    EditDensity = MakeEdit(e, "EditDensity", TranslateUiText(QStringLiteral("Densitate (kg/m3)")), 398, 28, 126);
    EditDensity15 = MakeEdit(e, "EditDensity15", TranslateUiText(QStringLiteral("Densitate la 15 C (kg/m3)")), 540, 28, 160);
    GroupCompositionBasis = Make<QGroupBox>(e, "GroupCompositionBasis", 716, 8, 314, 58);
    GroupCompositionBasis->setTitle(TranslateUiText(QStringLiteral("Procente GPL faza lichida")));
    RadioBasisMolar = Make<QRadioButton>(GroupCompositionBasis, "RadioBasisMolar", 14, 24, 82, 24);
    RadioBasisMolar->setText(TranslateUiText(QStringLiteral("Molare")));
    RadioBasisMassic = Make<QRadioButton>(GroupCompositionBasis, "RadioBasisMassic", 112, 24, 82, 24);
    RadioBasisMassic->setText(TranslateUiText(QStringLiteral("Masice")));
    // Massic is checked first, matching ClearProductEditor and the fallback of
    // GetCompositionBasis.
    RadioBasisMassic->setChecked(true);
    RadioBasisVolumic = Make<QRadioButton>(GroupCompositionBasis, "RadioBasisVolumic", 210, 24, 90, 24);
    RadioBasisVolumic->setText(TranslateUiText(QStringLiteral("Volumice")));
    EditButane = MakeEdit(e, "EditButane", TranslateUiText(QStringLiteral("Butan %")), 716, 92, 86);
    EditPropane = MakeEdit(e, "EditPropane", TranslateUiText(QStringLiteral("Propan %")), 818, 92, 86);
    EditOther = MakeEdit(e, "EditOther", TranslateUiText(QStringLiteral("Alte fractii % (auto)")), 920, 92, 110);
    // The Other percent is computed by RecalcOtherPercent from butane and propane, never typed.
    EditOther->setReadOnly(true);
    LabelGasMethod = MakeLabel(e, "LabelGasMethod", TranslateUiText(QStringLiteral("gpl.gas.method.label")), 16, 120, 430, 18);
    ComboGasMethod = MakeCombo(e, "ComboGasMethod", GasMethodWords(), QStringLiteral("gpl.gas.method."), 16, 140, 430);
    EditButaneIsobutanePercent = MakeEdit(e, "EditButaneIsobutanePercent", TranslateUiText(QStringLiteral("gpl.gas.isobutane.label")), 540, 140, 490);
    EditButaneIsobutanePercent->setToolTip(TranslateUiText(QStringLiteral("gpl.gas.isobutane.hint")));
    EditGasPressureTolerancePercent =
        MakeEdit(e, "EditGasPressureTolerancePercent", TranslateUiText(QStringLiteral("gpl.gas.pressure_tolerance.label")), 1046, 140, 180);
    // 5 is the same tolerance ClearProductEditor restores.
    EditGasPressureTolerancePercent->setText(QStringLiteral("5"));
    EditGasPressureTolerancePercent->setToolTip(TranslateUiText(QStringLiteral("gpl.gas.pressure_tolerance.hint")));
    LabelGasMethodNote = MakeLabel(e, "LabelGasMethodNote", QString(), 16, 178, 1014, 42);
    LabelGasMethodNote->setWordWrap(true);
    LabelLiquidMethod = MakeLabel(e, "LabelLiquidMethod", TranslateUiText(QStringLiteral("gpl.liquid.method.label")), 16, 220, 430, 18);
    ComboLiquidMethod =
        MakeCombo(e, "ComboLiquidMethod", LiquidMethodWords(), QStringLiteral("gpl.liquid.method."), 16, 240, 430);
    ComboLiquidMethod->setToolTip(TranslateUiText(QStringLiteral("gpl.liquid.method.hint")));
    ButtonNew = MakeButton(e, "ButtonNew", "plus", TranslateUiText(QStringLiteral("New")), 16, 300);
    ButtonSave = MakeButton(e, "ButtonSave", "save", TranslateUiText(QStringLiteral("Save")), 108, 300);
    ButtonDelete = MakeButton(e, "ButtonDelete", "trash-2", TranslateUiText(QStringLiteral("Delete")), 200, 300);
    ButtonRefresh = MakeButton(e, "ButtonRefresh", "refresh-cw", TranslateUiText(QStringLiteral("Refresh")), 292, 300);
    ButtonClose = MakeButton(e, "ButtonClose", "x", TranslateUiText(QStringLiteral("Close")), 384, 300);

    PanelBottom = MakePanel(this, "PanelBottom");
    PanelBottom->setGeometry(0, 698, 1180, 32);
    SetUiAlign(PanelBottom, TUiAlign::Bottom);
    LabelStatus = MakeLabel(PanelBottom, "LabelStatus", TranslateUiText(QStringLiteral("Ready")), 8, 0, 1164, 32);
    LabelStatus->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LabelStatus->setIndent(16);
    SetUiAlign(LabelStatus, TUiAlign::Client);

    PanelProducts = MakePanel(this, "PanelProducts");
    PanelProducts->setGeometry(0, 350, 650, 348);
    SetUiAlign(PanelProducts, TUiAlign::Left);
    // Both lists keep their ID column in place while they scroll sideways.
    GridProducts = MakeGrid<TFrozenColumnGrid>(PanelProducts, "GridProducts",
                            {QStringLiteral("ID"), TranslateUiText(QStringLiteral("Nume Produs")), TranslateUiText(QStringLiteral("Tip")), QStringLiteral("Dens. kg/m3"),
                             TranslateUiText(QStringLiteral("Dens. 15C kg/m3")), TranslateUiText(QStringLiteral("Butan %")), TranslateUiText(QStringLiteral("Propan %")), TranslateUiText(QStringLiteral("Alte %")), TranslateUiText(QStringLiteral("Baza % lichid")),
                             TranslateUiText(QStringLiteral("gpl.gas.method.label")), TranslateUiText(QStringLiteral("gpl.gas.isobutane.label")),
                             TranslateUiText(QStringLiteral("gpl.gas.pressure_tolerance.label")), TranslateUiText(QStringLiteral("gpl.liquid.method.label"))},
                            {48, 150, 70, 95, 120, 70, 70, 80, 90, 200, 160, 180, 260});
    GridProducts->setGeometry(0, 0, 650, 348);
    SetUiAlign(GridProducts, TUiAlign::Client);
    // Columns 2, 8, 9 and 12 hold stored words and are drawn through renderers with these
    // translation prefixes; column 8 uses none.
    AttachGridRenderer(GridProducts, 2, QStringLiteral("product.type."));
    AttachGridRenderer(GridProducts, 8, QString());
    AttachGridRenderer(GridProducts, 9, QStringLiteral("gpl.gas.method."));
    AttachGridRenderer(GridProducts, 12, QStringLiteral("gpl.liquid.method."));

    PanelAssign = MakePanel(this, "PanelAssign");
    PanelAssign->setGeometry(650, 350, 530, 348);
    SetUiAlign(PanelAssign, TUiAlign::Client);
    PanelAssignTop = MakePanel(PanelAssign, "PanelAssignTop");
    PanelAssignTop->setGeometry(0, 0, 530, 66);
    SetUiAlign(PanelAssignTop, TUiAlign::Top);
    LabelAssign = MakeLabel(PanelAssignTop, "LabelAssign", TranslateUiText(QStringLiteral("Aloca produs la indicator")), 16, 8, 180, 18);
    ComboAssignProduct = Make<QComboBox>(PanelAssignTop, "ComboAssignProduct", 16, 28, 300, 24);
    AttachChoiceRendererField(ComboAssignProduct, QStringLiteral(" | "), 2, QStringLiteral("product.type."));
    ButtonAssign = MakeButton(PanelAssignTop, "ButtonAssign", "check", TranslateUiText(QStringLiteral("Assign")), 328, 26);
    ButtonClearAssign = MakeButton(PanelAssignTop, "ButtonClearAssign", "eraser", TranslateUiText(QStringLiteral("Clear")), 420, 26);
    GridIndicators = MakeGrid<TFrozenColumnGrid>(PanelAssign, "GridIndicators",
                              {QStringLiteral("ID"), QStringLiteral("Indicator"), TranslateUiText(QStringLiteral("Type")), TranslateUiText(QStringLiteral("Value source")),
                               TranslateUiText(QStringLiteral("Product")), TranslateUiText(QStringLiteral("ProductId"))},
                              {48, 150, 70, 190, 150, 80});
    GridIndicators->setGeometry(0, 66, 530, 282);
    SetUiAlign(GridIndicators, TUiAlign::Client);
    AttachGridRenderer(GridIndicators, 2, QString());

    // Each command runs inside Guarded; Close only accepts the dialog.
    connect(ButtonNew, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonNewClick(); }); });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonSaveClick(); }); });
    connect(ButtonDelete, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonDeleteClick(); }); });
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonRefreshClick(); }); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { accept(); });
    connect(ButtonAssign, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonAssignClick(); }); });
    connect(ButtonClearAssign, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonClearAssignClick(); }); });
    // Type and gas-method changes refresh the LPG fields, except while SuppressEvents is raised.
    // The code that raises it calls UpdateGplFields itself afterwards.
    connect(ComboProductType, &QComboBox::currentIndexChanged, this, [this] {
        if (!SuppressEvents)
            Guarded([this] { UpdateGplFields(); });
    });
    connect(ComboGasMethod, &QComboBox::currentIndexChanged, this, [this] {
        if (!SuppressEvents)
            Guarded([this] { UpdateGplFields(); });
    });
    // Butane and propane edits recompute the Other percent directly, outside Guarded.
    for (TLabeledEdit *edit : {EditButane, EditPropane})
        connect(edit, &QLineEdit::textChanged, this, [this] {
            if (!SuppressEvents)
                RecalcOtherPercent();
        });
    // Choosing a product in the assign list only changes which buttons are enabled.
    connect(ComboAssignProduct, &QComboBox::currentIndexChanged, this, [this] { UpdateProductCommands(); });
    // Keyboard moves select like clicks.
    connect(GridProducts, &QTableWidget::currentCellChanged, this, [this](int row) {
        // A row of -1, given when the current cell is cleared, is ignored.
        if (row >= 0)
            Guarded([this, row] { GridProductsSelectCell(row); });
    });
    connect(GridIndicators, &QTableWidget::currentCellChanged, this, [this](int row) {
        if (row >= 0)
            Guarded([this, row] { GridIndicatorsSelectCell(row); });
    });
}

void TFormProductsManager::showEvent(QShowEvent *event)
{
    // Only a show the program asks for loads the data, not a spontaneous one from the window
    // system, so each call of show reloads the lists.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormProductsManager::FormShow()
{
    // The order matters: the assign list must hold the products before LoadAssignmentGrid selects
    // the current indicator's product in it.
    ProductsChanged = false;
    EnsureProductsSchema();
    LoadProductsGrid(QString());
    LoadAssignProductItems();
    LoadAssignmentGrid(QString());
    UpdateGplFields();
    CenterOnScreen();
}

void TFormProductsManager::CenterOnScreen()
{
    // The dialog's own screen is used, or the primary one; with neither, the dialog stays where it
    // is.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect area = screen->availableGeometry();
    // A frame larger than the available area is placed at its top-left corner instead of going off
    // screen.
    move(area.left() + std::max(0, (area.width() - frameGeometry().width()) / 2),
         area.top() + std::max(0, (area.height() - frameGeometry().height()) / 2));
}

void TFormProductsManager::SetStatus(const QString &text) { LabelStatus->setText(text); }

void TFormProductsManager::Report(const QString &text)
{
    // Every error shows in both the status line and an error box.
    SetStatus(text);
    ShowPlainMessage(this, text, TPlainBoxKind::Error);
}

// ---- lists ----------------------------------------------------------------------------

void TFormProductsManager::LoadProductsGrid(const QString &selectId)
{
    // Refills the grid and selects the row whose id is selectId, or the first row when it is empty
    // or not listed. It then loads that product into the editor, or clears the editor when there
    // are no products.
    EnsureProductsSchema();
    const QVector<TProductRecord> products = ListProducts();
    {
        SuppressEvents = true;
        // Clears SuppressEvents when the block ends, even when it ends by an exception, so the
        // currentCellChanged that setCurrentCell fires does not reach GridProductsSelectCell. It
        // sets false rather than restoring an earlier value.
        struct Restore {
            bool &flag;
            ~Restore() { flag = false; }
        } restore{SuppressEvents};
        ResetGrid(GridProducts, int(products.size()));
        int current = 0;
        bool found = false;
        for (int r = 0; r < products.size(); ++r) {
            const TProductRecord &p = products.at(r);
            // The LPG-only columns stay blank for other types, whatever the record holds.
            const bool gpl = IsGplType(p.Type);
            const QString cells[] = {p.Id,     p.Name,  p.Type,
                                     p.Density, p.Density15, p.Butane,
                                     p.Propane, p.Other, gpl ? p.Basis : QString(),
                                     gpl ? p.GasMethod : QString(), gpl ? p.Isobutane : QString(),
                                     gpl ? p.Tolerance : QString(), gpl ? p.LiquidMethod : QString()};
            // The 13 cells match the 13 column headers in BuildControls.
            for (int c = 0; c < 13; ++c)
                SetCell(GridProducts, r, c, cells[c]);
            // The first row with that id wins.
            if (!found && !selectId.isEmpty() && p.Id == selectId) {
                current = r;
                found = true;
            }
        }
        if (!products.isEmpty())
            GridProducts->setCurrentCell(current, 0);
        else
            GridProducts->setCurrentCell(-1, -1);
    }
    FitBothGrids();
    // The id is read back from the grid, so a selectId that is not listed falls back to the first
    // row's product.
    const QString id = SelectedProductId();
    if (!id.isEmpty())
        LoadProductEditor(id);
    else
        ClearProductEditor();
    UpdateProductCommands();
}

void TFormProductsManager::FitBothGrids()
{
    // Each list gives the minimum and maximum width of one column, 13 entries for products and 6
    // for indicators.
    FitColumns(GridProducts, {52, 150, 70, 95, 125, 75, 82, 82, 90, 160, 160, 180, 220},
               {70, 260, 90, 125, 150, 95, 105, 105, 115, 260, 260, 260, 360});
    FitColumns(GridIndicators, {52, 150, 70, 210, 150, 80}, {70, 260, 95, 390, 240, 105});
}

void TFormProductsManager::LoadAssignProductItems()
{
    // Signals are blocked while the list is rebuilt, so no handler runs for each item. The list
    // ends on "(no product)", and callers reselect afterwards.
    const QSignalBlocker block(ComboAssignProduct);
    ComboAssignProduct->clear();
    ComboAssignProduct->addItem(QStringLiteral("(no product)"));
    ComboAssignProduct->addItems(ProductChoiceItems());
    ComboAssignProduct->setCurrentIndex(0);
}

void TFormProductsManager::LoadAssignmentGrid(const QString &selectId)
{
    // The same selection rule as LoadProductsGrid. Here the grid's signals are blocked instead of
    // using SuppressEvents.
    const QVector<TIndicatorAssignment> rows = ListIndicatorAssignments();
    {
        const QSignalBlocker block(GridIndicators);
        ResetGrid(GridIndicators, int(rows.size()));
        int current = 0;
        bool found = false;
        for (int r = 0; r < rows.size(); ++r) {
            const TIndicatorAssignment &a = rows.at(r);
            const QString cells[] = {a.Id, a.Title, a.Type, a.Source, a.ProductName, a.ProductId};
            for (int c = 0; c < 6; ++c)
                SetCell(GridIndicators, r, c, cells[c]);
            if (!found && !selectId.isEmpty() && a.Id == selectId) {
                current = r;
                found = true;
            }
        }
        if (!rows.isEmpty())
            GridIndicators->setCurrentCell(current, 0);
        else
            GridIndicators->setCurrentCell(-1, -1);
    }
    // Called directly because the signal was blocked. A row of -1 leaves the assign list on "(no
    // product)".
    GridIndicatorsSelectCell(GridIndicators->currentRow());
    FitBothGrids();
    UpdateProductCommands();
}

void TFormProductsManager::ShowAssignmentRows(const QVector<TIndicatorAssignment> &rows)
{
    // Maps each listed id to its row; with duplicate ids the last row is kept.
    QHash<QString, int> rowOf;
    for (int r = 0; r < GridIndicators->rowCount(); ++r)
        rowOf.insert(CellText(GridIndicators, r, 0), r);
    {
        const QSignalBlocker block(GridIndicators);
        // Only rows whose id is already listed are updated; unknown ids are skipped, and no row is
        // added or removed.
        for (const TIndicatorAssignment &a : rows) {
            const int r = rowOf.value(a.Id, -1);
            if (r < 0)
                continue;
            const QString cells[] = {a.Id, a.Title, a.Type, a.Source, a.ProductName, a.ProductId};
            // Only cells whose text differs are set, so only those need measuring again.
            for (int c = 0; c < 6; ++c)
                if (CellText(GridIndicators, r, c) != cells[c])
                    SetCell(GridIndicators, r, c, cells[c]);
        }
    }
    GridIndicatorsSelectCell(GridIndicators->currentRow());
    FitBothGrids();
    UpdateProductCommands();
}

void TFormProductsManager::ShowIndicatorAssignment(const QString &indicatorId)
{
    // Only this indicator's row can have changed; when it is gone the whole
    // list is read again.
    const QVector<TIndicatorAssignment> rows = ListIndicatorAssignments(TAssignmentRows::OfIndicator, indicatorId);
    // The fast path also needs the indicator to still be the selected one; otherwise the full
    // reload reselects it by id.
    if (rows.size() != 1 || SelectedAssignIndicatorId() != rows.first().Id) {
        LoadAssignmentGrid(indicatorId);
        return;
    }
    ShowAssignmentRows(rows);
}

QString TFormProductsManager::SelectedProductId() const
{
    const int row = GridProducts->currentRow();
    // The trimmed id in column 0 of the current row; empty when no row is current.
    return row >= 0 ? CellText(GridProducts, row, 0).trimmed() : QString();
}

QString TFormProductsManager::SelectedAssignIndicatorId() const
{
    const int row = GridIndicators->currentRow();
    return row >= 0 ? CellText(GridIndicators, row, 0).trimmed() : QString();
}

QString TFormProductsManager::SelectedAssignProductId() const
{
    const int i = ComboAssignProduct->currentIndex();
    // Index 0, "(no product)", and -1 both give an empty id.
    return i > 0 ? ItemIdBeforeBar(ComboAssignProduct->itemText(i)) : QString();
}

void TFormProductsManager::GridProductsSelectCell(int row)
{
    // Ignored while SuppressEvents is raised.
    if (SuppressEvents)
        return;
    if (row >= 0 && row < GridProducts->rowCount()) {
        const QString id = CellText(GridProducts, row, 0).trimmed();
        if (!id.isEmpty()) {
            LoadProductEditor(id);
            // A product that is also listed for assignment becomes the assign choice, ready for
            // Assign.
            const int i = ProductItemIndex(ComboAssignProduct, id);
            if (i >= 0)
                ComboAssignProduct->setCurrentIndex(i);
        }
    }
    UpdateProductCommands();
}

void TFormProductsManager::GridIndicatorsSelectCell(int row)
{
    // Index 0 ("(no product)") stands when the row has no product or its product is not listed.
    int index = 0;
    if (row >= 0 && row < GridIndicators->rowCount()) {
        const QString productId = CellText(GridIndicators, row, 5).trimmed();
        if (!productId.isEmpty())
            index = std::max(0, ProductItemIndex(ComboAssignProduct, productId));
    }
    // The min against count - 1 keeps the index inside the list.
    ComboAssignProduct->setCurrentIndex(std::min(index, ComboAssignProduct->count() - 1));
    UpdateProductCommands();
}

void TFormProductsManager::UpdateProductCommands()
{
    // Delete follows the product in the editor, not the grid selection. Assign needs an indicator
    // and a real product; Clear needs only an indicator.
    ButtonDelete->setEnabled(!CurrentProductId.isEmpty());
    const bool indicator = !SelectedAssignIndicatorId().isEmpty();
    ButtonAssign->setEnabled(indicator && !SelectedAssignProductId().isEmpty());
    ButtonClearAssign->setEnabled(indicator);
}

// ---- editor -----------------------------------------------------------------------------

QString TFormProductsManager::GetCompositionBasis() const
{
    if (RadioBasisMolar->isChecked())
        return QStringLiteral("molar");
    if (RadioBasisVolumic->isChecked())
        return QStringLiteral("volumic");
    // Massic is returned when neither of the other two buttons is checked.
    return QStringLiteral("massic");
}

void TFormProductsManager::SetCompositionBasis(const QString &stored)
{
    // Any result other than molar or volumic checks Massic.
    const QString basis = CompositionBasisFor(stored);
    (basis == QLatin1String("molar")     ? RadioBasisMolar
     : basis == QLatin1String("volumic") ? RadioBasisVolumic
                                         : RadioBasisMassic)
        ->setChecked(true);
}

// Returns the stored word of the current item; the renderer only changes what is shown.
QString TFormProductsManager::GetGasMethod() const { return ComboGasMethod->currentText(); }

void TFormProductsManager::SetGasMethod(const QString &method)
{
    // The method is trimmed and lower-cased, so " Peng_Robinson " selects peng_robinson; an empty
    // method means legacy_ideal.
    QString m = method.trimmed().toLower();
    if (m.isEmpty())
        m = QStringLiteral("legacy_ideal");
    int i = IndexOfText(ComboGasMethod, m);
    if (i < 0) {
        // A stored method of another version stays visible; saving it is refused.
        ComboGasMethod->addItem(m);
        i = ComboGasMethod->count() - 1;
    }
    ComboGasMethod->setCurrentIndex(i);
}

void TFormProductsManager::RecalcOtherPercent()
{
    // Only LPG types compute Other; for any other type the field keeps what was loaded.
    if (!IsGplType(ComboProductType->currentText()))
        return;
    EditOther->setText(OtherPercentText(EditButane->text(), EditPropane->text()));
}

void TFormProductsManager::UpdateGplFields()
{
    // LPG disables the plain density and enables density at 15 C, the composition and both
    // methods. Isobutane and pressure tolerance are active only for peng_robinson.
    const bool gpl = IsGplType(ComboProductType->currentText());
    const bool pr = GetGasMethod() == QLatin1String("peng_robinson");
    EditDensity->setEnabled(!gpl);
    for (QWidget *w : std::initializer_list<QWidget *>{EditDensity15, EditButane, EditPropane, EditOther, ComboGasMethod,
                                                       ComboLiquidMethod, GroupCompositionBasis, RadioBasisMolar,
                                                       RadioBasisMassic, RadioBasisVolumic, LabelGasMethodNote})
        w->setEnabled(gpl);
    EditButaneIsobutanePercent->setEnabled(gpl && pr);
    EditGasPressureTolerancePercent->setEnabled(gpl && pr);
    // Other stays read-only for every type.
    EditOther->setReadOnly(true);
    LabelGasMethodNote->setText(pr ? TranslateUiText(QStringLiteral("gpl.gas.method.pr_note")) : TranslateUiText(QStringLiteral("gpl.gas.method.legacy_note")));
    SetFieldColour(EditButaneIsobutanePercent, gpl && pr);
    SetFieldColour(EditGasPressureTolerancePercent, gpl && pr);
    if (gpl) {
        SetFieldColour(EditDensity, false);
        SetFieldColour(EditOther, false);
        for (QWidget *w : {EditDensity15, EditButane, EditPropane})
            SetFieldColour(w, true);
        // Recomputed once the fields are set up for LPG.
        RecalcOtherPercent();
    } else {
        SetFieldColour(EditDensity, true);
        for (QWidget *w : {EditDensity15, EditButane, EditPropane, EditOther})
            SetFieldColour(w, false);
    }
}

void TFormProductsManager::LoadProductEditor(const QString &id)
{
    TProductRecord p;
    // A product that can no longer be read clears the editor instead.
    if (!ReadProduct(id, p)) {
        ClearProductEditor();
        return;
    }
    // The earlier value is restored afterwards, so a caller that already raised SuppressEvents
    // keeps it raised.
    const bool wasSuppressed = SuppressEvents;
    SuppressEvents = true;
    CurrentProductId = p.Id;
    EditName->setText(p.Name);
    // A type stored in other case or with blanks (" gpl ", which the engine
    // reads as LPG) must not come up as a Solid whose next save clears it.
    int t = 0;
    // The last case-insensitive match wins; no match selects index 0.
    for (int i = 0; i < ComboProductType->count(); ++i)
        if (ComboProductType->itemText(i).compare(p.Type.trimmed(), Qt::CaseInsensitive) == 0)
            t = i;
    ComboProductType->setCurrentIndex(t);
    EditDensity->setText(p.Density);
    EditDensity15->setText(p.Density15);
    EditButane->setText(p.Butane);
    EditPropane->setText(p.Propane);
    EditOther->setText(p.Other);
    SetCompositionBasis(p.Basis);
    SetGasMethod(p.GasMethod);
    EditButaneIsobutanePercent->setText(p.Isobutane);
    EditGasPressureTolerancePercent->setText(p.Tolerance);
    // A stored liquid method that is not listed is added as an item, as SetGasMethod does, so it
    // stays visible.
    int l = IndexOfText(ComboLiquidMethod, p.LiquidMethod);
    if (l < 0) {
        ComboLiquidMethod->addItem(p.LiquidMethod);
        l = ComboLiquidMethod->count() - 1;
    }
    ComboLiquidMethod->setCurrentIndex(l);
    SuppressEvents = wasSuppressed;
    // Runs once after filling, because the suppressed signals did not call it.
    UpdateGplFields();
    SetStatus(TranslateUiText(QStringLiteral("Editing product ID ")) + p.Id + QLatin1Char('.'));
}

void TFormProductsManager::ClearProductEditor()
{
    const bool wasSuppressed = SuppressEvents;
    SuppressEvents = true;
    // An empty CurrentProductId makes the next save create a product and disables Delete.
    CurrentProductId.clear();
    EditName->clear();
    ComboProductType->setCurrentIndex(0);
    for (TLabeledEdit *edit : {EditDensity, EditDensity15, EditButane, EditPropane, EditOther,
                               EditButaneIsobutanePercent})
        edit->clear();
    EditGasPressureTolerancePercent->setText(QStringLiteral("5"));
    // A new product starts with peng_robinson, tolerance 5, the first liquid method and the massic
    // basis.
    SetGasMethod(QStringLiteral("peng_robinson"));
    ComboLiquidMethod->setCurrentIndex(0);
    SetCompositionBasis(QStringLiteral("massic"));
    SuppressEvents = wasSuppressed;
    UpdateGplFields();
    SetStatus(TranslateUiText(QStringLiteral("New product.")));
    UpdateProductCommands();
}

TProductInput TFormProductsManager::EditorInput() const
{
    TProductInput in;
    // The raw, untrimmed texts of the editor; ValidateProduct checks and converts them.
    in.Name = EditName->text();
    in.Type = ComboProductType->currentText();
    in.Density = EditDensity->text();
    in.Density15 = EditDensity15->text();
    in.Butane = EditButane->text();
    in.Propane = EditPropane->text();
    in.Other = EditOther->text();
    in.Basis = GetCompositionBasis();
    in.GasMethod = GetGasMethod();
    in.Isobutane = EditButaneIsobutanePercent->text();
    in.Tolerance = EditGasPressureTolerancePercent->text();
    in.LiquidMethod = ComboLiquidMethod->currentText();
    return in;
}

// ---- commands ---------------------------------------------------------------------------

void TFormProductsManager::ButtonNewClick() { ClearProductEditor(); }

void TFormProductsManager::ButtonSaveClick()
{
    // Other is recomputed first, so the saved value matches butane and propane as typed.
    RecalcOtherPercent();
    const TProductInput in = EditorInput();
    TProductValues values;
    QString error;
    if (!ValidateProduct(in, CurrentProductId, values, error)) {
        ShowPlainMessage(this, error, TPlainBoxKind::Warning, TranslateUiText(QStringLiteral("Product validation")));
        SetStatus(error);
        return;
    }
    // For LPG the editor shows the density that ValidateProduct placed in values.
    if (IsGplType(in.Type))
        EditDensity->setText(values.Density);
    const QString name = in.Name.trimmed();
    const QString quotedName = QLatin1Char('"') + name + QStringLiteral("\"?");
    // An existing product asks to confirm the change, and a new one to confirm its creation;
    // declining saves nothing.
    if (!CurrentProductId.isEmpty()) {
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm product modification")),
                             TranslateUiText(QStringLiteral("Save changes for product ID ")) + CurrentProductId + QLatin1Char(' ') + quotedName))
            return;
    } else if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm create product")), TranslateUiText(QStringLiteral("Create product ")) + quotedName)) {
        return;
    }
    // Starts as CurrentProductId and is the id that the grid and the assignment rows use
    // afterwards.
    QString id = CurrentProductId;
    if (!SaveProduct(name, in.Type, values, id, error)) {
        Report(error);
        return;
    }
    ProductsChanged = true;
    LoadProductsGrid(id);
    LoadAssignProductItems();
    // Of the indicators only those of this product show something else (its name).
    ShowAssignmentRows(ListIndicatorAssignments(TAssignmentRows::OfProduct, id));
    SetStatus(TranslateUiText(QStringLiteral("Product saved.")));
}

void TFormProductsManager::ButtonDeleteClick()
{
    if (CurrentProductId.isEmpty())
        return;
    const QString id = CurrentProductId;
    // The question counts the assignments that will be cleared and lists any calculation plans
    // that read the product.
    const TProductUsage usage = ProductUsage(id);
    QString question = TranslateUiText(QStringLiteral("Delete product \"")) + EditName->text().trimmed()
                       + TranslateUiText(QStringLiteral("\"? Indicator assignments cleared: ")) + QString::number(usage.Indicators)
                       + QLatin1Char('.');
    if (!usage.Plans.isEmpty())
        question += QStringLiteral("\n\n") + TranslateUiText(QStringLiteral("Calculation plans that read this product will report an error:"))
                    + QLatin1Char('\n') + usage.Plans.join(QLatin1Char('\n'));
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm product deletion")), question))
        return;
    QString error;
    if (!DeleteProduct(id, error)) {
        Report(error);
        return;
    }
    ProductsChanged = true;
    // After deletion all three lists reload with no selection wanted, so the first rows are
    // chosen.
    LoadProductsGrid(QString());
    LoadAssignProductItems();
    LoadAssignmentGrid(QString());
    SetStatus(TranslateUiText(QStringLiteral("Product deleted.")));
}

void TFormProductsManager::ButtonRefreshClick()
{
    // Both selections are kept by id across the reload; the indicator id is read before anything
    // is refilled.
    const QString indicator = SelectedAssignIndicatorId();
    LoadProductsGrid(CurrentProductId);
    LoadAssignProductItems();
    LoadAssignmentGrid(indicator);
}

void TFormProductsManager::ButtonAssignClick()
{
    const QString indicator = SelectedAssignIndicatorId();
    const QString product = SelectedAssignProductId();
    // Without an indicator and a real product nothing happens; the button is disabled then anyway.
    if (indicator.isEmpty() || product.isEmpty())
        return;
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm indicator modification")),
                         TranslateUiText(QStringLiteral("Assign product ID ")) + product + TranslateUiText(QStringLiteral(" to indicator ID ")) + indicator + QLatin1Char('?')))
        return;
    QString error;
    if (!SetIndicatorProduct(indicator, product, error)) {
        // The lists show what is left (the indicator or product may be gone).
        LoadAssignProductItems();
        LoadAssignmentGrid(indicator);
        Report(error);
        return;
    }
    // On success only this indicator's row is refreshed in place.
    ProductsChanged = true;
    ShowIndicatorAssignment(indicator);
    SetStatus(TranslateUiText(QStringLiteral("Product assigned to indicator ID ")) + indicator + QLatin1Char('.'));
}

void TFormProductsManager::ButtonClearAssignClick()
{
    const QString indicator = SelectedAssignIndicatorId();
    if (indicator.isEmpty())
        return;
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm indicator modification")),
                         TranslateUiText(QStringLiteral("Clear product assignment for indicator ID ")) + indicator + QLatin1Char('?')))
        return;
    QString error;
    // An empty product id removes the assignment. On failure only the indicator list is reloaded.
    if (!SetIndicatorProduct(indicator, QString(), error)) {
        LoadAssignmentGrid(indicator);
        Report(error);
        return;
    }
    ProductsChanged = true;
    ShowIndicatorAssignment(indicator);
    SetStatus(TranslateUiText(QStringLiteral("Product assignment cleared for indicator ID ")) + indicator + QLatin1Char('.'));
}
