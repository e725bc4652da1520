/*
 * Runs the software-update window, which reads update metadata from a configured path, downloads
 * and verifies the package, stages it, starts an external updater and quits. It works in two
 * modes: by hand through the "Updates" command, with buttons, and as a mandatory start-up check
 * (RunMandatoryCheck) that runs check, download and install in sequence under a deadline, with
 * only the close box offered. CheckForUpdate fills ServerVersion, PackageUrl, PackageSha256 and
 * PackageBytes; DownloadPackage and InstallPackage rely on them, and ForgetPackage clears them.
 * The flags busy_, mandatory_ and closeRequested_, the cancel_ token and startupDeadline_ are
 * shared by all handlers and decide which buttons, closes and transfers are allowed.
 */
#include "unitUpdates.h"

#include "UnitMainWindowHooks.h"
#include "UnitPlainMessage.h"
#include "UnitStartup.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUiLayoutUpdates.h"
#include "UnitUiTheme.h"
#include "UnitUpdateStages.h"
#include "functions4all.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QThread>
#include <QTime>

#include <stdexcept>

// Created on first use by the start-up check or the Updates command, and deleted again after a
// start-up check that did not start the updater.
TFormUpdates *FormUpdates = nullptr;

namespace {

// Every failure in this file is a std::runtime_error, caught by the click handlers, the guarded
// slots or the start-up check.
[[noreturn]] void Raise(const QString &message) { throw std::runtime_error(message.toStdString()); }

// Reads what() as UTF-8, matching toStdString() in Raise, so translated or non-ASCII messages come
// back intact.
QString FailureText(const std::exception &e) { return QString::fromUtf8(e.what()); }

// A read-only field is shaded, so that it does not invite typing.
void SetReadOnlyField(QLineEdit *edit, bool readOnly)
{
    edit->setReadOnly(readOnly);
    // Only the Base role changes, so text colour and the rest of the palette stay as the theme set
    // them.
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, readOnly ? uitheme::FixedCell() : uitheme::Panel());
    edit->setPalette(pal);
}

} // namespace

// Pauses for ms milliseconds while the event loop keeps running, so the window repaints and its
// close box works. Negative ms counts as 0, which leaves only the final processEvents. Each sleep
// lasts at most 50 ms and at least 1 ms; for ms = 120 the sleeps are about 50, 50 and 20. The last
// processEvents handles what arrived during the final sleep.
void WaitWithMessages(int ms)
{
    QDeadlineTimer deadline(std::max(0, ms));
    while (!deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents);
        QThread::msleep(std::min<qint64>(50, std::max<qint64>(1, deadline.remainingTime())));
    }
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

