/*
 * Runs the history window. It lists every indicator with its local storage settings and remote
 * address in a nine-column grid, and it lets the selected indicator's settings and address be
 * saved. It exports that indicator's local history to CSV over a chosen interval, or downloads the
 * device's remote file and exports the rows of that file that fall within an interval.
 * LoadHistoryGrid fills the grid from one indicator query and one read of all settings rows, into
 * `configs_` and `rowOfId_`. It then starts a background counter, which a 100 ms timer drains into
 * the count column through TakeCounts. Selecting a row goes through SelectIndicatorRow, then
 * UpdateCommandStates, which enables only the commands the row allows. A remote export needs a
 * download made for the same indicator and the same address (the Remote* fields). Every long
 * command runs between SetBusy(true) and SetBusy(false), and the window will not close while it is
 * busy.
 */
#include "unitIstoric.h"

#include "UnitHistory.h"
#include "UnitHistoryCounts.h"
#include "UnitHistoryExport.h"
#include "UnitHttpDownload.h"
#include "UnitPlainMessage.h"
#include "UnitRemoteHistoryFiles.h"
#include "UnitUiFileDialog.h"
#include "UnitUiFormLayouts.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutHistory.h"
#include "UnitUiRenderers.h"
#include "functions4all.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateEdit>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimeEdit>
#include <QTimer>

#include <cmath>

// The single history window. ShowHistoryWindow creates it on first use and reuses it afterwards;
// the destructor clears this pointer only when it points at the window being destroyed.
TFormIstoric *FormIstoric = nullptr;

namespace {

// Seconds-resolution text form, used for the remote export bounds and for the interval shown after
// a download.
const QString kDateTimeText = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// Starting widths of the indicator grid's nine columns, in column order. WriteGridHeaders applies
// them on every load, so a width the user dragged goes back to these values after a refresh.
const int kColumnWidths[9] = {78, 210, 170, 130, 118, 76, 96, 150, 360};

// Set on a count cell whose count has not come yet.
constexpr int kCountPendingRole = Qt::UserRole + 1;
// How often the window takes the counts that came.
constexpr int kCountsPollMs = 100;

// Parses a count cell as a base-10 integer after trimming. Any text that is not a number, such as
// the placeholder shown while counting, gives 0, so "  42 " gives 42 and the counting text gives
// 0.
qint64 CellCount(const QString &text)
{
    bool ok = false;
    const qint64 n = text.trimmed().toLongLong(&ok, 10);
    return ok ? n : 0;
}

// Restores the cursor however the command ends.
struct THourglass {
    // Sets the override cursor for the lifetime of the object and restores it in the destructor,
    // even when an exception leaves the scope. Copying is deleted so that each set is matched by
    // exactly one restore.
    explicit THourglass(Qt::CursorShape shape = Qt::WaitCursor) { QApplication::setOverrideCursor(shape); }
    ~THourglass() { QApplication::restoreOverrideCursor(); }
    THourglass(const THourglass &) = delete;
    THourglass &operator=(const THourglass &) = delete;
};

// Colours the indicator rows by storage class before the cell is drawn; the
// translated storage column is drawn by the renderer it wraps.
class TIstoricCellPainter : public QStyledItemDelegate {
public:
    // Keeps the delegate the grid had before this one and forwards every paint and size request to
    // it. QPointer turns either pointer into null if its object is deleted first.
    TIstoricCellPainter(QTableWidget *grid, QAbstractItemDelegate *previous)
        : QStyledItemDelegate(grid), grid_(grid), previous_(previous)
    {
    }

    // Rows whose column 0 is blank, such as the placeholder row of an empty list, are drawn
    // unchanged. Other rows take their class from column 4 (storage on), column 8 (a non-blank
    // address) and column 5 (rate).
    void paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        // Reads through the model from column 0 of the painted row, whichever column is being
        // painted, so every cell of a row gets the same class.
        const QString id = grid_ ? grid_->model()->index(index.row(), 0).data().toString().trimmed() : QString();
        if (!id.isEmpty()) {
            auto cell = [this, &index](int c) { return grid_->model()->index(index.row(), c).data().toString(); };
            const bool active = IsActiveText(cell(4));
            const bool hasUrl = !cell(8).trimmed().isEmpty();
            bool ok = false;
            // A rate that does not parse, for example an empty cell, is coloured as a rate of 1.
            int rate = cell(5).trimmed().toInt(&ok, 10);
            if (!ok)
                rate = 1;
            const THistoryRowClass cls = HistoryRowClass(active, hasUrl);
            // The selected state is passed to the colour helpers, so a selected row keeps its
            // class colour instead of the style's highlight.
            const bool selected = option.state & QStyle::State_Selected;
            const QColor fill = HistoryRowFill(cls, rate, selected);
            const QColor font = HistoryCellFont(cls, index.column(), hasUrl, selected);
            // The cell is filled first, and the palette's Base and Highlight are set to the same
            // fill, so whichever role the delegate it wraps paints with shows the class colour.
            painter->fillRect(option.rect, fill);
            o.palette.setColor(QPalette::Base, fill);
            o.palette.setColor(QPalette::Highlight, fill);
            o.palette.setColor(QPalette::Text, font);
            o.palette.setColor(QPalette::HighlightedText, font);
            // Text in indicator rows is bold. sizeHint measures with bold too, so that column
            // widths and row heights fit the drawn text.
            o.font.setBold(true);
        }
        if (previous_)
            previous_->paint(painter, o, index);
        else
            QStyledItemDelegate::paint(painter, o, index);
    }
    // Measures with a bold font for every row, including blank-id rows that are drawn with the
    // normal weight.
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QStyleOptionViewItem o(option);
        o.font.setBold(true);
        return previous_ ? previous_->sizeHint(o, index) : QStyledItemDelegate::sizeHint(o, index);
    }

private:
    QPointer<QTableWidget> grid_;
    QPointer<QAbstractItemDelegate> previous_;
};

// Each New* helper creates the widget as a child of `parent` and sets its object name from the
// Latin-1 `name`.
QLabel *NewLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

QPushButton *NewButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QString::fromLatin1(name));
    // A QDialog makes autoDefault push buttons the default when they have focus, so Enter would
    // press them. Turning that off keeps Enter in the address field from triggering a command.
    b->setAutoDefault(false);
    return b;
}

void Colour(QLabel *label, const QColor &c)
{
    QPalette p = label->palette();
    p.setColor(QPalette::WindowText, c);
    label->setPalette(p);
}

QDateEdit *NewDate(QWidget *parent, const char *name)
{
    auto *d = new QDateEdit(parent);
    d->setObjectName(QString::fromLatin1(name));
    d->setCalendarPopup(true);
    d->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    // As wide as a date edit can go, so a device file's interval fits as far
    // as it can.
    d->setDateRange(EarliestPickerDate(), LatestPickerDate());
    return d;
}

QTimeEdit *NewTime(QWidget *parent, const char *name)
{
    auto *t = new QTimeEdit(parent);
    t->setObjectName(QString::fromLatin1(name));
    t->setDisplayFormat(QStringLiteral("HH:mm"));
    return t;
}

// The style sheet selects by object name, so the colour applies only to this frame and not to any
// children. The frame is an 18×18 legend swatch.
QFrame *NewShape(QWidget *parent, const char *name, const QColor &fill, const QColor &outline)
{
    auto *f = new QFrame(parent);
    f->setObjectName(QString::fromLatin1(name));
    f->setStyleSheet(QStringLiteral("QFrame#%1 { background: %2; border: 1px solid %3; }")
                         .arg(QString::fromLatin1(name), fill.name(), outline.name()));
    f->setGeometry(0, 0, 18, 18);
    return f;
}

// Read-only grids with no row header, whole-row single selection, user-resizable columns and no
// word wrap.
QTableWidget *NewGrid(QWidget *parent, const char *name, int columns)
{
    auto *g = new QTableWidget(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setColumnCount(columns);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    g->horizontalHeader()->setStretchLastSection(false);
    g->setWordWrap(false);
    return g;
}

} // namespace

