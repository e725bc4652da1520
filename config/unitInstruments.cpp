/*
 * Builds and drives the instruments dialog, which has three pages: Modbus RTU and TCP connections,
 * the field values read through a connection, and the indicator list. Each page has a read-only
 * grid and an editor. Selecting a grid row first resets everything through Button_ClearClick and
 * then fills the editor from that row; for a field value it also fills the editor from the field
 * value's device. The hidden labels Label_Device_id and Label_Registry_id record which device and
 * which field value are open, and UpdateInstrumentsSummary derives captions and button states from
 * them. After each save or delete the affected grids are refilled by FillGrid under a
 * RefreshGuard, so selection signals fired during the refill are ignored.
 */
#include "unitInstruments.h"

#include "UnitUiWidgets.h"
#include "UnitMainWindowHooks.h"
#include "UnitModbusRead.h"
#include "UnitPlainMessage.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutInstruments.h"
#include "UnitUiRenderers.h"
#include "UnitUiTheme.h"
#include "unitAskWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEventLoop>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QSerialPortInfo>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QToolButton>
#include <QToolTip>

#include <exception>

// Global handle to the open window; the destructor resets it only when it still points at the
// window being destroyed.
TFormInstruments *FormInstruments = nullptr;

namespace {

QLabel *MakeLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = Make<QLabel>(parent, name);
    l->setText(text);
    return l;
}

TLabeledEdit *MakeEdit(QWidget *parent, const char *name, const QString &caption)
{
    auto *e = Make<TLabeledEdit>(parent, name);
    e->EditLabel()->setText(caption);
    return e;
}

QComboBox *MakeCombo(QWidget *parent, const char *name, const QStringList &items = {})
{
    auto *c = Make<QComboBox>(parent, name);
    c->addItems(items);
    return c;
}

// The icon name gets a "-small" suffix, so "save" loads "save-small"; the caption doubles as the
// tooltip.
QPushButton *MakeButton(QWidget *parent, const char *name, const char *icon, const QString &caption)
{
    auto *b = Make<QPushButton>(parent, name);
    b->setText(caption);
    b->setToolTip(caption);
    b->setIcon(UiIcon(QString::fromLatin1(icon) + QStringLiteral("-small")));
    return b;
}

// Header titles are translated for display. Rows are selected whole, one at a time, and cells
// cannot be edited, so every change goes through the editors.
QTableWidget *MakeGrid(QWidget *parent, const char *name, const QStringList &titles)
{
    auto *g = Make<QTableWidget>(parent, name);
    g->setColumnCount(int(titles.size()));
    QStringList shown;
    for (const QString &t : titles)
        shown << TranslateUiText(t);
    g->setHorizontalHeaderLabels(shown);
    g->verticalHeader()->hide();
    g->setSelectionBehavior(QAbstractItemView::SelectRows);
    g->setSelectionMode(QAbstractItemView::SingleSelection);
    g->setEditTriggers(QAbstractItemView::NoEditTriggers);
    g->setWordWrap(false);
    g->horizontalHeader()->setSectionsMovable(false);
    g->setMouseTracking(true);
    return g;
}

// Prefers the Qt::UserRole + 1 data over the shown text. FillGrid stores the raw "1"/"0" there for
// the checkbox column, whose text stays empty. A missing item gives an empty string.
QString StoredCellText(const QTableWidget *grid, int row, int column)
{
    const QTableWidgetItem *it = grid->item(row, column);
    if (!it)
        return QString();
    const QVariant stored = it->data(Qt::UserRole + 1);
    return stored.isValid() ? stored.toString() : it->text();
}

// Exact, case-sensitive match on item text. The result is -1 when nothing matches, and
// setCurrentIndex(-1) selects nothing.
int IndexOfText(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i) == text)
            return i;
    return -1;
}

// Fills the "%d"/"%s" places of a catalog text in order.
QString Fill(QString format, const QStringList &values)
{
    // Worked example: format "Field value %s | %s" with values {"7", "Flow %d"} gives "Field value
    // 7 | Flow %d". Values left over when no place remains are dropped, and places left over when
    // values run out stay in the text.
    qsizetype from = 0;
    for (const QString &v : values) {
        qsizetype at = -1;
        for (qsizetype i = from; i + 1 < format.size(); ++i)
            if (format.at(i) == QLatin1Char('%') && (format.at(i + 1) == QLatin1Char('d') || format.at(i + 1) == QLatin1Char('s'))) {
                at = i;
                break;
            }
        if (at < 0)
            break;
        format.replace(at, 2, v);
        // The search resumes after the inserted value, so a "%d" or "%s" inside a value is never
        // replaced.
        from = at + v.size();
    }
    return format;
}

// Raised while a grid is refilled: its selection signals mean nothing then.
struct RefreshGuard {
    // Refers to a counter owned by the window (GridRefreshDepth). Guards can nest, and the counter
    // is back at zero only when the outermost one ends.
    int &depth;
    explicit RefreshGuard(int &d) : depth(d) { ++depth; }
    ~RefreshGuard() { --depth; }
};

} // namespace

// Sizes the window and builds every control before KeepEnterForFields is applied to them.
TFormInstruments::TFormInstruments(QWidget *parent) : QDialog(parent)
{
    RegisterInstrumentsLayout();
    setObjectName(QStringLiteral("FormInstruments"));
    setWindowTitle(TranslateUiText(QStringLiteral("Instruments")));
    resize(1320, 790);
    BuildInstrumentsLayout();
    KeepEnterForFields(this);
}

TFormInstruments::~TFormInstruments()
{
    if (FormInstruments == this)
        FormInstruments = nullptr;
}

