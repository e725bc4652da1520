/*
 * A MODBUS register tester dialog: it builds its controls at fixed positions, then each Read or
 * Write click turns the request fields into a PDU, wraps it in an RTU or TCP frame, runs one
 * blocking exchange and checks or decodes the reply. Every step is written to a time-stamped log,
 * and the status label is repainted before each exchange. Every click handler runs through
 * Guarded, so any exception it throws ends as an "ERROR: " log line and a status text instead of
 * reaching Qt. The member TransactionId is set to 0 when the controls are built and is handed to
 * NextTransactionId for each TCP frame. One instance is created on first use by ShowModbusTester
 * and reused afterwards.
 */
#include "unitModbusTester.h"

#include "UnitModbusRead.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutModbusTester.h"
#include "UnitUiRenderers.h"
#include "functions4all.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QTableWidget>

#include <algorithm>

// The single tester window, created by the first ShowModbusTester call and kept afterwards, so the
// port, request fields and log are still there the next time it opens.
TFormModbusTester *FormModbusTester = nullptr;

namespace {

// The same texts serve as the radio captions and as the protocol word that ProtocolText puts into
// the READ and WRITE log lines.
const QString kRtuItem = QStringLiteral("MODBUS RTU");
const QString kTcpItem = QStringLiteral("MODBUS TCP");

// Sets the object name and the geometry, then returns the pointer with its own type, so a control
// can be created, placed and assigned in one expression.
template <typename W> W *Named(W *w, const char *name, int x, int y, int width, int height)
{
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
    return w;
}

// A caption label of 160 x 18 at (x, y); the control sits 18 below it.
void FieldLabel(QWidget *parent, const QString &caption, int x, int y)
{
    auto *l = new QLabel(caption, parent);
    l->setGeometry(x, y, 160, 18);
}

// Puts the caption at (x, y) and the combo 18 pixels lower and 24 high; a current index of -1
// leaves nothing selected, which is how the empty port combo starts.
QComboBox *Combo(QWidget *parent, const char *name, const QString &caption, int x, int y, int w,
                 const QStringList &items, int current)
{
    FieldLabel(parent, caption, x, y);
    auto *c = Named(new QComboBox(parent), name, x, y + 18, w, 24);
    c->addItems(items);
    c->setCurrentIndex(current);
    return c;
}

// The range is set before the value because a new QSpinBox only accepts 0..99; in the other order
// the TCP port default of 502 would be clamped to 99.
QSpinBox *Spin(QWidget *parent, const char *name, const QString &caption, int x, int y, int w, int min, int max,
               int value)
{
    FieldLabel(parent, caption, x, y);
    auto *s = Named(new QSpinBox(parent), name, x, y + 18, w, 24);
    s->setRange(min, max);
    s->setValue(value);
    return s;
}

} // namespace

TFormModbusTester::TFormModbusTester(QWidget *parent) : QDialog(parent)
{
    // The layout registration runs before any control exists; UpdateProtocolControls runs after
    // BuildControls so the serial and TCP groups already match the RTU radio that is checked by
    // default.
    RegisterModbusTesterLayout();
    setObjectName(QStringLiteral("FormModbusTester"));
    BuildControls();
    UpdateProtocolControls();
}

