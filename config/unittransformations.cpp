/*
 * Lists the stored value transformations and lets the user create, edit and delete formula and
 * table transformations, view built-in ones read-only and test-run the open entry. showEvent runs
 * FormShow, which fills the type choice and the list and closes the pages. A row then opens on
 * page 1 (formula, constant, built-in) or page 2 (table), setting OpenId, OpenTypeWord and
 * TransformationEditMode, which the save, delete and test handlers read. Every programmatic change
 * runs under a LoadingGuard: the signal handlers check Loading and do nothing while it is
 * non-zero. Table edits are cleaned, repainted and plotted after the cell editor commits, by
 * zero-delay timers.
 */
#include "unittransformations.h"

#include "UnitPlainMessage.h"
#include "UnitUiFileDialog.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutTransformations.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"
#include "UnitUiWidgets.h"
#include "unitTransformationsFormula.h"

#include <QChart>
#include <QChartView>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGraphicsLayout>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLineSeries>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QValueAxis>

#include <algorithm>
#include <cmath>
#include <exception>

// The dialog instance other code reaches it through; the destructor clears it only when it still
// points to that dialog.
TForm_Transformations *Form_Transformations = nullptr;

namespace {

// Grid background while every edited row is complete; kLightRed marks non-numeric cells and, as
// the grid's base, a row still waiting for its other cell.
const QColor kCream(0xFF, 0xFB, 0xF0);
const QColor kLightRed(0xFF, 0x80, 0x80);

// A named push button with a caption and an icon looked up by name through UiIcon.
QPushButton *MakeButton(QWidget *parent, const char *name, const char *icon, const QString &caption)
{
    auto *b = Make<QPushButton>(parent, name);
    b->setText(caption);
    // The layout fits the glyph to the text size: start from the larger icon.
    b->setIcon(UiIcon(QString::fromLatin1(icon)));
    return b;
}

// The X/Y grid: Enter goes on to the next cell, right, then down, from a cell
// editor or without one; it is the grid's key, never the window's buttons'.
class TXYGrid : public QTableWidget {
public:
    using QTableWidget::QTableWidget;
    // Called with the row and column of the cell Enter was pressed in, whether a cell editor was
    // open or not.
    std::function<void(int row, int column)> EnterPressed;

protected:
    // The cell is read before the base call closes the editor, so the callback gets the cell that
    // was edited. Qt's delegates close with SubmitModelCache on Enter or Return only; Tab and
    // Escape give other hints and do not move on here.
    void closeEditor(QWidget *editor, QAbstractItemDelegate::EndEditHint hint) override
    {
        const int row = currentRow(), column = currentColumn();
        QTableWidget::closeEditor(editor, hint);
        if (hint == QAbstractItemDelegate::SubmitModelCache && EnterPressed)
            EnterPressed(row, column);
    }
    // The keypad modifier is masked out, so keypad Enter counts like Return. While an editor is
    // open its own Enter goes through closeEditor instead. Accepting without calling the base
    // keeps the key from reaching the dialog's default button.
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier && state() != EditingState) {
            if (EnterPressed)
                EnterPressed(currentRow(), currentColumn());
            event->accept();
            return;
        }
        QTableWidget::keyPressEvent(event);
    }
};

// Raises the counter for its scope and lowers it on leaving, on every exit path. Being a count,
// nested guards stack: the handlers stay quiet until the outermost guard ends.
struct LoadingGuard {
    int &depth;
    explicit LoadingGuard(int &d) : depth(d) { ++depth; }
    ~LoadingGuard() { --depth; }
};

// The question, followed by the plans that use the transformation.
QString WithPlans(const QString &question, const QString &heading, const QStringList &plans)
{
    // With plans {"3 | A", "5 | B"} the result is the question, a blank line, the heading, then "3
    // | A" and "5 | B" on lines of their own; with no plans, the question alone.
    if (plans.isEmpty())
        return question;
    return question + QStringLiteral("\n\n") + heading + QLatin1Char('\n') + plans.join(QLatin1Char('\n'));
}

// The chart's axis title; with a base, the axis shows the distance from it.
QString ChartAxisTitle(bool horizontal, const QString &base)
{
    // Only a null base gives the plain title; any other base, an empty one included, gives the
    // "relative to" form.
    const QString title = horizontal ? TranslateUiText(QStringLiteral("X - input values"))
                                     : TranslateUiText(QStringLiteral("Y - output values"));
    return base.isNull() ? title : TranslateUiText(QStringLiteral("%1, relative to %2")).arg(title, base);
}

// Puts the ticks on the chart's axis of that orientation.
void SetChartAxis(QChart *chart, Qt::Orientation orientation, const TTableChartAxis &ticks)
{
    // Only the first axis of that orientation is set; a chart without one is left unchanged.
    auto *axis = qobject_cast<QValueAxis *>(chart->axes(orientation).value(0));
    if (!axis)
        return;
    const bool horizontal = orientation == Qt::Horizontal;
    axis->setLabelFormat(ticks.LabelFormat);
    axis->setRange(ticks.Min, ticks.Max);
    axis->setTickCount(ticks.TickCount);
    axis->setTitleText(ChartAxisTitle(horizontal, ticks.Base));
    // The X axis keeps its title visible in both cases; only the Y axis hands its title to the
    // chart title.
    if (!horizontal) {
        // A base's digits do not fit along the short Y axis: its title
        // then goes across the top of the chart.
        axis->setTitleVisible(ticks.Base.isNull());
        chart->setTitle(ticks.Base.isNull() ? QString() : axis->titleText());
    }
}

// Whether labels fit along the chart's X axis as QtCharts draws them: it
// gives each label an equal share of the chart's width inside its margins,
// less a padding of 4 on both sides, and cuts a longer one to "...". None
// while the chart has no width yet: its first resize fits them.
TTableChartFit XLabelsFit(QChart *chart)
{
    // Returns an empty fit or a callable that judges a list of labels; TableChartAxis gets it to
    // choose ticks whose labels are not cut.
    QAbstractAxis *axis = chart->axes(Qt::Horizontal).value(0);
    qreal left = 0, top = 0, right = 0, bottom = 0;
    if (chart->layout())
        chart->layout()->getContentsMargins(&left, &top, &right, &bottom);
    // The usable width is the chart's width less its margins and its layout's contents margins.
    // The test !(length > 0) also rejects NaN.
    const qreal length = chart->size().width() - chart->margins().left() - chart->margins().right() - left - right;
    if (!axis || !(length > 0))
        return {};
    // The labels font is copied now, so a later font change needs a new fit; eventFilter queues
    // one.
    const QFontMetricsF metrics(axis->labelsFont());
    return [length, metrics](const QStringList &labels) {
        if (labels.isEmpty())
            return true;
        // The label's text takes a margin of about 1 on both sides; 1 to spare.
        const qreal room = length / labels.size() - 2 * 4 - 3;
        // With a length of 400 and 5 labels, each share is 80 and the room is 80 - 8 - 3 = 69:
        // every label must measure at most 69 to fit.
        return std::all_of(labels.cbegin(), labels.cend(), [&](const QString &l) { return metrics.horizontalAdvance(l) <= room; });
    };
}

} // namespace