// The order of construction matters. The panels are created before the groups placed in them, and
// GridIndicators exists before CreateBottomControls connects its currentCellChanged signal. The
// remote widgets exist before ResetRemoteData touches them.
TFormIstoric::TFormIstoric(QWidget *parent) : QDialog(parent)
{
    RegisterHistoryLayout();
    setObjectName(QStringLiteral("FormIstoric"));
    setWindowTitle(TranslateUiText(QStringLiteral("Istoric")));
    setWindowFlag(Qt::WindowMaximizeButtonHint, true);
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
    resize(1400, 880);
    setMinimumSize(1180, 900);

    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    // Fixed starting geometries. ApplyHistoryLayout then lays the window out through the workspace
    // layout.
    PanelTop->setGeometry(0, 0, 1400, 56);
    LabelTitle = NewLabel(PanelTop, "LabelTitle", TranslateUiText(QStringLiteral("Istoric")));
    QFont tf = LabelTitle->font();
    tf.setPointSize(14);
    tf.setBold(true);
    LabelTitle->setFont(tf);
    LabelTitle->move(16, 16);

    PanelEditor = new QWidget(this);
    PanelEditor->setObjectName(QStringLiteral("PanelEditor"));
    PanelEditor->setGeometry(0, 56, 1400, 426);
    CreateSettingsControls();
    CreateRemoteControls();

    GridIndicators = NewGrid(this, "GridIndicators", 9);
    AttachGridRenderer(GridIndicators, 4, QString());
    // The painter takes whatever delegate the grid holds at this point, after AttachGridRenderer,
    // and hands drawing on to it once the row colours are set.
    GridIndicators->setItemDelegate(new TIstoricCellPainter(GridIndicators, GridIndicators->itemDelegate()));
    CreateBottomControls();

    // Default intervals: today from midnight to the current minute.
    const QDateTime now = QDateTime::currentDateTime();
    for (QDateEdit *d : {DateExportStart, DateExportEnd, DateRemoteStart, DateRemoteEnd})
        d->setDate(now.date());
    for (QTimeEdit *t : {TimeExportStart, TimeRemoteStart})
        t->setTime(QTime(0, 0));
    for (QTimeEdit *t : {TimeExportEnd, TimeRemoteEnd})
        t->setTime(QTime(now.time().hour(), now.time().minute()));

    // The save-file chooser is a replaceable function member. It returns an empty string when the
    // dialog is cancelled or nothing is selected, and both exports stop on an empty name, as they
    // do when the member is empty.
    ChooseSaveFile = [this](const QString &proposed) {
        QFileDialog dialog(this);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setDefaultSuffix(QStringLiteral("csv"));
        dialog.setNameFilters({QStringLiteral("CSV pentru Excel (*.csv)"), QStringLiteral("Toate fisierele (*)")});
        dialog.selectFile(proposed);
        if (ExecUiFileDialog(dialog) != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
    };

    // The timer is started by LoadHistoryGrid and stopped when the counter reports it is done or
    // when counting is stopped. Each tick runs TakeCounts inside Guarded, so an exception shows a
    // message instead of leaving the slot.
    countsTimer_ = new QTimer(this);
    countsTimer_->setInterval(kCountsPollMs);
    connect(countsTimer_, &QTimer::timeout, this, [this] { Guarded([this] { TakeCounts(); }); });

    // Until the first show, the grid holds two empty rows and the remote export is disabled.
    // FormShow replaces the rows on every show.
    ResetRemoteData(true);
    WriteGridHeaders();
    GridIndicators->setRowCount(2);
    ApplyHistoryLayout();
}

TFormIstoric::~TFormIstoric()
{
    // Counting is cancelled before anything else, so no later timer tick or counter result reaches
    // a grid that is being torn down.
    StopCounting();
    MarkBeingDestroyed(this);
    if (FormIstoric == this)
        FormIstoric = nullptr;
}

// Builds the local-storage group: the enable box, the sampling rate, the save and refresh buttons,
// and the local export interval with its button.
void TFormIstoric::CreateSettingsControls()
{
    GroupHistorySettings = new QGroupBox(TranslateUiText(QStringLiteral("Stocare locala")), PanelEditor);
    GroupHistorySettings->setObjectName(QStringLiteral("GroupHistorySettings"));
    GroupHistorySettings->setGeometry(16, 8, 1336, 150);
    QWidget *g = GroupHistorySettings;
    LabelSelectedInfo = NewLabel(g, "LabelSelectedInfo",
                                 TranslateUiText(QStringLiteral("Selecteaza un indicator din lista pentru a modifica setarile de istoric.")));
    LabelSelectedInfo->setWordWrap(true);
    QFont bf = LabelSelectedInfo->font();
    bf.setBold(true);
    LabelSelectedInfo->setFont(bf);
    Colour(LabelSelectedInfo, QColor(55, 55, 55));
    CheckEnabled = new QCheckBox(TranslateUiText(QStringLiteral("Stocare locala activa")), g);
    CheckEnabled->setObjectName(QStringLiteral("CheckEnabled"));
    LabelRate = NewLabel(g, "LabelRate", TranslateUiText(QStringLiteral("Rata esantionare (min.)")));
    SpinRate = new QSpinBox(g);
    SpinRate->setObjectName(QStringLiteral("SpinRate"));
    // 1 to 1440 minutes, which is one sample per minute up to one per day. SelectIndicatorRow
    // clamps stored values into the same range.
    SpinRate->setRange(1, 1440);
    SpinRate->setValue(5);
    ButtonSaveSettings = NewButton(g, "ButtonSaveSettings", TranslateUiText(QStringLiteral("Save settings")));
    ButtonRefresh = NewButton(g, "ButtonRefresh", TranslateUiText(QStringLiteral("Refresh")));
    LabelExportInterval = NewLabel(g, "LabelExportInterval", TranslateUiText(QStringLiteral("Interval export CSV (inchis, la nivel de minut)")));
    LabelExportInterval->setFont(bf);
    LabelExportStart = NewLabel(g, "LabelExportStart", TranslateUiText(QStringLiteral("De la")));
    DateExportStart = NewDate(g, "DateExportStart");
    TimeExportStart = NewTime(g, "TimeExportStart");
    LabelExportEnd = NewLabel(g, "LabelExportEnd", TranslateUiText(QStringLiteral("Pana la")));
    DateExportEnd = NewDate(g, "DateExportEnd");
    TimeExportEnd = NewTime(g, "TimeExportEnd");
    ButtonExport = NewButton(g, "ButtonExport", TranslateUiText(QStringLiteral("Export local CSV")));

    // Guarded catches the exceptions a handler throws and shows them in a message box. The export
    // also passes a prefix, so its failure is written to the status line as well.
    connect(ButtonSaveSettings, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonSaveSettingsClick(); }); });
    connect(ButtonRefresh, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonRefreshClick(); }); });
    connect(ButtonExport, &QPushButton::clicked, this,
            [this] { Guarded([this] { ButtonExportClick(); }, TranslateUiText(QStringLiteral("Export CSV esuat: "))); });
}

