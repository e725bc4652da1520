/*
 * A modal window that lists the registers of one PR device from its help file, filters them by
 * address band and edits the selected register. The editor is a line edit, a code list or bit
 * check boxes, depending on the register. Each read or write runs in a new TPRRegisterTask. The
 * window starts the task, polls it every 100 ms for progress, and when the task ends either takes
 * over its device, registers and values or shows its error. While a task exists, Busy() is true,
 * editing and the read buttons are off, and closing is refused. The free functions decide
 * filtering, cell texts, help and the write question from their arguments alone, without the
 * window's state.
 */
#include "UnitPRRegisterEditor.h"

#include "UnitPRModels.h"
#include "UnitPRSaveConfirmation.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutPRRegisters.h"
#include "UnitUiWindows.h"
#include "functions4all.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>

#include <cmath>

namespace {

// Sets the object name and a fixed geometry and returns the same pointer, so a control is created,
// named and placed in one expression.
template <typename W> W *Placed(W *control, const char *name, int x, int y, int width, int height)
{
    control->setObjectName(QString::fromLatin1(name));
    control->setGeometry(x, y, width, height);
    return control;
}

// Word-wrapped and top-left aligned, so a text longer than one line flows downward inside its
// fixed box.
QLabel *WrappedLabel(const QString &text, QWidget *parent, const char *name, int x, int y, int w, int h)
{
    auto *label = Placed(new QLabel(text, parent), name, x, y, w, h);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return label;
}

const QString kCrLf = QStringLiteral("\r\n");

// Gives "NAME [address]", for example "X [3001]"; the label, the write question and the task's
// messages all use this form.
QString Bracketed(const TPRRegister &reg)
{
    return reg.Name + QStringLiteral(" [") + QString::number(reg.Address) + QLatin1Char(']');
}

// Addresses 3000 to 3006 inclusive get the communication warning in the help and in the write
// question.
bool IsCommunication(const TPRRegister &reg) { return reg.Address >= 3000 && reg.Address <= 3006; }

QString CommunicationWarning()
{
    return TranslateUiText(QStringLiteral(
        "Communication parameter: the device may stop responding. Check the new connection settings before continuing."));
}

// The value a "$" hexadecimal or decimal text stands for; 0 for none.
quint32 TextBits(const QString &text)
{
    // "$1F" is read as hexadecimal 31 and "12" as decimal 12. A wider value keeps its low 32 bits.
    // Unparsable text gives 0, so every bit box starts unticked.
    const QString t = text.trimmed();
    bool ok = false;
    const qulonglong v = t.startsWith(QLatin1Char('$')) ? t.mid(1).toULongLong(&ok, 16) : t.toULongLong(&ok, 10);
    return ok ? quint32(v & 0xFFFFFFFFu) : 0;
}

} // namespace

// ---- what the window decides ---------------------------------------------------------

bool PRScopeShows(TPRRegisterScope scope, const TPRRegister &reg)
{
    // Scopes are address bands. Configuration is below 1000, Process is 1000 to 2999 and
    // Communication is 3000 and up.
    const int a = reg.Address;
    switch (scope) {
    case TPRRegisterScope::All:
        return true;
    case TPRRegisterScope::Configuration:
        return a < 1000;
    case TPRRegisterScope::Process:
        return a >= 1000 && a <= 2999;
    case TPRRegisterScope::Simulation:
        // Simulation is the Process band minus the read-only registers from 1000 to 1999 whose
        // name lacks "SIM". A read-only register at 1500 named without "SIM" is hidden, but one at
        // 2500 is shown.
        return a >= 1000 && a <= 2999 && !(a < 2000 && !reg.Writable && !reg.Name.contains(QStringLiteral("SIM")));
    case TPRRegisterScope::Communication:
        return a >= 3000;
    }
    // Reached for a scope value that matches no case; such a scope shows nothing.
    return false;
}

QVector<int> PRVisibleRegisters(TPRRegisterScope scope, const TPRRegisters &registers)
{
    // Entry k is the register index shown on grid row k; the window keeps this list as VisibleRows
    // to map rows back to registers.
    QVector<int> rows;
    for (int i = 0; i < registers.size(); ++i)
        if (PRScopeShows(scope, registers.at(i)))
            rows << i;
    return rows;
}

QString PRAccessText(const TPRRegister &reg, bool locked)
{
    // A lock overrides the register's own access, so a writable register reads "Read only" while
    // the device is locked.
    return reg.Writable && !locked ? TranslateUiText(QStringLiteral("Read/write"))
                                   : TranslateUiText(QStringLiteral("Read only"));
}