void TFormInstruments::BuildInstrumentsLayout()
{
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::white);
    // Usable texts only: disabled controls keep the theme's dimmed colour.
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive})
        pal.setColor(g, QPalette::WindowText, QColor(36, 48, 64));
    setPalette(pal);

    // Header.
    UiInstrumentsHeader = Make<QFrame>(this, "UiInstrumentsHeader");
    // The summary label starts empty; UpdateInstrumentsSummary fills it with counts.
    UiInstrumentsTitle = MakeLabel(UiInstrumentsHeader, "UiInstrumentsTitle", TranslateUiText(QStringLiteral("Instruments")));
    UiInstrumentsSummary = MakeLabel(UiInstrumentsHeader, "UiInstrumentsSummary", QString());
    UiInstrumentsTitle->setWordWrap(true);
    UiInstrumentsSummary->setWordWrap(true);

    // Pages.
    UiInstrumentsPages = Make<QTabWidget>(this, "UiInstrumentsPages");
    UiConnectionsPage = Make<QWidget>(UiInstrumentsPages, "UiConnectionsPage");
    UiFieldValuesPage = Make<QWidget>(UiInstrumentsPages, "UiFieldValuesPage");
    UiIndicatorsPage = Make<QWidget>(UiInstrumentsPages, "UiIndicatorsPage");
    UiInstrumentsPages->addTab(UiConnectionsPage, TranslateUiText(QStringLiteral("Connections")));
    UiInstrumentsPages->addTab(UiFieldValuesPage, TranslateUiText(QStringLiteral("Field Values")));
    UiInstrumentsPages->addTab(UiIndicatorsPage, TranslateUiText(QStringLiteral("Visual Indicators List")));

    // Connections page: the lists and the device editor.
    UiDeviceSelection = MakeLabel(UiConnectionsPage, "UiDeviceSelection", QString());
    UiConnectionLists = Make<QTabWidget>(UiConnectionsPage, "UiConnectionLists");
    UiRTUPage = Make<QWidget>(UiConnectionLists, "UiRTUPage");
    UiTCPPage = Make<QWidget>(UiConnectionLists, "UiTCPPage");
    UiConnectionLists->addTab(UiRTUPage, TranslateUiText(QStringLiteral("Modbus RTU")));
    UiConnectionLists->addTab(UiTCPPage, TranslateUiText(QStringLiteral("Modbus TCP")));
    // The handlers read cells by index. Column 7 "S/H" holds the soft/hard flow flags as "a/b",
    // column 8 "Row" holds the device id, and column 9 "Active" becomes the checkbox column.
    sgRTU = MakeGrid(UiRTUPage, "sgRTU",
                     {QStringLiteral("Id"), QStringLiteral("Name"), QStringLiteral("COM"), QStringLiteral("Baud"),
                      QStringLiteral("DataBits"), QStringLiteral("Parity"), QStringLiteral("SB"), QStringLiteral("S/H"),
                      QStringLiteral("Row"), QStringLiteral("Active")});
    // In this grid column 3 "Row" holds the device id and column 4 "Active" is the checkbox
    // column.
    sgTCP = MakeGrid(UiTCPPage, "sgTCP",
                     {QStringLiteral("Name"), QStringLiteral("IP Address"), QStringLiteral("Port"),
                      QStringLiteral("Row"), QStringLiteral("Active")});

    GroupBox1 = Make<QGroupBox>(UiConnectionsPage, "GroupBox1");
    GroupBox1->setTitle(TranslateUiText(QStringLiteral("Device information")));
    UiDeviceEditorPages = Make<QTabWidget>(GroupBox1, "UiDeviceEditorPages");
    UiDeviceGeneralPage = Make<QWidget>(UiDeviceEditorPages, "UiDeviceGeneralPage");
    UiDeviceSerialPage = Make<QWidget>(UiDeviceEditorPages, "UiDeviceSerialPage");
    UiDeviceEditorPages->addTab(UiDeviceGeneralPage, TranslateUiText(QStringLiteral("Communication")));
    UiDeviceEditorPages->addTab(UiDeviceSerialPage, TranslateUiText(QStringLiteral("RTU serial parameters")));

    LeNume = MakeEdit(UiDeviceGeneralPage, "LeNume", TranslateUiText(QStringLiteral("Name : ")));
    UiProtocolLabel = MakeLabel(UiDeviceGeneralPage, "UiProtocolLabel", TranslateUiText(QStringLiteral("Communication")));
    cbMbType = MakeCombo(UiDeviceGeneralPage, "cbMbType");
    rbActive = Make<QCheckBox>(UiDeviceGeneralPage, "rbActive");
    rbActive->setText(TranslateUiText(QStringLiteral("Active")));
    // One field serves both protocols: the slave address for RTU and the IP address for TCP.
    // cbMbTypeChange sets the matching placeholder.
    LEaddress = MakeEdit(UiDeviceGeneralPage, "LEaddress", TranslateUiText(QStringLiteral("Address")));
    LEaddress->EditLabel()->setToolTip(TranslateUiText(QStringLiteral("For RTU input slave address and for TCP input IP address")));
    LEaddress->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    LEport = MakeEdit(UiDeviceGeneralPage, "LEport", TranslateUiText(QStringLiteral("TCP/IP port")));
    LEport->setToolTip(TranslateUiText(QStringLiteral("Enter TCP/IP port number")));
    LEport->setPlaceholderText(QStringLiteral("502"));

    UiPortLabel = MakeLabel(UiDeviceSerialPage, "UiPortLabel", TranslateUiText(QStringLiteral("Serial port")));
    cbCOMPort = MakeCombo(UiDeviceSerialPage, "cbCOMPort");
    // A port that is not listed (a pseudo-terminal, a by-id path) can be typed.
    cbCOMPort->setEditable(true);
    cbCOMPort->setInsertPolicy(QComboBox::NoInsert);
    cbCOMPort->lineEdit()->setPlaceholderText(TranslateUiText(QStringLiteral("Choose or type a port, e.g. /dev/ttyUSB0")));
    PanelCom = Make<QFrame>(UiDeviceSerialPage, "PanelCom");
    PanelCom->setFrameShape(QFrame::NoFrame);
    Label1 = MakeLabel(PanelCom, "Label1", TranslateUiText(QStringLiteral("Baud rate")));
    Label2 = MakeLabel(PanelCom, "Label2", TranslateUiText(QStringLiteral("Data bits")));
    Label3 = MakeLabel(PanelCom, "Label3", TranslateUiText(QStringLiteral("Parity")));
    Label4 = MakeLabel(PanelCom, "Label4", TranslateUiText(QStringLiteral("Stop Bits")));
    // Button_ClearClick later selects the default entries of these lists by index, through the
    // Default*Index functions.
    cbBaudRate = MakeCombo(PanelCom, "cbBaudRate", InstrumentBaudRates());
    cbDataBits = MakeCombo(PanelCom, "cbDataBits", InstrumentDataBits());
    cbParity = MakeCombo(PanelCom, "cbParity", InstrumentParities());
    cbStopBits = MakeCombo(PanelCom, "cbStopBits", InstrumentStopBits());
    rbSoft = Make<QCheckBox>(UiDeviceSerialPage, "rbSoft");
    rbSoft->setText(TranslateUiText(QStringLiteral("Enable Soft Flow")));
    rbHard = Make<QCheckBox>(UiDeviceSerialPage, "rbHard");
    rbHard->setText(TranslateUiText(QStringLiteral("Enable Hard Flow")));

    Button_Clear = MakeButton(GroupBox1, "Button_Clear", "plus", TranslateUiText(QStringLiteral("New connection")));
    ButtonSave = MakeButton(GroupBox1, "ButtonSave", "save", TranslateUiText(QStringLiteral("Save")));
    Button_delete = MakeButton(GroupBox1, "Button_delete", "trash-2", TranslateUiText(QStringLiteral("Delete")));
    // The Delete button starts disabled; UpdateInstrumentsSummary enables it whenever a device is
    // open.
    Button_delete->setEnabled(false);

    // Field values page.
    UiRegisterDevice = MakeLabel(UiFieldValuesPage, "UiRegisterDevice", QString());
    UiRegisterDevice->setWordWrap(true);
    UiNewRegister = MakeButton(UiFieldValuesPage, "UiNewRegister", "plus", TranslateUiText(QStringLiteral("New field value")));
    UiNewRegister->setEnabled(false);
    // sgRegClick reads these columns by index: 0 is the field value id, 2 the device id, and 3 to
    // 6 are address, length, format and unit.
    sgReg = MakeGrid(UiFieldValuesPage, "sgReg",
                     {QStringLiteral("id"), QStringLiteral("Name"), QStringLiteral("Dev"), QStringLiteral("Address"),
                      QStringLiteral("Length"), QStringLiteral("Data Format"), QStringLiteral("Units")});
    UiIndicatorCreation = Make<QFrame>(UiFieldValuesPage, "UiIndicatorCreation");
    UiIndicatorCreation->setFrameShape(QFrame::StyledPanel);
    UiIndicatorSource = MakeLabel(UiIndicatorCreation, "UiIndicatorSource", QString());
    UiIndicatorSource->setWordWrap(true);
    cbIndicatorType = MakeCombo(UiIndicatorCreation, "cbIndicatorType");
    butNewIndicator = MakeButton(UiIndicatorCreation, "butNewIndicator", "plus", TranslateUiText(QStringLiteral("Create new indicator")));
    // Indicator creation stays off until sgRegClick opens a saved field value.
    butNewIndicator->setEnabled(false);

    gbValueEdit = Make<QGroupBox>(UiFieldValuesPage, "gbValueEdit");
    gbValueEdit->setTitle(TranslateUiText(QStringLiteral("Value Modbus Registry Info")));
    LEdesignation = MakeEdit(gbValueEdit, "LEdesignation", TranslateUiText(QStringLiteral("Designation")));
    LEdesignation->setAlignment(Qt::AlignCenter);
    LEstartAdr = MakeEdit(gbValueEdit, "LEstartAdr", TranslateUiText(QStringLiteral("Start adress")));
    LERegToRead = MakeEdit(gbValueEdit, "LERegToRead", TranslateUiText(QStringLiteral("Length")));
    Lb_DataFormat = MakeLabel(gbValueEdit, "Lb_DataFormat", TranslateUiText(QStringLiteral("Data Format")));
    cbDataFormat = MakeCombo(gbValueEdit, "cbDataFormat");
    Lb_Units = MakeLabel(gbValueEdit, "Lb_Units", TranslateUiText(QStringLiteral("Unit")));
    cbUnits = MakeCombo(gbValueEdit, "cbUnits");
    // The units table holds few units: another one can be typed.
    cbUnits->setEditable(true);
    cbUnits->setInsertPolicy(QComboBox::NoInsert);
    cbUnits->setMaxVisibleItems(21);
    butTestReg = MakeButton(gbValueEdit, "butTestReg", "cable", TranslateUiText(QStringLiteral("Test")));
    butSaveReg = Make<QToolButton>(gbValueEdit, "butSaveReg");
    butSaveReg->setIcon(UiIcon(QStringLiteral("save-small")));
    butSaveReg->setToolTip(TranslateUiText(QStringLiteral("Save field value")));
    butDelReg = Make<QToolButton>(gbValueEdit, "butDelReg");
    butDelReg->setIcon(UiIcon(QStringLiteral("trash-2-small")));
    butDelReg->setToolTip(TranslateUiText(QStringLiteral("Delete field value")));
    ProgressBar1 = Make<QProgressBar>(gbValueEdit, "ProgressBar1");
    // A range of 0 to 0 makes the bar a busy indicator. It is shown only while a test read runs.
    ProgressBar1->setRange(0, 0); // marquee
    ProgressBar1->setTextVisible(false);
    ProgressBar1->hide();

    // Indicators page.
    gbIndicator = Make<QGroupBox>(UiIndicatorsPage, "gbIndicator");
    gbIndicator->setTitle(TranslateUiText(QStringLiteral("Visual Indicators List")));
    htmltextindicator = MakeLabel(gbIndicator, "htmltextindicator", QString());
    htmltextindicator->setWordWrap(true);
    htmltextindicator->setTextFormat(Qt::PlainText);
    but_EditIndicator = MakeButton(gbIndicator, "but_EditIndicator", "settings-2", TranslateUiText(QStringLiteral("Edit")));
    but_DELIndicator = MakeButton(gbIndicator, "but_DELIndicator", "trash-2", TranslateUiText(QStringLiteral("Delete")));
    // Column 0 holds the indicator id, column 1 the value name, and column 3 the type; the type
    // column is drawn through a renderer attached below.
    sgIndicators = MakeGrid(gbIndicator, "sgIndicators",
                            {QStringLiteral("Id"), QStringLiteral("Value Name"), QStringLiteral("RegId"),
                             QStringLiteral("Type"), QStringLiteral("Title")});

    // These hidden labels hold the state of which device and which field value are open. An empty
    // text means none is open.
    Label_Device_id = MakeLabel(this, "Label_Device_id", QString());
    Label_Device_id->hide();
    Label_Registry_id = MakeLabel(this, "Label_Registry_id", QString());
    Label_Registry_id->hide();

    // Stored words shown translated.
    AttachChoiceRenderer(cbMbType, QString());
    AttachChoiceRenderer(cbIndicatorType, QString());
    AttachChoiceRenderer(cbParity, QStringLiteral("serial.parity."));
    AttachGridRenderer(sgIndicators, 3, QString());

    // Every text stays plain: a designation is never read as markup.
    for (QLabel *l : {UiInstrumentsSummary, UiDeviceSelection, UiRegisterDevice, UiIndicatorSource})
        l->setTextFormat(Qt::PlainText);

    // QComboBox::activated fires only on a user choice, not on setCurrentIndex. Filling the editor
    // from a row therefore never puts 502 in the port field.
    connect(cbMbType, &QComboBox::activated, this, [this] {
        // A new TCP device starts on the standard MODBUS port.
        if (cbMbType->currentIndex() == 2 && LEport->text().trimmed().isEmpty())
            LEport->setText(QStringLiteral("502"));
        cbMbTypeChange();
    });
    // The guard keeps the cleared current cell from running a row handler, which would otherwise
    // reopen the old device.
    connect(Button_Clear, &QPushButton::clicked, this, [this] {
        // A new connection: no listed device stays marked as if it were open.
        for (QTableWidget *grid : {sgRTU, sgTCP}) {
            RefreshGuard guard(GridRefreshDepth);
            grid->setCurrentCell(-1, -1);
            grid->clearSelection();
        }
        Button_ClearClick();
    });
    connect(ButtonSave, &QPushButton::clicked, this, [this] { ButtonSaveClick(); });
    connect(Button_delete, &QPushButton::clicked, this, [this] { Button_deleteClick(); });
    connect(UiNewRegister, &QPushButton::clicked, this, [this] { NewFieldValueClick(); });
    // Watched by eventFilter, which explains why a click on this button while it is disabled does
    // nothing.
    UiNewRegister->installEventFilter(this);
    connect(cbDataFormat, &QComboBox::activated, this, [this] { cbDataFormatChange(); });
    connect(butSaveReg, &QToolButton::clicked, this, [this] { butSaveRegClick(); });
    connect(butDelReg, &QToolButton::clicked, this, [this] { butDelRegClick(); });
    connect(butTestReg, &QPushButton::clicked, this, [this] { butTestRegClick(); });
    connect(butNewIndicator, &QPushButton::clicked, this, [this] { butNewIndicatorClick(); });
    connect(but_EditIndicator, &QPushButton::clicked, this, [this] { but_EditIndicatorClick(); });
    connect(but_DELIndicator, &QPushButton::clicked, this, [this] { but_DELIndicatorClick(); });
    // Keyboard moves select like clicks; a refill selects nothing.
    const std::pair<QTableWidget *, void (TFormInstruments::*)()> grids[] = {
        {sgRTU, &TFormInstruments::sgRTUClick},
        {sgTCP, &TFormInstruments::sgTCPClick},
        {sgReg, &TFormInstruments::sgRegClick},
        {sgIndicators, &TFormInstruments::sgIndicatorsClick}};
    // Each handler is taken by init-capture, because C++17 lambdas cannot capture structured
    // bindings directly.
    for (const auto &[grid, handler] : grids) {
        grid->viewport()->installEventFilter(this);
        // currentCellChanged covers keyboard moves. Row -1, seen when a selection is cleared, runs
        // nothing.
        connect(grid, &QTableWidget::currentCellChanged, this, [this, handler = handler](int row) {
            if (GridRefreshDepth == 0 && row >= 0)
                (this->*handler)();
        });
        // cellClicked also reopens the row that is already current, which currentCellChanged would
        // not report. A click on a new row reaches the handler through both signals, and each call
        // rebuilds the editor from the same row.
        connect(grid, &QTableWidget::cellClicked, this, [this, handler = handler] {
            if (GridRefreshDepth == 0)
                (this->*handler)();
        });
    }
}

