/*
 * Fills a parameter dialog from four global inputs: configuration rows, process rows, a slave
 * address and a device type. The free functions hold the decisions: the type code, the information
 * rows, the picture path and the database counts of linked indicators. They can be called without
 * the window. On a programmatic show, FormShow fills the information grid and picture, both
 * parameter grids and the green marks, then resets the button. A click on a process row counts the
 * indicators for its register and turns the button into create or edit. The button opens the
 * indicator editor, then refills the grid and resets. Handlers run inside Guarded, which shows a
 * thrown std::exception as an error box.
 */
#include "unitParamListFullDisplay.h"

#include "UnitMainWindowHooks.h"
#include "UnitPRNetwork.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayoutPRConfiguration.h"

#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTabWidget>
#include <QTableWidget>

#include <exception>

// Read again on every show, so callers set them before showing; while they are empty the grids
// have no rows and the information grid shows only type, address, manufacturer and status.
dasa ParamConfigRows;
dasa ParamProcessRows;
quint8 ParamSlaveAddress = 0;
QString ParamDeviceType;
// Cleared by the destructor only when it still points at the window being destroyed.
TFormParamList *FormParamList = nullptr;

namespace {

// ASCII digits and letters only, so accented letters, dots and path separators all fail; an empty
// text fails too, so no picture path is built from it.
bool LettersAndDigits(const QString &text)
{
    if (text.isEmpty())
        return false;
    for (QChar ch : text)
        if (!((ch >= QLatin1Char('0') && ch <= QLatin1Char('9')) || (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
              || (ch >= QLatin1Char('a') && ch <= QLatin1Char('z'))))
            return false;
    return true;
}

// The column count comes from the number of widths. Every grid starts read-only with no selection,
// and callers widen the edit triggers where needed.
QTableWidget *MakeGrid(QWidget *parent, const char *name, const QList<int> &widths)
{
    auto *g = new QTableWidget(parent);
    g->setObjectName(QString::fromLatin1(name));
    g->setColumnCount(int(widths.size()));
    g->verticalHeader()->hide();
    g->setSelectionMode(QAbstractItemView::NoSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < widths.size(); ++i)
        g->setColumnWidth(i, widths.at(i));
    return g;
}

// The grid owns the new item and replaces any earlier one in that cell; unless editable is set,
// the item loses its editable flag so no edit trigger can open it.
void SetCell(QTableWidget *grid, int row, int column, const QString &text, bool editable = false)
{
    auto *it = new QTableWidgetItem(text);
    if (!editable)
        it->setFlags(it->flags() & ~Qt::ItemIsEditable);
    grid->setItem(row, column, it);
}

} // namespace

// ---- what the window decides ----------------------------------------------------

QString ParamDeviceCode(const dasa &configRows)
{
    bool ok = false;
    // Row 8, column 2 is read as a decimal number: "16662" gives 0x4116, which becomes "4116".
    // Text such as "abc" or a value such as 70000 gives an empty code instead.
    const int code = TableCell(configRows, 8, 2).trimmed().toInt(&ok);
    if (!ok || code < 0 || code > 0xFFFF)
        return QString();
    // Width 4, base 16, padded with '0', then upper-cased: 255 becomes "00FF".
    return QStringLiteral("%1").arg(code, 4, 16, QLatin1Char('0')).toUpper();
}

dasa ParamInfoRows(const dasa &configRows, const QString &deviceType, quint8 slaveAddress)
{
    // All six rows start as empty pairs, so for a type other than the two handled below the serial
    // number and TAG rows stay blank.
    dasa rows(6, dsa{QString(), QString()});
    rows[0] = {TranslateUiText(QStringLiteral("Type")), deviceType};
    rows[1] = {TranslateUiText(QStringLiteral("Address")), QString::number(slaveAddress)};
    // The two types keep their TAG in different configuration rows, and only 4116 has a serial
    // number row to read.
    if (deviceType == QLatin1String("4116")) {
        rows[2] = {TranslateUiText(QStringLiteral("Serial number")), TableCell(configRows, 13, 2)};
        rows[3] = {QStringLiteral("TAG"), TableCell(configRows, 6, 2)};
    } else if (deviceType == QLatin1String("9106")) {
        rows[2] = {TranslateUiText(QStringLiteral("Serial number")), QStringLiteral("N/A")};
        rows[3] = {QStringLiteral("TAG"), TableCell(configRows, 10, 2)};
    }
    rows[4] = {TranslateUiText(QStringLiteral("Manufacturer")), QStringLiteral("PR Electronics")};
    rows[5] = {TranslateUiText(QStringLiteral("Status")), QStringLiteral("Ok")};
    return rows;
}

QString ParamPicturePath(const QString &deviceType)
{
    if (!LettersAndDigits(deviceType))
        return QString();
    // Without an application object there is no program folder to ask for, so the current
    // directory is used instead.
    const QString base = QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QDir::currentPath();
    return QDir(base).filePath(QStringLiteral("img/") + deviceType + QStringLiteral(".jpg"));
}

int ParamIndicatorCount(const QString &deviceCode, const QString &slaveAddress, const QString &registerAddress,
                        QString *firstId)
{
    if (firstId)
        firstId->clear();
    // Values are bound through named placeholders; the type filter is added only when a device
    // code is given.
    QString sql = QStringLiteral("SELECT COUNT(*),MIN(id) FROM indicator WHERE linked_address=:slave AND "
                                 "linked_registry=:address");
    QVector<std::pair<QString, QVariant>> values{{QStringLiteral("slave"), slaveAddress},
                                                 {QStringLiteral("address"), registerAddress}};
    if (!deviceCode.isEmpty()) {
        sql += QStringLiteral(" AND type=:type");
        values.append({QStringLiteral("type"), deviceCode});
    }
    // Any std::exception from the database gives -1, so callers that test count > 0 treat a failed
    // read as "no indicator".
    try {
        // A count reads only: no write lock, so it never waits for a writer.
        TNetworkDatabase database;
        database.Open(false);
        const dasa rows = database.Select(sql, values);
        // MIN(id) is the second column, so firstId gets the lowest linked id; with no result row
        // the count falls back to "0".
        if (firstId)
            *firstId = TableCell(rows, 0, 1);
        return TableCell(rows, 0, 0, QStringLiteral("0")).toInt();
    } catch (const std::exception &) {
        return -1;
    }
}

// The table is named "<code>process-par-list", so an empty or malformed code returns no marks at
// all. Each register then gets its own count query, without the type filter, so an indicator of
// any type at that slave and register marks it.
QVector<bool> ParamMarkedRows(const QString &deviceCode, quint8 slaveAddress)
{
    QVector<bool> marks;
    // The table name comes from four hexadecimal digits only.
    if (deviceCode.size() != 4)
        return marks;
    dasa addresses;
    DbSelect(addresses, QStringLiteral("SELECT register_address FROM ")
                            + SqlIdent(deviceCode + QStringLiteral("process-par-list")));
    for (const dsa &row : addresses)
        marks << (ParamIndicatorCount(QString(), QString::number(slaveAddress), row.value(0)) > 0);
    return marks;
}

// ---- the window ---------------------------------------------------------------------

template <typename F>
void TFormParamList::Guarded(F &&f)
{
    // Only std::exception is caught and shown; anything else thrown leaves the handler.
    try {
        f();
    } catch (const std::exception &e) {
        ShowPlainMessage(this, QString::fromUtf8(e.what()), TPlainBoxKind::Error);
    }
}

TFormParamList::TFormParamList(QWidget *parent) : QDialog(parent)
{
    RegisterParamListLayout();
    setObjectName(QStringLiteral("FormParamList"));
    setWindowTitle(TranslateUiText(QStringLiteral("Parameters Full List and Description")));
    resize(800, 600);

    GroupBoxInfo = new QGroupBox(TranslateUiText(QStringLiteral("Selected instrument information")), this);
    GroupBoxInfo->setObjectName(QStringLiteral("GroupBoxInfo"));
    GroupBoxInfo->setGeometry(16, 16, 400, 230);
    Image1 = new QLabel(GroupBoxInfo);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(8, 24, 150, 150);
    Image1->setScaledContents(false);
    Image1->setAlignment(Qt::AlignCenter);
    // Two unlabeled columns for the [label, value] rows of ParamInfoRows, with no scroll bars.
    GridInfo = MakeGrid(GroupBoxInfo, "GridInfo", {74, 75});
    GridInfo->horizontalHeader()->hide();
    GridInfo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridInfo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    GridInfo->setGeometry(170, 24, 220, 190);

    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    PageControl->setGeometry(432, 16, 350, 520);
    // The tab pages are created without a parent; addTab gives them one.
    TabProcess = new QWidget;
    TabProcess->setObjectName(QStringLiteral("TabProcess"));
    TabConfig = new QWidget;
    TabConfig->setObjectName(QStringLiteral("TabConfig"));
    PageControl->addTab(TabProcess, TranslateUiText(QStringLiteral("Process Parameters")));
    PageControl->addTab(TabConfig, TranslateUiText(QStringLiteral("Configuration")));
    GridFullParList = MakeGrid(TabProcess, "GridFullParList", {130, 80, 545});
    GridFullConfig = MakeGrid(TabConfig, "GridFullConfig", {80, 130, 80, 465});
    // Double-click and F2 can open an editor, but only value-column cells keep the editable flag
    // (see populareGridConfig).
    GridFullConfig->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::EditKeyPressed);