// Builds the remote group: the address field and its buttons, the remote interval, the metadata
// grid, and the progress label and bar.
void TFormIstoric::CreateRemoteControls()
{
    GroupRemoteHistory = new QGroupBox(TranslateUiText(QStringLiteral("Stocare remote")), PanelEditor);
    GroupRemoteHistory->setObjectName(QStringLiteral("GroupRemoteHistory"));
    GroupRemoteHistory->setGeometry(16, 166, 1336, 250);
    QWidget *g = GroupRemoteHistory;
    LabelRemoteSelected = NewLabel(g, "LabelRemoteSelected", TranslateUiText(QStringLiteral("Indicator remote selectat: niciun indicator selectat")));
    QFont bf = LabelRemoteSelected->font();
    bf.setBold(true);
    LabelRemoteSelected->setFont(bf);
    Colour(LabelRemoteSelected, QColor(40, 40, 40));
    LabelRemoteHelp = NewLabel(g, "LabelRemoteHelp",
                               TranslateUiText(QStringLiteral("Se descarca fisierul remote din device (.csv sau .gnd) si se exporta randurile din "
                                 "intervalul selectat.")));
    Colour(LabelRemoteHelp, QColor(65, 65, 65));
    LabelRemoteUrl = NewLabel(g, "LabelRemoteUrl", TranslateUiText(QStringLiteral("Adresa http")));
    EditRemoteUrl = new QLineEdit(g);
    EditRemoteUrl->setObjectName(QStringLiteral("EditRemoteUrl"));
    ButtonSaveRemote = NewButton(g, "ButtonSaveRemote", TranslateUiText(QStringLiteral("Salveaza adresa")));
    ButtonDownloadRemote = NewButton(g, "ButtonDownloadRemote", TranslateUiText(QStringLiteral("Descarca toate datele remote")));
    ButtonExportRemote = NewButton(g, "ButtonExportRemote", TranslateUiText(QStringLiteral("Exporta CSV")));
    ButtonCancelRemote = NewButton(g, "ButtonCancelRemote", TranslateUiText(QStringLiteral("Cancel")));
    // Cancel stays hidden until a download runs; ShowRemoteCancel then puts it in the export
    // button's place.
    ButtonCancelRemote->hide();
    LabelRemoteInterval = NewLabel(g, "LabelRemoteInterval", TranslateUiText(QStringLiteral("Interval export remote (inchis, la nivel de minut)")));
    LabelRemoteInterval->setFont(bf);
    LabelRemoteStart = NewLabel(g, "LabelRemoteStart", TranslateUiText(QStringLiteral("De la")));
    DateRemoteStart = NewDate(g, "DateRemoteStart");
    TimeRemoteStart = NewTime(g, "TimeRemoteStart");
    LabelRemoteEnd = NewLabel(g, "LabelRemoteEnd", TranslateUiText(QStringLiteral("Pana la")));
    DateRemoteEnd = NewDate(g, "DateRemoteEnd");
    TimeRemoteEnd = NewTime(g, "TimeRemoteEnd");
    GridRemoteMeta = NewGrid(g, "GridRemoteMeta", 2);
    GridRemoteMeta->setColumnWidth(0, 150);
    GridRemoteMeta->setColumnWidth(1, 360);
    LabelRemoteProgress = NewLabel(g, "LabelRemoteProgress", TranslateUiText(QStringLiteral("Descarcare remote: in asteptare")));
    Colour(LabelRemoteProgress, QColor(65, 65, 65));
    ProgressRemote = new QProgressBar(g);
    ProgressRemote->setObjectName(QStringLiteral("ProgressRemote"));
    ProgressRemote->setRange(0, 100);
    ProgressRemote->setValue(0);

    // Programmatic changes to the address set UpdatingRemoteUrl around setText, and
    // EditRemoteUrlChange ignores them, so only typing resets the download.
    connect(EditRemoteUrl, &QLineEdit::textChanged, this, [this] { Guarded([this] { EditRemoteUrlChange(); }); });
    connect(ButtonSaveRemote, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonSaveRemoteClick(); }); });
    // Download and remote export are not wrapped in Guarded because their click handlers have
    // catch blocks with their own texts. The download handler also treats a cancellation without a
    // message box.
    connect(ButtonDownloadRemote, &QPushButton::clicked, this, [this] { ButtonDownloadRemoteClick(); });
    connect(ButtonExportRemote, &QPushButton::clicked, this, [this] { ButtonExportRemoteClick(); });
    connect(ButtonCancelRemote, &QPushButton::clicked, this, [this] { ButtonCancelRemoteClick(); });
}

// Builds the colour legend, the selectable status line and Close, and wires row selection in the
// indicator grid.
void TFormIstoric::CreateBottomControls()
{
    PanelBottom = new QWidget(this);
    PanelBottom->setObjectName(QStringLiteral("PanelBottom"));
    PanelBottom->setGeometry(0, 754, 1400, 126);
    GroupLegend = new QGroupBox(TranslateUiText(QStringLiteral("Legenda")), PanelBottom);
    GroupLegend->setObjectName(QStringLiteral("GroupLegend"));
    GroupLegend->setGeometry(16, 6, 1040, 82);
    QWidget *g = GroupLegend;
    ShapeLegendRed = NewShape(g, "ShapeLegendRed", QColor(255, 230, 230), QColor(170, 64, 64));
    LabelLegendRed = NewLabel(g, "LabelLegendRed",
                              TranslateUiText(QStringLiteral("Rosu: fara stocare locala si fara stocare remote (fara adresa HTTP)")));
    ShapeLegendBlue = NewShape(g, "ShapeLegendBlue", QColor(222, 238, 255), QColor(40, 105, 175));
    LabelLegendBlue = NewLabel(g, "LabelLegendBlue", TranslateUiText(QStringLiteral("Albastru: stocare remote configurata, fara stocare locala")));
    ShapeLegendOrange = NewShape(g, "ShapeLegendOrange", QColor(255, 238, 214), QColor(195, 118, 35));
    LabelLegendOrange = NewLabel(g, "LabelLegendOrange", TranslateUiText(QStringLiteral("Oranj: stocare locala activa, fara stocare remote")));
    ShapeLegendGreen = NewShape(g, "ShapeLegendGreen", QColor(222, 248, 226), QColor(58, 140, 75));
    LabelLegendGreen = NewLabel(g, "LabelLegendGreen", TranslateUiText(QStringLiteral("Verde: stocare locala si stocare remote activate")));
    LabelStatus = NewLabel(PanelBottom, "LabelStatus", QString());
    LabelStatus->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ButtonClose = NewButton(PanelBottom, "ButtonClose", TranslateUiText(QStringLiteral("Close")));
    connect(ButtonClose, &QPushButton::clicked, this, [this] { ButtonCloseClick(); });
    // Only a real row change reacts. `row` is -1 when the grid loses its current cell, and the
    // 0-based table row becomes the 1-based indicator row. Programmatic selections block this
    // signal, and SelectIndicatorRow is called directly instead.
    connect(GridIndicators, &QTableWidget::currentCellChanged, this, [this](int row, int, int previousRow, int) {
        if (row != previousRow && row >= 0)
            Guarded([this, row] { SelectIndicatorRow(row + 1); });
    });
}

// ---- the grid ------------------------------------------------------------------------
// Grid rows are counted as the indicator rows are numbered: row 1 is the
// first indicator (the table's row 0; the header is row 0).

void TFormIstoric::WriteGridHeaders()
{
    // Column headers and widths are rewritten after every clearContents in LoadHistoryGrid. The
    // metadata grid gets its two headers here as well.
    GridIndicators->setHorizontalHeaderLabels(
        {TranslateUiText(QStringLiteral("Id indicator")), TranslateUiText(QStringLiteral("Titlu indicator")),
         TranslateUiText(QStringLiteral("Produs masurat")), TranslateUiText(QStringLiteral("Tabel istoric")),
         TranslateUiText(QStringLiteral("Stocare locala")), TranslateUiText(QStringLiteral("Rata min.")),
         TranslateUiText(QStringLiteral("Inregistrari")), TranslateUiText(QStringLiteral("Ultima salvare")),
         TranslateUiText(QStringLiteral("Adresa HTTP remote"))});
    for (int i = 0; i < 9; ++i)
        GridIndicators->setColumnWidth(i, kColumnWidths[i]);
    GridRemoteMeta->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Metadate")), TranslateUiText(QStringLiteral("Valoare"))});
}

// `row` is 1-based. Row 0, a row out of range, or a cell with no item all give an empty string.
QString TFormIstoric::StorageCell(int row, int column) const
{
    const QTableWidgetItem *it = GridIndicators->item(row - 1, column);
    return it ? it->text() : QString();
}

// Gives an empty id for rows outside 1..rowCount and for a blank id cell. Callers treat an empty
// id as "nothing selected" and disable the commands that need an indicator.
QString TFormIstoric::IndicatorIdAtRow(int row) const
{
    if (row < 1 || row > GridIndicators->rowCount())
        return QString();
    return StorageCell(row, 0).trimmed();
}

// With no current row, currentRow() is -1, so row 0 is asked for and the result is empty.
QString TFormIstoric::CurrentIndicatorId() const { return IndicatorIdAtRow(GridIndicators->currentRow() + 1); }

