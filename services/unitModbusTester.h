#pragma once
// The MODBUS tester: single requests by hand (reads 03/04, writes 06/16,
// each write confirmed) over RTU or TCP, every frame sent and received in a
// time-stamped log, the registers read in a grid. What it decides lives in
// UnitModbusTesterCore; the window only reads its controls and shows.

#include "UnitModbusTesterCore.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTableWidget;
class TLabeledEdit;

class TFormModbusTester : public QDialog {
    Q_OBJECT
public:
    explicit TFormModbusTester(QWidget *parent = nullptr);

    QGroupBox *RadioProtocol = nullptr; // radio group: item 0 RTU, item 1 TCP
    QRadioButton *RadioRtu = nullptr;
    QRadioButton *RadioTcp = nullptr;
    QLabel *LabelStatus = nullptr;
    QGroupBox *GroupSerial = nullptr;
    QComboBox *ComboComPort = nullptr;
    QComboBox *ComboBaudRate = nullptr;
    QComboBox *ComboDataBits = nullptr;
    QComboBox *ComboParity = nullptr;
    QComboBox *ComboStopBits = nullptr;
    QCheckBox *CheckSoftFlow = nullptr;
    QCheckBox *CheckHardFlow = nullptr;
    QGroupBox *GroupTCP = nullptr;
    TLabeledEdit *EditTcpIp = nullptr;
    QSpinBox *SpinTcpPort = nullptr;
    QGroupBox *GroupRequest = nullptr;
    QSpinBox *SpinUnitId = nullptr;
    QSpinBox *SpinTimeout = nullptr;
    QSpinBox *SpinAddress = nullptr;
    QSpinBox *SpinQuantity = nullptr;
    QComboBox *ComboReadFunction = nullptr;
    QComboBox *ComboWriteFunction = nullptr;
    QComboBox *ComboDataType = nullptr;
    QComboBox *ComboWriteFormat = nullptr;
    TLabeledEdit *EditWriteValues = nullptr;
    QPushButton *ButtonRead = nullptr;
    QPushButton *ButtonWrite = nullptr;
    QPushButton *ButtonClear = nullptr;
    QPushButton *ButtonClose = nullptr;
    QGroupBox *GroupResult = nullptr;
    QTableWidget *GridResult = nullptr;
    QGroupBox *GroupLog = nullptr;
    QPlainTextEdit *MemoLog = nullptr;

    // MBAP transaction id of the last TCP frame built; kept for the
    // window's life, so numbering goes on across commands and showings.
    quint16 TransactionId = 0;

    void FormShow();
    void AddLog(const QString &text);
    void SetStatus(const QString &text);
    void UpdateProtocolControls();
    void RefreshComPorts();
    void ResetResultGrid();
    void FillResultGrid(const TModbusWords &values, int startAddress);
    bool IsRtuSelected() const;
    TTesterSerial CurrentSerial() const;

    void RadioProtocolClick();
    void ButtonReadClick();
    void ButtonWriteClick();
    void ButtonClearClick();
    void ButtonCloseClick();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildControls();
    QString ProtocolText() const;
    TModbusBytes BuildFrame(quint8 unit, const TModbusBytes &pdu);
    // The exchange of the selected protocol, with the RTU diagnostic lines.
    bool Exchange(const TModbusBytes &frame, TModbusBytes &reply, QString &error);
    void Fail(const QString &error, bool statusFirst = false);
    template <typename F> void Guarded(F handler);
};

extern TFormModbusTester *FormModbusTester;
// The main window's "ModbusTester" command: creates the window on first use
// and shows it modally.
void ShowModbusTester(QWidget *mainWindow);