TForm_Transformations::TForm_Transformations(QWidget *parent) : QDialog(parent)
{
    RegisterTransformationsLayout();
    setObjectName(QStringLiteral("Form_Transformations"));
    setWindowTitle(TranslateUiText(QStringLiteral("Values Transformations")));
    resize(1320, 820);
    // Only widgets and connections are made here; the data is read at each non-spontaneous show.
    BuildTransformationsForm();
    KeepEnterForFields(this);
}

// A second instance's pointer in Form_Transformations is left alone.
TForm_Transformations::~TForm_Transformations()
{
    if (Form_Transformations == this)
        Form_Transformations = nullptr;
}

void TForm_Transformations::BuildTransformationsForm()
{
    gb_NewTransf = Make<QGroupBox>(this, "gb_NewTransf");
    gb_NewTransf->setTitle(TranslateUiText(QStringLiteral("Create New Transformation")));
    Image1 = Make<QLabel>(gb_NewTransf, "Image1");
    // The label shows a 44-pixel image and also carries a 96-pixel one in its "uiImage" property.
    Image1->setProperty("uiImage", UiIcon(QStringLiteral("square-function")).pixmap(96, 96));
    Image1->setPixmap(UiIcon(QStringLiteral("square-function")).pixmap(44, 44));
    Image1->setScaledContents(false);
    Image1->setAlignment(Qt::AlignCenter);
    Lb_type = Make<QLabel>(gb_NewTransf, "Lb_type");
    Lb_type->setText(TranslateUiText(QStringLiteral("Type:")));
    cb_type = Make<QComboBox>(gb_NewTransf, "cb_type");
    BitBtn_CreateTransf = MakeButton(gb_NewTransf, "BitBtn_CreateTransf", "plus", TranslateUiText(QStringLiteral("Create Transformation")));

    // The list itself is never edited: a row is chosen by a click or by moving the current cell,
    // and opens in the pages below.
    sg_trans_list = Make<QTableWidget>(this, "sg_trans_list");
    sg_trans_list->setColumnCount(4);
    sg_trans_list->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Id")), TranslateUiText(QStringLiteral("Name")), TranslateUiText(QStringLiteral("Type")), TranslateUiText(QStringLiteral("Description"))});
    sg_trans_list->verticalHeader()->hide();
    sg_trans_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    sg_trans_list->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_trans_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    sg_trans_list->setWordWrap(true);
    sg_trans_list->horizontalHeader()->setSectionsMovable(false);
    Label_test = Make<QLabel>(this, "Label_test");

    Notebook_transformTypes = Make<QStackedWidget>(this, "Notebook_transformTypes");
    Page_blank = Make<QWidget>(Notebook_transformTypes, "Page_blank");
    Page_formula = Make<QWidget>(Notebook_transformTypes, "Page_formula");
    Page_table = Make<QWidget>(Notebook_transformTypes, "Page_table");
    // The page order is an index the rest of the dialog relies on: 0 blank, 1 formula, 2 table, as
    // used by ShowPage and the currentIndex checks.
    Notebook_transformTypes->addWidget(Page_blank);
    Notebook_transformTypes->addWidget(Page_formula);
    Notebook_transformTypes->addWidget(Page_table);

    // Formula page.
    gb_formula = Make<QGroupBox>(Page_formula, "gb_formula");
    gb_formula->setTitle(TranslateUiText(QStringLiteral("Formula")));
    LE_formulaName = Make<TLabeledEdit>(gb_formula, "LE_formulaName");
    LE_formulaName->EditLabel()->setText(TranslateUiText(QStringLiteral("Name")));
    Label_formula = Make<QLabel>(gb_formula, "Label_formula");
    Label_formula->setText(QStringLiteral("F()="));
    Label_formula->setTextFormat(Qt::PlainText);
    Memo_formula = Make<QPlainTextEdit>(gb_formula, "Memo_formula");
    Memo_formula->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo_formula->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo_formula->setPlaceholderText(TranslateUiText(QStringLiteral("Enter formula")));
    Memo_formula->setToolTip(TranslateUiText(QStringLiteral("Enter formula")));
    Label1 = Make<QLabel>(gb_formula, "Label1");
    Memo_InputVariables = Make<QPlainTextEdit>(gb_formula, "Memo_InputVariables");
    Memo_InputVariables->setPlaceholderText(TranslateUiText(QStringLiteral("Enter Variable Names, one per line,")) + QLatin1Char('\n')
                                            + TranslateUiText(QStringLiteral("the names may contain ONLY LETTERS")));
    Memo_InputVariables->setToolTip(Memo_InputVariables->placeholderText());
    BitBtn_SaveFormula = MakeButton(gb_formula, "BitBtn_SaveFormula", "save", TranslateUiText(QStringLiteral("Save Formula")));
    BitBtn_DeleteFormula = MakeButton(gb_formula, "BitBtn_DeleteFormula", "trash-2", TranslateUiText(QStringLiteral("Delete transformation")));
    // The delete buttons show only once an existing entry has been opened; ClosePages hides them
    // again.
    BitBtn_DeleteFormula->hide();

    // Table page.
    gb_tabel = Make<QGroupBox>(Page_table, "gb_tabel");
    gb_tabel->setTitle(TranslateUiText(QStringLiteral("Tabel")));
    LE_tableName = Make<TLabeledEdit>(gb_tabel, "LE_tableName");
    LE_tableName->EditLabel()->setText(TranslateUiText(QStringLiteral("Name")));
    BitBtn_ImportTable = MakeButton(gb_tabel, "BitBtn_ImportTable", "folder-open", TranslateUiText(QStringLiteral("Load")));
    BitBtn_ImportTable->setToolTip(TranslateUiText(QStringLiteral("Input CSV file, values separated by semicolon ;")));
    BitBtn_tableNewLine = MakeButton(gb_tabel, "BitBtn_tableNewLine", "plus", TranslateUiText(QStringLiteral("New line")));
    BitBtn_tableDeleteLine = MakeButton(gb_tabel, "BitBtn_tableDeleteLine", "trash-2", TranslateUiText(QStringLiteral("Delete line")));
    // Kept as TXYGrid so its Enter callback can be set below; column 0 holds the pair number and
    // is made read-only as its rows are built.
    auto *xy = Make<TXYGrid>(gb_tabel, "sg_tabel");
    sg_tabel = xy;
    sg_tabel->setColumnCount(3);
    sg_tabel->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Pair #")), QStringLiteral("X"), QStringLiteral("Y")});
    sg_tabel->verticalHeader()->hide();
    // AnyKeyPressed lets typing in a selected cell start editing it.
    sg_tabel->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                              | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
    sg_tabel->setSelectionMode(QAbstractItemView::SingleSelection);
    sg_tabel->horizontalHeader()->setStretchLastSection(true);
    {
        QPalette p = sg_tabel->palette();
        p.setColor(QPalette::Base, kCream);
        sg_tabel->setPalette(p);
    }
    // The series, the chart and the axes are made without a parent; the chart takes the series and
    // axes and the view takes the chart.
    Chart1LineSeries1 = new QLineSeries;
    Chart1LineSeries1->setObjectName(QStringLiteral("Chart1LineSeries1"));
    {
        QPen pen(QColor(0, 0x80, 0));
        pen.setWidth(2);
        Chart1LineSeries1->setPen(pen);
        Chart1LineSeries1->setPointsVisible(true);
    }
    auto *chart = new QChart;
    chart->addSeries(Chart1LineSeries1);
    chart->legend()->hide();
    auto *axisX = new QValueAxis;
    axisX->setObjectName(QStringLiteral("Chart1AxisX"));
    axisX->setTitleText(ChartAxisTitle(true, QString()));
    auto *axisY = new QValueAxis;
    axisY->setObjectName(QStringLiteral("Chart1AxisY"));
    axisY->setTitleText(ChartAxisTitle(false, QString()));
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(axisY, Qt::AlignLeft);
    Chart1LineSeries1->attachAxis(axisX);
    Chart1LineSeries1->attachAxis(axisY);
    chart->setMargins(QMargins(4, 4, 4, 4));
    Chart1 = new QChartView(chart, gb_tabel);
    Chart1->setObjectName(QStringLiteral("Chart1"));
    Chart1->setRenderHint(QPainter::Antialiasing);
    // The chart draws its own texts: they follow the font the layout gives the view.
    Chart1->installEventFilter(this);
    // The X labels are fitted to the chart's width, once it has been laid out.
    connect(chart, &QChart::geometryChanged, this, [this] { FitChartAxisXAgain(); }, Qt::QueuedConnection);
    BitBtn_SaveTable = MakeButton(gb_tabel, "BitBtn_SaveTable", "save", TranslateUiText(QStringLiteral("Save table")));
    // Enabled only when the validated grid holds at least two rows.
    BitBtn_SaveTable->setEnabled(false);
    BitBtn_DeleteTable = MakeButton(gb_tabel, "BitBtn_DeleteTable", "trash-2", TranslateUiText(QStringLiteral("Delete table transformation")));
    BitBtn_DeleteTable->hide();

    // Test run of the open transformation and closing.
    UiTestCaption = Make<QLabel>(this, "UiTestCaption");
    UiTestCaption->setText(TranslateUiText(QStringLiteral("Test inputs:")));
    UiTestInputs = Make<QLineEdit>(this, "UiTestInputs");
    UiTestInputs->setPlaceholderText(TranslateUiText(QStringLiteral("e.g. 1;2.5")));
    UiTestInputs->setToolTip(TranslateUiText(QStringLiteral("Input values of the saved transformation, separated by \";\"")));
    UiTestRun = MakeButton(this, "UiTestRun", "flask-conical", TranslateUiText(QStringLiteral("Calculate")));
    UiTestResult = Make<QLabel>(this, "UiTestResult");
    UiTestResult->setTextFormat(Qt::PlainText);
    UiTestResult->setTextInteractionFlags(Qt::TextSelectableByMouse);
    BitBtn1 = MakeButton(this, "BitBtn1", "x", TranslateUiText(QStringLiteral("Close")));

    // Stored type words shown translated.
    AttachChoiceRenderer(cb_type, QString());
    AttachGridRenderer(sg_trans_list, 2, QString());
    AttachGridRenderer(sg_trans_list, 3, QString());

    connect(BitBtn_CreateTransf, &QPushButton::clicked, this, [this] { BitBtn_CreateTransfClick(); });
    // A click on another row first moves the current cell, opening it quietly, then clicks it,
    // opening it again with the explanation of an incomplete entry.
    connect(sg_trans_list, &QTableWidget::cellClicked, this, [this] {
        if (Loading == 0)
            sg_trans_listClick();
    });
    connect(sg_trans_list, &QTableWidget::currentCellChanged, this, [this](int row, int, int previous) {
        // Moving through the list with the keys opens quietly: an incomplete
        // entry explains itself when it is clicked.
        if (Loading == 0 && row >= 0 && row != previous)
            sg_trans_listClick(false);
    });
    connect(Memo_InputVariables, &QPlainTextEdit::textChanged, this, [this] {
        if (Loading == 0)
            Memo_InputVariablesChange();
    });
    connect(Memo_formula, &QPlainTextEdit::textChanged, this, [this] {
        if (Loading == 0)
            Memo_formulaChange();
    });
    connect(BitBtn_SaveFormula, &QPushButton::clicked, this, [this] { BitBtn_SaveFormulaClick(); });
    connect(BitBtn_DeleteFormula, &QPushButton::clicked, this, [this] { BitBtn_DeleteFormulaClick(); });
    connect(sg_tabel, &QTableWidget::cellClicked, this, [this] { sg_tabelClick(); });
    // Changes made under Loading, such as grid rebuilds, and the read-only number column start no
    // clean-up.
    connect(sg_tabel, &QTableWidget::itemChanged, this, [this](QTableWidgetItem *item) {
        if (Loading != 0 || !item || item->column() == 0)
            return;
        // After the cell editor has finished committing: the clean-up rebuilds the rows.
        const int row = item->row();
        QTimer::singleShot(0, this, [this, row] { sg_tabelEditingDone(row); });
    });
    // Enter in X goes to Y of the same row; Enter in Y goes to X of the next row, so (3, 2) leads
    // to (4, 1). Enter in the last row's Y cell moves nowhere.
    xy->EnterPressed = [this](int row, int column) {
        // After the clean-up of this commit; the rows keep their places unless it sorted them.
        QTimer::singleShot(0, this, [this, row, column] {
            const int r = column == 2 ? row + 1 : row;
            const int c = column == 2 ? 1 : column + 1;
            if (row < 0 || column < 0 || r >= sg_tabel->rowCount() || c > 2)
                return;
            sg_tabel->setCurrentCell(r, c);
            if (QTableWidgetItem *it = sg_tabel->item(r, c))
                sg_tabel->editItem(it);
        });
    };
    connect(BitBtn_tableNewLine, &QPushButton::clicked, this, [this] { BitBtn_tableNewLineClick(); });
    connect(BitBtn_tableDeleteLine, &QPushButton::clicked, this, [this] { BitBtn_tableDeleteLineClick(); });
    connect(BitBtn_ImportTable, &QPushButton::clicked, this, [this] { BitBtn_ImportTableClick(); });
    connect(LE_tableName, &QLineEdit::editingFinished, this, [this] { LE_tableNameEditingFinished(); });
    connect(BitBtn_SaveTable, &QPushButton::clicked, this, [this] { BitBtn_SaveTableClick(); });
    connect(BitBtn_DeleteTable, &QPushButton::clicked, this, [this] { BitBtn_DeleteTableClick(); });
    connect(UiTestRun, &QPushButton::clicked, this, [this] { UiTestRunClick(); });
    connect(UiTestInputs, &QLineEdit::returnPressed, this, [this] { UiTestRunClick(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { close(); });
}

// ---- showing ------------------------------------------------------------------------

bool TForm_Transformations::eventFilter(QObject *watched, QEvent *event)
{
    // The view's font is passed on to the chart's title, axis labels and axis titles, which
    // QtCharts draws itself.
    if (watched == Chart1 && event->type() == QEvent::FontChange) {
        const QFont f = Chart1->font();
        QFont bold = f;
        bold.setBold(true);
        Chart1->chart()->setTitleFont(bold);
        for (QAbstractAxis *a : Chart1->chart()->axes()) {
            a->setLabelsFont(f);
            a->setTitleFont(bold);
        }
        const int title = QFontMetrics(bold).horizontalAdvance(ChartAxisTitle(false, QString()));
        // QtCharts cuts the rotated Y title to the plot's height: the layout
        // keeps the view high enough for the title and a line of room, the
        // X labels and title and half a Y label (a line each), and the
        // chart's own margins and paddings, which do not grow with the text.
        const int line = QFontMetrics(f).height();
        // With a bold Y title 200 wide and a line of 16, the minimum height is 200 + 56 + 48 =
        // 304.
        Chart1->setProperty("uiMinHeight", title + line * 7 / 2 + 48);
        // Label widths changed with the font, so the X ticks are fitted again once the font change
        // is finished.
        QMetaObject::invokeMethod(this, [this] { FitChartAxisXAgain(); }, Qt::QueuedConnection);
    }
    return QDialog::eventFilter(watched, event);
}

// Only shows the program asks for reload the data; shows from the window system, such as restoring
// a minimized window, keep the state. A failed load is reported and the dialog still opens.
void TForm_Transformations::showEvent(QShowEvent *event)
{
    if (!event->spontaneous()) {
        try {
            FormShow();
        } catch (const std::exception &e) {
            Message(QString::fromUtf8(e.what()));
        }
    }
    QDialog::showEvent(event);
}

void TForm_Transformations::FormShow()
{
    // The store is prepared before the type choice and the list are read from it.
    EnsureTransformationStore();
    // The prompt is restored here; opening a formula or built-in replaces it with a variable
    // count.
    Label1->setText(TranslateUiText(QStringLiteral("ENTER Variable Names, one on each line:")));
    populare_cb_type();
    populare_sg_trans_list();
    ClosePages();
}

// Refilled with its signals blocked; the first type is chosen, or none when the list is empty.
void TForm_Transformations::populare_cb_type()
{
    const QSignalBlocker block(cb_type);
    cb_type->clear();
    cb_type->addItems(LoadCreatableTypes());
    cb_type->setCurrentIndex(cb_type->count() > 0 ? 0 : -1);
}

// Rebuilds the list under Loading, so choosing the current row opens nothing: after a save the
// saved entry is selected but not reopened. Without selectId, or when it is not found, the first
// row is current.
void TForm_Transformations::populare_sg_trans_list(const QString &selectId)
{
    LoadingGuard guard(Loading);
    const QVector<TTransformationRow> list = LoadTransformationList();
    sg_trans_list->setUpdatesEnabled(false);
    sg_trans_list->clearSelection();
    // Clearing to zero rows first drops every old item before the new size is set.
    sg_trans_list->setRowCount(0);
    sg_trans_list->setRowCount(int(list.size()));
    int selected = list.isEmpty() ? -1 : 0;
    for (int r = 0; r < list.size(); ++r) {
        const TTransformationRow &t = list.at(r);
        const QString cells[4] = {t.Id, t.Name, t.Type, t.Description};
        for (int c = 0; c < 4; ++c) {
            auto *item = new QTableWidgetItem(cells[c]);
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            // Where the grid shows a display text for the cell, the tooltip carries the translated
            // stored text; otherwise the stored text itself.
            item->setToolTip(GridCellDisplayText(sg_trans_list, c, r).isEmpty() ? cells[c]
                                                                                 : TranslateUiText(cells[c]));
            sg_trans_list->setItem(r, c, item);
        }
        if (!selectId.isEmpty() && t.Id == selectId)
            selected = r;
    }
    sg_trans_list->setUpdatesEnabled(true);
    if (selected >= 0) {
        sg_trans_list->setCurrentCell(selected, 0);
        sg_trans_list->scrollToItem(sg_trans_list->item(selected, 0), QAbstractItemView::EnsureVisible);
    }
    Label_test->setText(QString::number(list.size()) + TranslateUiText(QStringLiteral(" transformation(s)")));
    if (isVisible())
        ApplyFormLayout(this);
}

// The test controls are shown or hidden to match the new page.
void TForm_Transformations::ShowPage(int page)
{
    Notebook_transformTypes->setCurrentIndex(page);
    UpdateTestControls();
    if (isVisible())
        ApplyFormLayout(this);
}

// Resets the open entry and the table page. The formula fields are left as they are; each opening
// or creation fills them again.
void TForm_Transformations::ClosePages()
{
    TransformationEditMode = false;
    OpenId.clear();
    OpenTypeWord.clear();
    // Hiding the page takes the focus from a name field that may still hold
    // it; its check would then take the table just saved for another one.
    LoadingGuard guard(Loading);
    sg_tabel->setRowCount(0);
    Chart1LineSeries1->clear();
    BitBtn_DeleteTable->hide();
    BitBtn_DeleteFormula->hide();
    UiTestResult->clear();
    ShowPage(0);
}

void TForm_Transformations::UpdateTestControls()
{
    // The test row shows only with an open entry on page 1 or 2, built-ins included.
    const bool testable = !OpenId.isEmpty() && Notebook_transformTypes->currentIndex() != 0;
    for (QWidget *w : {static_cast<QWidget *>(UiTestCaption), static_cast<QWidget *>(UiTestInputs),
                       static_cast<QWidget *>(UiTestRun), static_cast<QWidget *>(UiTestResult)})
        w->setVisible(testable);
}

void TForm_Transformations::Message(const QString &text) { ShowPlainMessage(this, text); }

// ---- opening an entry -----------------------------------------------------------------

void TForm_Transformations::sg_trans_listClick(bool explain)
{
    // Opens the current row by its stored type word; `explain` decides whether an incomplete entry
    // shows its message. An empty id does nothing.
    const int row = sg_trans_list->currentRow();
    if (row < 0 || row >= sg_trans_list->rowCount())
        return;
    auto cell = [this, row](int c) {
        const QTableWidgetItem *it = sg_trans_list->item(row, c);
        return it ? it->text() : QString();
    };
    const QString id = cell(0).trimmed();
    if (id.isEmpty())
        return;
    const QString type = cell(2);
    // The typed test inputs survive a reopening of the same entry and are cleared when another one
    // opens.
    UiTestResult->clear();
    if (id != OpenId)
        UiTestInputs->clear();
    // The type words are compared exactly as stored: "Incomplete", "Formula", "Constant", "Table",
    // or a built-in's signature name.
    if (type == QLatin1String("Incomplete")) {
        ClosePages();
        if (!explain)
            return;
        // Only its message: nothing can open it, and a click is no request to delete.
        // The description as the list shows it (translated).
        Message(TranslateUiText(QStringLiteral("This transformation is incomplete in the database.")) + QLatin1Char('\n')
                + GridCellDisplayText(sg_trans_list, 3, row) + QLatin1Char('\n')
                + TranslateUiText(QStringLiteral("Delete and recreate it, or contact service.")));
        return;
    }
    // Set before opening: a failed read in OpenFormula or OpenTable calls ClosePages, which clears
    // them again.
    TransformationEditMode = true;
    OpenId = id;
    OpenTypeWord = type;
    BitBtn_DeleteFormula->hide();
    BitBtn_DeleteTable->hide();
    if (type == QLatin1String("Formula") || type == QLatin1String("Constant"))
        OpenFormula(id);
    else if (type == QLatin1String("Table"))
        OpenTable(id);
    else if (TBuiltinSignature s; BuiltinSignature(type, s))
        OpenBuiltin(id, type, cell(1));
    else {
        ClosePages();
        // An unknown type shows the entry's description column as its message.
        Message(cell(3));
    }
}

// Switches the formula page between editing and viewing a built-in; the save button follows.
void TForm_Transformations::SetFormulaEditable(bool editable)
{
    // A read-only field is tinted like a disabled one, so a built-in
    // signature does not look editable; its text stays selectable.
    for (QWidget *w : {static_cast<QWidget *>(LE_formulaName), static_cast<QWidget *>(Memo_formula),
                       static_cast<QWidget *>(Memo_InputVariables)}) {
        const QVariant editablePalette = w->property("uiEditablePalette");
        // The palette is saved only on the first switch to read-only, so a second read-only call
        // cannot save the tinted one; it is restored and forgotten on the way back.
        if (!editable && !editablePalette.isValid())
            w->setProperty("uiEditablePalette", QVariant::fromValue(w->palette()));
        if (editable && editablePalette.isValid()) {
            w->setPalette(editablePalette.value<QPalette>());
            w->setProperty("uiEditablePalette", QVariant());
        } else if (!editable) {
            QPalette p = w->palette();
            p.setColor(QPalette::Base, QColor(241, 245, 249));
            w->setPalette(p);
        }
    }
    LE_formulaName->setReadOnly(!editable);
    Memo_formula->setReadOnly(!editable);
    Memo_InputVariables->setReadOnly(!editable);
    BitBtn_SaveFormula->setEnabled(editable);
}

void TForm_Transformations::OpenFormula(const QString &id)
{
    dasa rows;
    // Both ids are compared as text, so an id stored as a number or as text matches the list's
    // text; the id itself goes through SqlQuote.
    DbSelect(rows, QStringLiteral("SELECT f.`variables`,f.`formula`,IFNULL(a.`name`,'') FROM `transformations_formula` f "
                                  "INNER JOIN `transformations_all` a ON CAST(a.`id` AS TEXT)=CAST(f.`id` AS TEXT) "
                                  "WHERE CAST(f.`id` AS TEXT)=")
                       + SqlQuote(id) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty()) {
        ClosePages();
        Message(TranslateUiText(QStringLiteral("Formula details could not be read from the database.")));
        return;
    }
    {
        LoadingGuard guard(Loading);
        SetFormulaEditable(true);
        BitBtn_DeleteFormula->show();
        gb_formula->setTitle(TranslateUiText(QStringLiteral("Edit Transformation #")) + id);
        LE_formulaName->setText(TableCell(rows, 0, 2));
        Memo_formula->setPlainText(TableCell(rows, 0, 1));
        const QString vars = TableCell(rows, 0, 0);
        // The variables are stored comma-separated and shown one per line; a blank value leaves
        // the field empty.
        Memo_InputVariables->setPlainText(vars.trimmed().isEmpty() ? QString() : vars.split(QLatin1Char(',')).join(QLatin1Char('\n')));
    }
    // The text changes above ran under Loading, so the "F(...)=" label and the count are worked
    // out here.
    Memo_InputVariablesChange();
    ShowPage(1);
}

// Shows a built-in's signature read-only on the formula page; the labels come from the signature,
// not from the variable lines.
void TForm_Transformations::OpenBuiltin(const QString &id, const QString &typeWord, const QString &name)
{
    TBuiltinSignature s;
    BuiltinSignature(typeWord, s);
    {
        LoadingGuard guard(Loading);
        SetFormulaEditable(false);
        LE_formulaName->setText(name);
        Memo_formula->setPlainText(s.Formula);
        Memo_InputVariables->setPlainText(s.Variables.join(QLatin1Char('\n')));
        gb_formula->setTitle(TranslateUiText(QStringLiteral("Built-in Transformation #")) + id);
        Label_formula->setText(s.ResultLabel);
        Label1->setText(TranslateUiText(QStringLiteral("Variables Count ")) + QString::number(s.Variables.size()));
    }
    ShowPage(1);
}

// ---- creating -------------------------------------------------------------------------

void TForm_Transformations::BitBtn_CreateTransfClick()
{
    // Only the formula and table types can be created here; any other choice does nothing.
    const QString type = cb_type->currentIndex() >= 0 ? cb_type->currentText().trimmed().toLower() : QString();
    if (type != QLatin1String("formula") && type != QLatin1String("table"))
        return;
    // Closing first clears TransformationEditMode, so the later save creates a new entry.
    ClosePages();
    // The suggested name uses the next transformation number: with 7 the names are "Formula_7" or
    // "Table_7".
    const QString number = QString::number(NextTransformationNumber());
    if (type == QLatin1String("formula")) {
        {
            LoadingGuard guard(Loading);
            SetFormulaEditable(true);
            gb_formula->setTitle(TranslateUiText(QStringLiteral("New formula")));
            LE_formulaName->setText(QStringLiteral("Formula_") + number);
            Memo_formula->clear();
            Memo_InputVariables->clear();
        }
        Memo_InputVariablesChange();
        ShowPage(1);
        LE_formulaName->setFocus();
        return;
    }
    {
        LoadingGuard guard(Loading);
        gb_tabel->setTitle(TranslateUiText(QStringLiteral("New tabel")));
        LE_tableName->setText(QStringLiteral("Table_") + number);
        sg_tabel->setRowCount(0);
        BitBtn_SaveTable->setText(TranslateUiText(QStringLiteral("Save table")));
        BitBtn_SaveTable->setEnabled(false);
        BitBtn_tableDeleteLine->setText(TranslateUiText(QStringLiteral("Delete line")));
    }
    // Plotting the empty grid resets the chart's axes and points.
    plotGraph();
    ShowPage(2);
}

// ---- formula page ---------------------------------------------------------------------

void TForm_Transformations::Memo_InputVariablesChange()
{
    // Shown as the save will store them; the lines are cleaned at the save.
    const QStringList vars = CleanVariableLines(Memo_InputVariables->toPlainText().split(QLatin1Char('\n')));
    // With the lines "a" and "b", if both are kept as they are, the label reads "F(a,b)=" and the
    // count is 2.
    FormulaVariablesText = vars.join(QLatin1Char(','));
    Label_formula->setText(QStringLiteral("F(") + FormulaVariablesText + QStringLiteral(")="));
    Label1->setText(TranslateUiText(QStringLiteral("Variables Count ")) + QString::number(vars.size()));
}

// Keeps the formula on one line: "a +" and " b" on two lines become "a + b".
void TForm_Transformations::Memo_formulaChange()
{
    const QString text = Memo_formula->toPlainText();
    if (!text.contains(QLatin1Char('\n')))
        return;
    // One line only: a pasted or typed line break joins the lines.
    LoadingGuard guard(Loading);
    QStringList parts = text.split(QLatin1Char('\n'));
    for (QString &p : parts)
        p = p.trimmed();
    parts.removeAll(QString());
    Memo_formula->setPlainText(parts.join(QLatin1Char(' ')));
    QTextCursor c = Memo_formula->textCursor();
    c.movePosition(QTextCursor::End);
    Memo_formula->setTextCursor(c);
}

void TForm_Transformations::BitBtn_SaveFormulaClick()
{
    // The disabled save of a built-in and a save from any other page are refused here as well.
    if (Notebook_transformTypes->currentIndex() != 1 || !BitBtn_SaveFormula->isEnabled())
        return;
    TFormulaInput in;
    in.Name = LE_formulaName->text();
    in.FormulaText = Memo_formula->toPlainText();
    in.VariableLines = Memo_InputVariables->toPlainText().split(QLatin1Char('\n'));
    // The trimmed name goes back into the field before the check.
    LE_formulaName->setText(in.Name.trimmed());
    const TFormulaCheck check = CheckFormulaForSave(in);
    if (!check.Ok) {
        Message(check.Error);
        return;
    }
    {
        LoadingGuard guard(Loading);
        Memo_formula->setPlainText(check.Definition.Formula);
        Memo_InputVariables->setPlainText(check.Variables.join(QLatin1Char('\n')));
    }
    Memo_InputVariablesChange();

    TStoreResult saved;
    if (!TransformationEditMode) {
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm transformation creation")),
                             TranslateUiText(QStringLiteral("Create new formula transformation \"")) + check.Definition.Name + QStringLiteral("\"?")))
            return;
        saved = CreateFormulaTransformation(check.Definition);
    } else {
        const QString id = OpenId;
        QString question = TranslateUiText(QStringLiteral("Save changes for formula transformation ID ")) + id + QStringLiteral("?");
        // The plans that use the transformation are listed only when its cleaned variable list
        // differs from the stored one.
        const QStringList before = CleanVariableLines(StoredFormulaVariables(id).split(QLatin1Char(',')));
        if (before != check.Variables)
            question = WithPlans(question,
                                 TranslateUiText(QStringLiteral("The variables change. These calculation plans use this transformation and "
                                    "must get matching inputs:")),
                                 PlansUsingTransformation(id));
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm transformation modification")), question))
            return;
        saved = UpdateFormulaTransformation(id, check.Definition);
    }
    if (!saved.Ok) {
        Message(saved.Error);
        return;
    }
    OneLineMess(TranslateUiText(QStringLiteral("Formula saved...")));
    // Closing before the list is rebuilt ends the edit, so the saved entry is only selected.
    ClosePages();
    populare_sg_trans_list(saved.Id);
}

