#pragma once
// The register editor of one PR device: every register with its help,
// reading all or one, and writing one at a time after a confirmation, with
// a check that the value has not changed and a read-back. Every exchange
// runs in a register task that the window polls every 100 ms.

#include "UnitPRRegisters.h"

#include <QDialog>

#include <memory>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTimer;

// ---- what the window decides ---------------------------------------------------------
enum class TPRRegisterScope { All = 0, Configuration, Process, Simulation, Communication };

bool PRScopeShows(TPRRegisterScope scope, const TPRRegister &reg);
// Indexes of the registers a scope shows, in list order.
QVector<int> PRVisibleRegisters(TPRRegisterScope scope, const TPRRegisters &registers);
// The grid's access and value texts of a register.
QString PRAccessText(const TPRRegister &reg, bool locked);
QString PRValueCellText(const TPRRegister &reg, const TPRRegisterValue &value, int firmwareVersion);
// "code | meaning", a long meaning cut.
QString PRCodeItemText(const QString &code, const QString &meaning);
// The help page of a register.
QString PRRegisterHelpText(const TPRNetworkDevice &device, const TPRRegister &reg, const TPRRegisterValue &value,
                           bool locked);
// The question before a write.
QString PRWriteQuestion(const TPRNetworkDevice &device, const TPRRegister &reg, const QString &currentText,
                        const TModbusWords &newWords);
// True for a manual address under the maker's archive: https, the same host,
// a path under the archive's.
bool IsPRManualAddress(const QString &address);

class TFormPRRegisterEditor : public QDialog {
    Q_OBJECT
public:
    explicit TFormPRRegisterEditor(QWidget *owner = nullptr);
    ~TFormPRRegisterEditor() override;

    void LoadDevice(const TPRNetworkDevice &device);
    bool WriteHappened = false;

    // State, read by tests.
    TPRNetworkDevice Device;
    TPRRegisters Registers;
    TPRRegisterValues Values;
    QVector<int> VisibleRows;
    bool DeviceIdentified = false;
    bool Locked = false;
    int FirmwareVersion = -1;
    int SelectedIndex = -1;
    bool Busy() const { return task_ != nullptr; }

    QLabel *LabelConnection = nullptr;
    QComboBox *ComboScope = nullptr;
    QPushButton *ButtonReadAll = nullptr;
    QPushButton *ButtonReadSelected = nullptr;
    QPushButton *ButtonCancel = nullptr;
    QPushButton *ButtonManual = nullptr;
    QPushButton *ButtonClose = nullptr;
    QTableWidget *GridRegisters = nullptr;
    QGroupBox *GroupEditor = nullptr;
    QLabel *LabelParameter = nullptr;
    QLabel *LabelAccess = nullptr;
    QLabel *LabelCurrent = nullptr;
    QLineEdit *EditCurrent = nullptr;
    QLabel *LabelNew = nullptr;
    QLineEdit *EditValue = nullptr;
    QComboBox *ComboValue = nullptr;
    QListWidget *CheckBits = nullptr;
    QPushButton *ButtonWrite = nullptr;
    QGroupBox *GroupHelp = nullptr;
    QPlainTextEdit *MemoHelp = nullptr;
    QProgressBar *Progress = nullptr;
    QLabel *LabelState = nullptr;
    QTimer *PollTimer = nullptr;

    void StartTask(int mode);
    void ButtonWriteClick();
    void ButtonCancelClick();

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    void FillGrid();
    void ShowSelectedRegister();
    void SelectRow(int row);
    QString EditedValueText() const;
    void ValueEditorChange();
    void SetBusy(bool busy, bool writing);
    void PollTimerTimer();
    void TakeOver(TPRRegisterTask &task);
    void ButtonManualClick();

    std::unique_ptr<TPRRegisterTask> task_;
    bool filling_ = false;
};

// Opens the editor for the device modally and frees it; true when a write
// request was sent (the dashboard's indicators may need a reload).
bool RunPRRegisterEditor(QWidget *owner, const TPRNetworkDevice &device);