    GroupBoxIndicator = new QGroupBox(TranslateUiText(QStringLiteral("Indicator")), this);
    GroupBoxIndicator->setObjectName(QStringLiteral("GroupBoxIndicator"));
    GroupBoxIndicator->setGeometry(16, 262, 400, 260);
    Memo1 = new QPlainTextEdit(GroupBoxIndicator);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setReadOnly(true);
    Memo1->setGeometry(8, 24, 384, 228);
    ButonNewIndicator = new QPushButton(GroupBoxIndicator);
    ButonNewIndicator->setObjectName(QStringLiteral("ButonNewIndicator"));
    QFont bold = ButonNewIndicator->font();
    bold.setBold(true);
    ButonNewIndicator->setFont(bold);
    ButonNewIndicator->setText(TranslateUiText(QStringLiteral("Create New Indicator")));
    ButonNewIndicator->setEnabled(false);
    // Enter in a grid never opens the indicator editor: only a click does.
    ButonNewIndicator->setAutoDefault(false);
    LabelRegistry = new QLabel(this);
    LabelRegistry->setObjectName(QStringLiteral("LabelRegistry"));
    LabelRegistry->hide();

    // cellClicked gives a 0-based row; the +1 converts it to the 1-based rows the handlers take,
    // and the handlers take the column first.
    connect(GridFullParList, &QTableWidget::cellClicked, this,
            [this](int row, int column) { Guarded([&] { GridFullParListCellClick(column, row + 1); }); });
    connect(GridFullConfig, &QTableWidget::cellClicked, this,
            [this](int row, int column) { Guarded([&] { GridFullConfigCellClick(column, row + 1); }); });
    connect(ButonNewIndicator, &QPushButton::clicked, this, [this] { Guarded([this] { ButonNewIndicatorClick(); }); });
}