// Deletes the open entry after a question listing the plans that use it.
void TForm_Transformations::BitBtn_DeleteFormulaClick()
{
    if (OpenId.isEmpty() || !TransformationEditMode)
        return;
    const QString id = OpenId;
    const QString question = WithPlans(TranslateUiText(QStringLiteral("Delete formula transformation ID ")) + id + QStringLiteral("?"),
                                       TranslateUiText(QStringLiteral("These calculation plans use it and will report an error:")),
                                       PlansUsingTransformation(id));
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm transformation deletion")), question))
        return;
    QString error;
    if (!DeleteTransformationCascade(id, error)) {
        Message(error);
        return;
    }
    ClosePages();
    populare_sg_trans_list();
}

// ---- table page -----------------------------------------------------------------------

QString TForm_Transformations::CellText(int row, int column) const
{
    // A cell without an item reads as empty.
    const QTableWidgetItem *it = sg_tabel->item(row, column);
    return it ? it->text() : QString();
}

// Each row as its X and Y texts; the pair number column is left out.
TTableRows TForm_Transformations::TableGridRows() const
{
    TTableRows rows;
    for (int r = 0; r < sg_tabel->rowCount(); ++r)
        rows << QStringList{CellText(r, 1), CellText(r, 2)};
    return rows;
}