// ---- showing and state ----------------------------------------------------------------

void TFormInstruments::showEvent(QShowEvent *event)
{
    // Spontaneous shows come from the window system, for example restoring a minimised window;
    // only a programmatic show reloads everything. An exception from a loader is shown as a
    // message instead of leaving the event handler.
    if (!event->spontaneous()) {
        try {
            FormShow();
        } catch (const std::exception &e) {
            Message(QString::fromUtf8(e.what()));
        }
    }
    QDialog::showEvent(event);
}

void TFormInstruments::FormShow()
{
    // Starts each showing with no indicator change recorded.
    IndicatorsChanged = false;
    {
        // Signals are blocked while refilling. The indices are used throughout: 0 means no choice,
        // 1 is RTU and 2 is TCP.
        const QSignalBlocker block(cbMbType);
        cbMbType->clear();
        cbMbType->addItems({QStringLiteral("...choose"), kModbusRtu, kModbusTcp});
        cbMbType->setCurrentIndex(0);
    }
    // Lists and combos are filled before Button_ClearClick, because it selects item 0 of the
    // format, unit and indicator type combos.
    FillComPorts();
    populare_sgRTU();
    populare_sgTCP();
    populare_sgReg();
    populare_sgIndicators();
    populare_cbDataFormat();
    populare_cbUnits();
    populare_cbIndicatorType();
    Button_ClearClick();
    UiInstrumentsPages->setCurrentIndex(0);
    UpdateInstrumentsSummary();
}

