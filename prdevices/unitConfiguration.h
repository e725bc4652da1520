#pragma once
// The PR devices window: the supported models with their register maps,
// catalog entries, pictures and connection diagrams, and on its "PR Network"
// page the stored RTU connections with an editor for one PR device, its
// factory settings, its manual, and the save that may read the device's
// parameters on a worker thread and create its indicators. What it decides
// lives in UnitPRNetwork, UnitPRIndicators and UnitPRModels.

#include "UnitPRIndicators.h"
#include "UnitPRModels.h"

#include <QDialog>
#include <QJsonObject>
#include <QPixmap>
#include <QString>

#include <functional>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QTableWidget;
class QTimer;
class QUrl;
class TLabeledEdit;

// ---- hooks ------------------------------------------------------------------------
// The register editor of a stored device, true when it wrote to the device;
// while none is set the window's command for it is disabled.
using TPRRegisterEditorOpener = std::function<bool(QWidget *owner, const TPRNetworkDevice &device)>;
void SetPRRegisterEditorOpener(TPRRegisterEditorOpener opener);
bool HasPRRegisterEditorOpener();
// The confirmation before a device is saved: true to save, and whether its
// parameters are read to create indicators. Without one, a Yes/No question
// through the prompter (Yes saves and creates the indicators).
using TPRDeviceSaveConfirmer =
    std::function<bool(QWidget *owner, const TPRNetworkDevice &device, int indicatorCount, bool &createIndicators)>;
void SetPRDeviceSaveConfirmer(TPRDeviceSaveConfirmer confirmer);
bool HasPRDeviceSaveConfirmer();
// Opens a checked web link; QDesktopServices by default, tests record it.
using TPRLinkOpener = std::function<void(const QUrl &url)>;
void SetPRLinkOpener(TPRLinkOpener opener);

class TFormPRConfiguration : public QDialog {
    Q_OBJECT
public:
    explicit TFormPRConfiguration(QWidget *parent = nullptr);
    ~TFormPRConfiguration() override;

    // Set when a device was saved or the register editor was open.
    bool IndicatorsChanged = false;

    // ---- controls ----
    QFrame *PanelBottom = nullptr;
    QPushButton *ButtonRefresh = nullptr, *ButtonClose = nullptr;
    QFrame *PanelDevices = nullptr;
    QLabel *LabelDevices = nullptr;
    QTableWidget *GridDevices = nullptr;
    QFrame *PanelProduct = nullptr;
    QLabel *LabelProduct = nullptr, *ImageProduct = nullptr, *LabelNoImage = nullptr, *LabelPhotoCredit = nullptr;
    QFrame *PanelRegisters = nullptr;
    QLabel *LabelRegisters = nullptr, *LabelFunction = nullptr;
    QTabWidget *PageDetails = nullptr;
    QWidget *TabPRNetwork = nullptr, *TabRegisters = nullptr, *TabDiagram = nullptr;
    QTableWidget *GridRegisters = nullptr;
    QGroupBox *GroupDetails = nullptr;
    QLabel *LabelDescription = nullptr, *LabelValues = nullptr;
    QPlainTextEdit *MemoDescription = nullptr, *MemoValues = nullptr;
    QFrame *PanelDiagramToolbar = nullptr;
    QLabel *LabelVariant = nullptr, *LabelZoom = nullptr;
    QComboBox *ComboDiagram = nullptr, *ComboZoom = nullptr;
    QLabel *LabelDiagramTitle = nullptr, *LabelDiagramNote = nullptr, *LabelNoDiagram = nullptr;
    QScrollArea *ScrollDiagram = nullptr;
    QLabel *ImageDiagram = nullptr;
    QPushButton *LinkProductPage = nullptr;
    // "PR Network" page.
    QGroupBox *GroupNetworkEditor = nullptr;
    QComboBox *ComboNetworkModel = nullptr, *ComboNetworkPort = nullptr, *ComboNetworkBaud = nullptr,
              *ComboNetworkData = nullptr, *ComboNetworkParity = nullptr, *ComboNetworkStop = nullptr;
    TLabeledEdit *EditNetworkName = nullptr, *EditNetworkAddress = nullptr;
    QCheckBox *CheckNetworkActive = nullptr, *CheckNetworkSoft = nullptr, *CheckNetworkHard = nullptr;
    QPushButton *ButtonNetworkSave = nullptr, *ButtonNetworkCancel = nullptr, *ButtonNetworkDefaults = nullptr,
                *ButtonNetworkManual = nullptr, *ButtonNetworkRegisters = nullptr;
    QCheckBox *CheckNetworkUnclassified = nullptr;
    QLabel *LabelNetworkStatus = nullptr;
    QTableWidget *GridPRNetwork = nullptr;
    QTimer *NetworkTimer = nullptr;

    // ---- state (read by tests) ----
    bool Loading = false;
    dasa NetworkRows;
    qint64 SelectedDeviceId = 0;
    QString EditorSnapshotText;
    QString ManualUrl;
    bool ShowUnclassifiedState = true;
    QString CurrentModel;
    dasa RegisterMap;
    dasa DisplayUnits;
    QJsonObject Catalog;
    TPRCatalogEntry CatalogEntry;
    QString ProductPageUrl;
    bool ZoomBusy = false;
    bool ReadingRuns() const { return ReaderThread != nullptr; }

    // ---- handlers ----
    void FormShow();
    Q_INVOKABLE void FormResize();
    bool FormCloseQuery();
    void ButtonRefreshClick();
    void PageDetailsChange();
    void GridPRNetworkSelectCell(int row, int previousRow);
    void GridPRNetworkClick();
    void GridPRNetworkDblClick();
    void NetworkEditorChange();
    void NetworkModelChange();
    void NetworkFilterChange();
    void GridDevicesAddClick(int row);
    void ButtonNetworkSaveClick();
    void ButtonNetworkCancelClick();
    void ButtonNetworkDefaultsClick();
    void ButtonNetworkManualClick();
    void ButtonNetworkRegistersClick();
    void NetworkReadTimer();
    void LoadSupportedModels();
    void ShowRegisterMap(const QString &model);
    void ShowRegisterDetails(int row);
    void GridDevicesSelectCell(int row, int previousRow);
    void ComboDiagramChange();
    void ApplyDiagramZoom();
    void LinkProductPageClick();

    QString EditorSnapshot() const;
    void ShowDeviceInEditor(const TPRNetworkDevice &device);
    void LoadPRNetwork();

    void reject() override;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void BuildForm();
    void BuildNetworkEditor();
    bool ConfirmDiscardChanges();
    void UpdateModelCommands();
    void EditNetworkRow(int row);
    void HideEditor();
    void SetReadingState(bool busy);
    void ShowDeviceSaved(const TPRNetworkDevice &device, int created);
    void ApplyModelFactorySettings(const QString &model);
    TPRNetworkDevice EditorDevice() const;
    void ShowCatalogEntry(const QString &model);
    void ShowDiagramMessage(const QString &text);
    void ShowProductPicture(const QString &model);
    void FitProductPicture();
    void SelectModelRow(const QString &model);
    void Relayout();
    void Report(const QString &text);
    template <typename F>
    void Guarded(F &&f);

    std::unique_ptr<TPRSetupThread> ReaderThread;
    TPRNetworkDevice PendingDevice;
    QPixmap ProductPixmap;
    QPixmap DiagramPixmap;
};

extern TFormPRConfiguration *FormPRConfiguration;