// Rebuilds the grid from rows of X and Y texts, renumbering the pairs from 1; a short row gives
// empty cells.
void TForm_Transformations::SetTableGridRows(const TTableRows &rows)
{
    LoadingGuard guard(Loading);
    sg_tabel->setRowCount(0);
    sg_tabel->setRowCount(int(rows.size()));
    {
        // Each cell is made whole, colour included, with the model quiet: a
        // change signal per cell costs more than the cell. One repaint after.
        const QSignalBlocker quiet(sg_tabel->model());
        for (int r = 0; r < rows.size(); ++r) {
            auto *number = new QTableWidgetItem(QString::number(r + 1));
            // Without the editable flag the pair number cannot be changed.
            number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            sg_tabel->setItem(r, 0, number);
            for (int c = 1; c < 3; ++c) {
                auto *cell = new QTableWidgetItem(rows.at(r).value(c - 1));
                PaintTableCell(cell);
                sg_tabel->setItem(r, c, cell);
            }
        }
    }
    sg_tabel->viewport()->update();
}

void TForm_Transformations::PaintTableCell(QTableWidgetItem *item) const
{
    // Non-numeric cells are shown light red, numeric ones white.
    item->setBackground(IsTableNumber(item->text()) ? QBrush(Qt::white) : QBrush(kLightRed));
}