void TFormInstruments::FillComPorts()
{
    // Ports are listed by system location and sorted. The combo is left with no current item and
    // empty edit text, so no port is preselected.
    QStringList ports;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        ports << info.systemLocation();
    ports.sort();
    const QSignalBlocker block(cbCOMPort);
    cbCOMPort->clear();
    cbCOMPort->addItems(ports);
    cbCOMPort->setCurrentIndex(-1);
    cbCOMPort->setEditText(QString());
}

void TFormInstruments::UpdateInstrumentsSummary()
{
    // Example: 2 RTU rows, 1 TCP row, 4 field values and no indicators give "3 connections | 4
    // field values | 0 indicators".
    UiInstrumentsSummary->setText(Fill(TranslateUiText(QStringLiteral("%d connections | %d field values | %d indicators")),
                                       {QString::number(sgRTU->rowCount() + sgTCP->rowCount()),
                                        QString::number(sgReg->rowCount()), QString::number(sgIndicators->rowCount())}));
    QString device = TranslateUiText(QStringLiteral("No connection selected"));
    // The device line uses the translated protocol name of the current type combo item.
    if (!Label_Device_id->text().isEmpty())
        device = Fill(TranslateUiText(QStringLiteral("Connection %s | %s | %s")),
                      {Label_Device_id->text(), LeNume->text(), TranslateUiText(cbMbType->currentText())});
    UiDeviceSelection->setText(device);
    // Field values belong to a connection: without one the page says which to open.
    UiRegisterDevice->setText(Label_Device_id->text().isEmpty() ? NoConnectionHint() : device);
    UiNewRegister->setToolTip(Label_Device_id->text().isEmpty() ? NoConnectionHint() : UiNewRegister->text());
    // Describes the open field value by its id and its designation as currently typed.
    if (Label_Registry_id->text().isEmpty())
        UiIndicatorSource->setText(TranslateUiText(QStringLiteral("No field value selected")));
    else
        UiIndicatorSource->setText(Fill(TranslateUiText(QStringLiteral("Field value %s | %s")),
                                        {Label_Registry_id->text(), LEdesignation->text()}));
    // An open device enables new field values and device deletion, and turns Save into Change.
    const bool deviceOpen = !Label_Device_id->text().isEmpty();
    UiNewRegister->setEnabled(deviceOpen);
    Button_delete->setEnabled(deviceOpen);
    ButtonSave->setText(deviceOpen ? TranslateUiText(QStringLiteral("Change")) : TranslateUiText(QStringLiteral("Save")));
    ButtonSave->setToolTip(ButtonSave->text());
    butDelReg->setEnabled(!Label_Registry_id->text().isEmpty());
    // Keeps the Test button off while a read is running.
    butTestReg->setEnabled(!TestReadRunning);
}

bool TFormInstruments::SelectedCellFilled(QTableWidget *grid, int column) const
{
    // Returns false during a refill, for a null grid, without a current row, or when the id cell
    // of the given column is empty. Handlers use it as their precondition.
    if (GridRefreshDepth > 0 || !grid)
        return false;
    const int row = grid->currentRow();
    if (row < 0 || row >= grid->rowCount())
        return false;
    return !StoredCellText(grid, row, column).isEmpty();
}