void TFormModbusTester::BuildControls()
{
    setWindowTitle(TranslateUiText(QStringLiteral("MODBUS Communication Tester")));
    resize(940, 660);
    setMinimumSize(900, 620);
    // Starting value of the TCP transaction id; BuildFrame hands it to NextTransactionId for every
    // TCP frame.
    TransactionId = 0;

    RadioProtocol = Named(new QGroupBox(TranslateUiText(QStringLiteral("Protocol")), this), "RadioProtocol", 16, 12,
                          260, 58);
    RadioProtocol->setProperty("uiRadioGroup", true);
    RadioProtocol->setProperty("uiColumns", 2);
    RadioRtu = new QRadioButton(kRtuItem, RadioProtocol);
    RadioRtu->setObjectName(QStringLiteral("RadioProtocolRtu"));
    RadioTcp = new QRadioButton(kTcpItem, RadioProtocol);
    RadioTcp->setObjectName(QStringLiteral("RadioProtocolTcp"));
    auto *radios = new QHBoxLayout(RadioProtocol);
    radios->addWidget(RadioRtu);
    radios->addWidget(RadioTcp);
    // This toggles RadioRtu before its toggled signal is connected at the end of BuildControls, so
    // no handler runs; the constructor calls UpdateProtocolControls itself.
    RadioRtu->setChecked(true);

    LabelStatus = Named(new QLabel(TranslateUiText(QStringLiteral("Ready")), this), "LabelStatus", 292, 28, 628, 24);
    QFont bold = LabelStatus->font();
    bold.setBold(true);
    LabelStatus->setFont(bold);
    LabelStatus->setWordWrap(true);

    GroupSerial = Named(new QGroupBox(TranslateUiText(QStringLiteral("RTU serial parameters")), this), "GroupSerial",
                        16, 82, 440, 154);
    // Starts empty with no selection; FormShow fills it through RefreshComPorts each time the
    // window is shown.
    ComboComPort = Combo(GroupSerial, "ComboComPort", TranslateUiText(QStringLiteral("Serial port")), 16, 22, 78,
                         {}, -1);
    ComboComPort->setEditable(true);
    // Editable so an unlisted path can be typed in; NoInsert stops Enter from adding that typed
    // text to the list of detected ports.
    ComboComPort->setInsertPolicy(QComboBox::NoInsert);
    ComboComPort->setMaxVisibleItems(16);
    ComboComPort->setToolTip(TranslateUiText(QStringLiteral(
        "Porturile detectate automat sunt listate aici. Daca un port nu este listat (de exemplu un pseudo-terminal), "
        "scrieti manual calea lui, de exemplu /dev/ttyUSB0.")));
    // Index 4 selects 19200 as the default baud rate.
    ComboBaudRate = Combo(GroupSerial, "ComboBaudRate", TranslateUiText(QStringLiteral("Baudrate")), 112, 22, 92,
                          {QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"),
                           QStringLiteral("9600"), QStringLiteral("19200"), QStringLiteral("38400"),
                           QStringLiteral("57600"), QStringLiteral("115200")},
                          4);
    // Index 3 selects 8 data bits.
    ComboDataBits = Combo(GroupSerial, "ComboDataBits", TranslateUiText(QStringLiteral("Data bits")), 220, 22, 70,
                          {QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8")}, 3);
    // Stored words, drawn translated.
    ComboParity = Combo(GroupSerial, "ComboParity", TranslateUiText(QStringLiteral("Parity")), 306, 22, 92,
                        {QStringLiteral("None"), QStringLiteral("Odd"), QStringLiteral("Even"), QStringLiteral("Mark"),
                         QStringLiteral("Space")},
                        2);
    // The items keep their stored English words, so CurrentSerial's ParityText carries them while
    // ParityIndex gives the position; index 2 above makes Even the default.
    AttachChoiceRenderer(ComboParity, QStringLiteral("serial.parity."));
    ComboStopBits = Combo(GroupSerial, "ComboStopBits", TranslateUiText(QStringLiteral("Stop bits")), 16, 84, 78,
                          {QStringLiteral("1"), QStringLiteral("2")}, 0);
    CheckSoftFlow = Named(new QCheckBox(TranslateUiText(QStringLiteral("Software flow control")), GroupSerial),
                          "CheckSoftFlow", 112, 106, 150, 22);
    CheckHardFlow = Named(new QCheckBox(TranslateUiText(QStringLiteral("Hardware flow control")), GroupSerial),
                          "CheckHardFlow", 268, 106, 150, 22);

    GroupTCP = Named(new QGroupBox(TranslateUiText(QStringLiteral("TCP parameters")), this), "GroupTCP", 472, 82, 448,
                     154);
    EditTcpIp = Named(new TLabeledEdit(GroupTCP), "EditTcpIp", 16, 40, 150, 24);
    EditTcpIp->EditLabel()->setText(TranslateUiText(QStringLiteral("IP address")));
    EditTcpIp->setText(QStringLiteral("127.0.0.1"));
    // Range 1..65535 keeps the later quint16 cast in Exchange exact; 502 is the default.
    SpinTcpPort = Spin(GroupTCP, "SpinTcpPort", TranslateUiText(QStringLiteral("TCP port")), 188, 22, 84, 1, 65535,
                       502);

    GroupRequest = Named(new QGroupBox(TranslateUiText(QStringLiteral("Request")), this), "GroupRequest", 16, 248,
                         904, 132);
    // Range 0..255 keeps the quint8 casts of the unit id in the read and write handlers exact.
    SpinUnitId = Spin(GroupRequest, "SpinUnitId", TranslateUiText(QStringLiteral("Slave / Unit ID")), 16, 24, 90, 0,
                      255, 1);
    // The timeout applies to both protocols: Exchange passes it to the TCP transaction and
    // CurrentSerial puts it into the serial settings.
    SpinTimeout = Spin(GroupRequest, "SpinTimeout", TranslateUiText(QStringLiteral("Timeout (ms)")), 124, 24, 104,
                       50, 60000, ModbusAnswerTimeoutMs());
    SpinAddress = Spin(GroupRequest, "SpinAddress", TranslateUiText(QStringLiteral("Start address")), 246, 24, 100,
                       0, 65535, 0);
    // The 1..125 range matches the read limit; function 16 further limits it to 123 in
    // ButtonWriteClick.
    SpinQuantity = Spin(GroupRequest, "SpinQuantity", TranslateUiText(QStringLiteral("Quantity")), 364, 24, 84, 1,
                        125, 1);
    // ButtonReadClick maps index 1 to function 4 and every other index to function 3.
    ComboReadFunction = Combo(GroupRequest, "ComboReadFunction", TranslateUiText(QStringLiteral("Read function")),
                              466, 24, 160,
                              {TranslateUiText(QStringLiteral("03 - Read holding registers")),
                               TranslateUiText(QStringLiteral("04 - Read input registers"))},
                              0);
    ComboWriteFunction = Combo(GroupRequest, "ComboWriteFunction", TranslateUiText(QStringLiteral("Write function")),
                               644, 24, 190,
                               {TranslateUiText(QStringLiteral("06 - Write single register")),
                                TranslateUiText(QStringLiteral("16 - Write multiple registers"))},
                               0);
    // Only the index is used: ButtonReadClick passes it to DecodeReadValues after filling the
    // grid.
    ComboDataType = Combo(GroupRequest, "ComboDataType", TranslateUiText(QStringLiteral("Decode read as")), 16, 78,
                          180,
                          {TranslateUiText(QStringLiteral("Raw registers")), QStringLiteral("UNSIGNED INTEGER"),
                           QStringLiteral("INTEGER"), QStringLiteral("FLOAT"), QStringLiteral("FLOAT32 Little endian"),
                           QStringLiteral("ASCII CHAR")},
                          0);
    // ButtonWriteClick clamps this index to 0..2 and casts it to TWriteFormat.
    ComboWriteFormat = Combo(GroupRequest, "ComboWriteFormat", TranslateUiText(QStringLiteral("Write format")), 214,
                             78, 160,
                             {TranslateUiText(QStringLiteral("Auto dec/hex/bin")),
                              TranslateUiText(QStringLiteral("Binary registers")),
                              TranslateUiText(QStringLiteral("Binary stream"))},
                             0);
    EditWriteValues = Named(new TLabeledEdit(GroupRequest), "EditWriteValues", 392, 96, 442, 24);
    EditWriteValues->EditLabel()->setText(TranslateUiText(QStringLiteral("Write values / binary data")));
    EditWriteValues->setText(QStringLiteral("0"));
    EditWriteValues->setToolTip(TranslateUiText(QStringLiteral(
        "Auto: 123, $007B, 0x007B, 0b01111011. Binary registers: one 16-bit value per token. Binary stream: bits "
        "packed MSB-first into 16-bit registers.")));

    ButtonRead = Named(new QPushButton(TranslateUiText(QStringLiteral("Read")), this), "ButtonRead", 16, 392, 92, 30);
    ButtonWrite =
        Named(new QPushButton(TranslateUiText(QStringLiteral("Write")), this), "ButtonWrite", 118, 392, 92, 30);
    ButtonClear =
        Named(new QPushButton(TranslateUiText(QStringLiteral("Clear log")), this), "ButtonClear", 220, 392, 92, 30);
    ButtonClose =
        Named(new QPushButton(TranslateUiText(QStringLiteral("Close")), this), "ButtonClose", 828, 392, 92, 30);
    SetUiAnchors(ButtonClose, akTop | akRight);
    // With default and auto-default off, pressing Enter in an edit field presses no button, so
    // Enter can never start a read or a confirmed write by accident.
    ButtonRead->setDefault(false);
    ButtonRead->setAutoDefault(false);
    ButtonWrite->setAutoDefault(false);
    ButtonClear->setAutoDefault(false);
    ButtonClose->setAutoDefault(false);

    GroupResult = Named(new QGroupBox(TranslateUiText(QStringLiteral("Read registers")), this), "GroupResult", 16, 434,
                        440, 210);
    GridResult = Named(new QTableWidget(GroupResult), "GridResult", 2, 18, 436, 190);
    SetUiAlign(GridResult, TUiAlign::Client);
    SetUiAnchors(GroupResult, akLeft | akTop | akBottom);
    GridResult->setColumnCount(6);
    GridResult->verticalHeader()->hide();
    GridResult->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridResult->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Widths of the No., Address, Hex, Binary, Unsigned and Signed columns; ResetResultGrid may
    // widen the last two to fit their translated headers.
    const int widths[6] = {48, 66, 64, 120, 62, 62};
    for (int i = 0; i < 6; ++i)
        GridResult->setColumnWidth(i, widths[i]);
    ResetResultGrid();

    GroupLog = Named(new QGroupBox(TranslateUiText(QStringLiteral("Communication log")), this), "GroupLog", 472, 434,
                     448, 210);
    MemoLog = Named(new QPlainTextEdit(GroupLog), "MemoLog", 2, 18, 444, 190);
    SetUiAlign(MemoLog, TUiAlign::Client);
    SetUiAnchors(GroupLog, akLeft | akTop | akRight | akBottom);
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog->setPlainText(TranslateUiText(QStringLiteral("MODBUS tester ready.")));

    // Only RadioRtu is connected: the two radios are exclusive, so picking TCP unchecks RTU and
    // this one toggled signal covers a change in either direction.
    connect(RadioRtu, &QRadioButton::toggled, this, [this] { Guarded([this] { RadioProtocolClick(); }); });
    connect(ButtonRead, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonReadClick(); }); });
    connect(ButtonWrite, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonWriteClick(); }); });
    connect(ButtonClear, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonClearClick(); }); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { Guarded([this] { ButtonCloseClick(); }); });
}