void TForm_Transformations::PaintTableCells()
{
    // Items are created for empty cells, so every X and Y cell gets its colour.
    LoadingGuard guard(Loading);
    for (int r = 0; r < sg_tabel->rowCount(); ++r)
        for (int c = 1; c < 3; ++c) {
            QTableWidgetItem *it = sg_tabel->item(r, c);
            if (!it) {
                it = new QTableWidgetItem;
                sg_tabel->setItem(r, c, it);
            }
            PaintTableCell(it);
        }
}

void TForm_Transformations::ValidateTableGrid() { ValidateTableRows(TableGridRows()); }

// Cleans rows from any source, imported, loaded or edited, and shows the result: the grid is
// rebuilt, its base turns cream again, the chart is redrawn.
void TForm_Transformations::ValidateTableRows(const TTableRows &rows)
{
    // The grid holds the first two cells of a row.
    TTableRows cells;
    cells.reserve(rows.size());
    for (const QStringList &r : rows)
        cells << QStringList{r.value(0), r.value(1)};
    SetTableGridRows(CleanTableRows(cells));
    {
        QPalette p = sg_tabel->palette();
        p.setColor(QPalette::Base, kCream);
        sg_tabel->setPalette(p);
    }
    plotGraph();
    // Saving needs at least two rows after the clean-up.
    BitBtn_SaveTable->setEnabled(sg_tabel->rowCount() >= 2);
}