void TFormInstruments::cbMbTypeChange()
{
    // cbMbType index 1 enables the address placeholder, COM port and serial panel for RTU; index 2
    // enables the TCP port; anything else disables all of them.
    const int type = cbMbType->currentIndex();
    if (type == 1) {
        LEaddress->setPlaceholderText(QStringLiteral("1 - 247"));
        LEport->setEnabled(false);
        cbCOMPort->setEnabled(true);
        PanelCom->setEnabled(true);
    } else if (type == 2) {
        LEaddress->setPlaceholderText(QStringLiteral("***.***.***.***"));
        LEport->setEnabled(true);
        cbCOMPort->setEnabled(false);
        PanelCom->setEnabled(false);
    } else {
        LEaddress->setPlaceholderText(QString());
        LEport->setEnabled(false);
        cbCOMPort->setEnabled(false);
        PanelCom->setEnabled(false);
    }
    // Not PanelCom->isEnabled(): that is false while its page is still off.
    const bool serial = type == 1;
    rbSoft->setEnabled(serial);
    rbHard->setEnabled(serial);
    // Tab 1 holds the serial parameters. When it is disabled the editor returns to tab 0, so a
    // disabled page is never left showing.
    UiDeviceEditorPages->setTabEnabled(1, serial);
    if (!serial)
        UiDeviceEditorPages->setCurrentIndex(0);
    UpdateInstrumentsSummary();
}

void TFormInstruments::Button_ClearClick()
{
    // Resets both editors and the indicator selection, but not the grid selections.
    // setCurrentIndex does not emit activated, so cbMbTypeChange is called at the end to update
    // enabling and the summary.
    cbMbType->setCurrentIndex(0);
    LEaddress->clear();
    LEport->clear();
    LeNume->clear();
    cbCOMPort->setCurrentIndex(-1);
    cbCOMPort->setEditText(QString());
    rbActive->setChecked(false);
    rbSoft->setChecked(false);
    rbHard->setChecked(false);
    cbBaudRate->setCurrentIndex(DefaultBaudRateIndex());
    cbDataBits->setCurrentIndex(DefaultDataBitsIndex());
    cbParity->setCurrentIndex(DefaultParityIndex());
    cbStopBits->setCurrentIndex(DefaultStopBitsIndex());
    Label_Device_id->clear();

    Label_Registry_id->clear();
    LEstartAdr->clear();
    LERegToRead->clear();
    LEdesignation->clear();
    // Selects the first format and unit, or none when the list is empty.
    cbDataFormat->setCurrentIndex(cbDataFormat->count() > 0 ? 0 : -1);
    cbUnits->setCurrentIndex(cbUnits->count() > 0 ? 0 : -1);
    // The field value editor stays disabled until a device or a field value is opened.
    gbValueEdit->setEnabled(false);
    // Re-enabled here because sgRegClick turns it off for a field value whose device no longer
    // exists.
    butSaveReg->setEnabled(true);

    cbIndicatorType->setCurrentIndex(cbIndicatorType->count() > 0 ? 0 : -1);
    butNewIndicator->setText(TranslateUiText(QStringLiteral("Create new indicator")));
    butNewIndicator->setEnabled(false);
    ClearIndicatorSelection();
    cbMbTypeChange();
}

void TFormInstruments::ClearIndicatorSelection()
{
    htmltextindicator->clear();
    htmltextindicator->setEnabled(false);
    but_EditIndicator->setEnabled(false);
    but_DELIndicator->setEnabled(false);
}

TDeviceInput TFormInstruments::DeviceInput() const
{
    TDeviceInput in;
    in.DeviceId = Label_Device_id->text();
    // Maps the combo index to the protocol: 1 is RTU, 2 is TCP, and 0 or -1 is none.
    in.CommType = cbMbType->currentIndex() == 1   ? TCommType::Rtu
                  : cbMbType->currentIndex() == 2 ? TCommType::Tcp
                                                  : TCommType::None;
    in.Name = LeNume->text();
    in.Active = rbActive->isChecked();
    in.Address = LEaddress->text();
    in.TcpPort = LEport->text();
    // For the editable combo, currentText returns a typed port that is not in the list.
    in.ComPort = cbCOMPort->currentText();
    // A combo with no current item gives an empty string. A stored setting that ShowSerialSettings
    // could not match therefore reaches SaveDevice empty.
    in.BaudRate = cbBaudRate->currentIndex() >= 0 ? cbBaudRate->currentText() : QString();
    in.DataBits = cbDataBits->currentIndex() >= 0 ? cbDataBits->currentText() : QString();
    in.Parity = cbParity->currentIndex() >= 0 ? cbParity->currentText() : QString();
    in.StopBits = cbStopBits->currentIndex() >= 0 ? cbStopBits->currentText() : QString();
    in.SoftFlow = rbSoft->isChecked();
    in.HardFlow = rbHard->isChecked();
    return in;
}

TFieldValueInput TFormInstruments::FieldValueInput() const
{
    TFieldValueInput in;
    in.DeviceId = Label_Device_id->text();
    in.RegistryId = Label_Registry_id->text();
    in.Designation = LEdesignation->text();
    in.StartAddress = LEstartAdr->text();
    in.Count = LERegToRead->text();
    in.DataFormat = cbDataFormat->currentIndex() >= 0 ? cbDataFormat->currentText() : QString();
    // Uses currentText so that a typed unit is saved as well.
    in.Unit = cbUnits->currentText();
    return in;
}

void TFormInstruments::Message(const QString &text) { ShowPlainMessage(this, text); }

// Example: a question, heading "These plans:" and plans {"A", "B"} give the question, a blank
// line, then "These plans:", "A" and "B" on separate lines. An empty plan list returns only the
// question.
QString TFormInstruments::WithPlanUsers(const QString &question, const QString &heading, const QStringList &plans)
{
    if (plans.isEmpty())
        return question;
    return question + QStringLiteral("\n\n") + heading + QLatin1Char('\n') + plans.join(QLatin1Char('\n'));
}

bool TFormInstruments::DeleteDone(const TDeleteResult &r)
{
    // Marks indicators as changed only when the deletion happened and removed indicators. Returns
    // whether the configuration was deleted, even when an error message is also shown.
    if (r.ConfigurationDeleted && !r.IndicatorIds.isEmpty())
        IndicatorsChanged = true;
    if (!r.Ok)
        Message(r.Error);
    return r.ConfigurationDeleted;
}

bool TFormInstruments::Ask(const QString &question)
{
    // Uses the Confirm callback when one is set, and the interactive question otherwise.
    if (Confirm)
        return Confirm(question);
    return AskQuestion(question);
}

void TFormInstruments::SelectComPort(const QString &port)
{
    // A stored port missing from the current list is appended and selected. An empty port selects
    // nothing and clears the edit text.
    int i = IndexOfText(cbCOMPort, port);
    if (i < 0 && !port.isEmpty()) {
        // A stored port that is not present now is still offered.
        cbCOMPort->addItem(port);
        i = cbCOMPort->count() - 1;
    }
    cbCOMPort->setCurrentIndex(i);
    if (i < 0)
        cbCOMPort->setEditText(QString());
}

void TFormInstruments::ShowSerialSettings(const QStringList &s)
{
    // Expected order: port, baud rate, data bits, parity, stop bits, soft flow, hard flow.
    // QStringList::value returns an empty string for a missing entry.
    SelectComPort(s.value(0));
    // An unknown stored setting selects nothing, so a save asks for it.
    cbBaudRate->setCurrentIndex(IndexOfText(cbBaudRate, s.value(1).trimmed()));
    cbDataBits->setCurrentIndex(IndexOfText(cbDataBits, s.value(2).trimmed()));
    cbParity->setCurrentIndex(IndexOfText(cbParity, s.value(3).trimmed()));
    cbStopBits->setCurrentIndex(IndexOfText(cbStopBits, s.value(4).trimmed()));
    // Only the exact text "1" after trimming checks the box.
    rbSoft->setChecked(s.value(5).trimmed() == QLatin1String("1"));
    rbHard->setChecked(s.value(6).trimmed() == QLatin1String("1"));
}