// Rebuilds the grid, restarts counting and reselects a row. `Loading` makes SelectIndicatorRow
// return early while rows are filled, and TDone clears the flag however the method ends, including
// by exception.
void TFormIstoric::LoadHistoryGrid(const QString &selectId)
{
    Loading = true;
    struct TDone {
        TFormIstoric *f;
        ~TDone() { f->Loading = false; }
    } done{this};
    // The previous table row is kept so that a refresh stays on the same position when `selectId`
    // is empty or not found.
    const int keepRow = GridIndicators->currentRow();
    // The counts of an earlier load are not this one's. Missing tables are
    // made by the counting thread, or waited for while a start's maker
    // makes them: made here, ten thousand held the window for minutes.
    StopCounting();
    dasa rows;
    // Indicators are ordered by display_order, or by id where it is NULL, and then by id to break
    // ties. Each row gives id, title, product name and visible, with NULLs turned into '' or 1.
    DbSelect(rows, QStringLiteral("SELECT i.`id`, IFNULL(i.`titlu`,''), IFNULL(p.`name`,''), IFNULL(i.`visible`,1) "
                                  "FROM `indicator` i LEFT JOIN `products` p ON p.`id`=i.`product_id` "
                                  "ORDER BY CASE WHEN i.`display_order` IS NULL THEN i.`id` ELSE i.`display_order` "
                                  "END ASC, i.`id` ASC"));
    // Every settings row at once (the held copy, or one query); a failing
    // read shows none, as the store's silent reads do.
    ReadAllHistoryConfigs(configs_);
    rowOfId_.clear();
    {
        const QSignalBlocker block(GridIndicators);
        GridIndicators->clearContents();
        // The grid always keeps at least one row. With no indicators the single row stays blank,
        // so IndicatorIdAtRow gives an empty id for it.
        GridIndicators->setRowCount(std::max<int>(1, rows.size()));
        WriteGridHeaders();
    }
    // No indicators: the address field is cleared under the UpdatingRemoteUrl guard, the remote
    // state is reset, and every command is disabled. Counting stays stopped, because nothing was
    // started for this load.
    if (rows.isEmpty()) {
        LabelStatus->setText(TranslateUiText(QStringLiteral("Nu exista indicatoare vizuale definite.")));
        LabelSelectedInfo->setText(TranslateUiText(QStringLiteral("Nu exista indicatoare vizuale definite pentru istoric.")));
        UpdatingRemoteUrl = true;
        EditRemoteUrl->clear();
        UpdatingRemoteUrl = false;
        SavedRemoteUrl.clear();
        ResetRemoteData(true);
        UpdateRemoteSelectedInfo(1);
        UpdateCommandStates(CurrentIndicatorId());
        return;
    }
    // The previous position is reused only if it still exists. For example, if table row 6 was
    // selected before and only 5 rows load now, the value is -1, and row 1 is chosen below unless
    // `selectId` matches.
    int current = keepRow >= 0 && keepRow < rows.size() ? keepRow + 1 : -1;
    const QString counting = TranslateUiText(QStringLiteral("se numara..."));
    QStringList ids;
    ids.reserve(rows.size());
    for (int r = 1; r <= rows.size(); ++r) {
        const dsa &row = rows.at(r - 1);
        const QString id = row.value(0);
        // Settings are looked up by the sanitised id. An indicator with no settings row gets the
        // default THistoryConfigRow.
        const THistoryConfigRow config = configs_.value(SanitizeIndicatorId(id));
        const QStringList cells = {id,
                                   row.value(1),
                                   row.value(2),
                                   HistoryTableName(id),
                                   config.enabled ? QStringLiteral("Da") : QStringLiteral("Nu"),
                                   QString::number(config.interval),
                                   counting,
                                   config.lastSavedAt,
                                   config.remoteUrl};
        for (int c = 0; c < cells.size(); ++c)
            GridIndicators->setItem(r - 1, c, new QTableWidgetItem(cells.at(c)));
        // The count cell shows the placeholder text and carries the pending flag until ShowCount
        // writes a number. CellCount reads the placeholder as 0.
        GridIndicators->item(r - 1, 6)->setData(kCountPendingRole, true);
        // Maps the raw id to its 1-based row, so TakeCounts and a settings save can find the row
        // without scanning. Both check again that the row still holds that id.
        rowOfId_.insert(id, r);
        ids << id;
        // If an id appears more than once, the selection ends on its last row.
        if (!selectId.isEmpty() && selectId == id)
            current = r;
    }
    if (current < 1)
        current = 1;
    {
        const QSignalBlocker block(GridIndicators);
        GridIndicators->setCurrentCell(current - 1, 0);
        GridIndicators->selectRow(current - 1);
    }
    LabelStatus->setText(TranslateUiText(QStringLiteral("Baza istoric: ")) + kHistoryDatabase);
    // The selected row first: its count decides the export.
    ids.move(current - 1, 0);
    counts_ = CountHistoryRowsSoon(ids);
    countsTimer_->start();
    // Cleared here, before the call below, because SelectIndicatorRow does nothing while `Loading`
    // is set. TDone clears the flag again on return.
    Loading = false;
    SelectIndicatorRow(current);
    UpdateCommandStates(CurrentIndicatorId());
}

// True only for a count cell that still has its pending flag; rows out of range give false.
bool TFormIstoric::CountPending(int row) const
{
    const QTableWidgetItem *it = row >= 1 ? GridIndicators->item(row - 1, 6) : nullptr;
    return it && it->data(kCountPendingRole).toBool();
}

// Writes a finished count and clears the pending flag. A row with no count item is skipped.
void TFormIstoric::ShowCount(int row, qint64 rows)
{
    QTableWidgetItem *it = row >= 1 ? GridIndicators->item(row - 1, 6) : nullptr;
    if (!it)
        return;
    it->setText(QString::number(rows));
    it->setData(kCountPendingRole, false);
}

// Runs on each timer tick and moves the counts that have arrived into the grid.
void TFormIstoric::TakeCounts()
{
    // No counter means nothing can arrive, so the timer is stopped.
    if (!counts_) {
        countsTimer_->stop();
        return;
    }
    // Asked before taking: once done, this take holds the last counts.
    const bool done = counts_->Done();
    const QVector<THistoryRowCounts::TCount> counted = counts_->Take();
    const int current = GridIndicators->currentRow() + 1;
    bool currentCounted = false;
    for (const THistoryRowCounts::TCount &c : counted) {
        const int row = rowOfId_.value(c.id, -1);
        // Skips counts whose row no longer holds that id, as well as ids not on the grid.
        if (row < 1 || IndicatorIdAtRow(row) != c.id)
            continue;
        ShowCount(row, c.rows);
        currentCounted = currentCounted || row == current;
    }
    if (done) {
        counts_.reset();
        countsTimer_->stop();
    }
    // Refreshes the info line and command states only if the selected row's count arrived. While a
    // command is busy, the enabled states it set are left alone.
    if (currentCounted && !Busy) {
        UpdateSelectedInfo(current);
        UpdateCommandStates(CurrentIndicatorId());
    }
}

// Cancels the running counter, drops it and stops the timer. It does nothing harmful when nothing
// is running, so close, hide, reload and the destructor can all call it.
void TFormIstoric::StopCounting()
{
    if (counts_)
        counts_->Cancel();
    counts_.reset();
    if (countsTimer_)
        countsTimer_->stop();
}

// Loads the editor from `configs_` as the last load read it, not from the grid cells. A stored
// interval below 1 shows as 5, and the value is clamped to the spin range. The address is set
// under the guard and becomes SavedRemoteUrl, so "save address" stays disabled until the user
// edits it. Any download made for another row is dropped.
void TFormIstoric::SelectIndicatorRow(int row)
{
    if (Loading)
        return;
    const QString id = IndicatorIdAtRow(row);
    bool enabled = false;
    int interval = 5;
    QString url;
    if (!id.isEmpty()) {
        // As the last load read them (a row not there yet: off, no interval).
        const THistoryConfigRow config = configs_.value(SanitizeIndicatorId(id));
        enabled = config.enabled;
        interval = config.interval < 1 ? 5 : config.interval;
        url = config.remoteUrl;
    }
    CheckEnabled->setChecked(enabled);
    SpinRate->setValue(std::clamp(interval, 1, 1440));
    UpdatingRemoteUrl = true;
    EditRemoteUrl->setText(url);
    UpdatingRemoteUrl = false;
    SavedRemoteUrl = url;
    ResetRemoteData(true);
    UpdateSelectedInfo(row);
    UpdateRemoteSelectedInfo(row);
    UpdateCommandStates(id);
}

// Builds the two-line description of the selected row from its grid cells, giving each empty cell
// a fallback text. While the row is still being counted, the count part shows the placeholder
// text.
void TFormIstoric::UpdateSelectedInfo(int row)
{
    const QString id = IndicatorIdAtRow(row);
    if (id.isEmpty()) {
        LabelSelectedInfo->setText(TranslateUiText(QStringLiteral("Selecteaza un indicator din lista pentru a modifica setarile de istoric.")));
        Colour(LabelSelectedInfo, QColor(55, 55, 55));
        return;
    }
    auto cell = [this, row](int c) { return StorageCell(row, c).trimmed(); };
    QString title = cell(1), product = cell(2), table = cell(3), rate = cell(5), count = cell(6), last = cell(7);
    if (title.isEmpty())
        title = QStringLiteral("Indicator ") + id;
    if (product.isEmpty())
        product = TranslateUiText(QStringLiteral("fara produs alocat"));
    if (table.isEmpty())
        table = HistoryTableName(id);
    if (rate.isEmpty())
        rate = QStringLiteral("-");
    if (count.isEmpty())
        count = QStringLiteral("0");
    if (last.isEmpty())
        last = TranslateUiText(QStringLiteral("fara salvare inca"));
    const QString storage = IsStorageOnText(cell(4)) ? TranslateUiText(QStringLiteral("stocare locala activa")) : TranslateUiText(QStringLiteral("stocare locala inactiva"));
    LabelSelectedInfo->setText(TranslateUiText(QStringLiteral("Indicator selectat: ID ")) + id + QStringLiteral(" - ") + title + TranslateUiText(QStringLiteral(" | Produs: "))
                               + product + QStringLiteral("\r\n") + TranslateUiText(QStringLiteral("Tabel: ")) + table + QStringLiteral(" | ")
                               + storage + TranslateUiText(QStringLiteral(" | Rata: ")) + rate + TranslateUiText(QStringLiteral(" min | Inregistrari: ")) + count
                               + TranslateUiText(QStringLiteral(" | Ultima salvare: ")) + last);
    Colour(LabelSelectedInfo, QColor(35, 35, 35));
}

