#pragma once
// The history window: per-indicator storage settings, the local CSV export
// of an interval, and a device's own history file (download, metadata,
// export of an interval).

#include "UnitHistory.h"
#include "UnitHttpDownload.h"

#include <QByteArray>
#include <QDateTime>
#include <QDialog>
#include <QPointer>

#include <functional>
#include <memory>

class QCheckBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QTimeEdit;
class QTimer;
class THistoryRowCounts;

// The largest device file the window downloads (it is held in memory).
constexpr qint64 kRemoteHistoryMaxBytes = 64LL * 1024 * 1024;

class TFormIstoric : public QDialog {
    Q_OBJECT
public:
    explicit TFormIstoric(QWidget *parent = nullptr);
    ~TFormIstoric() override;

    QWidget *PanelTop = nullptr;
    QLabel *LabelTitle = nullptr;
    QWidget *PanelEditor = nullptr;
    QGroupBox *GroupHistorySettings = nullptr;
    QLabel *LabelSelectedInfo = nullptr;
    QCheckBox *CheckEnabled = nullptr;
    QLabel *LabelRate = nullptr;
    QSpinBox *SpinRate = nullptr;
    QPushButton *ButtonSaveSettings = nullptr;
    QPushButton *ButtonRefresh = nullptr;
    QLabel *LabelExportInterval = nullptr;
    QLabel *LabelExportStart = nullptr;
    QDateEdit *DateExportStart = nullptr;
    QTimeEdit *TimeExportStart = nullptr;
    QLabel *LabelExportEnd = nullptr;
    QDateEdit *DateExportEnd = nullptr;
    QTimeEdit *TimeExportEnd = nullptr;
    QPushButton *ButtonExport = nullptr;

    QGroupBox *GroupRemoteHistory = nullptr;
    QLabel *LabelRemoteSelected = nullptr;
    QLabel *LabelRemoteHelp = nullptr;
    QLabel *LabelRemoteUrl = nullptr;
    QLineEdit *EditRemoteUrl = nullptr;
    QPushButton *ButtonSaveRemote = nullptr;
    QPushButton *ButtonDownloadRemote = nullptr;
    QPushButton *ButtonExportRemote = nullptr;
    // Ends a running download; shown only while one runs.
    QPushButton *ButtonCancelRemote = nullptr;
    QLabel *LabelRemoteInterval = nullptr;
    QLabel *LabelRemoteStart = nullptr;
    QDateEdit *DateRemoteStart = nullptr;
    QTimeEdit *TimeRemoteStart = nullptr;
    QLabel *LabelRemoteEnd = nullptr;
    QDateEdit *DateRemoteEnd = nullptr;
    QTimeEdit *TimeRemoteEnd = nullptr;
    QTableWidget *GridRemoteMeta = nullptr;
    QLabel *LabelRemoteProgress = nullptr;
    QProgressBar *ProgressRemote = nullptr;

    QTableWidget *GridIndicators = nullptr;
    QWidget *PanelBottom = nullptr;
    QGroupBox *GroupLegend = nullptr;
    QFrame *ShapeLegendRed = nullptr, *ShapeLegendBlue = nullptr, *ShapeLegendOrange = nullptr,
           *ShapeLegendGreen = nullptr;
    QLabel *LabelLegendRed = nullptr, *LabelLegendBlue = nullptr, *LabelLegendOrange = nullptr,
           *LabelLegendGreen = nullptr;
    QLabel *LabelStatus = nullptr;
    QPushButton *ButtonClose = nullptr;

    bool Loading = false;
    bool UpdatingRemoteUrl = false;
    QString SavedRemoteUrl;
    bool RemoteLoaded = false;
    QString RemoteIndicatorId;
    QString RemoteUrl;
    QString RemoteFormat;
    QByteArray RemoteText;
    QDateTime RemoteMinTime, RemoteMaxTime;
    // Set while a download or an export runs: the window takes no command.
    bool Busy = false;

    // Asks for the file to write (proposed name, Qt filter); empty: cancelled.
    // Tests replace it.
    std::function<QString(const QString &proposedName)> ChooseSaveFile;

    void FormShow();
    bool FormCloseQuery();
    void LoadHistoryGrid(const QString &selectId);
    QString IndicatorIdAtRow(int row) const;
    QString CurrentIndicatorId() const;
    void SelectIndicatorRow(int row);
    void UpdateSelectedInfo(int row);
    void UpdateCommandStates(const QString &id);
    void UpdateRemoteSelectedInfo(int row);
    void ApplyHistoryLayout();

    void ButtonSaveSettingsClick();
    void ButtonRefreshClick();
    void ButtonExportClick();
    void ButtonCloseClick();
    void ExportLocalCsv();
    QDateTime LocalIntervalBound(bool isEnd) const;

    void EditRemoteUrlChange();
    void ButtonSaveRemoteClick();
    void ButtonDownloadRemoteClick();
    void ButtonExportRemoteClick();
    void ButtonCancelRemoteClick();
    void ResetRemoteData(bool showHint);
    bool IsRemoteDownloadCurrent() const;
    void SetRemoteExportEnabled(bool on);
    void ClearRemoteMeta();
    void FillRemoteMeta(const QByteArray &text, const QString &url);
    void DownloadRemoteHistory();
    void ReportDownloadProgress(qint64 received, qint64 total);
    void ExportRemoteCsv();
    QDateTime RemoteIntervalBound(bool isEnd) const;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

public slots:
    void reject() override;

private:
    void CreateSettingsControls();
    void CreateRemoteControls();
    void CreateBottomControls();
    void WriteGridHeaders();
    void Message(const QString &text);
    void SetBusy(bool busy);
    // The controls a download or an export closes to commands.
    QList<QWidget *> BusyControls() const;
    void ShowRemoteCancel(bool show);
    QList<QPointer<QWidget>> busyDisabled_;
    THttpCancel remoteCancel_;
    QString StorageCell(int row, int column) const;
    // The settings rows of the last load, by sanitised id: the editors are
    // filled from them, not from a query per selected row.
    QHash<QString, THistoryConfigRow> configs_;
    // Grid row (counted from 1) of each listed id.
    QHash<QString, int> rowOfId_;
    // The row counts of the last load, counted by the engine and shown as
    // they come; a later load or the window's closing drops them.
    std::shared_ptr<THistoryRowCounts> counts_;
    QTimer *countsTimer_ = nullptr;
    void TakeCounts();
    void StopCounting();
    // Whether the row's count is still being counted.
    bool CountPending(int row) const;
    void ShowCount(int row, qint64 rows);
    // Runs a command; an error it raises is shown, never passed to Qt.
    void Guarded(const std::function<void()> &command, const QString &failurePrefix = QString());
};

extern TFormIstoric *FormIstoric;

// Opens the history window (created on first use) modally.
void ShowHistoryWindow(QWidget *owner);