void TFormInstruments::FillGrid(QTableWidget *grid, const dasa &rows, int activeColumn)
{
    // The guard spans the whole refill, so selection changes during it run no row handler.
    RefreshGuard guard(GridRefreshDepth);
    grid->clearSelection();
    // Setting zero rows first drops the old items before the new rows are built.
    grid->setRowCount(0);
    grid->setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < grid->columnCount(); ++c) {
            const QString text = rows.at(r).value(c);
            auto *item = new QTableWidgetItem;
            if (c == activeColumn) {
                item->setData(Qt::UserRole + 1, text);
                // The checkbox cell shows the state of "1"/"0" only. Its flags leave out
                // Qt::ItemIsUserCheckable, so a click cannot toggle it.
                item->setCheckState(text.trimmed() == QLatin1String("1") ? Qt::Checked : Qt::Unchecked);
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            } else {
                item->setText(text);
            }
            grid->setItem(r, c, item);
        }
    }
    // No row is current after a refill, and because the guard is still up no handler runs.
    grid->setCurrentCell(-1, -1);
    FitGridColumns(grid);
}

// ---- lists ------------------------------------------------------------------------------

void TFormInstruments::populare_sgRTU()
{
    // Column 9 of the RTU grid is the checkbox column.
    FillGrid(sgRTU, LoadRtuDeviceRows(), 9);
    UpdateInstrumentsSummary();
}

void TFormInstruments::populare_sgTCP()
{
    FillGrid(sgTCP, LoadTcpDeviceRows(), 4);
    UpdateInstrumentsSummary();
}

void TFormInstruments::populare_sgReg()
{
    // -1 means this grid has no checkbox column.
    FillGrid(sgReg, LoadFieldValueRows(), -1);
    UpdateInstrumentsSummary();
}

void TFormInstruments::populare_sgIndicators()
{
    FillGrid(sgIndicators, LoadIndicatorRows(), -1);
    UpdateInstrumentsSummary();
}

void TFormInstruments::populare_cbDataFormat()
{
    cbDataFormat->clear();
    cbDataFormat->addItems(LoadDataFormats());
    cbDataFormat->setCurrentIndex(cbDataFormat->count() > 0 ? 0 : -1);
}

void TFormInstruments::populare_cbUnits()
{
    cbUnits->clear();
    cbUnits->addItems(LoadUnits());
    cbUnits->setCurrentIndex(cbUnits->count() > 0 ? 0 : -1);
}

void TFormInstruments::populare_cbIndicatorType()
{
    cbIndicatorType->clear();
    // These stored words are passed unchanged to CreateIndicatorFromFieldValue; the renderer
    // translates only what is drawn.
    cbIndicatorType->addItems({QStringLiteral("analog"), QStringLiteral("text")});
    cbIndicatorType->setCurrentIndex(0);
}

// ---- devices ----------------------------------------------------------------------------

void TFormInstruments::sgRTUClick()
{
    // Opens the device only when the Row column (8), which holds its id, is filled.
    if (!SelectedCellFilled(sgRTU, 8))
        return;
    const int row = sgRTU->currentRow();
    auto cell = [this, row](int c) { return StoredCellText(sgRTU, row, c); };
    // Clearing first means nothing from a previous device or field value stays in the editors for
    // a save.
    Button_ClearClick();
    cbMbType->setCurrentIndex(1);
    LEaddress->setText(cell(0));
    LeNume->setText(cell(1));
    // The S/H cell splits at "/", so "1/0" turns soft flow on and hard flow off. A missing half
    // reads as empty and stays off.
    const QStringList flow = cell(7).split(QLatin1Char('/'));
    ShowSerialSettings({cell(2), cell(3), cell(4), cell(5), cell(6), flow.value(0), flow.value(1)});
    Label_Device_id->setText(cell(8));
    rbActive->setChecked(cell(9).trimmed() == QLatin1String("1"));
    // An open device makes the field value editor usable.
    gbValueEdit->setEnabled(true);
    // Called directly because setCurrentIndex does not emit activated; it also refreshes the
    // summary from the new Label_Device_id.
    cbMbTypeChange();
}

void TFormInstruments::sgTCPClick()
{
    // Column 3 of the TCP grid holds the device id.
    if (!SelectedCellFilled(sgTCP, 3))
        return;
    const int row = sgTCP->currentRow();
    auto cell = [this, row](int c) { return StoredCellText(sgTCP, row, c); };
    Button_ClearClick();
    cbMbType->setCurrentIndex(2);
    LeNume->setText(cell(0));
    LEaddress->setText(cell(1));
    LEport->setText(cell(2));
    Label_Device_id->setText(cell(3));
    rbActive->setChecked(cell(4).trimmed() == QLatin1String("1"));
    gbValueEdit->setEnabled(true);
    cbMbTypeChange();
}

void TFormInstruments::ButtonSaveClick()
{
    // A save that is not accepted leaves the editor as typed. A save that is accepted refills both
    // lists and reopens the saved device.
    const TDeviceInput input = DeviceInput();
    const TSaveResult r = SaveDevice(input);
    if (!r.Message.isEmpty())
        Message(r.Message);
    if (!r.Saved())
        return; // the editor keeps what was typed
    populare_sgRTU();
    populare_sgTCP();
    Button_ClearClick();
    // Runs after the clear, so the reopened device is the only thing shown in the editor.
    ShowSavedDevice(input.CommType, r.Id);
}

void TFormInstruments::ShowSavedDevice(TCommType type, const QString &id)
{
    // The saved device is shown where it is listed, selected (and so open).
    const bool rtu = type == TCommType::Rtu;
    // The id column differs by grid: 8 for RTU and 3 for TCP. A device of no type is looked up in
    // the TCP list.
    QTableWidget *grid = rtu ? sgRTU : sgTCP;
    const int idColumn = rtu ? 8 : 3;
    UiConnectionLists->setCurrentIndex(rtu ? 0 : 1);
    for (int row = 0; row < grid->rowCount(); ++row)
        if (StoredCellText(grid, row, idColumn).trimmed() == id.trimmed()) {
            // No guard is up here, so currentCellChanged runs the grid's handler and the saved
            // device opens in the editor. An id that is not found selects nothing.
            grid->setCurrentCell(row, 0);
            grid->scrollToItem(grid->item(row, 0));
            return;
        }
}