// A std::exception shows its own text through Fail; anything else thrown shows a generic message.
// Because it is a template defined in this file, only code here can call it.
template <typename F> void TFormModbusTester::Guarded(F handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        Fail(QString::fromUtf8(e.what()));
    } catch (...) {
        Fail(TranslateUiText(QStringLiteral("Unexpected error")));
    }
}

void TFormModbusTester::showEvent(QShowEvent *event)
{
    // The port list is refreshed before the base class shows the window, so the status text is
    // ready at the first paint.
    Guarded([this] { FormShow(); });
    QDialog::showEvent(event);
}

void TFormModbusTester::FormShow()
{
    RefreshComPorts();
    UpdateProtocolControls();
    // Counts only the listed ports after the refresh; a typed path that is not in the list is not
    // included.
    const int n = ComboComPort->count();
    if (n > 0)
        SetStatus(TranslateUiText(QStringLiteral("Ready - ")) + QString::number(n)
                  + TranslateUiText(QStringLiteral(" serial port(s) detected.")));
    else
        SetStatus(TranslateUiText(QStringLiteral("Ready - no serial ports detected; you can type one manually.")));
}

void TFormModbusTester::AddLog(const QString &text)
{
    // Each line gets a millisecond time stamp and two spaces, e.g. "14:03:07.250  TX: ...".
    MemoLog->appendPlainText(QDateTime::currentDateTime().toString(QStringLiteral("HH:mm:ss.zzz")) + QStringLiteral("  ")
                             + text);
    MemoLog->moveCursor(QTextCursor::End);
    MemoLog->ensureCursorVisible();
    // The last line in view from its start, time stamp included.
    MemoLog->horizontalScrollBar()->setValue(0);
}