QString PRValueCellText(const TPRRegister &reg, const TPRRegisterValue &value, int firmwareVersion)
{
    // The fallbacks run in order. First comes the formatted value. Words that format to nothing
    // give "(empty)". A stored read error gives "Read error". Before identification (firmware -1),
    // or for an available register, the cell reads "Not read". Otherwise the register is absent
    // for this firmware.
    const QString text = FormatPRRegisterValue(reg, value.Words);
    if (!text.isEmpty())
        return text;
    if (!value.Words.isEmpty())
        return TranslateUiText(QStringLiteral("(empty)"));
    if (!value.ErrorText.isEmpty())
        return TranslateUiText(QStringLiteral("Read error"));
    if (firmwareVersion < 0 || reg.Available)
        return TranslateUiText(QStringLiteral("Not read"));
    return TranslateUiText(QStringLiteral("Not available"));
}

QString PRCodeItemText(const QString &code, const QString &meaning)
{
    // A meaning of 28 characters or fewer is kept whole; a 30-character one becomes its first 25
    // characters plus "...", which is 28.
    return code + QStringLiteral(" | ") + (meaning.size() > 28 ? meaning.left(25) + QStringLiteral("...") : meaning);
}

QString PRRegisterHelpText(const TPRNetworkDevice &device, const TPRRegister &reg, const TPRRegisterValue &value,
                           bool locked)
{
    // The help is built as lines joined by '\n'. The description and the values text are split on
    // any line ending, so CR LF from the help file does not leave stray breaks.
    QStringList lines;
    lines << TranslateUiText(QStringLiteral("Manufacturer reference (English)"));
    // A help without an address or page says nothing rather than "page 0".
    QStringList reference;
    if (!reg.ManualUrl.isEmpty())
        reference << reg.ManualUrl;
    if (reg.Page > 0)
        reference << TranslateUiText(QStringLiteral("Page")) + QLatin1Char(' ') + QString::number(reg.Page);
    if (!reference.isEmpty())
        lines << reference.join(QStringLiteral(" | "));
    // Shown for every model whose name starts with "4225", whatever the selected register.
    if (device.Model.startsWith(QStringLiteral("4225")))
        lines << TranslateUiText(QStringLiteral(
            "Verify the 4225 A/B/C suffix on the device label. The MODBUS device number does not identify this variant."));
    lines << QString();
    // An empty description still adds one empty line after the blank separator.
    lines << reg.Description.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    lines << QString();
    lines << TranslateUiText(QStringLiteral("Allowed values and meaning:"));
    lines << reg.ValuesText.split(QRegularExpression(QStringLiteral("\\r\\n|\\r|\\n")));
    // Empty unless the current formatted value equals one of the register's codes.
    const QString meaning = PRRegisterMeaning(reg, value.Words);
    if (!meaning.isEmpty())
        lines << QString() << TranslateUiText(QStringLiteral("Current meaning: ")) + meaning;
    lines << QString()
          << TranslateUiText(QStringLiteral(
                 "Numeric values use the register encoding described above, not an automatic engineering-unit "
                 "conversion."));
    // The 32 to 90 character limit stated here is the one EncodePRRegisterValue enforces.
    if (reg.DataType == QLatin1String("ASCII CHAR"))
        lines << TranslateUiText(QStringLiteral("Text: uppercase ASCII characters 32-90; maximum characters: "))
                     + QString::number(reg.MaxChars);
    if (reg.Ambiguous)
        lines << QString()
              << TranslateUiText(QStringLiteral(
                     "The manual has overlapping or ambiguous definitions. Writing is disabled for this register."));
    if (locked)
        lines << QString()
              << TranslateUiText(QStringLiteral("SIL configuration is locked. This editor does not unlock safety protection."));
    // Writable registers from address 1000 up get this warning, and so does any register whose
    // name contains CALIB or SIM, even a read-only one.
    if ((reg.Address >= 1000 && reg.Writable) || reg.Name.contains(QStringLiteral("CALIB"))
        || reg.Name.contains(QStringLiteral("SIM")))
        lines << QString()
              << TranslateUiText(QStringLiteral("Advanced parameter: changing it may affect measurement, outputs or simulation."));
    if (IsCommunication(reg))
        lines << QString() << CommunicationWarning();
    // The error of the last read of this register, if any, ends the page.
    if (!value.ErrorText.isEmpty())
        lines << QString() << value.ErrorText;
    return lines.join(QLatin1Char('\n'));
}