void TFormInstruments::Button_deleteClick()
{
    const QString id = Label_Device_id->text();
    if (id.isEmpty())
        return;
    // Lists the calculation plans that read any field value of this device before asking.
    const QString question = WithPlanUsers(
        TranslateUiText(QStringLiteral("Are you sure you want to delete the Device? This will delete also all stored "
                                       "registres and indicators allocated to this device.")),
        TranslateUiText(QStringLiteral("These calculation plans read its field values and will report an error:")),
        PlansUsingFieldValues(FieldValuesOfDevice(id)));
    if (!Ask(question))
        return;
    // When nothing was deleted, no list is refilled and the device stays open.
    if (!DeleteDone(DeleteDeviceCascade(id)))
        return;
    Button_ClearClick();
    // Every list the cascade can touch is refilled after the editors have been cleared.
    populare_sgIndicators();
    populare_sgReg();
    populare_sgRTU();
    populare_sgTCP();
}

// ---- field values -----------------------------------------------------------------------

void TFormInstruments::sgRegClick()
{
    // Column 0 holds the field value id, and it must be filled.
    if (!SelectedCellFilled(sgReg, 0))
        return;
    const int row = sgReg->currentRow();
    auto cell = [this, row](int c) { return StoredCellText(sgReg, row, c); };
    const QString deviceId = cell(2).trimmed();
    // Nothing of the previous device or field value may stay for a save.
    Button_ClearClick();
    Label_Registry_id->setText(cell(0));
    // Layout of the device row as used here: 0 name, 1 type, 2 COM port (RTU) or TCP port, 3 RTU
    // address, 4 TCP address, 5 to 10 serial settings, 11 active.
    const dsa device = LoadDevice(deviceId);
    const QString stored = device.value(1).trimmed();
    // The type is compared case-insensitively and mapped to the canonical constant; any other text
    // leaves the type empty.
    const QString type = stored.compare(kModbusRtu, Qt::CaseInsensitive) == 0   ? kModbusRtu
                         : stored.compare(kModbusTcp, Qt::CaseInsensitive) == 0 ? kModbusTcp
                                                                                : QString();
    if (type == kModbusRtu) {
        cbMbType->setCurrentIndex(1);
        LeNume->setText(device.value(0));
        LEaddress->setText(device.value(3));
        ShowSerialSettings({device.value(2), device.value(5), device.value(6), device.value(7), device.value(8),
                            device.value(9), device.value(10)});
    } else if (type == kModbusTcp) {
        cbMbType->setCurrentIndex(2);
        LeNume->setText(device.value(0));
        LEaddress->setText(device.value(4));
        LEport->setText(device.value(2));
    }
    LEdesignation->setText(cell(1));
    LEstartAdr->setText(cell(3));
    LERegToRead->setText(cell(4));
    // A format that is not listed selects nothing, while a unit that is not listed is shown as
    // typed text.
    cbDataFormat->setCurrentIndex(IndexOfText(cbDataFormat, cell(5)));
    const int unit = IndexOfText(cbUnits, cell(6));
    cbUnits->setCurrentIndex(unit);
    if (unit < 0)
        cbUnits->setEditText(cell(6));
    gbValueEdit->setEnabled(true);
    // Only an existing device sets Label_Device_id. Otherwise it stays empty, so butSaveRegClick
    // returns early as well.
    if (type == kModbusRtu || type == kModbusTcp) {
        Label_Device_id->setText(deviceId);
        rbActive->setChecked(device.value(11).trimmed() == QLatin1String("1"));
    } else {
        // The device is gone: the field value can only be deleted.
        butSaveReg->setEnabled(false);
    }
    butNewIndicator->setText(TranslateUiText(QStringLiteral("Create new indicator")));
    butNewIndicator->setEnabled(true);
    cbMbTypeChange();
    // This must come after cbMbTypeChange, because UpdateInstrumentsSummary overwrites
    // UiRegisterDevice with the connection hint.
    if (!butSaveReg->isEnabled())
        UiRegisterDevice->setText(TranslateUiText(QStringLiteral("The device of this field value no longer exists.")));
}

void TFormInstruments::cbDataFormatChange()
{
    // Choosing "ASCII CHAR" sets the unit to "---", typing it in when the units table has no such
    // entry.
    if (cbDataFormat->currentIndex() >= 0 && cbDataFormat->currentText() == QLatin1String("ASCII CHAR")) {
        const int i = IndexOfText(cbUnits, QStringLiteral("---"));
        cbUnits->setCurrentIndex(i);
        if (i < 0)
            cbUnits->setEditText(QStringLiteral("---"));
    }
}

QString TFormInstruments::NoConnectionHint() const
{
    // With no connections listed at all, the hint says to add one; otherwise it says to select
    // one.
    if (sgRTU->rowCount() + sgTCP->rowCount() == 0)
        return TranslateUiText(QStringLiteral("No connection selected. Add a connection on the Connections page first; "
                                              "its field values are added here."));
    return TranslateUiText(QStringLiteral("No connection selected. Select the connection whose field values you want "
                                          "in the Modbus RTU or Modbus TCP list on the Connections page."));
}