void TFormModbusTester::SetStatus(const QString &text)
{
    LabelStatus->setText(text);
    // Painted before a blocking exchange starts; clicks wait until it ends.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

void TFormModbusTester::UpdateProtocolControls()
{
    // Only the group of the chosen protocol can be edited; the other keeps its values, greyed out.
    const bool rtu = IsRtuSelected();
    GroupSerial->setEnabled(rtu);
    GroupTCP->setEnabled(!rtu);
}

void TFormModbusTester::RefreshComPorts()
{
    // The typed text is read before the list is cleared, otherwise clearing would lose a path the
    // user entered by hand.
    const QString typed = ComboComPort->currentText().trimmed();
    const QStringList ports = ListSerialPorts();
    {
        // Blocks the combo's signals while it is emptied and refilled, so the intermediate index
        // changes reach no handler.
        const QSignalBlocker block(ComboComPort);
        ComboComPort->clear();
        ComboComPort->addItems(ports);
    }
    // A typed path stays: pseudo-terminals and some adapters are not listed.
    const int at = ports.indexOf(typed);
    // Three cases: a typed path that is listed gets selected; a typed path that is not listed, or
    // an empty list, keeps the edit text as typed; nothing typed with ports found selects the
    // first one. Example: typed "/dev/ttyUSB0" with only "/dev/ttyS0" listed keeps "/dev/ttyUSB0"
    // in the field.
    if (!typed.isEmpty() && at >= 0)
        ComboComPort->setCurrentIndex(at);
    else if (!typed.isEmpty() || ports.isEmpty())
        ComboComPort->setEditText(typed);
    else
        ComboComPort->setCurrentIndex(0);
    // A long path shows from its start.
    if (QLineEdit *edit = ComboComPort->lineEdit())
        edit->setCursorPosition(0);
}

void TFormModbusTester::ResetResultGrid()
{
    // Leaves one empty row and rewrites the headers, so it can be called before validation and
    // stale values never stay after a failed read.
    GridResult->clearContents();
    GridResult->setRowCount(1);
    GridResult->setHorizontalHeaderLabels({TranslateUiText(QStringLiteral("No.")),
                                           TranslateUiText(QStringLiteral("Address")), QStringLiteral("Hex"),
                                           TranslateUiText(QStringLiteral("Binary")),
                                           TranslateUiText(QStringLiteral("Unsigned")),
                                           TranslateUiText(QStringLiteral("Signed"))});
    const QFontMetrics fm(GridResult->horizontalHeader()->font());
    // Columns 4 and 5 take the header text width plus 12 pixels, but never less than 62; a header
    // 70 pixels wide gives a column of 82.
    for (int c = 4; c <= 5; ++c) {
        const QString header = GridResult->horizontalHeaderItem(c)->text();
        GridResult->setColumnWidth(c, std::max(62, fm.horizontalAdvance(header) + 12));
    }
}

void TFormModbusTester::FillResultGrid(const TModbusWords &values, int startAddress)
{
    ResetResultGrid();
    if (values.isEmpty())
        return;
    // Row i shows address startAddress + i as an int, so a read that goes past 65535 shows 65536
    // rather than wrapping around to 0.
    GridResult->setRowCount(values.size());
    for (int i = 0; i < values.size(); ++i) {
        const quint16 v = values[i];
        // One register in five forms: 0xFFFF shows as "$FFFF", its binary text, 65535 unsigned and
        // -1 signed through the qint16 cast.
        const QString cells[6] = {QString::number(i),
                                  QString::number(startAddress + i),
                                  QLatin1Char('$') + QStringLiteral("%1").arg(v, 4, 16, QLatin1Char('0')).toUpper(),
                                  RegisterToBinaryText(v),
                                  QString::number(v),
                                  QString::number(qint16(v))};
        for (int c = 0; c < 6; ++c)
            GridResult->setItem(i, c, new QTableWidgetItem(cells[c]));
    }
}

bool TFormModbusTester::IsRtuSelected() const { return RadioRtu->isChecked(); }

QString TFormModbusTester::ProtocolText() const { return IsRtuSelected() ? kRtuItem : kTcpItem; }

// Copies the serial controls as text, except parity, which is given both as an index and as its
// stored word; the timeout comes from the request group.
TTesterSerial TFormModbusTester::CurrentSerial() const
{
    TTesterSerial s;
    s.Port = ComboComPort->currentText().trimmed();
    s.BaudRate = ComboBaudRate->currentText();
    s.DataBits = ComboDataBits->currentText();
    s.ParityIndex = ComboParity->currentIndex();
    s.ParityText = ComboParity->currentText();
    s.StopBits = ComboStopBits->currentText();
    s.SoftFlow = CheckSoftFlow->isChecked();
    s.HardFlow = CheckHardFlow->isChecked();
    s.TimeoutMs = SpinTimeout->value();
    return s;
}

TModbusBytes TFormModbusTester::BuildFrame(quint8 unit, const TModbusBytes &pdu)
{
    if (IsRtuSelected())
        return BuildRtuFrame(unit, pdu);
    // The frame for the selected protocol: RTU frames take only the unit and PDU, while TCP frames
    // also take an id obtained from NextTransactionId using the member TransactionId.
    return BuildTcpFrame(NextTransactionId(TransactionId), unit, pdu);
}

bool TFormModbusTester::Exchange(const TModbusBytes &frame, TModbusBytes &reply, QString &error)
{
    // Every byte that came is logged, also before a failure.
    if (!IsRtuSelected()) {
        // TCP uses the trimmed IP text, the port and the timeout; a reply is logged as RX when the
        // exchange succeeds or when some bytes arrived before it failed.
        const bool ok = RunTcpTransaction(EditTcpIp->text().trimmed(), quint16(SpinTcpPort->value()), frame,
                                          SpinTimeout->value(), reply, error);
        if (ok || !reply.isEmpty())
            AddLog(QStringLiteral("RX: ") + BytesToHexText(reply));
        return ok;
    }
    const TTesterSerial serial = CurrentSerial();
    // For RTU the serial settings are logged before sending, and after a failure RtuFailureLines
    // adds its own lines built from the error and those settings.
    AddLog(QStringLiteral("RTU CONFIG: ") + SerialSummary(serial));
    const bool ok = RunRtuTransaction(serial, frame, reply, error);
    if (ok || !reply.isEmpty())
        AddLog(QStringLiteral("RX: ") + BytesToHexText(reply));
    if (!ok)
        for (const QString &line : RtuFailureLines(error, serial))
            AddLog(line);
    return ok;
}

// The log's "ERROR: " line and the status; a refused write shows the status first.
void TFormModbusTester::Fail(const QString &error, bool statusFirst)
{
    // Write checks that refuse before anything is sent pass statusFirst, so the status changes
    // first; exchange and reply errors log first and then set the status.
    if (statusFirst)
        SetStatus(error);
    AddLog(TranslateUiText(QStringLiteral("ERROR: ")) + error);
    if (!statusFirst)
        SetStatus(error);
}

void TFormModbusTester::RadioProtocolClick() { UpdateProtocolControls(); }

void TFormModbusTester::ButtonReadClick()
{
    const quint8 unit = quint8(SpinUnitId->value());
    const int start = SpinAddress->value();
    const int quantity = SpinQuantity->value();
    const quint8 function = ComboReadFunction->currentIndex() == 1 ? 4 : 3;
    // The grid is cleared before the quantity check, so a refused read also leaves an empty grid.
    ResetResultGrid();
    // A quantity outside 1..125 only sets the status; nothing is logged and no frame is built.
    if (quantity < 1 || quantity > 125) {
        SetStatus(TranslateUiText(QStringLiteral("Read quantity must be between 1 and 125.")));
        return;
    }
    // A range past the last address is sent as asked: the device's answer
    // (most often its exception) is what the technician wants to see.
    QString error;
    // Both casts are exact because the start spin stays within 0..65535 and the quantity has just
    // been checked.
    const TModbusBytes frame = BuildFrame(unit, BuildReadPdu(function, quint16(start), quint16(quantity)));
    AddLog(TranslateUiText(QStringLiteral("READ ")) + ProtocolText() + QStringLiteral(" FC ")
           + QString::number(function) + TranslateUiText(QStringLiteral(" unit ")) + QString::number(unit)
           + TranslateUiText(QStringLiteral(" address ")) + QString::number(start)
           + TranslateUiText(QStringLiteral(" qty ")) + QString::number(quantity));
    AddLog(QStringLiteral("TX: ") + BytesToHexText(frame));
    SetStatus(TranslateUiText(QStringLiteral("Reading MODBUS...")));
    TModbusBytes reply;
    if (!Exchange(frame, reply, error)) {
        Fail(error);
        return;
    }
    TModbusWords values;
    TModbusBytes extra;
    // The sent frame and the protocol go to the parser along with the reply; bytes found after the
    // data are returned in extra and are only logged in hex.
    if (!ParseReadReply(reply, frame, IsRtuSelected(), values, error, &extra)) {
        Fail(error);
        return;
    }
    if (!extra.isEmpty())
        AddLog(TranslateUiText(QStringLiteral("Extra bytes after the data (not decoded): ")) + BytesToHexText(extra));
    // The grid shows the raw registers, while the log line shows them decoded with the chosen data
    // type.
    FillResultGrid(values, start);
    AddLog(DecodeReadValues(values, ComboDataType->currentIndex()));
    SetStatus(TranslateUiText(QStringLiteral("Read OK: ")) + QString::number(values.size())
              + TranslateUiText(QStringLiteral(" register(s).")));
}

void TFormModbusTester::ButtonWriteClick()
{
    const quint8 unit = quint8(SpinUnitId->value());
    const int start = SpinAddress->value();
    const int quantity = SpinQuantity->value();
    const quint8 function = ComboWriteFunction->currentIndex() == 1 ? 16 : 6;
    // The clamp keeps the index within the three TWriteFormat values, even for -1 when the combo
    // has no current item.
    const auto format = static_cast<TWriteFormat>(std::clamp(ComboWriteFormat->currentIndex(), 0, 2));
    TModbusWords values;
    QString error;
    if (!ParseWriteValues(EditWriteValues->text(), format, values, error)) {
        Fail(error, true);
        return;
    }
    AddLog(TranslateUiText(QStringLiteral("WRITE parsed register values: ")) + RegistersToHexList(values));
    const int count = values.size();
    TModbusBytes pdu;
    QString detail;
    // Function 06 ignores the Quantity field and needs exactly one parsed value; "1 2" gives a
    // count of 2 and is refused before anything is sent.
    if (function == 6) {
        if (count != 1) {
            Fail(TranslateUiText(QStringLiteral("Function 06 writes exactly one 16-bit register. Parsed values count: "))
                     + QString::number(count)
                     + TranslateUiText(QStringLiteral(". Use function 16 for multiple registers.")),
                 true);
            return;
        }
        pdu = BuildWriteSinglePdu(quint16(start), values[0]);
        detail = TranslateUiText(QStringLiteral("WRITE single register value ")) + QString::number(values[0])
                 + QStringLiteral(" / $") + QStringLiteral("%1").arg(values[0], 4, 16, QLatin1Char('0')).toUpper()
                 + QStringLiteral(" / ") + RegisterToBinaryText(values[0]);
    } else {
        // Function 16 needs a quantity of 1..123 that equals the number of parsed values; quantity
        // 2 with values "1 2 3" is refused with both counts in the message.
        if (quantity < 1 || quantity > 123) {
            Fail(TranslateUiText(QStringLiteral("Write multiple quantity must be between 1 and 123.")), true);
            return;
        }
        if (count != quantity) {
            QString text = TranslateUiText(QStringLiteral("Write values count (")) + QString::number(count)
                           + TranslateUiText(QStringLiteral(") must match Quantity ("))
                           + QString::number(quantity) + TranslateUiText(QStringLiteral(") for function 16."));
            if (format == TWriteFormat::BinaryStream)
                text += TranslateUiText(QStringLiteral(" Binary stream is packed as 16 bits per register."));
            Fail(text, true);
            return;
        }
        pdu = BuildWriteMultiplePdu(quint16(start), values);
        detail = TranslateUiText(QStringLiteral("WRITE multiple registers count ")) + QString::number(count);
    }
    AddLog(detail);
    // The frame is built before the confirmation question; if the user cancels, it is never sent
    // or logged as TX.
    const TModbusBytes frame = BuildFrame(unit, pdu);
    const QString question = TranslateUiText(QStringLiteral("Write ")) + QString::number(count)
                             + TranslateUiText(QStringLiteral(" register(s) to unit ")) + QString::number(unit)
                             + TranslateUiText(QStringLiteral(", start address ")) + QString::number(start)
                             + TranslateUiText(QStringLiteral(" using function ")) + QString::number(function)
                             + QLatin1Char('?');
    // Cancelling only logs and sets the status; the device gets nothing.
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm MODBUS write")), question)) {
        SetStatus(TranslateUiText(QStringLiteral("Write cancelled.")));
        AddLog(TranslateUiText(QStringLiteral("Write cancelled by user.")));
        return;
    }
    AddLog(TranslateUiText(QStringLiteral("WRITE ")) + ProtocolText() + QStringLiteral(" FC ")
           + QString::number(function) + TranslateUiText(QStringLiteral(" unit ")) + QString::number(unit)
           + TranslateUiText(QStringLiteral(" address ")) + QString::number(start));
    AddLog(QStringLiteral("TX: ") + BytesToHexText(frame));
    SetStatus(TranslateUiText(QStringLiteral("Writing MODBUS...")));
    TModbusBytes reply;
    if (!Exchange(frame, reply, error)) {
        Fail(error);
        return;
    }
    // The reply is checked against the sent frame for the selected protocol; only a reply that
    // passes reports Write OK.
    if (!CheckWriteReply(reply, frame, IsRtuSelected(), error)) {
        Fail(error);
        return;
    }
    SetStatus(TranslateUiText(QStringLiteral("Write OK.")));
    AddLog(TranslateUiText(QStringLiteral("Write OK.")));
}

void TFormModbusTester::ButtonClearClick()
{
    // Clears both the log and the grid and resets the status, without touching the request fields.
    MemoLog->clear();
    ResetResultGrid();
    SetStatus(TranslateUiText(QStringLiteral("Ready")));
}

// reject only hides the dialog; the instance and its fields are kept for the next ShowModbusTester
// call.
void TFormModbusTester::ButtonCloseClick() { reject(); }

void ShowModbusTester(QWidget *)
{
    // The window is created without a parent the first time and reused after that; exec blocks
    // until the user closes it.
    if (!FormModbusTester)
        FormModbusTester = new TFormModbusTester;
    FormModbusTester->exec();
}
