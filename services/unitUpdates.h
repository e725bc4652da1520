#pragma once
// The update window: asks the update server which version it offers,
// downloads and verifies the package, stages it and hands it to the updater
// script; also the mandatory check the start-up runs.

#include "UnitUpdateCheck.h"
#include "UnitUpdateInstall.h"

#include <QDeadlineTimer>
#include <QDialog>

#include <functional>
#include <memory>

class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class TLabeledEdit;

// The start-up check's time as a whole, and its pause after a failure.
constexpr int kStartupCheckLimitMs = 30000;
constexpr int kStartupFailurePauseMs = 2500;

class TFormUpdates : public QDialog {
    Q_OBJECT
public:
    explicit TFormUpdates(QWidget *parent = nullptr);

    QGroupBox *GroupInfo = nullptr;
    TLabeledEdit *EditInstalledVersion = nullptr;
    TLabeledEdit *EditAvailableVersion = nullptr;
    TLabeledEdit *EditUpdatePath = nullptr;
    TLabeledEdit *EditPackageUrl = nullptr;
    QGroupBox *GroupProgress = nullptr;
    QLabel *LabelStatus = nullptr;
    QProgressBar *ProgressBar = nullptr;
    QPushButton *ButtonCheck = nullptr;
    QPushButton *ButtonDownload = nullptr;
    QPushButton *ButtonInstall = nullptr;
    QPushButton *ButtonSavePath = nullptr;
    QPushButton *ButtonClose = nullptr;
    // Ends the running transfer; enabled only while one runs.
    QPushButton *ButtonCancel = nullptr;
    QPlainTextEdit *MemoLog = nullptr;

    // State of one showing.
    QString DownloadedPackagePath;
    QString MetadataText;
    QString ServerVersion;
    QString PackageUrl;
    QString PackageSha256;
    qint64 PackageBytes = 0;

    // The process the updater waits for and the program it restarts; the
    // defaults are this program's. Tests replace the starter and the quit.
    qint64 ProcessId = 0;
    QString ExecutablePath;
    std::function<void(const QString &script, const TUpdaterArguments &args)> UpdaterStarter;
    std::function<void()> QuitApplication;
    THttpTimeouts MetadataTimeouts = UpdateMetadataTimeouts();
    THttpTimeouts PackageTimeouts = UpdatePackageTimeouts();
    // Pauses of the start-up check's outcomes, in milliseconds.
    int UpToDatePauseMs = 700;
    int FailurePauseMs = kStartupFailurePauseMs;
    int StartedPauseMs = 500;
    // The start-up check as a whole, transfers and staging included; after it
    // start-up goes on.
    int StartupCheckLimitMs = kStartupCheckLimitMs;

    void ResetUpdateForm();
    void ApplyServiceModeState();
    void CheckForUpdate();
    void SetUpdateProgress(int percent, const QString &text);
    void AddUpdateLog(const QString &text);
    void FormShow();
    void ButtonCheckClick();
    void ButtonDownloadClick();
    void ButtonInstallClick();
    void ButtonSavePathClick();
    void ButtonCloseClick();
    void ButtonCancelClick();
    // True when the updater was started and the program must end.
    bool RunMandatoryCheck();

    bool Busy() const { return busy_; }
    bool MandatoryCheckRunning() const { return mandatory_; }
    bool TransferRunning() const { return transferRunning_; }

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void reject() override;

private:
    TUpdateMetadata Metadata() const;
    void ForgetPackage();
    QString DownloadPackage();
    void InstallPackage(const QString &package);
    void SetBusy(bool busy);
    void DisableCommands();
    void Quit();
    // The limits of one transfer: this window's Cancel and, during the
    // start-up check, what is left of its time.
    THttpTimeouts Limited(THttpTimeouts timeouts) const;
    void SetTransferRunning(bool running);
    // Cancel is offered until the guard ends.
    using TTransferGuard = std::unique_ptr<TFormUpdates, void (*)(TFormUpdates *)>;
    TTransferGuard BeginTransfer();

    THttpCancel cancel_;
    QDeadlineTimer startupDeadline_;
    bool transferRunning_ = false;
    bool closeRequested_ = false;
    bool busy_ = false;
    bool mandatory_ = false;
    bool serviceMode_ = false;
};

extern TFormUpdates *FormUpdates;

// Pumps the message queue and sleeps 50 ms in turn for `ms` milliseconds.
void WaitWithMessages(int ms);
// The start-up's mandatory check: true when the updater was started.
bool RunStartupUpdateCheckForm();
// Registers the "Updates" command and the start-up check.
void InstallUpdatesCommands();