// Shows the selected indicator and the address as typed, and flags it as unsaved whenever the
// trimmed text differs from SavedRemoteUrl.
void TFormIstoric::UpdateRemoteSelectedInfo(int row)
{
    // Returns while the remote group has not been built yet.
    if (!LabelRemoteSelected)
        return;
    const QString id = IndicatorIdAtRow(row);
    if (id.isEmpty()) {
        LabelRemoteSelected->setText(TranslateUiText(QStringLiteral("Indicator remote selectat: niciun indicator selectat")));
        Colour(LabelRemoteSelected, QColor(65, 65, 65));
        return;
    }
    QString title = StorageCell(row, 1).trimmed(), product = StorageCell(row, 2).trimmed();
    if (title.isEmpty())
        title = QStringLiteral("Indicator ") + id;
    if (product.isEmpty())
        product = TranslateUiText(QStringLiteral("fara produs alocat"));
    const QString typed = EditRemoteUrl->text().trimmed();
    const QString address = typed.isEmpty() ? TranslateUiText(QStringLiteral("fara adresa salvata")) : typed;
    const QString suffix = typed != SavedRemoteUrl ? TranslateUiText(QStringLiteral(" | adresa modificata, nesalvata")) : QString();
    LabelRemoteSelected->setText(TranslateUiText(QStringLiteral("Indicator remote selectat: ID ")) + id + QStringLiteral(" - ") + title
                                 + TranslateUiText(QStringLiteral(" | Produs: ")) + product + QStringLiteral(" | URL: ") + address + suffix);
    Colour(LabelRemoteSelected, QColor(35, 35, 35));
}

// Enables each command for the indicator `id` from the current row's cells. Settings and the
// address field need an id. The local export also needs storage on and either a count above 0 or a
// count still pending. "Save address" needs a change from SavedRemoteUrl, download needs a
// non-empty address, and the remote export needs a download that is current.
void TFormIstoric::UpdateCommandStates(const QString &id)
{
    const bool has = !id.isEmpty();
    const QString url = EditRemoteUrl->text().trimmed();
    const int row = GridIndicators->currentRow() + 1;
    bool active = false;
    qint64 rows = 0;
    bool counting = false;
    if (has && row >= 1 && row <= GridIndicators->rowCount()) {
        active = IsActiveText(StorageCell(row, 4));
        rows = CellCount(StorageCell(row, 6));
        counting = CountPending(row);
    }
    // While its rows are being counted the export stays open: it counts them
    // itself when asked.
    const bool exportable = has && active && (rows > 0 || counting);
    // The element type is spelled out because the list mixes several widget pointer types.
    for (QWidget *w : std::initializer_list<QWidget *>{CheckEnabled, SpinRate, LabelRate, ButtonSaveSettings, EditRemoteUrl,
                                                       LabelRemoteUrl})
        w->setEnabled(has);
    for (QWidget *w : std::initializer_list<QWidget *>{LabelExportInterval, LabelExportStart, LabelExportEnd,
                                                       DateExportStart, TimeExportStart, DateExportEnd, TimeExportEnd,
                                                       ButtonExport})
        w->setEnabled(exportable);
    ButtonSaveRemote->setEnabled(has && url != SavedRemoteUrl);
    ButtonDownloadRemote->setEnabled(has && !url.isEmpty());
    SetRemoteExportEnabled(has && IsRemoteDownloadCurrent());
}

// ---- window events ---------------------------------------------------------------------

void TFormIstoric::showEvent(QShowEvent *event)
{
    // Every show event reloads and recounts the grid through FormShow, inside Guarded.
    QDialog::showEvent(event);
    Guarded([this] { FormShow(); });
}

void TFormIstoric::FormShow() { LoadHistoryGrid(QString()); }

// Closing is allowed only when Close is enabled and no command is busy. SetBusy disables Close, so
// both conditions follow the busy state.
bool TFormIstoric::FormCloseQuery() { return ButtonClose->isEnabled() && !Busy; }

void TFormIstoric::closeEvent(QCloseEvent *event)
{
    if (!FormCloseQuery()) {
        // An ignored close event leaves the window open.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void TFormIstoric::hideEvent(QHideEvent *event)
{
    // Closed: shown again, the window loads and counts anew. A minimised
    // window (hidden by the window system) goes on counting.
    if (!event->spontaneous())
        StopCounting();
    QDialog::hideEvent(event);
}

void TFormIstoric::reject()
{
    // Esc reaches QDialog here: the same guard as the close box.
    if (FormCloseQuery())
        QDialog::reject();
}

void TFormIstoric::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    // The base resize runs first, so the layout sees the new size.
    ApplyHistoryLayout();
}

// Returns while the controls are still being built (ButtonClose still null) and once the tab pages
// named "UiHistoryPages" exist.
void TFormIstoric::ApplyHistoryLayout()
{
    // The framework's layout takes the window over once it has built the
    // pages; before that, it is asked to build them.
    if (!ButtonClose || findChild<QTabWidget *>(QStringLiteral("UiHistoryPages")))
        return;
    ApplyWorkspaceLayout(this);
}

void TFormIstoric::ButtonCloseClick()
{
    // Same guard as the close box and Esc: while busy, Close does nothing.
    if (FormCloseQuery())
        QDialog::reject();
}

void TFormIstoric::Message(const QString &text) { ShowPlainMessage(this, text); }

// The widgets a busy command disables: the whole local group, the page tab bar if it exists, and
// the remote group's direct children except Cancel, the progress label and the progress bar.
QList<QWidget *> TFormIstoric::BusyControls() const
{
    QList<QWidget *> controls{GroupHistorySettings};
    if (auto *pages = findChild<QTabWidget *>(QStringLiteral("UiHistoryPages")))
        controls << pages->tabBar();
    // The remote group stays open for the download's progress and Cancel.
    const QList<QWidget *> remote = GroupRemoteHistory->findChildren<QWidget *>(QString(), Qt::FindDirectChildrenOnly);
    for (QWidget *w : remote)
        if (w != ButtonCancelRemote && w != LabelRemoteProgress && w != ProgressRemote)
            controls << w;
    return controls;
}

// Disabling records only widgets that were not already disabled explicitly (WA_ForceDisabled), and
// re-enabling restores exactly those. For example, "save address" disabled because the address is
// unchanged stays disabled afterwards. QPointer skips any widget deleted meanwhile. The grid and
// Close are switched directly.
void TFormIstoric::SetBusy(bool busy)
{
    Busy = busy;
    // Only what was enabled comes back afterwards.
    if (busy) {
        busyDisabled_.clear();
        for (QWidget *w : BusyControls()) {
            if (!w->testAttribute(Qt::WA_ForceDisabled)) {
                busyDisabled_ << w;
                w->setEnabled(false);
            }
        }
    } else {
        for (const QPointer<QWidget> &w : std::as_const(busyDisabled_))
            if (w)
                w->setEnabled(true);
        busyDisabled_.clear();
    }
    GridIndicators->setEnabled(!busy);
    ButtonClose->setEnabled(!busy);
}

// Runs a handler so that no exception reaches Qt's event loop. A std::exception shows its UTF-8
// text in a message box, and in the status line too when a prefix is given; any other thrown type
// shows a generic message.
void TFormIstoric::Guarded(const std::function<void()> &command, const QString &failurePrefix)
{
    try {
        command();
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        if (!failurePrefix.isEmpty())
            LabelStatus->setText(failurePrefix + text);
        Message(text);
    } catch (...) {
        Message(TranslateUiText(QStringLiteral("Operatia a esuat din cauza unei erori neasteptate.")));
    }
}

// ---- storage settings --------------------------------------------------------------------

void TFormIstoric::ButtonSaveSettingsClick()
{
    // Saves the enable flag and the rate after a confirmation, then updates only this indicator's
    // row. If the row no longer holds the id, the grid keeps its old cells until the next refresh.
    const QString id = CurrentIndicatorId();
    if (id.isEmpty() || Busy)
        return;
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm history settings change")),
                         TranslateUiText(QStringLiteral("Modify history storage settings for indicator ID ")) + id
                             + QLatin1Char('?')))
        return;
    const bool enabled = CheckEnabled->isChecked();
    const int interval = SpinRate->value();
    // One short transaction that reports; the grid takes the change in the
    // saved row, without loading and counting every indicator again.
    QString error;
    if (!StoreHistoryConfig(id, enabled, interval, error)) {
        const QString text = TranslateUiText(QStringLiteral("Setarile de istoric nu au putut fi salvate pentru indicatorul ")) + id
                             + TranslateUiText(QStringLiteral(". Baza de date istoric este ocupata sau nu poate fi scrisa."));
        LabelStatus->setText(text);
        Message(text);
        return;
    }
    // The held copy takes the saved values, with the interval at least 1, so SelectIndicatorRow
    // and later selections see them without a reload.
    THistoryConfigRow &config = configs_[SanitizeIndicatorId(id)];
    config.enabled = enabled;
    config.interval = std::max(1, interval);
    const int row = rowOfId_.value(id, -1);
    // Reselects the row with signals blocked, then refreshes the editor directly. This reloads the
    // address field from `configs_`, replacing an address that was typed but not saved, and drops
    // any download.
    if (row >= 1 && IndicatorIdAtRow(row) == id) {
        GridIndicators->item(row - 1, 4)->setText(enabled ? QStringLiteral("Da") : QStringLiteral("Nu"));
        GridIndicators->item(row - 1, 5)->setText(QString::number(config.interval));
        {
            const QSignalBlocker block(GridIndicators);
            GridIndicators->setCurrentCell(row - 1, 0);
            GridIndicators->selectRow(row - 1);
        }
        SelectIndicatorRow(row);
    }
    LabelStatus->setText(TranslateUiText(QStringLiteral("Setarile de istoric au fost salvate pentru indicatorul ")) + id + QLatin1Char('.'));
}