TFormParamList::~TFormParamList()
{
    if (FormParamList == this)
        FormParamList = nullptr;
}

void TFormParamList::showEvent(QShowEvent *event)
{
    // Spontaneous shows, such as the window system restoring a minimised window, do not reload;
    // only a show started by the program runs FormShow.
    if (!event->spontaneous())
        Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormParamList::FormShow()
{
    const dasa info = ParamInfoRows(ParamConfigRows, ParamDeviceType, ParamSlaveAddress);
    GridInfo->clearContents();
    GridInfo->setRowCount(int(info.size()));
    for (int r = 0; r < info.size(); ++r)
        for (int c = 0; c < 2; ++c)
            SetCell(GridInfo, r, c, info.at(r).value(c));
    Image1->clear();
    QPixmap picture;
    const QString path = ParamPicturePath(ParamDeviceType);
    // The picture is scaled to the label's current size, keeping its aspect ratio; when the path
    // is empty or the file does not load, the label stays cleared.
    if (!path.isEmpty() && picture.load(path))
        Image1->setPixmap(picture.scaled(Image1->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    populateGridProcess();
    populareGridConfig();
    ResetButton();
}

// Disabled and red until a process row is clicked; IndicatorExists and IndicatorId are cleared
// too, so the button cannot act on a register chosen earlier.
void TFormParamList::ResetButton()
{
    ButonNewIndicator->setStyleSheet(QStringLiteral("color: red;"));
    ButonNewIndicator->setText(TranslateUiText(QStringLiteral("Select a register from the table")));
    ButonNewIndicator->setEnabled(false);
    IndicatorExists = false;
    IndicatorId.clear();
}

void TFormParamList::populateGridProcess()
{
    // clearContents keeps the old row count, so setRowCount follows to match the current inputs.
    GridFullParList->clearContents();
    GridFullParList->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Parameter name")), TranslateUiText(QStringLiteral("Value")), TranslateUiText(QStringLiteral("Description"))});
    GridFullParList->setRowCount(int(ParamProcessRows.size()));
    for (int r = 0; r < ParamProcessRows.size(); ++r) {
        SetCell(GridFullParList, r, 0, TableCell(ParamProcessRows, r, 0));
        SetCell(GridFullParList, r, 1, TableCell(ParamProcessRows, r, 1));
        SetCell(GridFullParList, r, 2, TableCell(ParamProcessRows, r, 2));
    }
    // Marks are computed again on every fill, so an indicator created in the editor shows as soon
    // as the grid is refilled.
    markExistingIndicatorInGridFullParList();
}

void TFormParamList::populareGridConfig()
{
    GridFullConfig->clearContents();
    GridFullConfig->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("Category")), TranslateUiText(QStringLiteral("Name")), TranslateUiText(QStringLiteral("Value")), TranslateUiText(QStringLiteral("Description"))});
    GridFullConfig->setRowCount(int(ParamConfigRows.size()));
    for (int r = 0; r < ParamConfigRows.size(); ++r)
        for (int c = 0; c < 4; ++c)
            SetCell(GridFullConfig, r, c, TableCell(ParamConfigRows, r, c), c == 2);
}

