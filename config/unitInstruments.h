#pragma once
// The devices window: communication devices (MODBUS RTU and TCP), the field
// values read from them and the dashboard indicators made from a field value.
// The window only shows and collects; what it decides is in
// unitInstrumentsModel.

#include "unitInstrumentsModel.h"

#include <QDialog>
#include <QString>

#include <functional>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;
class QTabWidget;
class QTableWidget;
class QToolButton;
class QGroupBox;
class QWidget;
class TLabeledEdit;

class TFormInstruments : public QDialog {
    Q_OBJECT
public:
    explicit TFormInstruments(QWidget *parent = nullptr);
    ~TFormInstruments() override;

    // ---- header and pages ----
    QFrame *UiInstrumentsHeader = nullptr;
    QLabel *UiInstrumentsTitle = nullptr, *UiInstrumentsSummary = nullptr;
    QTabWidget *UiInstrumentsPages = nullptr;
    QWidget *UiConnectionsPage = nullptr, *UiFieldValuesPage = nullptr, *UiIndicatorsPage = nullptr;

    // ---- connections page ----
    QLabel *UiDeviceSelection = nullptr;
    QTabWidget *UiConnectionLists = nullptr;
    QWidget *UiRTUPage = nullptr, *UiTCPPage = nullptr;
    QTableWidget *sgRTU = nullptr, *sgTCP = nullptr;
    QGroupBox *GroupBox1 = nullptr;
    QTabWidget *UiDeviceEditorPages = nullptr;
    QWidget *UiDeviceGeneralPage = nullptr, *UiDeviceSerialPage = nullptr;
    TLabeledEdit *LeNume = nullptr, *LEaddress = nullptr, *LEport = nullptr;
    QLabel *UiProtocolLabel = nullptr, *UiPortLabel = nullptr;
    QComboBox *cbMbType = nullptr, *cbCOMPort = nullptr;
    QCheckBox *rbActive = nullptr, *rbSoft = nullptr, *rbHard = nullptr;
    QFrame *PanelCom = nullptr;
    QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr;
    QComboBox *cbBaudRate = nullptr, *cbDataBits = nullptr, *cbParity = nullptr, *cbStopBits = nullptr;
    QPushButton *Button_Clear = nullptr, *ButtonSave = nullptr, *Button_delete = nullptr;

    // ---- field values page ----
    QLabel *UiRegisterDevice = nullptr;
    QPushButton *UiNewRegister = nullptr;
    QTableWidget *sgReg = nullptr;
    QFrame *UiIndicatorCreation = nullptr;
    QLabel *UiIndicatorSource = nullptr;
    QComboBox *cbIndicatorType = nullptr;
    QPushButton *butNewIndicator = nullptr;
    QGroupBox *gbValueEdit = nullptr;
    TLabeledEdit *LEdesignation = nullptr, *LEstartAdr = nullptr, *LERegToRead = nullptr;
    QLabel *Lb_DataFormat = nullptr, *Lb_Units = nullptr;
    QComboBox *cbDataFormat = nullptr, *cbUnits = nullptr;
    QPushButton *butTestReg = nullptr;
    QToolButton *butSaveReg = nullptr, *butDelReg = nullptr;
    QProgressBar *ProgressBar1 = nullptr;

    // ---- indicators page ----
    QGroupBox *gbIndicator = nullptr;
    QLabel *htmltextindicator = nullptr;
    QPushButton *but_EditIndicator = nullptr, *but_DELIndicator = nullptr;
    QTableWidget *sgIndicators = nullptr;

    // ---- state ----
    QLabel *Label_Device_id = nullptr;   // hidden: the open device, empty for a new one
    QLabel *Label_Registry_id = nullptr; // hidden: the open field value
    int GridRefreshDepth = 0;
    bool TestReadRunning = false;
    // Something the dashboard shows was changed while the window was open.
    bool IndicatorsChanged = false;

    // Confirmations (OK gives true); empty: the confirmation window.
    std::function<bool(const QString &question)> Confirm;

    // ---- handlers ----
    void FormShow();
    void UpdateInstrumentsSummary();
    bool SelectedCellFilled(QTableWidget *grid, int column) const;
    void cbMbTypeChange();
    void Button_ClearClick();
    void ButtonSaveClick();
    void Button_deleteClick();
    void sgRTUClick();
    void sgTCPClick();
    void populare_sgRTU();
    void populare_sgTCP();
    void populare_sgReg();
    void populare_cbDataFormat();
    void populare_cbUnits();
    void populare_cbIndicatorType();
    void populare_sgIndicators();
    void FillComPorts();
    void sgRegClick();
    void cbDataFormatChange();
    void NewFieldValueClick();
    void butSaveRegClick();
    void butDelRegClick();
    void butTestRegClick();
    void sgIndicatorsClick();
    void butNewIndicatorClick();
    void but_EditIndicatorClick();
    void but_DELIndicatorClick();

    // What the editors hold now.
    TDeviceInput DeviceInput() const;
    TFieldValueInput FieldValueInput() const;

    void reject() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void BuildInstrumentsLayout();
    void Message(const QString &text);
    // The question, followed by the plans that read what it deletes.
    static QString WithPlanUsers(const QString &question, const QString &heading, const QStringList &plans);
    // Reports a delete; true when its configuration rows are gone.
    bool DeleteDone(const TDeleteResult &result);
    bool Ask(const QString &question);
    void SelectComPort(const QString &port);
    // Port, baud rate, data bits, parity, stop bits, soft and hard flow as stored.
    void ShowSerialSettings(const QStringList &settings);
    void FillGrid(QTableWidget *grid, const dasa &rows, int activeColumn);
    void ClearIndicatorSelection();
    // Lists a saved device on the tab of its type, selected.
    void ShowSavedDevice(TCommType type, const QString &id);
    // What "New field value" needs while no connection is open.
    QString NoConnectionHint() const;
};

extern TFormInstruments *FormInstruments;