void TForm_Transformations::sg_tabelClick()
{
    const int row = sg_tabel->currentRow();
    // The delete button names the 1-based line it would delete.
    if (row >= 0)
        BitBtn_tableDeleteLine->setText(TranslateUiText(QStringLiteral("Line ")) + QString::number(row + 1));
}

void TForm_Transformations::sg_tabelEditingDone(int row)
{
    // The call was queued, so the row may be gone by now.
    if (row < 0 || row >= sg_tabel->rowCount())
        return;
    PaintTableCells();
    // A complete row lets the whole grid be cleaned and rebuilt; the row numbers may change then.
    if (IsTableNumber(CellText(row, 1)) && IsTableNumber(CellText(row, 2))) {
        ValidateTableGrid();
        return;
    }
    // An incomplete row waits for its other cell; nothing else changes.
    QPalette p = sg_tabel->palette();
    p.setColor(QPalette::Base, kLightRed);
    sg_tabel->setPalette(p);
}

// Appends an empty row and puts the cursor on its X cell; the guard keeps the new items from
// starting a clean-up.
void TForm_Transformations::BitBtn_tableNewLineClick()
{
    {
        LoadingGuard guard(Loading);
        const int row = sg_tabel->rowCount();
        sg_tabel->setRowCount(row + 1);
        auto *number = new QTableWidgetItem(QString::number(row + 1));
        number->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
        sg_tabel->setItem(row, 0, number);
        sg_tabel->setItem(row, 1, new QTableWidgetItem);
        sg_tabel->setItem(row, 2, new QTableWidgetItem);
        sg_tabel->setCurrentCell(row, 1);
    }
    PaintTableCells();
    sg_tabelClick();
}