bool TFormInstruments::eventFilter(QObject *watched, QEvent *event)
{
    // A cell's hint is the text it shows (translated where it is drawn so),
    // found when it is asked for: a hint set on every cell cost a tenth of a
    // second for every refill of ten thousand indicators.
    if (event->type() == QEvent::ToolTip)
        for (QTableWidget *grid : {sgRTU, sgTCP, sgReg, sgIndicators})
            if (watched == grid->viewport()) {
                // Tooltips on the grid viewports are computed from the cell under the pointer.
                // Returning true stops the default tooltip handling, and an empty cell hides any
                // tooltip shown.
                const auto *help = static_cast<QHelpEvent *>(event);
                const QModelIndex at = grid->indexAt(help->pos());
                const QString text = at.isValid() ? GridCellDisplayText(grid, at.column(), at.row()) : QString();
                if (text.isEmpty())
                    QToolTip::hideText();
                else
                    QToolTip::showText(help->globalPos(), text, grid->viewport(), grid->visualRect(at));
                return true;
            }
    // A click on "New field value" while no connection is open says why
    // nothing happens, as the window's other refusals do.
    if (watched == UiNewRegister && event->type() == QEvent::MouseButtonRelease && !UiNewRegister->isEnabled()
        && Label_Device_id->text().isEmpty()) {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        // The release must be the left button and inside the button, so a press dragged off the
        // button reports nothing.
        if (mouse->button() == Qt::LeftButton && UiNewRegister->rect().contains(mouse->position().toPoint())) {
            Message(NoConnectionHint());
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TFormInstruments::NewFieldValueClick()
{
    // A new field value needs an open device, because the device id comes from Label_Device_id.
    if (Label_Device_id->text().isEmpty()) {
        Message(NoConnectionHint());
        return;
    }
    // Keeps the open device and clears only the field value fields, so the next save creates a new
    // field value.
    Label_Registry_id->clear();
    LEdesignation->clear();
    LEstartAdr->clear();
    LERegToRead->clear();
    cbDataFormat->setCurrentIndex(cbDataFormat->count() > 0 ? 0 : -1);
    cbUnits->setCurrentIndex(cbUnits->count() > 0 ? 0 : -1);
    gbValueEdit->setEnabled(true);
    butSaveReg->setEnabled(true);
    // Indicator creation is off because no saved field value is open.
    butNewIndicator->setEnabled(false);
    UpdateInstrumentsSummary();
    // Focus is set only when the window is shown and the field can take it.
    if (isVisible() && LEdesignation->isEnabled())
        LEdesignation->setFocus();
}

void TFormInstruments::butSaveRegClick()
{
    // Requires an open device and a chosen protocol type; otherwise nothing is saved.
    if (Label_Device_id->text().isEmpty() || cbMbType->currentIndex() < 1)
        return;
    const TSaveResult r = SaveFieldValue(FieldValueInput());
    if (!r.Message.isEmpty())
        Message(r.Message);
    if (!r.Saved())
        return;
    // Updating an existing field value counts as an indicator change; creating a new one does not.
    if (r.Status == TSaveStatus::Updated)
        IndicatorsChanged = true;
    // Clears the editors and refills only the field value list.
    Button_ClearClick();
    populare_sgReg();
}

void TFormInstruments::butDelRegClick()
{
    const QString id = Label_Registry_id->text();
    if (id.isEmpty())
        return;
    const QString question = WithPlanUsers(
        TranslateUiText(QStringLiteral("Are you sure you want to delete the selected registry and the allocated indicators?")),
        TranslateUiText(QStringLiteral("These calculation plans read this field value and will report an error:")),
        PlansUsingFieldValues({id}));
    // A refusal is confirmed to the user with a message.
    if (!Ask(question)) {
        Message(TranslateUiText(QStringLiteral("Nothing deleted. Action cancelled.")));
        return;
    }
    if (!DeleteDone(DeleteFieldValueCascade(id)))
        return;
    Button_ClearClick();
    populare_sgIndicators();
    populare_sgReg();
}

void TFormInstruments::butTestRegClick()
{
    // A second click while a read runs is ignored.
    if (TestReadRunning)
        return;
    const TTestReadRequest request = PrepareTestRead(DeviceInput(), FieldValueInput());
    if (!request.Ok) {
        if (!request.Message.isEmpty())
            Message(request.Message);
        return;
    }
    // The exchange runs beside the window so it repaints; the button stays
    // off until it ends, so no second read starts inside the first.
    TestReadRunning = true;
    butTestReg->setEnabled(false);
    ProgressBar1->show();
    QString result;
    QEventLoop loop;
    // The request is captured by copy and the result by reference. wait() below runs before the
    // function returns, so the thread has ended before result is read.
    QThread *worker = QThread::create([&result, request] {
        try {
            result = RunTestRead(request);
        } catch (...) {
            // Any exception from the read becomes the kReadError text.
            result = kReadError;
        }
    });
    connect(worker, &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    // The loop runs only if the thread has not finished yet, because a finished signal emitted
    // before exec would never quit it.
    if (!worker->isFinished())
        loop.exec();
    // The thread is joined before it is deleted, then the button and the progress bar are restored
    // and the result is shown.
    worker->wait();
    delete worker;
    ProgressBar1->hide();
    TestReadRunning = false;
    butTestReg->setEnabled(true);
    Message(result);
}

// ---- indicators -------------------------------------------------------------------------

void TFormInstruments::sgIndicatorsClick()
{
    // Column 0 holds the indicator id, and it must be filled.
    if (!SelectedCellFilled(sgIndicators, 0))
        return;
    const int row = sgIndicators->currentRow();
    htmltextindicator->setText(Fill(TranslateUiText(QStringLiteral("Indicator %s | %s")),
                                    {StoredCellText(sgIndicators, row, 0), StoredCellText(sgIndicators, row, 1)}));
    htmltextindicator->setEnabled(true);
    but_DELIndicator->setEnabled(true);
    // Editing is offered only when an indicator editor opener is available; otherwise the tooltip
    // says why the button is off.
    but_EditIndicator->setEnabled(HasIndicatorEditorOpener());
    but_EditIndicator->setToolTip(HasIndicatorEditorOpener()
                                      ? but_EditIndicator->text()
                                      : TranslateUiText(QStringLiteral("The indicator editor is not available.")));
}

void TFormInstruments::butNewIndicatorClick()
{
    const QString registryId = Label_Registry_id->text();
    if (registryId.isEmpty() || cbIndicatorType->currentIndex() < 0)
        return;
    // Uses the open field value and the stored type word, either "analog" or "text".
    const TCreateIndicatorResult r = CreateIndicatorFromFieldValue(registryId, cbIndicatorType->currentText());
    if (!r.Ok) {
        Message(r.Error);
        return;
    }
    // Only a successful creation marks indicators as changed and refills the list.
    IndicatorsChanged = true;
    populare_sgIndicators();
}

void TFormInstruments::but_EditIndicatorClick()
{
    if (!SelectedCellFilled(sgIndicators, 0) || !HasIndicatorEditorOpener())
        return;
    const int row = sgIndicators->currentRow();
    TIndicatorEditorInputs in;
    in.Id = StoredCellText(sgIndicators, row, 0);
    in.Type = StoredCellText(sgIndicators, row, 3);
    dasa rows;
    // The id is quoted with SqlQuote. IFNULL turns a missing link into an empty registry id.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`linked_registry`,'') FROM `indicator` WHERE `id` = ") + SqlQuote(in.Id));
    // No row means the indicator is gone, so the list is refilled instead of opening the editor.
    if (rows.isEmpty()) {
        populare_sgIndicators();
        return;
    }
    in.RegistryId = TableCell(rows, 0, 0);
    in.EditMode = true;
    // 120/255, about 0.47 opacity, while the editor is open.
    setWindowOpacity(120.0 / 255.0);
    // The destructor restores full opacity on every way out of this scope, including an exception
    // from the editor.
    struct Restore {
        QWidget *w;
        ~Restore() { w->setWindowOpacity(1.0); }
    } restore{this};
    OpenIndicatorEditor(this, in);
    // Marked as changed however the editor was closed.
    IndicatorsChanged = true;
    ClearIndicatorSelection();
    populare_sgIndicators();
}

void TFormInstruments::but_DELIndicatorClick()
{
    if (!SelectedCellFilled(sgIndicators, 0))
        return;
    const QString id = StoredCellText(sgIndicators, sgIndicators->currentRow(), 0);
    // A refused question deletes nothing, but the selection is still cleared and the list
    // refilled.
    if (Ask(TranslateUiText(QStringLiteral("Are you sure ?")))) {
        QString error;
        if (DeleteIndicator(id, error))
            IndicatorsChanged = true;
        if (!error.isEmpty())
            Message(error);
    }
    ClearIndicatorSelection();
    populare_sgIndicators();
}

// ---- closing ------------------------------------------------------------------------------

void TFormInstruments::reject()
{
    // A test read in progress ends first (within its time-out).
    if (TestReadRunning)
        return;
    // Escape and Cancel are ignored while TestReadRunning is set.
    QDialog::reject();
}

void TFormInstruments::closeEvent(QCloseEvent *event)
{
    if (TestReadRunning) {
        // Closing the window is refused while a test read runs.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}