QString PRWriteQuestion(const TPRNetworkDevice &device, const TPRRegister &reg, const QString &currentText,
                        const TModbusWords &newWords)
{
    // The current value is the text the window shows, and the new words go through the same
    // formatter, so both values appear in one notation.
    QString text = device.Name + QStringLiteral(" | PR ") + device.Model + QStringLiteral(" | ") + device.Port
                   + QStringLiteral(" | ") + TranslateUiText(QStringLiteral("Slave address")) + QStringLiteral(": ")
                   + QString::number(device.SlaveAddress) + kCrLf + Bracketed(reg) + kCrLf
                   + TranslateUiText(QStringLiteral("Current register value")) + QStringLiteral(": ") + currentText
                   + kCrLf + TranslateUiText(QStringLiteral("New register value")) + QStringLiteral(": ")
                   + FormatPRRegisterValue(reg, newWords) + kCrLf
                   + TranslateUiText(QStringLiteral("Writing changes the physical device, not just the local database."));
    // The communication warning is added for addresses 3000 to 3006.
    if (IsCommunication(reg))
        text += kCrLf + CommunicationWarning();
    return text;
}

// The same test enables the manual button and guards the opening of the link.
bool IsPRManualAddress(const QString &address)
{
    // One link check for every PR window.
    return IsManualUrl(address);
}

// ---- the window ---------------------------------------------------------------------------