// Reloads everything and keeps the same indicator selected by id, whatever its new position.
void TFormIstoric::ButtonRefreshClick() { LoadHistoryGrid(CurrentIndicatorId()); }

// ---- local export --------------------------------------------------------------------------

QDateTime TFormIstoric::LocalIntervalBound(bool isEnd) const
{
    // The end bound is built with the end flag and the start bound without it, each from its own
    // date and time picker.
    return isEnd ? IntervalBound(DateExportEnd->date(), TimeExportEnd->time(), true)
                 : IntervalBound(DateExportStart->date(), TimeExportStart->time(), false);
}

void TFormIstoric::ButtonExportClick() { ExportLocalCsv(); }

// Checks run in order: an indicator is selected and nothing is busy, local storage is on, there is
// at least one row (counted on the spot if still pending), both bounds have valid text, and the
// end is not before the start. Only then is a file chosen and the export run.
void TFormIstoric::ExportLocalCsv()
{
    const QString id = CurrentIndicatorId();
    if (id.isEmpty() || Busy)
        return;
    const int row = GridIndicators->currentRow() + 1;
    if (row < 1 || !IsActiveText(StorageCell(row, 4))) {
        Message(TranslateUiText(QStringLiteral("Exportul local este disponibil doar pentru indicatoare cu stocare locala activa.")));
        return;
    }
    // A count still pending is computed synchronously here, so the export does not wait for the
    // background counter. The grid and info line show it like any other count.
    if (CountPending(row)) {
        // Not counted yet: counted now, as the grid would show it.
        ShowCount(row, CountExistingHistoryRows(id));
        UpdateSelectedInfo(row);
    }
    if (CellCount(StorageCell(row, 6)) < 1) {
        Message(TranslateUiText(QStringLiteral("Exportul local este disponibil dupa ce exista cel putin o inregistrare in istoricul local.")));
        return;
    }
    // The table exists: the grid counted its rows. Not creating it again
    // spares a busy database a dozen waits before the one that reports.
    const QString table = HistoryTableName(id);
    const QDateTime start = LocalIntervalBound(false), end = LocalIntervalBound(true);
    const QString startText = IntervalBoundText(start), endText = IntervalBoundText(end);
    if (startText.isEmpty() || endText.isEmpty()) {
        Message(TranslateUiText(QStringLiteral("Interval export invalid. Data/ora de inceput sau de sfarsit nu este valida.")));
        return;
    }
    // Equal bounds are accepted, as a one-minute interval.
    if (end < start) {
        Message(TranslateUiText(QStringLiteral("Interval export invalid. Data/ora de sfarsit trebuie sa fie mai mare sau egala cu data/ora de "
                  "inceput.")));
        return;
    }
    // The proposed file name is built from the history table and the two bounds.
    const QString fileName = ChooseSaveFile ? ChooseSaveFile(LocalExportFileName(table, start, end)) : QString();
    if (fileName.isEmpty())
        return;
    SetBusy(true);
    // TIdle ends the busy state however the export ends, whether by return or by exception.
    struct TIdle {
        TFormIstoric *f;
        ~TIdle() { f->SetBusy(false); }
    } idle{this};
    THourglass hourglass;
    // The callback receives the number of rows written so far. processEvents lets the status line
    // repaint, while the busy state keeps the disabled controls from taking input.
    const TLocalExportResult r = ExportLocalHistoryCsv(fileName, table, startText, endText, [this](qint64 rows) {
        LabelStatus->setText(TranslateUiText(QStringLiteral("Export CSV in curs: ")) + QString::number(rows) + TranslateUiText(QStringLiteral(" inregistrari scrise...")));
        QCoreApplication::processEvents();
    });
    if (!r.Ok) {
        const QString text = TranslateUiText(QStringLiteral("Export CSV esuat: ")) + r.Error;
        LabelStatus->setText(text);
        Message(TranslateUiText(QStringLiteral("Export CSV esuat:")) + QStringLiteral("\r\n") + r.Error);
        return;
    }
    LabelStatus->setText(TranslateUiText(QStringLiteral("Export CSV terminat: ")) + fileName + QStringLiteral(" | Interval: ") + startText
                         + QStringLiteral(" - ") + endText + TranslateUiText(QStringLiteral(" | Inregistrari: ")) + QString::number(r.Rows));
}

// ---- remote history ------------------------------------------------------------------------

QDateTime TFormIstoric::RemoteIntervalBound(bool isEnd) const
{
    // Same construction as the local bounds, from the remote pickers.
    return isEnd ? IntervalBound(DateRemoteEnd->date(), TimeRemoteEnd->time(), true)
                 : IntervalBound(DateRemoteStart->date(), TimeRemoteStart->time(), false);
}

// Any typed change to the address drops the download, so the remote export is disabled until a new
// download is made.
void TFormIstoric::EditRemoteUrlChange()
{
    if (UpdatingRemoteUrl)
        return;
    ResetRemoteData(true);
    UpdateRemoteSelectedInfo(GridIndicators->currentRow() + 1);
    UpdateCommandStates(CurrentIndicatorId());
}

// Forgets the download: its body, its indicator, its address, its format and its interval. It also
// disables the remote export and empties the metadata grid. DownloadRemoteHistory passes false
// because it writes its own progress text right after.
void TFormIstoric::ResetRemoteData(bool showHint)
{
    RemoteLoaded = false;
    RemoteText.clear();
    RemoteIndicatorId.clear();
    RemoteUrl.clear();
    RemoteFormat.clear();
    RemoteMinTime = RemoteMaxTime = QDateTime();
    SetRemoteExportEnabled(false);
    ClearRemoteMeta();
    ProgressRemote->setValue(0);
    if (showHint)
        LabelRemoteProgress->setText(
            TranslateUiText(QStringLiteral("Descarcare remote: descarca datele pentru a activa intervalul si exportul.")));
}

// True only for a download made for the selected indicator at the address now typed. For example,
// a download for id 7 at address A, with B typed afterwards, gives false. Typing A back still
// gives false, because the edit already reset RemoteLoaded.
bool TFormIstoric::IsRemoteDownloadCurrent() const
{
    return RemoteLoaded && RemoteIndicatorId == CurrentIndicatorId() && EditRemoteUrl->text().trimmed() == RemoteUrl;
}

void TFormIstoric::SetRemoteExportEnabled(bool on)
{
    for (QWidget *w : std::initializer_list<QWidget *>{LabelRemoteInterval, LabelRemoteStart, LabelRemoteEnd,
                                                       DateRemoteStart, TimeRemoteStart, DateRemoteEnd, TimeRemoteEnd,
                                                       ButtonExportRemote})
        w->setEnabled(on);
}