TFormUpdates::TFormUpdates(QWidget *parent) : QDialog(parent)
{
    // Registered before any widget exists, presumably so the layout applies to the controls made
    // below.
    RegisterUpdatesLayout();
    setObjectName(QStringLiteral("FormUpdates"));
    setWindowTitle(TranslateUiText(QStringLiteral("Software Updates")));
    resize(760, 560);
    // Process id and executable path are taken once here and handed to the updater in
    // InstallPackage.
    ProcessId = QCoreApplication::applicationPid();
    ExecutablePath = QCoreApplication::applicationFilePath();

    GroupInfo = new QGroupBox(TranslateUiText(QStringLiteral("Update information")), this);
    GroupInfo->setObjectName(QStringLiteral("GroupInfo"));
    GroupInfo->setGeometry(8, 8, 744, 250);
    // Each field is a labelled edit inside GroupInfo, 28 px high, at the given position and width.
    auto edit = [this](const char *name, const QString &caption, int x, int y, int w) {
        auto *e = new TLabeledEdit(GroupInfo);
        e->setObjectName(QString::fromLatin1(name));
        e->EditLabel()->setText(caption);
        e->setGeometry(x, y, w, 28);
        return e;
    };
    EditInstalledVersion = edit("EditInstalledVersion", TranslateUiText(QStringLiteral("Installed version")), 12, 44, 350);
    // The version fields and the package URL are always read-only; the update path becomes
    // editable only in Service Mode (ApplyServiceModeState).
    SetReadOnlyField(EditInstalledVersion, true);
    EditAvailableVersion = edit("EditAvailableVersion", TranslateUiText(QStringLiteral("Available version")), 380, 44, 350);
    SetReadOnlyField(EditAvailableVersion, true);
    EditUpdatePath = edit("EditUpdatePath", TranslateUiText(QStringLiteral("Update path / HTTP URL")), 12, 104, 718);
    EditPackageUrl = edit("EditPackageUrl", TranslateUiText(QStringLiteral("Update package URL")), 12, 164, 718);
    SetReadOnlyField(EditPackageUrl, true);

    GroupProgress = new QGroupBox(TranslateUiText(QStringLiteral("Progress")), this);
    GroupProgress->setObjectName(QStringLiteral("GroupProgress"));
    GroupProgress->setGeometry(8, 264, 744, 90);
    LabelStatus = new QLabel(TranslateUiText(QStringLiteral("Ready")), GroupProgress);
    LabelStatus->setObjectName(QStringLiteral("LabelStatus"));
    LabelStatus->setWordWrap(true);
    LabelStatus->setGeometry(12, 24, 720, 22);
    ProgressBar = new QProgressBar(GroupProgress);
    ProgressBar->setObjectName(QStringLiteral("ProgressBar"));
    ProgressBar->setRange(0, 100);
    ProgressBar->setValue(0);
    ProgressBar->setGeometry(12, 52, 720, 20);

    auto button = [this](const char *name, const QString &caption, int x, int y) {
        auto *b = new QPushButton(caption, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setGeometry(x, y, 140, 32);
        // With autoDefault off, Enter in a field does not press a focused button.
        b->setAutoDefault(false);
        return b;
    };
    ButtonCheck = button("ButtonCheck", TranslateUiText(QStringLiteral("Check updates")), 8, 362);
    ButtonDownload = button("ButtonDownload", TranslateUiText(QStringLiteral("Download update")), 156, 362);
    // Download and Install stay disabled until a check, then a download, succeeds.
    ButtonDownload->setEnabled(false);
    ButtonInstall = button("ButtonInstall", TranslateUiText(QStringLiteral("Install update")), 304, 362);
    ButtonInstall->setEnabled(false);
    ButtonSavePath = button("ButtonSavePath", TranslateUiText(QStringLiteral("Save path")), 452, 362);
    ButtonClose = button("ButtonClose", TranslateUiText(QStringLiteral("Close")), 612, 362);
    // Cancel shares its position with Save path and is enabled only while a transfer runs
    // (SetTransferRunning).
    ButtonCancel = button("ButtonCancel", TranslateUiText(QStringLiteral("Cancel")), 452, 362);
    ButtonCancel->setEnabled(false);

    MemoLog = new QPlainTextEdit(this);
    MemoLog->setObjectName(QStringLiteral("MemoLog"));
    MemoLog->setReadOnly(true);
    MemoLog->setLineWrapMode(QPlainTextEdit::NoWrap);
    MemoLog->setGeometry(8, 402, 744, 150);

    // Slots never let a failure through to the event loop.
    auto guarded = [this](void (TFormUpdates::*handler)()) {
        // The returned closure captures the form and the member pointer. Handlers with their own
        // catch still run inside it; this one only catches what escapes them, such as a failure in
        // ButtonSavePathClick.
        return [this, handler] {
            try {
                (this->*handler)();
            } catch (const std::exception &e) {
                AddUpdateLog(TranslateUiText(QStringLiteral("ERROR: ")) + FailureText(e));
            }
        };
    };
    connect(ButtonCheck, &QPushButton::clicked, this, guarded(&TFormUpdates::ButtonCheckClick));
    connect(ButtonDownload, &QPushButton::clicked, this, guarded(&TFormUpdates::ButtonDownloadClick));
    connect(ButtonInstall, &QPushButton::clicked, this, guarded(&TFormUpdates::ButtonInstallClick));
    connect(ButtonSavePath, &QPushButton::clicked, this, guarded(&TFormUpdates::ButtonSavePathClick));
    connect(ButtonClose, &QPushButton::clicked, this, guarded(&TFormUpdates::ButtonCloseClick));
    connect(ButtonCancel, &QPushButton::clicked, this, guarded(&TFormUpdates::ButtonCancelClick));
}

// Each manual showing starts afresh: FormShow clears the log and forgets any package found before.
void TFormUpdates::showEvent(QShowEvent *event)
{
    // The start-up check has reset the window itself and keeps its log.
    if (!mandatory_) {
        try {
            FormShow();
        } catch (const std::exception &e) {
            AddUpdateLog(TranslateUiText(QStringLiteral("ERROR: ")) + FailureText(e));
        }
    }
    QDialog::showEvent(event);
}

void TFormUpdates::closeEvent(QCloseEvent *event)
{
    // Closing the start-up check ends it as a failure: its transfer stops
    // and nothing is installed; start-up goes on.
    if (mandatory_) {
        if (!closeRequested_) {
            // Set only once. Cancelling the token stops a running transfer through timeouts.cancel
            // (Limited), and InstallPackage's poll raises on the flag.
            closeRequested_ = true;
            cancel_.Cancel();
        }
        QDialog::closeEvent(event);
        return;
    }
    // Closing while a transfer runs would leave it working unseen: Cancel ends it.
    if (busy_) {
        // The window stays open while a manual transfer runs.
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

// Esc is also ignored while a manual transfer runs.
void TFormUpdates::reject()
{
    // Esc does not end the start-up check by accident; its close box does.
    if (mandatory_ || busy_)
        return;
    QDialog::reject();
}

// Gives every transfer the shared cancel token. During the start-up check, the transfer's total
// time is capped by what remains of the start-up limit. Example: totalMs 30000 with 12000 ms left
// gives 12000; totalMs 0 gives 12000. With no time left, it raises before any transfer starts.
THttpTimeouts TFormUpdates::Limited(THttpTimeouts timeouts) const
{
    timeouts.cancel = &cancel_;
    if (mandatory_) {
        const qint64 left = startupDeadline_.remainingTime();
        if (left <= 0)
            Raise(QStringLiteral("The start-up update check did not end within %1 s.").arg(StartupCheckLimitMs / 1000));
        timeouts.totalMs = timeouts.totalMs > 0 ? std::min(timeouts.totalMs, left) : left;
    }
    return timeouts;
}

void TFormUpdates::SetTransferRunning(bool running)
{
    transferRunning_ = running;
    // A close request during the start-up check keeps the token cancelled, so a later transfer in
    // that check stops too.
    if (running && !closeRequested_)
        cancel_.Reset();
    ButtonCancel->setEnabled(running);
}

TFormUpdates::TTransferGuard TFormUpdates::BeginTransfer()
{
    SetTransferRunning(true);
    // The returned guard carries the callback that turns the running state off again. Holding it
    // for the transfer's scope ends that state on return and on exception alike.
    return TTransferGuard(this, [](TFormUpdates *f) { f->SetTransferRunning(false); });
}

void TFormUpdates::ButtonCancelClick()
{
    // Without a running transfer the click does nothing. Otherwise the transfer sees cancel_,
    // throws, and its handler reports a cancellation rather than a failure.
    if (!transferRunning_)
        return;
    cancel_.Cancel();
    // Disabled at once so a second click does nothing while the transfer unwinds.
    ButtonCancel->setEnabled(false);
}

void TFormUpdates::FormShow()
{
    ResetUpdateForm();
    ButtonCheck->setFocus();
}

void TFormUpdates::SetUpdateProgress(int percent, const QString &text)
{
    // Clamped so callers may overshoot; 120 shows as 100 and -5 as 0. processEvents lets the label
    // repaint between blocking steps.
    ProgressBar->setValue(std::clamp(percent, 0, 100));
    LabelStatus->setText(text);
    QCoreApplication::processEvents();
}

void TFormUpdates::AddUpdateLog(const QString &text)
{
    // Each line starts with the wall-clock time as HH:mm:ss followed by two spaces.
    MemoLog->appendPlainText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + text);
    MemoLog->moveCursor(QTextCursor::End);
    MemoLog->verticalScrollBar()->setValue(MemoLog->verticalScrollBar()->maximum());
    // The newest line is read from its start, not from the caret at its end.
    MemoLog->horizontalScrollBar()->setValue(0);
    QCoreApplication::processEvents();
}

void TFormUpdates::ResetUpdateForm()
{
    // Reads the stored update URL into UpdateUrl, which becomes the editable path below.
    ReadUpdateUrl();
    const QString installed = InstalledVersion();
    // With no build information, the placeholder text fills the field, and later version
    // comparisons are made against that text.
    EditInstalledVersion->setText(installed.isEmpty() ? TranslateUiText(QStringLiteral("No build information available")) : installed);
    EditUpdatePath->setText(UpdateUrl);
    ForgetPackage();
    MemoLog->clear();
    SetUpdateProgress(0, TranslateUiText(QStringLiteral("Ready")));
    ApplyServiceModeState();
}

void TFormUpdates::ForgetPackage()
{
    // Clears both the fields and the buttons that depend on them, so Install can never point at a
    // package from an earlier check.
    ButtonDownload->setEnabled(false);
    ButtonInstall->setEnabled(false);
    DownloadedPackagePath.clear();
    MetadataText.clear();
    ServerVersion.clear();
    PackageUrl.clear();
    PackageSha256.clear();
    PackageBytes = 0;
    EditPackageUrl->clear();
    EditAvailableVersion->clear();
}

void TFormUpdates::ApplyServiceModeState()
{
    // ServiceModeActive is sampled at reset; ButtonSavePathClick checks the global again when it
    // runs.
    serviceMode_ = ServiceModeActive;
    SetReadOnlyField(EditUpdatePath, !serviceMode_);
    ButtonSavePath->setEnabled(serviceMode_ && !busy_);
    AddUpdateLog(serviceMode_ ? TranslateUiText(QStringLiteral("Service Mode active: update path can be edited."))
                              : TranslateUiText(QStringLiteral("Service Mode inactive: update path is read-only.")));
}

void TFormUpdates::SetBusy(bool busy)
{
    busy_ = busy;
    // During the start-up check, Check, Save path and Close stay disabled whatever busy says.
    // Leaving busy never re-enables Download or Install; each handler sets those itself.
    ButtonCheck->setEnabled(!busy && !mandatory_);
    ButtonSavePath->setEnabled(!busy && !mandatory_ && serviceMode_);
    ButtonClose->setEnabled(!busy && !mandatory_);
    if (busy) {
        ButtonDownload->setEnabled(false);
        ButtonInstall->setEnabled(false);
    }
}

void TFormUpdates::DisableCommands()
{
    // Cancel is left out, so SetTransferRunning alone still controls it.
    for (QPushButton *b : {ButtonCheck, ButtonDownload, ButtonInstall, ButtonSavePath, ButtonClose})
        b->setEnabled(false);
}

TUpdateMetadata TFormUpdates::Metadata() const
{
    // Rebuilt from the fields that CheckForUpdate stored, so the download is checked against the
    // same version, hash and size.
    TUpdateMetadata m;
    m.Version = ServerVersion;
    m.Url = PackageUrl;
    m.Sha256 = PackageSha256;
    m.Bytes = PackageBytes;
    return m;
}

void TFormUpdates::CheckForUpdate()
{
    // Checked before ForgetPackage, so an empty path raises without losing the previous result.
    if (EditUpdatePath->text().trimmed().isEmpty())
        Raise(QStringLiteral("Update path is empty. Activate Service Mode and set the update path."));
    // A new check forgets everything the previous one found.
    ForgetPackage();

    // answered receives the address that actually answered, which ParseUpdateMetadata uses to
    // resolve a relative package URL.
    const QString address = BuildMetadataUrl(EditUpdatePath->text());
    AddUpdateLog(TranslateUiText(QStringLiteral("Reading update metadata: ")) + address);
    const THttpTimeouts limits = Limited(MetadataTimeouts);
    // The guard lives to the end of the function, so Cancel stays enabled through parsing as well
    // as the fetch.
    const auto running = BeginTransfer();
    QString answered;
    const QByteArray body = FetchUpdateMetadata(
        address, [this](int p, const QString &s) { SetUpdateProgress(p, s); }, limits, &answered);
    MetadataText = QString::fromUtf8(body);
    if (MetadataText.trimmed().isEmpty())
        Raise(QStringLiteral("Update metadata is empty."));
    SetUpdateProgress(55, TranslateUiText(QStringLiteral("Parsing update metadata")));
    // A relative package address is meant from where the document was found.
    const TUpdateMetadata meta = ParseUpdateMetadata(body, answered);
    ServerVersion = meta.Version;
    PackageUrl = meta.Url;
    PackageSha256 = meta.Sha256;
    PackageBytes = meta.Bytes;
    AddUpdateLog(TranslateUiText(QStringLiteral("Server version: ")) + ServerVersion);
    AddUpdateLog(TranslateUiText(QStringLiteral("Update package: ")) + PackageUrl);
    if (PackageBytes > 0)
        AddUpdateLog(TranslateUiText(QStringLiteral("Update package size: ")) + QString::number(PackageBytes) + TranslateUiText(QStringLiteral(" bytes")));
    EditAvailableVersion->setText(ServerVersion);
    EditPackageUrl->setText(PackageUrl);
    EditPackageUrl->setCursorPosition(0);

    // Download is offered even when the server version is not newer. Only a comparison greater
    // than zero counts as an update.
    ButtonDownload->setEnabled(true);
    if (CompareVersions(ServerVersion, EditInstalledVersion->text()) > 0) {
        SetUpdateProgress(100, TranslateUiText(QStringLiteral("Update available")));
        AddUpdateLog(TranslateUiText(QStringLiteral("Update available: ")) + ServerVersion);
    } else {
        SetUpdateProgress(100, TranslateUiText(QStringLiteral("No newer version detected")));
        AddUpdateLog(TranslateUiText(QStringLiteral("No newer version detected. Server version: ")) + ServerVersion);
    }
}

void TFormUpdates::ButtonCheckClick()
{
    // busy_ also blocks re-entry, since progress and log calls pump events while a handler runs.
    if (busy_)
        return;
    cancel_.Reset();
    SetBusy(true);
    try {
        CheckForUpdate();
        SetBusy(false);
        ButtonDownload->setEnabled(true);
    } catch (const std::exception &e) {
        SetBusy(false);
        ButtonDownload->setEnabled(false);
        // The user asked for it: said in the log, without a message box.
        if (cancel_.Cancelled()) {
            SetUpdateProgress(0, TranslateUiText(QStringLiteral("Check cancelled")));
            AddUpdateLog(FailureText(e));
            return;
        }
        SetUpdateProgress(0, TranslateUiText(QStringLiteral("Check failed")));
        AddUpdateLog(TranslateUiText(QStringLiteral("ERROR: ")) + FailureText(e));
        ShowPlainMessage(this, FailureText(e), TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Update check failed")));
    }
}

QString TFormUpdates::DownloadPackage()
{
    // The file name comes from the package URL and is placed in the updates folder.
    const QString target = QDir(UpdatesFolder()).filePath(PackageFileName(PackageUrl));
    AddUpdateLog(TranslateUiText(QStringLiteral("Downloading update package to ")) + target);
    const THttpTimeouts limits = Limited(PackageTimeouts);
    const auto running = BeginTransfer();
    DownloadVerifiedPackage(
        Metadata(), target, [this](int p, const QString &s) { SetUpdateProgress(p, s); },
        [this](const QString &line) { AddUpdateLog(line); },
        PackageBytes > 0 ? PackageBytes : kMaxUnsizedPackageBytes, limits);
    return target;
}

void TFormUpdates::ButtonDownloadClick()
{
    if (busy_)
        return;
    cancel_.Reset();
    SetBusy(true);
    try {
        // With no package known yet, a check runs first, inside the same busy period.
        if (PackageUrl.isEmpty())
            CheckForUpdate();
        if (PackageUrl.isEmpty())
            Raise(QStringLiteral("No update package URL is available."));
        // Cleared before downloading and set only after success, so a failed or cancelled download
        // leaves nothing installable.
        DownloadedPackagePath.clear();
        const QString target = DownloadPackage();
        SetBusy(false);
        ButtonDownload->setEnabled(true);
        SetUpdateProgress(100, TranslateUiText(QStringLiteral("Download verified")));
        AddUpdateLog(TranslateUiText(QStringLiteral("Download complete: ")) + target);
        DownloadedPackagePath = target;
        ButtonInstall->setEnabled(true);
        ShowPlainMessage(this,
                         TranslateUiText(QStringLiteral("Update package downloaded successfully.")) + QStringLiteral("\n") + TranslateUiText(QStringLiteral("File: ")) + target
                             + QStringLiteral("\n") + TranslateUiText(QStringLiteral("Press Install update to close the application and apply it.")),
                         TPlainBoxKind::Information, TranslateUiText(QStringLiteral("Update downloaded")));
    } catch (const std::exception &e) {
        SetBusy(false);
        // Download stays available if a package URL is known, so a failed download can simply be
        // retried.
        ButtonDownload->setEnabled(!PackageUrl.isEmpty());
        ButtonInstall->setEnabled(false);
        if (cancel_.Cancelled()) {
            SetUpdateProgress(0, TranslateUiText(QStringLiteral("Download cancelled")));
            AddUpdateLog(FailureText(e));
            return;
        }
        SetUpdateProgress(0, TranslateUiText(QStringLiteral("Download failed")));
        AddUpdateLog(TranslateUiText(QStringLiteral("ERROR: ")) + FailureText(e));
        ShowPlainMessage(this, FailureText(e), TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Download failed")));
    }
}

void TFormUpdates::InstallPackage(const QString &package)
{
    AddUpdateLog(TranslateUiText(QStringLiteral("Preparing update package: ")) + package);
    const QString updates = UpdatesFolder();
    TUpdaterArguments args;
    args.ProgramFolder = QDir::currentPath();
    QElapsedTimer pumped;
    pumped.start();
    // Passed to StageUpdatePackage and called during staging. It pumps events at most every 50 ms
    // and aborts staging once the window was closed or the start-up deadline passed.
    const auto poll = [this, &pumped]() {
        // The window stays responsive (its close box works) while a large
        // package unpacks, and the start-up check keeps to its time.
        if (pumped.elapsed() >= 50) {
            QCoreApplication::processEvents();
            pumped.restart();
        }
        if (closeRequested_)
            Raise(QStringLiteral("The update check window was closed; the update is not installed."));
        if (mandatory_ && startupDeadline_.hasExpired())
            Raise(QStringLiteral("The update package could not be staged within the start-up update check's %1 s. "
                                 "Install it from the Updates window.")
                      .arg(StartupCheckLimitMs / 1000));
    };
    try {
        args.CopySource = StageUpdatePackage(package, updates, poll);
    } catch (const EUpdatePackageNotZip &) {
        // Not an update package at all: nothing of it is kept.
        QFile::remove(package);
        // A path that no longer exists must not remain installable.
        if (DownloadedPackagePath == package)
            DownloadedPackagePath.clear();
        throw;
    }
    // The stage is only of use to an updater that runs; one given up goes in
    // the background, however many files it holds.
    struct StageGuard {
        // Runs DiscardStage in its destructor, so any exception between staging and the updater
        // start discards the stage.
        QString path;
        ~StageGuard()
        {
            if (!path.isEmpty())
                DiscardStage(path);
        }
    } stage{StageFolderOf(args.CopySource)};
    AddUpdateLog(TranslateUiText(QStringLiteral("Update staged in ")) + args.CopySource);
    const QString script = WriteUpdaterScript(updates);
    AddUpdateLog(TranslateUiText(QStringLiteral("Updater script created: ")) + script);
    args.Executable = ExecutablePath;
    args.LogFile = QDir(updates).filePath(QStringLiteral("apply_update.log"));
    args.ProcessId = ProcessId;
    args.PackageSha256 = PackageSha256;
    SetUpdateProgress(99, TranslateUiText(QStringLiteral("Starting updater")));
    // A start-up check whose window was closed ends without an install.
    if (closeRequested_)
        Raise(QStringLiteral("The update check window was closed; the update is not installed."));
    // From here on no later start takes the stage for a leftover.
    MarkStageReady(stage.path);
    // UpdaterStarter, when set, replaces the default StartUpdaterScript.
    if (UpdaterStarter)
        UpdaterStarter(script, args);
    else
        StartUpdaterScript(script, args);
    // Once the updater has started, the stage belongs to it and is no longer discarded here.
    stage.path.clear();
    // Recorded only once the updater runs: a start that failed must leave
    // the package free to be tried at the next start. The updater already
    // runs, so a record that cannot be written does not stop the install.
    try {
        RecordInstallAttempt(updates, PackageSha256);
    } catch (const std::exception &e) {
        AddUpdateLog(TranslateUiText(QStringLiteral("WARNING: ")) + FailureText(e));
    }
}

void TFormUpdates::Quit()
{
    // A QuitApplication hook takes precedence over the normal quit path.
    if (QuitApplication) {
        QuitApplication();
        return;
    }
    // The main window is asked to quit after its read cycle; if it declines, the event loop exits
    // directly with code 0.
    if (!QuitMainWindowAfterReadCycle())
        QCoreApplication::exit(0);
}

void TFormUpdates::ButtonInstallClick()
{
    if (busy_)
        return;
    try {
        // The package must still exist on disk, not only be remembered.
        if (DownloadedPackagePath.isEmpty() || !QFileInfo(DownloadedPackagePath).isFile())
            Raise(QStringLiteral("No downloaded update package is available. Download the update first."));
        if (!ConfirmContinue(TranslateUiText(QStringLiteral("Install update")),
                             TranslateUiText(QStringLiteral("The application will close, copy the downloaded update, and restart automatically."))))
            return;
        SetBusy(true);
        SetUpdateProgress(5, TranslateUiText(QStringLiteral("Preparing update")));
        // The file on disk must still be the one that was verified.
        if (FileSha256(DownloadedPackagePath) != PackageSha256)
            Raise(QStringLiteral("The downloaded package changed after it was verified. Download the update again."));
        InstallPackage(DownloadedPackagePath);
        SetUpdateProgress(100, TranslateUiText(QStringLiteral("Updater started")));
        // Cleared directly rather than through SetBusy, so no button is re-enabled while the
        // window closes and the program quits.
        busy_ = false;
        accept();
        Quit();
    } catch (const std::exception &e) {
        SetBusy(false);
        ButtonDownload->setEnabled(!PackageUrl.isEmpty());
        // Install stays available only if a downloaded package is still recorded; InstallPackage
        // clears it for a file that is not a zip.
        ButtonInstall->setEnabled(!DownloadedPackagePath.isEmpty());
        SetUpdateProgress(0, TranslateUiText(QStringLiteral("Install failed")));
        AddUpdateLog(TranslateUiText(QStringLiteral("ERROR: ")) + FailureText(e));
        ShowPlainMessage(this, FailureText(e), TPlainBoxKind::Error, TranslateUiText(QStringLiteral("Install failed")));
    }
}

void TFormUpdates::ButtonSavePathClick()
{
    // Checks the current global rather than the snapshot that ApplyServiceModeState took.
    if (!ServiceModeActive) {
        ShowPlainMessage(this, TranslateUiText(QStringLiteral("The update path can be edited only in Service Mode.")), TPlainBoxKind::Warning,
                         TranslateUiText(QStringLiteral("Service mode required")));
        return;
    }
    WriteUpdateUrl(EditUpdatePath->text());
    AddUpdateLog(TranslateUiText(QStringLiteral("Update path saved.")));
    ShowPlainMessage(this, TranslateUiText(QStringLiteral("Update path saved.")), TPlainBoxKind::Information, TranslateUiText(QStringLiteral("Saved")));
}

void TFormUpdates::ButtonCloseClick()
{
    // The button is disabled while busy anyway; this also covers a call made during a transfer.
    if (!busy_)
        close();
}

bool TFormUpdates::RunMandatoryCheck()
{
    // Clears mandatory_ on every exit, including exceptions that escape the catch below.
    struct Flag {
        bool &f;
        ~Flag() { f = false; }
    } running{mandatory_};
    mandatory_ = true;
    closeRequested_ = false;
    cancel_.Reset();
    // The whole start-up check, transfers and staging included, has to finish within
    // StartupCheckLimitMs from here.
    startupDeadline_ = QDeadlineTimer(StartupCheckLimitMs);
    // What earlier checks gave up and could not finish removing goes now, in
    // the background; listed before this check stages anything.
    RemoveLeftoverStages(QDir::current().absoluteFilePath(QStringLiteral("updates")));
    bool started = false;
    try {
        ResetUpdateForm();
        setWindowTitle(TranslateUiText(QStringLiteral("BRILO Kelvanta - mandatory update check")));
        // The close box ends the check (as a failure); nothing else is offered.
        setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
        // show() skips FormShow because mandatory_ is already set, so the reset above and this log
        // are kept.
        DisableCommands();
        show();
        DisableCommands();
        MemoLog->setFocus();
        raise();
        activateWindow();
        repaint();
        QCoreApplication::processEvents();

        SetUpdateProgress(3, TranslateUiText(QStringLiteral("Checking online updates")));
        AddUpdateLog(TranslateUiText(QStringLiteral("Mandatory startup update check started.")));
        CheckForUpdate();
        // CheckForUpdate enables Download; nothing may be pressed during the start-up check.
        DisableCommands();
        if (CompareVersions(ServerVersion, EditInstalledVersion->text()) <= 0) {
            SetUpdateProgress(100, TranslateUiText(QStringLiteral("Application is up to date")));
            AddUpdateLog(TranslateUiText(QStringLiteral("Application is up to date. Startup continues.")));
            WaitWithMessages(UpToDatePauseMs);
            // Cleared before close() so closeEvent takes the normal path and does not treat this
            // as a cancellation.
            mandatory_ = false;
            close();
            return false;
        }
        // The same package again means the last install did not raise the
        // version: installing it once more would restart the program forever.
        const QString updates = UpdatesFolder();
        // Matches the hash recorded for the installed program or for the last attempt recorded by
        // InstallPackage.
        if (PackageSha256 == InstalledPackageSha256(QDir::currentPath())
            || PackageSha256 == LastInstallAttemptSha256(updates))
            Raise(QStringLiteral("This update package was installed or tried before and the installed version is "
                                 "still older, so it is not installed again at start-up. See apply_update.log in "
                                 "the updates folder."));

        SetUpdateProgress(5, TranslateUiText(QStringLiteral("Mandatory update available")));
        AddUpdateLog(TranslateUiText(QStringLiteral("Mandatory update available. Download and install will run automatically.")));
        // Checked before the download so a closed window starts no transfer.
        if (closeRequested_)
            Raise(QStringLiteral("The update check window was closed; the update is not installed."));
        const QString target = DownloadPackage();
        DownloadedPackagePath = target;
        SetUpdateProgress(97, TranslateUiText(QStringLiteral("Preparing update")));
        InstallPackage(target);
        // Set only after InstallPackage returns, which means the updater was started.
        started = true;
        SetUpdateProgress(100, TranslateUiText(QStringLiteral("Updater started. Application will restart.")));
        AddUpdateLog(TranslateUiText(QStringLiteral("Updater started. Closing application so files can be replaced.")));
        WaitWithMessages(StartedPauseMs);
    } catch (const std::exception &e) {
        DisableCommands();
        SetUpdateProgress(0, TranslateUiText(QStringLiteral("Startup update check failed")));
        AddUpdateLog(TranslateUiText(QStringLiteral("ERROR: ")) + FailureText(e));
        AddUpdateLog(TranslateUiText(QStringLiteral("Startup continues without applying an update.")));
        // A window the user closed is not held open for the pause.
        if (!closeRequested_)
            WaitWithMessages(FailurePauseMs);
    }
    mandatory_ = false;
    close();
    return started;
}

// Any exception counts as "not started". An unsuccessful window is deleted, so a later Updates
// command builds a fresh one with the normal title and flags.
bool RunStartupUpdateCheckForm()
{
    if (!FormUpdates)
        FormUpdates = new TFormUpdates;
    bool started = false;
    try {
        started = FormUpdates->RunMandatoryCheck();
    } catch (...) {
        started = false;
    }
    if (!started) {
        // The menu's command later makes a fresh window.
        delete FormUpdates;
        FormUpdates = nullptr;
    }
    return started;
}

void InstallUpdatesCommands()
{
    TMainWindowCommand command;
    // Opens the same window modally, creating it first when none exists.
    command.ShowModal = [](QWidget *) {
        if (!FormUpdates)
            FormUpdates = new TFormUpdates;
        FormUpdates->exec();
    };
    RegisterMainWindowCommand(QStringLiteral("Updates"), command);
    // Registers the start-up check with the startup code, which decides when to run it.
    SetStartupUpdateCheck(RunStartupUpdateCheckForm);
}