TFormPRRegisterEditor::TFormPRRegisterEditor(QWidget *owner) : QDialog(owner)
{
    // Widgets get fixed starting positions here; ApplyFormLayout is applied again on show and on
    // each selection.
    RegisterPRRegisterLayouts();
    setObjectName(QStringLiteral("FormPRRegisterEditor"));
    setWindowTitle(TranslateUiText(QStringLiteral("PR device registers")));
    SetPRDialogFont(this, owner);
    resize(1440, 820);

    LabelConnection = WrappedLabel(QString(), this, "LabelConnection", 20, 20, 1280, 48);
    ComboScope = Placed(new QComboBox(this), "ComboScope", 20, 76, 250, 28);
    ComboScope->addItems({TranslateUiText(QStringLiteral("All registers")),
                          TranslateUiText(QStringLiteral("Device configuration")),
                          TranslateUiText(QStringLiteral("Process values")), TranslateUiText(QStringLiteral("Simulation")),
                          TranslateUiText(QStringLiteral("4511 communication"))});
    // Index 1 relies on the combo items being added in the enum's order: All, Configuration,
    // Process, Simulation, Communication.
    ComboScope->setCurrentIndex(int(TPRRegisterScope::Configuration));
    // autoDefault is off so that pressing Enter in the dialog does not trigger a read, a cancel or
    // a close through a focused button.
    const auto button = [this](const QString &caption, const char *name) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        return b;
    };
    ButtonReadAll = button(TranslateUiText(QStringLiteral("Read all registers")), "ButtonReadAll");
    ButtonReadSelected = button(TranslateUiText(QStringLiteral("Read selected register")), "ButtonReadSelected");
    ButtonCancel = button(TranslateUiText(QStringLiteral("Cancel")), "ButtonCancel");
    // Cancel is enabled only while a cancellable task runs; SetBusy and the poll decide this.
    ButtonCancel->setEnabled(false);
    ButtonManual = button(TranslateUiText(QStringLiteral("Open model manual")), "ButtonManual");
    ButtonClose = button(TranslateUiText(QStringLiteral("Close")), "ButtonClose");

    // Created with two rows; FillGrid sets the real row count.
    GridRegisters = Placed(new QTableWidget(2, 6, this), "GridRegisters", 20, 126, 700, 600);
    GridRegisters->setHorizontalHeaderLabels(
        {TranslateUiText(QStringLiteral("Parameter")), TranslateUiText(QStringLiteral("Address")),
         TranslateUiText(QStringLiteral("Length")), TranslateUiText(QStringLiteral("Access")),
         TranslateUiText(QStringLiteral("Data type")), TranslateUiText(QStringLiteral("Current value"))});
    GridRegisters->verticalHeader()->hide();
    GridRegisters->setSelectionBehavior(QAbstractItemView::SelectRows);
    GridRegisters->setSelectionMode(QAbstractItemView::SingleSelection);
    GridRegisters->setEditTriggers(QAbstractItemView::NoEditTriggers);
    GridRegisters->setWordWrap(true);
    GridRegisters->setShowGrid(true);
    // Each column starts at 120 pixels, so the six columns fill 720 of the grid's 700 pixels
    // before layout.
    for (int c = 0; c < 6; ++c)
        GridRegisters->setColumnWidth(c, 120);

    GroupEditor = Placed(new QGroupBox(TranslateUiText(QStringLiteral("Selected register")), this), "GroupEditor", 740,
                         126, 560, 300);
    LabelParameter = WrappedLabel(TranslateUiText(QStringLiteral("Selected register")), GroupEditor, "LabelParameter",
                                  20, 24, 520, 42);
    LabelAccess = WrappedLabel(TranslateUiText(QStringLiteral("Read only")), GroupEditor, "LabelAccess", 20, 70, 520, 28);
    LabelCurrent = WrappedLabel(TranslateUiText(QStringLiteral("Current register value")), GroupEditor, "LabelCurrent",
                                20, 108, 240, 20);
    EditCurrent = Placed(new QLineEdit(GroupEditor), "EditCurrent", 20, 132, 520, 28);
    EditCurrent->setReadOnly(true);
    LabelNew = WrappedLabel(TranslateUiText(QStringLiteral("New register value")), GroupEditor, "LabelNew", 20, 170,
                            240, 20);
    EditValue = Placed(new QLineEdit(GroupEditor), "EditValue", 20, 194, 520, 28);
    // The line edit, the code combo and the bit list share one spot. ShowSelectedRegister shows
    // exactly one of them, and EditedValueText reads whichever is visible.
    ComboValue = Placed(new QComboBox(GroupEditor), "ComboValue", 20, 194, 520, 28);
    ComboValue->hide();
    CheckBits = Placed(new QListWidget(GroupEditor), "CheckBits", 20, 194, 520, 100);
    CheckBits->hide();
    ButtonWrite = Placed(new QPushButton(TranslateUiText(QStringLiteral("Write selected register")), GroupEditor),
                         "ButtonWrite", 20, 244, 260, 32);
    ButtonWrite->setAutoDefault(false);
    // Write stays off until ValueEditorChange finds a value that encodes and differs from the
    // device's words.
    ButtonWrite->setEnabled(false);

    GroupHelp = Placed(new QGroupBox(TranslateUiText(QStringLiteral("Parameter help")), this), "GroupHelp", 740, 446,
                       560, 280);
    MemoHelp = Placed(new QPlainTextEdit(GroupHelp), "MemoHelp", 16, 24, 528, 238);
    MemoHelp->setReadOnly(true);
    MemoHelp->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    MemoHelp->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    Progress = Placed(new QProgressBar(this), "Progress", 20, 740, 1280, 18);
    Progress->setRange(0, 100);
    Progress->setValue(0);
    LabelState = WrappedLabel(TranslateUiText(QStringLiteral("Read the device to enable editing.")), this, "LabelState",
                              20, 768, 1280, 32);

    PollTimer = new QTimer(this);
    // The task is polled, not signalled; each timeout copies its progress into the label and the
    // bar.
    PollTimer->setInterval(100);

    // filling_ is set while the window changes controls itself, so a scope change made during a
    // refill does not start a second FillGrid.
    connect(ComboScope, &QComboBox::currentIndexChanged, this, [this] {
        if (!filling_)
            FillGrid();
    });
    connect(GridRegisters, &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        // Ignored during a refill, while busy, and for row -1 or a row past the mapping, such as
        // the blank row of an empty scope.
        if (filling_ || Busy() || row < 0 || row >= VisibleRows.size())
            return;
        SelectedIndex = VisibleRows.at(row);
        ShowSelectedRegister();
        // The previous edit's message belongs to the old register.
        LabelState->clear();
    });
    // All three editors report into one handler, which re-encodes the edited value.
    connect(EditValue, &QLineEdit::textChanged, this, [this] { ValueEditorChange(); });
    connect(ComboValue, &QComboBox::currentIndexChanged, this, [this] { ValueEditorChange(); });
    connect(CheckBits, &QListWidget::itemChanged, this, [this] { ValueEditorChange(); });
    connect(ButtonReadAll, &QPushButton::clicked, this, [this] { StartTask(0); });
    // Mode 1 reads one register, so it needs a selection.
    connect(ButtonReadSelected, &QPushButton::clicked, this, [this] {
        if (SelectedIndex >= 0)
            StartTask(1);
    });
    connect(ButtonCancel, &QPushButton::clicked, this, [this] { ButtonCancelClick(); });
    connect(ButtonManual, &QPushButton::clicked, this, [this] { ButtonManualClick(); });
    connect(ButtonClose, &QPushButton::clicked, this, [this] { close(); });
    connect(ButtonWrite, &QPushButton::clicked, this, [this] { ButtonWriteClick(); });
    // An exception from the poll goes into the state label instead of escaping into the event
    // loop.
    connect(PollTimer, &QTimer::timeout, this, [this] {
        try {
            PollTimerTimer();
        } catch (const std::exception &e) {
            LabelState->setText(QString::fromUtf8(e.what()));
        }
    });
}