// Leaves one empty row and restores the two headers.
void TFormIstoric::ClearRemoteMeta()
{
    GridRemoteMeta->clearSpans();
    GridRemoteMeta->clearContents();
    GridRemoteMeta->setRowCount(1);
    GridRemoteMeta->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Metadate")), TranslateUiText(QStringLiteral("Valoare"))});
}

// Lists the metadata entries found in the downloaded body, one row per entry, split at the first
// '='. "rate=5" gives "rate" and "5", "a=b=c" gives "a" and "b=c", and an entry with no '=' goes
// entirely into the key column with an empty value.
void TFormIstoric::FillRemoteMeta(const QByteArray &text, const QString &url)
{
    const TRemoteMeta meta = RemoteMetaEntries(text, url);
    const TByteLines &entries = meta.Entries;
    GridRemoteMeta->clearSpans();
    GridRemoteMeta->clearContents();
    // One extra row is added for the note about entries left out; the grid always keeps at least
    // one row.
    GridRemoteMeta->setRowCount(std::max<int>(1, entries.size() + (meta.NotShown > 0 ? 1 : 0)));
    GridRemoteMeta->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Metadate")), TranslateUiText(QStringLiteral("Valoare"))});
    for (int i = 0; i < entries.size(); ++i) {
        const QByteArray &e = entries.at(i);
        const qsizetype eq = e.indexOf('=');
        const QByteArray key = eq < 0 ? e : e.left(eq), value = eq < 0 ? QByteArray() : e.mid(eq + 1);
        GridRemoteMeta->setItem(i, 0, new QTableWidgetItem(QString::fromUtf8(key)));
        GridRemoteMeta->setItem(i, 1, new QTableWidgetItem(QString::fromUtf8(value)));
    }
    if (meta.NotShown > 0) {
        // The last row says what the grid leaves out, across both columns.
        const int row = int(entries.size());
        const QString said = TranslateUiText(QStringLiteral("Intrari BASICS neafisate: %1; exportul le scrie pe toate."))
                                 .arg(meta.NotShown);
        auto *item = new QTableWidgetItem(said);
        item->setToolTip(said);
        // The note can be shown but not selected, and the span makes it cover both columns.
        item->setFlags(Qt::ItemIsEnabled);
        QFont font = item->font();
        font.setItalic(true);
        item->setFont(font);
        GridRemoteMeta->setItem(row, 0, item);
        GridRemoteMeta->setSpan(row, 0, 1, 2);
    }
}

void TFormIstoric::ButtonSaveRemoteClick()
{
    const QString id = CurrentIndicatorId();
    if (id.isEmpty() || Busy)
        return;
    const QString address = EditRemoteUrl->text().trimmed();
    const QString lower = address.toLower();
    if (!address.isEmpty() && !lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        Message(TranslateUiText(QStringLiteral("Adresa HTTP pentru istoricul remote trebuie sa inceapa cu http:// sau https://.")));
        return;
    }
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm remote history URL change")),
                         TranslateUiText(QStringLiteral("Modify remote history URL for indicator ID ")) + id
                             + QLatin1Char('?')))
        return;
    // One short transaction that reports (the maker's while it makes the
    // tables), not a write and a read each waiting for it.
    QString error;
    const bool saved = StoreHistoryRemoteUrl(id, address, error);
    // Reloads whether or not the save succeeded, so the grid, `configs_` and SavedRemoteUrl show
    // what is actually stored. Unlike a settings save, this recounts every indicator.
    LoadHistoryGrid(id);
    if (!saved) {
        const QString text = TranslateUiText(QStringLiteral("Adresa remote nu a putut fi salvata pentru indicatorul ")) + id
                             + TranslateUiText(QStringLiteral(". Baza de date istoric este ocupata sau nu poate fi scrisa."));
        LabelStatus->setText(text);
        Message(text);
        return;
    }
    LabelStatus->setText(TranslateUiText(QStringLiteral("Adresa remote a fost salvata pentru indicatorul ")) + id + QLatin1Char('.'));
}

// The download's failures are handled in order, the specific ones first. A cancellation resets the
// progress quietly, a body over the size limit gets its own text, and any other std::exception
// shows its text. The remote state was already reset before the download, so the export stays
// disabled in each case.
void TFormIstoric::ButtonDownloadRemoteClick()
{
    try {
        DownloadRemoteHistory();
    } catch (const EHttpCancelled &) {
        // The user asked for it: no message box.
        const QString text = TranslateUiText(QStringLiteral("Descarcare remote anulata."));
        ProgressRemote->setValue(0);
        LabelRemoteProgress->setText(text);
        LabelStatus->setText(text);
    } catch (const EHttpBodyTooLarge &) {
        const QString text = TranslateUiText(QStringLiteral("Fisierul remote este mai mare de 64 MiB si nu a fost descarcat."));
        LabelStatus->setText(TranslateUiText(QStringLiteral("Descarcare remote esuata: ")) + text);
        Message(TranslateUiText(QStringLiteral("Descarcare remote esuata:")) + QStringLiteral("\r\n") + text);
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        LabelStatus->setText(TranslateUiText(QStringLiteral("Descarcare remote esuata: ")) + text);
        Message(TranslateUiText(QStringLiteral("Descarcare remote esuata:")) + QStringLiteral("\r\n") + text);
    }
}

// The export button and Cancel are never shown together, and Cancel is enabled only while it is
// visible.
void TFormIstoric::ShowRemoteCancel(bool show)
{
    // Cancel takes the export's place while the download runs.
    ButtonExportRemote->setVisible(!show);
    ButtonCancelRemote->setEnabled(show);
    ButtonCancelRemote->setVisible(show);
}

// Only sets the cancel flag the download watches, and disables Cancel so repeated clicks do
// nothing. The download then ends by throwing its cancellation, which ButtonDownloadRemoteClick
// catches.
void TFormIstoric::ButtonCancelRemoteClick()
{
    remoteCancel_.Cancel();
    ButtonCancelRemote->setEnabled(false);
    LabelRemoteProgress->setText(TranslateUiText(QStringLiteral("Descarcare remote: se anuleaza...")));
}

// With a known total, shows the rounded percentage, clamped to 0..100. For example, 512000 of
// 2048000 bytes shows 25% and "500 KB of 2000 KB". With no total, the bar moves forward by 3 and
// wraps: 96 becomes 99, and 99 becomes 0.
void TFormIstoric::ReportDownloadProgress(qint64 received, qint64 total)
{
    if (total >= 1) {
        const int percent = int(std::clamp<qint64>(qint64(std::llround(double(received) * 100.0 / double(total))), 0, 100));
        ProgressRemote->setValue(percent);
        LabelRemoteProgress->setText(TranslateUiText(QStringLiteral("Descarcare remote: ")) + QString::number(percent) + QStringLiteral("% | ")
                                     + QString::number(received / 1024) + TranslateUiText(QStringLiteral(" KB din "))
                                     + QString::number(total / 1024) + QStringLiteral(" KB"));
    } else {
        int next = ProgressRemote->value() + 3;
        if (next >= 100)
            next = 0;
        ProgressRemote->setValue(next);
        LabelRemoteProgress->setText(TranslateUiText(QStringLiteral("Descarcare remote: ")) + QString::number(received / 1024)
                                     + TranslateUiText(QStringLiteral(" KB descarcati | dimensiune totala necunoscuta")));
    }
    // Lets the window repaint and handle a Cancel click between chunks of the download.
    QCoreApplication::processEvents();
}