void TForm_Transformations::BitBtn_tableDeleteLineClick()
{
    const int row = sg_tabel->currentRow();
    if (row < 0 || row >= sg_tabel->rowCount())
        return;
    const QString n = QString::number(row + 1);
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm table row deletion")),
                         TranslateUiText(QStringLiteral("Delete line ")) + n + TranslateUiText(QStringLiteral(" from the current table editor?"))))
        return;
    {
        LoadingGuard guard(Loading);
        sg_tabel->removeRow(row);
    }
    OneLineMess(TranslateUiText(QStringLiteral("Line ")) + n + TranslateUiText(QStringLiteral(" deleted..")));
    // Numbers, chart and save button follow the rows that are left.
    TTableRows rows = TableGridRows();
    // The rows are rebuilt as they are, only renumbered; incomplete rows stay in the grid.
    SetTableGridRows(rows);
    plotGraph();
    // The button follows the cleaned rows, while the grid keeps the uncleaned ones.
    BitBtn_SaveTable->setEnabled(CleanTableRows(rows).size() >= 2);
    BitBtn_tableDeleteLine->setText(TranslateUiText(QStringLiteral("Delete line")));
}

void TForm_Transformations::BitBtn_ImportTableClick()
{
    QString file;
    // A set ChooseCsvFile hook takes the place of the file dialog.
    if (ChooseCsvFile)
        file = ChooseCsvFile();
    else {
        QFileDialog dialog(this, TranslateUiText(QStringLiteral("Load")), QString(),
                           TranslateUiText(QStringLiteral("CSV files")) + QStringLiteral(" (*.[cC][sS][vV])"));
        dialog.setFileMode(QFileDialog::ExistingFile);
        if (ExecUiFileDialog(dialog) == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            file = dialog.selectedFiles().constFirst();
    }
    // A cancelled choice ends here, before any question.
    if (file.isEmpty())
        return;
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm table modification")),
                         TranslateUiText(QStringLiteral("Import CSV file and replace the current table editor contents?"))))
        return;
    TTableRows rows;
    QString skipped, error;
    if (!ImportTableCsv(file, rows, skipped, error)) {
        Message(error);
        return;
    }
    ValidateTableRows(rows);
    // The rows that were left out are reported after the grid has been replaced.
    if (!skipped.isEmpty())
        Message(skipped);
}

void TForm_Transformations::LE_tableNameEditingFinished()
{
    // Only a warning: the name being typed is not changed.
    const QString name = LE_tableName->text().trimmed();
    // Only on the table page and outside programmatic changes; ClosePages' guard keeps a lost
    // focus from checking a name against a table just saved.
    if (Loading != 0 || name.isEmpty() || Notebook_transformTypes->currentIndex() != 2)
        return;
    const QString bad = CheckTableName(name);
    if (!bad.isEmpty()) {
        OneLineMess(bad);
        return;
    }
    // While editing, the open entry's own name does not count as taken.
    if (TableNameTaken(name, TransformationEditMode ? OpenId : QString()))
        OneLineMess(TranslateUiText(QStringLiteral("Table Name exists..")));
}