TFormPRRegisterEditor::~TFormPRRegisterEditor()
{
    // The timer is stopped first so no timeout runs against the task while it is being released.
    PollTimer->stop();
    // The task's own destructor asks it to stop and waits for it.
    task_.reset();
}

// Resets everything tied to a previous identification before the help is loaded for this device.
void TFormPRRegisterEditor::LoadDevice(const TPRNetworkDevice &device)
{
    Device = device;
    DeviceIdentified = false;
    WriteHappened = false;
    FirmwareVersion = -1;
    QString error;
    // Firmware -1 marks every register as not available and so not writable until a task
    // identifies the device. On failure the list is empty and the window shows only the error.
    if (!LoadPRRegisterHelp(Device.Model, -1, Registers, error))
        LabelState->setText(TranslateUiText(QStringLiteral("Cannot load PR register help: ")) + error);
    // One empty value per register, so the grid shows "Not read" everywhere.
    Values = TPRRegisterValues(Registers.size());
    setWindowTitle(TranslateUiText(QStringLiteral("PR device registers")) + QStringLiteral(" | ") + Device.Name
                   + QStringLiteral(" | PR ") + Device.Model);
    UpdateNumberedCaption(this);
    LabelConnection->setText(PRConnectionText(Device));
    FillGrid();
}

void TFormPRRegisterEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    UpdateUiWindowState(this);
    ApplyFormLayout(this);
    CenterWindowOnce(this);
    // The first show starts a full read only when nothing is identified, no task runs, help is
    // loaded and no firmware is known. A failed read leaves the firmware at -1, so showing the
    // window again retries.
    if (!DeviceIdentified && !Busy() && !Registers.isEmpty() && FirmwareVersion < 0)
        StartTask(0);
}

void TFormPRRegisterEditor::closeEvent(QCloseEvent *event)
{
    // While a task exists the window stays open, so its result is still taken over.
    if (Busy())
        event->ignore();
    else
        QDialog::closeEvent(event);
}

void TFormPRRegisterEditor::reject()
{
    // Escape goes through reject, so it is held off the same way as closing.
    if (!Busy())
        QDialog::reject();
}

void TFormPRRegisterEditor::FillGrid()
{
    // Set before the grid changes, so the cell-change and scope handlers ignore the signals raised
    // here.
    filling_ = true;
    GridRegisters->setUpdatesEnabled(false);
    VisibleRows = PRVisibleRegisters(TPRRegisterScope(std::max(0, ComboScope->currentIndex())), Registers);
    // The row count is the number of visible registers, but at least one: 0 visible gives 1 row
    // and 5 visible gives 5 rows.
    GridRegisters->setRowCount(std::max(2, int(VisibleRows.size()) + 1) - 1);
    // Row 0 is blanked first, so an empty scope shows an empty row instead of stale texts; when
    // rows exist the loop overwrites it.
    for (int c = 0; c < 6; ++c)
        GridRegisters->setItem(0, c, new QTableWidgetItem());
    for (int k = 0; k < VisibleRows.size(); ++k) {
        const int i = VisibleRows.at(k);
        const TPRRegister &r = Registers.at(i);
        const QStringList cells{r.Name,
                                QString::number(r.Address),
                                QString::number(r.Size),
                                PRAccessText(r, Locked),
                                r.DataType,
                                PRValueCellText(r, Values.value(i), FirmwareVersion)};
        for (int c = 0; c < 6; ++c) {
            auto *item = new QTableWidgetItem(cells.at(c));
            item->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
            GridRegisters->setItem(k, c, item);
        }
    }
    // The grid keeps its row number, not its register: after a scope change the same row position
    // may hold a different register. An out-of-range row falls back to row 0.
    int row = GridRegisters->currentRow();
    if (row < 0 || row >= VisibleRows.size())
        row = 0;
    GridRegisters->setCurrentCell(row, 0);
    // With no visible register the selection is -1, which disables Write and Manual.
    SelectedIndex = VisibleRows.isEmpty() ? -1 : VisibleRows.at(row);
    GridRegisters->setUpdatesEnabled(true);
    // Cleared before ShowSelectedRegister, which sets and clears it again itself.
    filling_ = false;
    ShowSelectedRegister();
}