// Downloads the file at the typed address for the selected indicator and scans the time interval
// it covers. Only a successful scan fills the Remote* fields, which makes IsRemoteDownloadCurrent
// true and enables the export.
void TFormIstoric::DownloadRemoteHistory()
{
    const QString id = CurrentIndicatorId();
    if (id.isEmpty() || Busy)
        return;
    const QString address = EditRemoteUrl->text().trimmed();
    if (address.isEmpty()) {
        Message(TranslateUiText(QStringLiteral("Introdu adresa HTTP a fisierului remote pentru indicatorul selectat.")));
        return;
    }
    const QString lower = address.toLower();
    if (!lower.startsWith(QLatin1String("http://")) && !lower.startsWith(QLatin1String("https://"))) {
        Message(TranslateUiText(QStringLiteral("Adresa HTTP pentru istoricul remote trebuie sa inceapa cu http:// sau https://.")));
        return;
    }
    // The previous download is dropped before starting, so a failed or cancelled download never
    // leaves an old body that can be exported.
    ResetRemoteData(false);
    ProgressRemote->setValue(0);
    LabelRemoteProgress->setText(TranslateUiText(QStringLiteral("Descarcare remote: pornire...")));
    SetBusy(true);
    remoteCancel_.Reset();
    ShowRemoteCancel(true);
    // TAfter runs on every exit, including the exceptions the caller handles. It hides Cancel,
    // ends the busy state, and only then recomputes the command states, so the states are not
    // recomputed while still busy.
    struct TAfter {
        TFormIstoric *f;
        ~TAfter()
        {
            f->ShowRemoteCancel(false);
            f->SetBusy(false);
            f->UpdateCommandStates(f->CurrentIndicatorId());
        }
    } after{this};
    // The window stays usable for Cancel: busy, not blocked.
    THourglass hourglass(Qt::BusyCursor);
    // Lets the starting text and the cursor appear before the download blocks.
    QCoreApplication::processEvents();

    QByteArray body;
    // Bounded as a whole (by the file's size at a slow device's rate) and
    // ended at once by Cancel. A device file (CSV or GND) is text.
    THttpTimeouts limits;
    // The download polls this flag, which ButtonCancelRemoteClick sets.
    limits.cancel = &remoteCancel_;
    HttpDownloadWithFallback(
        body, address, [this](qint64 received, qint64 total) { ReportDownloadProgress(received, total); },
        limits, kRemoteHistoryMaxBytes, THttpBody::Text);
    // Cancel is hidden before the scan, which cannot be cancelled; TAfter hides it again
    // harmlessly.
    ShowRemoteCancel(false);
    ProgressRemote->setValue(100);
    LabelRemoteProgress->setText(TranslateUiText(QStringLiteral("Descarcare remote completa: ")) + QString::number(body.size() / 1024)
                                 + TranslateUiText(QStringLiteral(" KB | citesc formatul si intervalul...")));
    const TRemoteScan scan = ScanRemoteInterval(body);
    // A body with no date/time the scanner can read leaves nothing loaded and brings the hint text
    // back.
    if (!scan.Found) {
        ResetRemoteData(true);
        Message(TranslateUiText(QStringLiteral("Fisierul remote a fost descarcat, dar nu am putut identifica nicio data/ora valida pentru "
                  "interval.")));
        return;
    }
    // The whole body is kept, because the remote export filters it again for whatever interval is
    // picked later.
    RemoteText = body;
    RemoteIndicatorId = id;
    RemoteUrl = address;
    RemoteFormat = scan.Format;
    RemoteMinTime = scan.Earliest;
    RemoteMaxTime = scan.Latest;
    RemoteLoaded = true;
    FillRemoteMeta(body, address);

    // The pickers reach back to year 100 only: what they cannot show is said.
    const TPickerInterval shown = FitIntervalToPickers(scan.Earliest, scan.Latest);
    DateRemoteStart->setDate(shown.Start.date());
    TimeRemoteStart->setTime(shown.Start.time());
    DateRemoteEnd->setDate(shown.End.date());
    TimeRemoteEnd->setTime(shown.End.time());

    LabelRemoteProgress->setText(TranslateUiText(QStringLiteral("Date remote descarcate. Interval disponibil: "))
                                 + scan.Earliest.toString(kDateTimeText) + QStringLiteral(" - ")
                                 + scan.Latest.toString(kDateTimeText) + QStringLiteral(" | format: ") + scan.Format
                                 + TranslateUiText(QStringLiteral(" | randuri cu timp: ")) + QString::number(scan.RowsWithTime)
                                 + TranslateUiText(QStringLiteral(" | randuri ignorate: ")) + QString::number(scan.RowsIgnored));
    LabelStatus->setText(TranslateUiText(QStringLiteral("Date remote descarcate pentru indicatorul ")) + id
                         + TranslateUiText(QStringLiteral(". Intervalul a fost citit automat din fisierul ")) + scan.Format + QLatin1Char('.'));
    // A message explains when the file has rows before the pickers' earliest date, or has only
    // such rows, since those rows cannot be exported.
    if (shown.Fit == TPickerFit::StartBeforePickers)
        Message(TranslateUiText(QStringLiteral("Fisierul contine date anterioare anului 100, pe care selectoarele de data nu le pot afisa. "
                  "Intervalul de export incepe la prima data afisabila, iar randurile anterioare nu pot fi exportate.")));
    else if (shown.Fit == TPickerFit::AllBeforePickers)
        Message(TranslateUiText(QStringLiteral("Toate datele din fisier sunt anterioare anului 100, pe care selectoarele de data nu le pot "
                  "afisa. Niciun interval ales aici nu cuprinde aceste randuri, deci exportul nu poate scrie niciunul.")));
}

// Any std::exception from the export goes to both the status line and a message box.
void TFormIstoric::ButtonExportRemoteClick()
{
    try {
        ExportRemoteCsv();
    } catch (const std::exception &e) {
        const QString text = QString::fromUtf8(e.what());
        LabelStatus->setText(TranslateUiText(QStringLiteral("Export remote esuat: ")) + text);
        Message(TranslateUiText(QStringLiteral("Export remote esuat:")) + QStringLiteral("\r\n") + text);
    }
}

// Requires a download that is current, reads the interval from the remote pickers (the end must
// not be before the start), asks for a file, and writes the rows of the downloaded body that fall
// inside the interval.
void TFormIstoric::ExportRemoteCsv()
{
    const QString id = CurrentIndicatorId();
    if (id.isEmpty() || Busy)
        return;
    if (!IsRemoteDownloadCurrent()) {
        Message(TranslateUiText(QStringLiteral("Descarca mai intai toate datele remote pentru indicatorul selectat. Exportul se activeaza dupa "
                  "ce programul citeste intervalul din fisierul remote.")));
        return;
    }
    const QDateTime start = RemoteIntervalBound(false), end = RemoteIntervalBound(true);
    if (end < start) {
        Message(TranslateUiText(QStringLiteral("Interval remote invalid. Data/ora de sfarsit trebuie sa fie mai mare sau egala cu data/ora de "
                  "inceput.")));
        return;
    }
    // These texts are used only in the final status line.
    const QString startText = start.toString(kDateTimeText), endText = end.toString(kDateTimeText);
    const QString fileName =
        ChooseSaveFile ? ChooseSaveFile(RemoteExportFileName(HistoryTableName(id), start, end)) : QString();
    if (fileName.isEmpty())
        return;
    TRemoteExportResult r;
    {
        SetBusy(true);
        struct TIdle {
            TFormIstoric *f;
            ~TIdle() { f->SetBusy(false); }
        } idle{this};
        THourglass hourglass;
        r = WriteRemoteExport(fileName, RemoteText, RemoteFormat, start, end);
    }
    UpdateCommandStates(CurrentIndicatorId());
    // An empty CSV only shows a message. A failed write also goes to the status line, and only a
    // written file reaches the summary.
    switch (r.Status) {
    case TRemoteExportStatus::EmptyCsv:
        Message(TranslateUiText(QStringLiteral("Fisierul CSV remote descarcat este gol.")));
        return;
    case TRemoteExportStatus::WriteFailed:
        LabelStatus->setText(TranslateUiText(QStringLiteral("Export remote esuat: ")) + r.Error);
        Message(TranslateUiText(QStringLiteral("Export remote esuat:")) + QStringLiteral("\r\n") + r.Error);
        return;
    case TRemoteExportStatus::Written:
        break;
    }
    LabelStatus->setText(TranslateUiText(QStringLiteral("Export remote ")) + r.Format + TranslateUiText(QStringLiteral(" terminat: ")) + fileName + QStringLiteral(" | Interval: ")
                         + startText + QStringLiteral(" - ") + endText + TranslateUiText(QStringLiteral(" | Randuri exportate: "))
                         + QString::number(r.Exported) + TranslateUiText(QStringLiteral(" | Randuri parsate: ")) + QString::number(r.WithTime)
                         + TranslateUiText(QStringLiteral(" | Randuri ignorate: ")) + QString::number(r.Ignored));
}

// ---- opening -----------------------------------------------------------------------------------

void ShowHistoryWindow(QWidget *owner)
{
    Q_UNUSED(owner);
    // Created once, without a parent, and reused for every later opening. `owner` is not used.
    if (!FormIstoric)
        FormIstoric = new TFormIstoric;
    FormIstoric->setWindowState(FormIstoric->windowState() | Qt::WindowMaximized);
    // Opens maximised and modal; exec returns when the window closes. Each opening shows the
    // window again, which reloads the grid.
    FormIstoric->exec();
}