// Saves the grid as a new or the open table transformation, after checking the name and every
// cell.
void TForm_Transformations::BitBtn_SaveTableClick()
{
    const QString name = LE_tableName->text().trimmed();
    LE_tableName->setText(name);
    QString error = CheckTableName(name);
    QVector<TXYPair> pairs;
    // The whole grid is checked again: no empty or non-numeric cell is stored.
    if (error.isEmpty())
        TableRowsToPairs(TableGridRows(), pairs, error);
    if (!error.isEmpty()) {
        Message(error);
        return;
    }
    TStoreResult saved;
    if (TransformationEditMode) {
        const QString id = OpenId;
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm transformation modification")),
                             TranslateUiText(QStringLiteral("Save changes for table transformation ID ")) + id + QStringLiteral("?")))
            return;
        saved = UpdateTableTransformation(id, name, pairs);
    } else {
        // A new table may not reuse an existing name; this is checked before the question.
        if (TableNameTaken(name)) {
            Message(TranslateUiText(QStringLiteral("A table transformation named \"")) + name + TranslateUiText(QStringLiteral("\" already exists.")));
            return;
        }
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm transformation creation")),
                             TranslateUiText(QStringLiteral("Create new table transformation \"")) + name + QStringLiteral("\"?")))
            return;
        saved = CreateTableTransformation(name, pairs);
    }
    if (!saved.Ok) {
        Message(saved.Error);
        return;
    }
    OneLineMess(TranslateUiText(QStringLiteral("Table saved..")));
    ClosePages();
    // The button is disabled for the next table, which starts empty.
    BitBtn_SaveTable->setEnabled(false);
    populare_sg_trans_list(saved.Id);
}

void TForm_Transformations::BitBtn_DeleteTableClick()
{
    if (OpenId.isEmpty() || !TransformationEditMode)
        return;
    const QString id = OpenId;
    QString table;
    QVector<TXYPair> ignored;
    // The stored table name is read only for the question text.
    LoadTablePairs(id, table, ignored);
    const QString question = WithPlans(TranslateUiText(QStringLiteral("Delete table transformation ID ")) + id + TranslateUiText(QStringLiteral(" and table \"")) + table
                                           + QStringLiteral("\"?"),
                                       TranslateUiText(QStringLiteral("These calculation plans use it and will report an error:")),
                                       PlansUsingTransformation(id));
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm transformation deletion")), question))
        return;
    QString error;
    if (!DeleteTransformationCascade(id, error)) {
        Message(error);
        return;
    }
    ClosePages();
    populare_sg_trans_list();
}

// Loads a stored table into the grid through the same clean-up as an import, so the save button
// follows the rows.
void TForm_Transformations::OpenTable(const QString &id)
{
    QString name;
    QVector<TXYPair> pairs;
    if (!LoadTablePairs(id, name, pairs)) {
        ClosePages();
        Message(TranslateUiText(QStringLiteral("Table allocation could not be read from the database.")));
        return;
    }
    {
        LoadingGuard guard(Loading);
        BitBtn_DeleteTable->show();
        gb_tabel->setTitle(TranslateUiText(QStringLiteral("Edit Transformation #")) + id);
        LE_tableName->setText(name);
        BitBtn_SaveTable->setText(TranslateUiText(QStringLiteral("Save transformation")));
        BitBtn_tableDeleteLine->setText(TranslateUiText(QStringLiteral("Delete line")));
    }
    TTableRows rows;
    for (const TXYPair &p : pairs)
        rows << QStringList{p.X, p.Y};
    ValidateTableRows(rows);
    ShowPage(2);
}

// Rows whose two cells do not both parse are left out. The points (1, 10) and (3, 5) give an X
// range of 1 to 3 and a Y range of 5 to 10.
void TForm_Transformations::plotGraph()
{
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    bool any = false;
    // All points in one replace: adding them one by one redraws the series each time.
    QList<QPointF> points;
    points.reserve(sg_tabel->rowCount());
    for (int r = 0; r < sg_tabel->rowCount(); ++r) {
        double x = 0.0, y = 0.0;
        if (!TryParseFloat(CellText(r, 1), x) || !TryParseFloat(CellText(r, 2), y))
            continue;
        points.append(QPointF(x, y));
        minX = any ? std::min(minX, x) : x;
        maxX = any ? std::max(maxX, x) : x;
        minY = any ? std::min(minY, y) : y;
        maxY = any ? std::max(maxY, y) : y;
        any = true;
    }
    // Zoom to all points, with a little room around them; the ticks are
    // worked out beside the table rules, where Qt's own would overflow.
    ChartAnyX = any;
    ChartMinX = minX;
    ChartMaxX = maxX;
    FitChartAxisX();
    const TTableChartAxis ticksY = TableChartAxis(any, minY, maxY);
    SetChartAxis(Chart1->chart(), Qt::Vertical, ticksY);
    // The axes may count from a base or in scaled units, so each point is converted with the same
    // tick settings as its axis.
    for (QPointF &p : points)
        p = QPointF(TableChartUnits(ChartAxisX, p.x()), TableChartUnits(ticksY, p.y()));
    Chart1LineSeries1->replace(points);
}

void TForm_Transformations::FitChartAxisX()
{
    // Uses the last stored X range and the chart's current width.
    ChartAxisX = TableChartAxis(ChartAnyX, ChartMinX, ChartMaxX, XLabelsFit(Chart1->chart()));
    SetChartAxis(Chart1->chart(), Qt::Horizontal, ChartAxisX);
}

void TForm_Transformations::FitChartAxisXAgain()
{
    // The points are replotted only when the new ticks count in other units or from another base;
    // otherwise they stay valid.
    const int exponent = ChartAxisX.Exponent;
    const QString base = ChartAxisX.Base;
    FitChartAxisX();
    // Ticks of another size may count in other units than the points.
    if (ChartAxisX.Exponent != exponent || ChartAxisX.Base != base)
        plotGraph();
}

// ---- test run -------------------------------------------------------------------------

void TForm_Transformations::UiTestRunClick()
{
    if (OpenId.isEmpty())
        return;
    dfa inputs;
    QString error;
    double value = 0.0;
    // The stored transformation with OpenId is run, not the unsaved text on the page. Any parse or
    // calculation error is shown in the result label.
    if (!ParseTestInputs(UiTestInputs->text(), inputs, error) || !solveTransformation(OpenId, inputs, value, error)) {
        UiTestResult->setText(TranslateUiText(QStringLiteral("Error: ")) + error);
        return;
    }
    // Up to 15 significant digits, written by NumberLocale: 2.5 is shown as "= 2.5" where that
    // locale uses a point.
    UiTestResult->setText(QStringLiteral("= ") + NumberLocale().toString(value, 'g', 15));
}

// ---- closing --------------------------------------------------------------------------

void TForm_Transformations::closeEvent(QCloseEvent *event)
{
    // Only the open entry is forgotten here; the pages are reset by FormShow at the next show.
    TransformationEditMode = false;
    OpenId.clear();
    QDialog::closeEvent(event);
}