// Moves the grid cursor with the cell-change handler muted and sets the selection directly. This
// works even while busy, where the handler would ignore the change.
void TFormPRRegisterEditor::SelectRow(int row)
{
    if (row < 0 || row >= VisibleRows.size())
        return;
    filling_ = true;
    GridRegisters->setCurrentCell(row, 0);
    filling_ = false;
    SelectedIndex = VisibleRows.at(row);
    ShowSelectedRegister();
}

void TFormPRRegisterEditor::ShowSelectedRegister()
{
    // Without a valid selection only the two buttons are switched off; the editor keeps its
    // previous contents.
    if (SelectedIndex < 0 || SelectedIndex >= Registers.size()) {
        ButtonWrite->setEnabled(false);
        ButtonManual->setEnabled(false);
        return;
    }
    // Keeps the editor changes below from reaching ValueEditorChange.
    filling_ = true;
    const TPRRegister &reg = Registers.at(SelectedIndex);
    const TPRRegisterValue value = Values.value(SelectedIndex);
    const QString text = FormatPRRegisterValue(reg, value.Words);
    LabelParameter->setText(Bracketed(reg));
    LabelAccess->setText(PRAccessText(reg, Locked));
    EditCurrent->setText(text);
    // The new-value editor starts equal to the current value, so Write stays off until the user
    // changes something.
    EditValue->setText(text);
    EditValue->show();
    ComboValue->hide();
    ComboValue->clear();
    CheckBits->hide();
    CheckBits->clear();
    LabelCurrent->show();
    EditCurrent->show();
    // A register with codes is edited through the combo, which stores each code as item data.
    if (!reg.EnumValues.isEmpty()) {
        EditValue->hide();
        ComboValue->show();
        int selected = -1;
        for (const auto &e : reg.EnumValues) {
            ComboValue->addItem(PRCodeItemText(e.first, e.second), e.first);
            // The formatted current value picks the matching code: "2" selects the item coded "2".
            // With no match the index stays -1 and the edited text is empty until the user
            // chooses.
            if (e.first == text)
                selected = ComboValue->count() - 1;
        }
        ComboValue->setCurrentIndex(selected);
    } else if (!reg.BitNames.isEmpty()) {
        EditValue->hide();
        CheckBits->show();
        LabelCurrent->hide();
        EditCurrent->hide();
        const quint32 bits = TextBits(text);
        for (const auto &b : reg.BitNames) {
            auto *item = new QListWidgetItem(b.first + QStringLiteral(" | ") + b.second, CheckBits);
            // The bit number is stored on the item; EditedValueText reads it back to build the
            // mask.
            item->setData(Qt::UserRole, b.first.toInt());
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState((bits >> b.first.toInt()) & 1u ? Qt::Checked : Qt::Unchecked);
        }
    }
    MemoHelp->setPlainText(PRRegisterHelpText(Device, reg, value, Locked));
    // Editing needs a writable register, an identified device, no lock and no running task.
    const bool editable = reg.Writable && DeviceIdentified && !Locked && !Busy();
    EditValue->setEnabled(editable);
    ComboValue->setEnabled(editable);
    CheckBits->setEnabled(editable);
    // Write is off again after each display; only an edit can enable it.
    ButtonWrite->setEnabled(false);
    ButtonManual->setEnabled(!Busy() && IsPRManualAddress(reg.ManualUrl));
    filling_ = false;
    ApplyFormLayout(this);
}

QString TFormPRRegisterEditor::EditedValueText() const
{
    // In the combo the edited text is the code stored with the chosen item, or empty when none is
    // chosen.
    if (!ComboValue->isHidden())
        return ComboValue->currentIndex() >= 0 ? ComboValue->currentData().toString() : QString();
    if (!CheckBits->isHidden() && SelectedIndex >= 0) {
        const TPRRegister &reg = Registers.at(SelectedIndex);
        quint32 ticked = 0;
        for (int i = 0; i < CheckBits->count(); ++i)
            if (CheckBits->item(i)->checkState() == Qt::Checked)
                ticked |= quint32(1) << CheckBits->item(i)->data(Qt::UserRole).toInt();
        // Bits the help does not list keep what the device holds.
        const quint32 value = MergeListedBits(reg, Values.value(SelectedIndex).Words, ticked);
        // The result is "$" plus Size×4 uppercase hex digits. Size 1 with bits 0 and 2 ticked and
        // no unlisted bits set on the device gives "$0005".
        return QStringLiteral("$") + QString::number(value, 16).toUpper().rightJustified(reg.Size * 4, QLatin1Char('0'));
    }
    return EditValue->text();
}