void TFormParamList::markExistingIndicatorInGridFullParList()
{
    const QVector<bool> marks = ParamMarkedRows(ParamDeviceCode(ParamConfigRows), ParamSlaveAddress);
    // Only the rows both the grid and the register list have.
    const int rows = std::min<int>(GridFullParList->rowCount(), int(marks.size()));
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < 3; ++c)
            if (QTableWidgetItem *it = GridFullParList->item(r, c))
                it->setBackground(marks.at(r) ? QBrush(QColor(0x00, 0xFF, 0x00)) : QBrush());
}

void TFormParamList::GridFullParListCellClick(int column, int row)
{
    Q_UNUSED(column);
    // Row is 1-based, so a valid row runs from 1 to the number of process rows, and row - 1 is the
    // index.
    if (row < 1 || row > ParamProcessRows.size())
        return;
    const dsa &p = ParamProcessRows.at(row - 1);
    const QString address = p.value(3);
    const QTableWidgetItem *name = GridFullParList->item(row - 1, 0);
    Memo1->setPlainText(TranslateUiText(QStringLiteral("Registry")) + QLatin1Char(' ') + address + QStringLiteral(" -->")
                        + (name ? name->text() : QString()) + QLatin1Char('\n') + p.value(2));
    LabelRegistry->setText(address);
    // A failed count (-1) leaves IndicatorExists false, so the button offers to create an
    // indicator instead of editing one.
    const int count = ParamIndicatorCount(ParamDeviceCode(ParamConfigRows), QString::number(ParamSlaveAddress), address,
                                          &IndicatorId);
    IndicatorExists = count > 0;
    ButonNewIndicator->setStyleSheet(IndicatorExists ? QStringLiteral("color: green;") : QStringLiteral("color: blue;"));
    // "%s" is replaced after translation, so the address lands wherever the translated text puts
    // the placeholder.
    ButonNewIndicator->setText(
        (IndicatorExists ? TranslateUiText(QStringLiteral("Edit the indicator for register %s")) : TranslateUiText(QStringLiteral("Create an indicator for register %s")))
            .replace(QStringLiteral("%s"), address));
    ButonNewIndicator->setEnabled(true);
}

void TFormParamList::GridFullConfigCellClick(int column, int row)
{
    // Both the row and the column are checked against the grid, and the clicked cell's text is
    // shown in an information box.
    if (row < 1 || row > GridFullConfig->rowCount() || column < 0 || column >= GridFullConfig->columnCount())
        return;
    const QTableWidgetItem *it = GridFullConfig->item(row - 1, column);
    ShowPlainMessage(this, it ? it->text() : QString(), TPlainBoxKind::Information);
}

void TFormParamList::ButonNewIndicatorClick()
{
    TIndicatorEditorInputs in;
    // The id is passed only in edit mode; in create mode it stays empty.
    in.Id = IndicatorExists ? IndicatorId : QString();
    in.Type = QStringLiteral("analog");
    in.RegistryId = LabelRegistry->text();
    in.EditMode = IndicatorExists;
    in.DeviceType = ParamDeviceType;
    in.Address = QString::number(ParamSlaveAddress);
    // The clicked register's size and data type, found by its address.
    for (const dsa &p : std::as_const(ParamProcessRows))
        if (p.value(3) == in.RegistryId) {
            in.RegisterSize = p.value(4);
            in.DataType = p.value(5);
            break;
        }
    // Afterwards the grid is refilled so new marks show, and the memo and button are reset so the
    // old register is no longer offered.
    OpenIndicatorEditor(this, in);
    populateGridProcess();
    Memo1->clear();
    ResetButton();
}