// Re-encodes on every edit and enables Write only for a change that could be sent.
void TFormPRRegisterEditor::ValueEditorChange()
{
    if (filling_ || Busy() || SelectedIndex < 0)
        return;
    const TPRRegister &reg = Registers.at(SelectedIndex);
    // The device's words are passed so a bit register can check that its unlisted bits match.
    const TModbusWords current = Values.value(SelectedIndex).Words;
    TModbusWords words;
    QString error;
    const bool ok = EncodePRRegisterValue(reg, EditedValueText(), words, error, &current);
    // Write needs an identified, unlocked device and a current value read with the register's word
    // count. The value must encode and differ from the current words, so an unchanged text keeps
    // Write off.
    ButtonWrite->setEnabled(DeviceIdentified && !Locked && current.size() == reg.Size && ok
                            && !SameWords(words, current));
    if (!ok)
        LabelState->setText(error);
    else if (!ComboValue->isHidden())
        LabelState->setText(TranslateUiText(QStringLiteral("Selected meaning: "))
                            + PRRegisterMeaning(reg, words));
    else
        LabelState->clear();
}

void TFormPRRegisterEditor::SetBusy(bool busy, bool writing)
{
    // These controls could start a new task or change the selection, so they follow the busy
    // state.
    for (QWidget *w : {static_cast<QWidget *>(ButtonReadAll), static_cast<QWidget *>(ButtonReadSelected),
                       static_cast<QWidget *>(ButtonClose), static_cast<QWidget *>(GridRegisters),
                       static_cast<QWidget *>(ComboScope)})
        w->setEnabled(!busy);
    // A write keeps Cancel off for its whole run.
    ButtonCancel->setEnabled(busy && !writing);
    ButtonWrite->setEnabled(false);
    if (busy) {
        ButtonManual->setEnabled(false);
        EditValue->setEnabled(false);
        ComboValue->setEnabled(false);
        CheckBits->setEnabled(false);
    } else {
        // Leaving busy recomputes every editor's enabled state from the selected register.
        ShowSelectedRegister();
    }
}

// Mode 0 reads all registers and mode 1 reads the selected one. Each call builds a new task with
// its own transport.
void TFormPRRegisterEditor::StartTask(int mode)
{
    if (Busy())
        return;
    task_ = std::make_unique<TPRRegisterTask>(Device, std::make_unique<TPRRegisterTransport>());
    task_->Mode = mode;
    // The target is an address, not an index, because the task loads its own register list.
    if (mode == 1 && SelectedIndex >= 0)
        task_->TargetAddress = Registers.at(SelectedIndex).Address;
    SetBusy(true, false);
    Progress->setValue(0);
    LabelState->setText(TranslateUiText(QStringLiteral("Identifying PR device...")));
    task_->start();
    // The timer starts after the task so the first poll already finds it running.
    PollTimer->start();
}

void TFormPRRegisterEditor::ButtonCancelClick()
{
    // Cancel only asks the thread to stop; the task checks this between exchanges, and the poll
    // picks up the end.
    if (task_ && task_->CanCancel())
        task_->requestInterruption();
}

void TFormPRRegisterEditor::ButtonWriteClick()
{
    // The value is encoded again from the editors instead of relying on the button's state.
    if (!ButtonWrite->isEnabled() || Busy() || SelectedIndex < 0)
        return;
    const TPRRegister &reg = Registers.at(SelectedIndex);
    const TModbusWords current = Values.value(SelectedIndex).Words;
    TModbusWords words;
    QString error;
    if (!EncodePRRegisterValue(reg, EditedValueText(), words, error, &current)) {
        LabelState->setText(error);
        return;
    }
    // Nothing is sent unless the user confirms the question built from the device, register,
    // current text and new words.
    if (!ConfirmContinue(TranslateUiText(QStringLiteral("Confirm PR register write")),
                         PRWriteQuestion(Device, reg, EditCurrent->text(), words)))
        return;
    task_ = std::make_unique<TPRRegisterTask>(Device, std::make_unique<TPRRegisterTransport>());
    task_->Mode = 2;
    task_->TargetAddress = reg.Address;
    // The task refuses to write if the device no longer holds these words.
    task_->ExpectedWords = current;
    task_->NewWords = words;
    // Passing writing=true keeps Cancel off for a write.
    SetBusy(true, true);
    LabelState->setText(TranslateUiText(QStringLiteral("Writing PR register...")));
    task_->start();
    PollTimer->start();
}

void TFormPRRegisterEditor::PollTimerTimer()
{
    if (!task_)
        return;
    if (!task_->isFinished()) {
        QString text;
        int done = 0, total = 0;
        task_->GetProgress(text, done, total);
        if (!text.isEmpty())
            LabelState->setText(text);
        if (total > 0)
            Progress->setValue(int(std::lround(done * 100.0 / total)));
        // Cancel stays off through the parts of a task that do not stop.
        ButtonCancel->setEnabled(task_->CanCancel());
        return;
    }
    // The timer stops before the thread is joined, so no second poll enters this branch.
    PollTimer->stop();
    task_->wait();
    // task_ is emptied first, so Busy() is false before SetBusy and FillGrid run.
    std::unique_ptr<TPRRegisterTask> task = std::move(task_);
    // Stays true once any task has attempted a write, even a failed one; RunPRRegisterEditor
    // returns it.
    WriteHappened = WriteHappened || task->WriteAttempted;
    if (!task->Succeeded) {
        // Any failure drops the identification, which disables editing until a read succeeds.
        DeviceIdentified = false;
        // After a write, show what the device answered for that register.
        if (task->Mode == 2 && task->FirmwareVersion == FirmwareVersion && task->Values.size() == Values.size()) {
            for (int i = 0; i < Values.size(); ++i)
                if (!task->Values.at(i).Words.isEmpty() || !task->Values.at(i).ErrorText.isEmpty())
                    Values[i] = task->Values.at(i);
            const int row = GridRegisters->currentRow();
            FillGrid();
            // The refill can move the cursor, so the previous row is selected again.
            SelectRow(row);
        }
        LabelState->setText(task->ErrorText);
        SetBusy(false, false);
        return;
    }
    TakeOver(*task);
}

void TFormPRRegisterEditor::TakeOver(TPRRegisterTask &task)
{
    // The task's device carries any changed connection settings after a communication write.
    Device = task.Device;
    // A task that asks for a device check leaves the window unidentified, so editing stays off
    // until a new read.
    DeviceIdentified = !task.NeedsDeviceCheck;
    Locked = task.Locked;
    LabelConnection->setText(PRConnectionText(Device));
    // The address is remembered so the selection follows the same register into the new list.
    const int address = SelectedIndex >= 0 ? Registers.at(SelectedIndex).Address : -1;
    // After a single read or a write with the same firmware, registers the task did not touch keep
    // their earlier values; a full read replaces them all.
    if (task.Mode != 0 && task.FirmwareVersion == FirmwareVersion && task.Values.size() == Values.size()) {
        for (int i = 0; i < Values.size(); ++i)
            if (task.Values.at(i).Words.isEmpty() && task.Values.at(i).ErrorText.isEmpty())
                task.Values[i] = Values.at(i);
    }
    FreePRRegisters(Registers);
    Registers = std::move(task.Registers);
    Values = std::move(task.Values);
    FirmwareVersion = task.FirmwareVersion;
    FillGrid();
    for (int k = 0; k < VisibleRows.size(); ++k)
        if (Registers.at(VisibleRows.at(k)).Address == address) {
            SelectRow(k);
            break;
        }
    SetBusy(false, false);
    Progress->setValue(100);
    QString state = TranslateUiText(QStringLiteral("PR register operation finished.")) + QStringLiteral(" | ")
                    + TranslateUiText(QStringLiteral("Device version")) + QStringLiteral(": ")
                    + QString::number(FirmwareVersion);
    // A task notice, such as an unknown firmware or an unconfirmed read-back, replaces the
    // finished message.
    if (!task.Notice.isEmpty())
        state = task.Notice;
    else if (task.Mode == 2 && task.WriteVerified)
        state = TranslateUiText(QStringLiteral("PR write verified by reading the device."));
    LabelState->setText(state);
}

void TFormPRRegisterEditor::ButtonManualClick()
{
    if (SelectedIndex < 0)
        return;
    const TPRRegister &reg = Registers.at(SelectedIndex);
    if (!IsPRManualAddress(reg.ManualUrl))
        return;
    QUrl url(reg.ManualUrl);
    // The page goes into a "page=N" fragment; page 12 gives "#page=12", and page 0 is appended as
    // "page=0".
    url.setFragment(QStringLiteral("page=") + QString::number(reg.Page));
    QDesktopServices::openUrl(url);
}

bool RunPRRegisterEditor(QWidget *owner, const TPRNetworkDevice &device)
{
    TFormPRRegisterEditor editor(owner);
    editor.LoadDevice(device);
    // Runs modally; the editor is destroyed on return, which waits for any task.
    editor.exec();
    return editor.WriteHappened;
}

