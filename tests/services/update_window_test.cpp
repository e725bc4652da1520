// The update window driven by its controls against a local update server,
// the mandatory start-up check, and a full install and restart.
// With KELVANTA_SCREENSHOT_DIR set, the windows are also saved as PNG files.
#include "Unit1.h"
#include "UnitPlainMessage.h"
#include "LayoutFixture.h"
#include "UnitUiLanguage.h"
#include "UnitUiLayout.h"
#include "UnitUpdateStages.h"
#include "UpdateServerFixture.h"
#include "functions4all.h"
#include "unitUpdates.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QThread>

#include <gtest/gtest.h>

using namespace updatetest;

namespace {

class ScriptedPrompter : public IUserPrompter {
public:
    bool AskYesNo(const QString &caption, const QString &message) override
    {
        questions << caption + "|" + message;
        return answer;
    }
    void ShowMessage(const QString &text) override { questions << text; }
    QStringList questions;
    bool answer = true;
};

QByteArray SamplePackage()
{
    return MakeZip({{"App/BRILOKelvanta", "new program", 0100755}, {"App/readme.txt", "new readme"}});
}

QString Sha(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

class UpdateWindow : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        ClearProxyEnvironment();
        SetPlainMessageSink([this](const QString &t) { messages << t; });
        SetUserPrompter(&prompter);
        ServiceModeActive = false;
        WriteUpdateUrl(server.Url("/upd"));
    }
    void TearDown() override
    {
        form.reset();
        delete FormUpdates;
        FormUpdates = nullptr;
        SetPlainMessageSink(nullptr);
        SetUserPrompter(nullptr);
        ServiceModeActive = false;
    }
    TFormUpdates *Form()
    {
        if (!form) {
            form = std::make_unique<TFormUpdates>();
            form->UpdaterStarter = [this](const QString &script, const TUpdaterArguments &args) {
                starts << script;
                started = args;
            };
            form->QuitApplication = [this] { ++quits; };
            form->MetadataTimeouts = form->PackageTimeouts = THttpTimeouts{2000, 1000, 1000};
        }
        return form.get();
    }
    template <typename T> T *Find(const char *name) { return Form()->findChild<T *>(QString::fromLatin1(name)); }
    QPushButton *Button(const char *name) { return Find<QPushButton>(name); }
    QString Log() { return Form()->MemoLog->toPlainText(); }
    void Click(const char *name)
    {
        QPushButton *b = Button(name);
        ASSERT_NE(b, nullptr) << name;
        ASSERT_TRUE(b->isEnabled()) << name;
        b->click();
    }
    // A new mandatory-check window with the test's starter and no pauses.
    TFormUpdates *StartupForm()
    {
        FormUpdates = new TFormUpdates;
        FormUpdates->UpdaterStarter = [this](const QString &script, const TUpdaterArguments &args) {
            starts << script;
            started = args;
        };
        FormUpdates->UpToDatePauseMs = FormUpdates->FailurePauseMs = FormUpdates->StartedPauseMs = 0;
        QObject::connect(FormUpdates->MemoLog, &QPlainTextEdit::textChanged, FormUpdates,
                         [this] { startupLog = FormUpdates->MemoLog->toPlainText(); });
        return FormUpdates;
    }

    UpdateServer server;
    ScriptedPrompter prompter;
    std::unique_ptr<TFormUpdates> form;
    QStringList messages;
    QStringList starts;
    TUpdaterArguments started;
    int quits = 0;
    QString startupLog;
};

TEST_F(UpdateWindow, ShowingStartsFreshWithTheControlsTheLayoutNeeds)
{
    for (const char *name : {"GroupInfo", "ButtonSavePath", "EditInstalledVersion", "EditAvailableVersion",
                             "EditUpdatePath", "EditPackageUrl", "GroupProgress", "MemoLog", "LabelStatus",
                             "ProgressBar", "ButtonCheck", "ButtonDownload", "ButtonInstall", "ButtonClose"})
        EXPECT_NE(Find<QWidget>(name), nullptr) << name;
    EXPECT_STREQ(Form()->metaObject()->className(), "TFormUpdates");
    Form()->show();
    EXPECT_EQ(Form()->windowTitle(), "Software Updates");
    EXPECT_EQ(Form()->EditInstalledVersion->text(), InstalledVersion());
    EXPECT_EQ(Form()->EditUpdatePath->text(), server.Url("/upd"));
    EXPECT_TRUE(Form()->EditUpdatePath->isReadOnly());
    EXPECT_FALSE(Button("ButtonSavePath")->isEnabled());
    EXPECT_FALSE(Button("ButtonDownload")->isEnabled());
    EXPECT_FALSE(Button("ButtonInstall")->isEnabled());
    EXPECT_EQ(Form()->LabelStatus->text(), "Ready");
    EXPECT_TRUE(Log().endsWith("  Service Mode inactive: update path is read-only.")) << Log().toStdString();

    // Outside service mode the path is neither editable nor saved.
    Form()->EditUpdatePath->setText("https://elsewhere.example/");
    Form()->ButtonSavePathClick();
    EXPECT_EQ(messages, QStringList({"The update path can be edited only in Service Mode."}));
    ReadUpdateUrl();
    EXPECT_EQ(UpdateUrl, server.Url("/upd"));
}

TEST_F(UpdateWindow, ServiceModeEditsAndSavesThePath)
{
    ServiceModeActive = true;
    Form()->show();
    EXPECT_FALSE(Form()->EditUpdatePath->isReadOnly());
    EXPECT_TRUE(Log().contains("Service Mode active: update path can be edited."));
    Form()->EditUpdatePath->setText("  https://new.example/k/  ");
    Click("ButtonSavePath");
    EXPECT_EQ(messages.last(), "Update path saved.");
    ReadUpdateUrl();
    EXPECT_EQ(UpdateUrl, "https://new.example/k/");

    // A cleared path fails the check; saved empty, the next showing has the default.
    Form()->EditUpdatePath->setText("   ");
    Click("ButtonCheck");
    EXPECT_EQ(messages.last(), "Update path is empty. Activate Service Mode and set the update path.");
    EXPECT_EQ(Form()->LabelStatus->text(), "Check failed");
    Click("ButtonSavePath");
    Form()->hide();
    Form()->show();
    EXPECT_EQ(Form()->EditUpdatePath->text(), DefaultUpdateUrl);
}

TEST_F(UpdateWindow, CheckShowsTheOfferAndEnablesDownloadWhateverTheVersion)
{
    server.Offer("99.1", SamplePackage());
    Form()->show();
    Click("ButtonCheck");
    EXPECT_EQ(Form()->EditAvailableVersion->text(), "99.1");
    EXPECT_EQ(Form()->EditPackageUrl->text(), server.Url("/pkg/update.zip"));
    EXPECT_EQ(Form()->LabelStatus->text(), "Update available");
    EXPECT_EQ(Form()->ProgressBar->value(), 100);
    EXPECT_TRUE(Button("ButtonDownload")->isEnabled());
    EXPECT_FALSE(Button("ButtonInstall")->isEnabled());
    for (const char *line : {"Reading update metadata: ", "Server version: 99.1", "Update package: ",
                             "Update package size: ", "Update available: 99.1"})
        EXPECT_TRUE(Log().contains(line)) << line;

    server.Offer(InstalledVersion(), SamplePackage());
    Click("ButtonCheck");
    EXPECT_EQ(Form()->LabelStatus->text(), "No newer version detected");
    EXPECT_TRUE(Button("ButtonDownload")->isEnabled());

    server.Set("/upd/latest.json", {200, R"({"version":2.1,"packages":{}})"});
    Click("ButtonCheck");
    EXPECT_EQ(messages.last(), "latest.json does not contain packages.update object.");
    EXPECT_TRUE(Log().endsWith("ERROR: latest.json does not contain packages.update object."));
    EXPECT_FALSE(Button("ButtonDownload")->isEnabled());
    EXPECT_TRUE(Form()->EditAvailableVersion->text().isEmpty());
}

// A number as the version, and no "bytes": the package downloads and
// verifies by its digest; no size is logged.
TEST_F(UpdateWindow, NumberVersionAndAPackageWithoutASize)
{
    const QByteArray package = SamplePackage();
    server.Set("/upd/latest.json",
               {200, QStringLiteral(R"({"version":99.10,"packages":{"update":{"url":"%1","sha256":"%2"}}})")
                         .arg(server.Url("/pkg/update.zip"), Sha(package))
                         .toUtf8()});
    server.Set("/pkg/update.zip", {200, package});
    Form()->show();
    Click("ButtonCheck");
    EXPECT_EQ(Form()->EditAvailableVersion->text(), "99.10");
    EXPECT_EQ(Form()->LabelStatus->text(), "Update available");
    EXPECT_FALSE(Log().contains("Update package size")) << Log().toStdString();
    Click("ButtonDownload");
    EXPECT_EQ(Form()->LabelStatus->text(), "Download verified");
    EXPECT_TRUE(Button("ButtonInstall")->isEnabled());
    EXPECT_EQ(ReadFile(Form()->DownloadedPackagePath), package);
}

TEST_F(UpdateWindow, DownloadVerifiesAndOnlyThenAllowsInstall)
{
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package, "app-99.1.zip");
    Form()->show();
    Click("ButtonCheck");
    // Commands that start a transfer are off while one runs.
    QList<bool> enabledDuringTransfer;
    server.OnRequest = [&](const QString &) {
        for (const char *b : {"ButtonCheck", "ButtonDownload", "ButtonInstall", "ButtonSavePath", "ButtonClose"})
            enabledDuringTransfer << Button(b)->isEnabled();
    };
    Click("ButtonDownload");
    EXPECT_EQ(enabledDuringTransfer, QList<bool>(5, false));
    server.OnRequest = nullptr;
    const QString target = QDir::current().filePath("updates/app-99.1.zip");
    EXPECT_EQ(Form()->DownloadedPackagePath, target);
    EXPECT_EQ(ReadFile(target), package);
    EXPECT_EQ(Form()->LabelStatus->text(), "Download verified");
    EXPECT_TRUE(Button("ButtonInstall")->isEnabled());
    EXPECT_TRUE(messages.last().startsWith("Update package downloaded successfully.\nFile: " + target));
    EXPECT_TRUE(Log().contains("Expected SHA256: " + Sha(package)));
    EXPECT_TRUE(Log().contains("SHA256 verified."));

    // No leaves everything as it was.
    prompter.answer = false;
    Click("ButtonInstall");
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(prompter.questions.last().startsWith(
        "Install update|The application will close, copy the downloaded update, and restart automatically."));
    EXPECT_FALSE(QDir("updates").entryList({"stage_*"}, QDir::Dirs).size());

    prompter.answer = true;
    Click("ButtonInstall");
    ASSERT_EQ(starts.size(), 1);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(started.ProgramFolder, QDir::currentPath());
    EXPECT_TRUE(started.CopySource.endsWith("/App"));
    EXPECT_EQ(ReadFile(started.CopySource + "/readme.txt"), QByteArray("new readme"));
    EXPECT_EQ(started.ProcessId, QCoreApplication::applicationPid());
    EXPECT_EQ(started.PackageSha256, Sha(package));
    EXPECT_EQ(started.LogFile, QDir::current().filePath("updates/apply_update.log"));
    EXPECT_EQ(ReadFile(starts.first()), UpdaterScriptText());
    EXPECT_EQ(Form()->LabelStatus->text(), "Updater started");
}

TEST_F(UpdateWindow, AFailedOrChangedPackageCannotBeInstalled)
{
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package);
    Form()->show();
    Click("ButtonCheck");
    Click("ButtonDownload");
    ASSERT_TRUE(Button("ButtonInstall")->isEnabled());

    // A new check forgets the verified package.
    Click("ButtonCheck");
    EXPECT_FALSE(Button("ButtonInstall")->isEnabled());
    EXPECT_TRUE(Form()->DownloadedPackagePath.isEmpty());

    // A failed second download leaves nothing to install.
    Click("ButtonDownload");
    ASSERT_TRUE(Button("ButtonInstall")->isEnabled());
    server.Set("/pkg/update.zip", {200, package.left(package.size() - 1) + "X"});
    Click("ButtonDownload");
    EXPECT_TRUE(messages.last().startsWith("Downloaded package integrity check failed.")) << messages.last().toStdString();
    EXPECT_FALSE(Button("ButtonInstall")->isEnabled());
    EXPECT_EQ(ReadFile("updates/update.zip"), package); // kept, but no longer offered
    Form()->ButtonInstallClick();
    EXPECT_EQ(messages.last(), "No downloaded update package is available. Download the update first.");

    // The file changed on disk after its verification.
    server.Offer("99.1", package);
    Click("ButtonCheck");
    Click("ButtonDownload");
    WriteFile("updates/update.zip", "replaced behind our back");
    Click("ButtonInstall");
    EXPECT_EQ(messages.last(), "The downloaded package changed after it was verified. Download the update again.");
    EXPECT_EQ(Form()->LabelStatus->text(), "Install failed");
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_EQ(quits, 0);
}

TEST_F(UpdateWindow, HostilePackageFailsTheInstall)
{
    server.Offer("99.1", MakeZip({{"App/ok.txt", "ok"}, {"../../escape.txt", "evil"}}));
    Form()->show();
    Click("ButtonCheck");
    Click("ButtonDownload");
    Click("ButtonInstall");
    EXPECT_EQ(messages.last(), "The update package contains an unsafe entry name: ../../escape.txt");
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_FALSE(QFile::exists(QDir::current().filePath("../escape.txt")));
}

// ---- the mandatory start-up check -----------------------------------------------

TEST_F(UpdateWindow, StartupCheckUpToDateGoesOnAndFreesTheWindow)
{
    server.Offer(InstalledVersion(), SamplePackage());
    StartupForm();
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_EQ(FormUpdates, nullptr);
    EXPECT_TRUE(startupLog.contains("Mandatory startup update check started."));
    EXPECT_TRUE(startupLog.endsWith("Application is up to date. Startup continues.")) << startupLog.toStdString();
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(UpdateWindow, StartupCheckInstallsANewerVersionWithoutAsking)
{
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package);
    TFormUpdates *f = StartupForm();
    bool buttonsOff = true;
    server.OnRequest = [&](const QString &) {
        for (QPushButton *b : {f->ButtonCheck, f->ButtonDownload, f->ButtonInstall, f->ButtonSavePath, f->ButtonClose})
            buttonsOff = buttonsOff && !b->isEnabled();
        buttonsOff = buttonsOff && f->isVisible() && f->windowTitle() == "BRILO Kelvanta - mandatory update check";
    };
    EXPECT_TRUE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(buttonsOff);
    ASSERT_EQ(starts.size(), 1);
    EXPECT_TRUE(prompter.questions.isEmpty());
    EXPECT_EQ(started.PackageSha256, Sha(package));
    EXPECT_EQ(LastInstallAttemptSha256(QDir::current().filePath("updates")), Sha(package));
    EXPECT_TRUE(startupLog.endsWith("Updater started. Closing application so files can be replaced."));
    EXPECT_EQ(f->LabelStatus->text(), "Updater started. Application will restart.");
    EXPECT_EQ(FormUpdates, f); // the program ends; the window is not freed here
    server.OnRequest = nullptr;

    // The same package is not installed again: no endless restarts when it
    // does not raise the version.
    delete FormUpdates;
    starts.clear();
    StartupForm();
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(startupLog.contains("This update package was installed or tried before")) << startupLog.toStdString();
    EXPECT_TRUE(startupLog.endsWith("Startup continues without applying an update."));
    // Nor when the marker of a finished install records it.
    QFile::remove("updates/" + kInstallAttemptName);
    WriteFile(kInstallMarkerName, "product=BRILO Kelvanta\npackage_sha256=" + Sha(package).toLatin1() + "\n");
    StartupForm();
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(starts.isEmpty());
    // A different package is.
    server.Offer("99.2", MakeZip({{"App/readme.txt", "newer"}}));
    StartupForm();
    EXPECT_TRUE(RunStartupUpdateCheckForm());
    EXPECT_EQ(starts.size(), 1);
}

// The attempt is recorded once the updater runs: an updater that could not
// be started leaves the package to be tried again at the next start.
TEST_F(UpdateWindow, AnUpdaterThatDidNotStartIsTriedAgain)
{
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package);
    const QString updates = QDir::current().filePath("updates");
    StartupForm()->UpdaterStarter = [](const QString &, const TUpdaterArguments &) {
        throw std::runtime_error("Could not start updater script. No such file.");
    };
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(startupLog.contains("ERROR: Could not start updater script. No such file.")) << startupLog.toStdString();
    EXPECT_TRUE(LastInstallAttemptSha256(updates).isEmpty());

    StartupForm();
    EXPECT_TRUE(RunStartupUpdateCheckForm()) << startupLog.toStdString();
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(LastInstallAttemptSha256(updates), Sha(package));
}

TEST_F(UpdateWindow, StartupCheckFailuresAreLoggedAndStartupGoesOn)
{
    const struct {
        const char *what;
        Route metadata;
        const char *error;
    } cases[] = {
        {"not found", {404, "no"}, "ERROR: Update metadata request failed. The server answered with HTTP status 404"},
        {"blank", {200, "  \r\n "}, "ERROR: Update metadata is empty."},
        {"no digest", {200, R"({"version":"99","packages":{"update":{"url":"a.zip","bytes":3}}})"},
         "ERROR: latest.json does not contain packages.update.sha256."},
    };
    for (const auto &c : cases) {
        server.Set("/upd/latest.json", c.metadata);
        StartupForm();
        EXPECT_FALSE(RunStartupUpdateCheckForm()) << c.what;
        EXPECT_EQ(FormUpdates, nullptr);
        EXPECT_TRUE(startupLog.contains(c.error)) << c.what << ": " << startupLog.toStdString();
        EXPECT_TRUE(startupLog.endsWith("Startup continues without applying an update.")) << c.what;
    }
    // A package that fails its digest is neither staged nor started.
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package);
    server.Set("/pkg/update.zip", {200, QByteArray(package.size(), 'x')});
    StartupForm();
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(startupLog.contains("ERROR: Downloaded package integrity check failed."));
    EXPECT_TRUE(starts.isEmpty());
    EXPECT_TRUE(messages.isEmpty()); // no message box at start-up
}

// Start-up must not hang on an update server that cannot be reached: with
// the program's own time-outs and pauses it goes on within a few seconds.
TEST_F(UpdateWindow, UnreachableServerBoundsTheStartup)
{
    UpdateServer silent;
    silent.Set("/upd/latest.json", {200, "", true});
    const QString addresses[] = {
        QStringLiteral("http://127.0.0.1:1/upd"),  // refused
        silent.Url("/upd"),                        // accepts, never answers
        QStringLiteral("https://10.255.255.1/upd"), // no route or no answer
        QStringLiteral("https://no-such-host.invalid/upd"),
    };
    for (const QString &address : addresses) {
        WriteUpdateUrl(address);
        QElapsedTimer t;
        t.start();
        EXPECT_FALSE(RunStartupUpdateCheckForm()) << address.toStdString();
        // At most the metadata deadline (8 s) and the pause (2.5 s), with room
        // for a busy machine; well below the check's own 30 s limit.
        EXPECT_LT(t.elapsed(), 20000) << address.toStdString();
        EXPECT_GE(t.elapsed(), 2500) << "the failure pause";
        EXPECT_EQ(FormUpdates, nullptr);
    }
}

// ---- transfers that a person ends, or that end by their deadline -----------------

// A dripping package: Cancel, clicked while the transfer runs, ends it at
// once; nothing is kept and the window is usable again.
TEST_F(UpdateWindow, CancelEndsARunningTransferAtOnce)
{
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package);
    Route drip{200, package};
    drip.dripMs = 50;
    server.Set("/pkg/update.zip", drip);
    TFormUpdates *f = Form();
    f->PackageTimeouts.receiveMs = 10000;
    f->show();
    EXPECT_FALSE(Button("ButtonCancel")->isEnabled());
    Click("ButtonCheck");
    ASSERT_TRUE(Button("ButtonDownload")->isEnabled()) << Log().toStdString();

    // Cancel once the server has the package request, however late that is.
    bool reachable = false, othersOff = false;
    QElapsedTimer sinceCancel;
    testsupport::WhenReady([&] { return server.Targets.contains("/pkg/update.zip"); }, [&] {
        QPushButton *cancel = Button("ButtonCancel");
        reachable = cancel->isVisible() && cancel->isEnabled() && cancel->width() > 0 && cancel->height() > 0;
        othersOff = !Button("ButtonCheck")->isEnabled() && !Button("ButtonDownload")->isEnabled()
                    && !Button("ButtonClose")->isEnabled();
        sinceCancel.start();
        QTest::mouseClick(cancel, Qt::LeftButton);
    }, 30000, f);
    QTest::mouseClick(Button("ButtonDownload"), Qt::LeftButton);
    // At once: far sooner than the 10 s silence or the drip's end.
    ASSERT_TRUE(sinceCancel.isValid());
    EXPECT_LT(sinceCancel.elapsed(), 5000);
    EXPECT_TRUE(reachable);
    EXPECT_TRUE(othersOff);
    EXPECT_EQ(f->LabelStatus->text(), "Download cancelled");
    EXPECT_TRUE(Log().contains("Download request cancelled by the user.")) << Log().toStdString();
    EXPECT_TRUE(messages.isEmpty()) << messages.join('\n').toStdString();
    EXPECT_FALSE(QFile::exists("updates/update.zip"));
    EXPECT_FALSE(QFile::exists("updates/update.zip.part"));
    EXPECT_FALSE(Button("ButtonCancel")->isEnabled());
    EXPECT_FALSE(Button("ButtonInstall")->isEnabled());
    for (const char *name : {"ButtonCheck", "ButtonDownload", "ButtonClose"})
        EXPECT_TRUE(Button(name)->isEnabled()) << name;

    // The next download is not cancelled by the last one's Cancel.
    server.Set("/pkg/update.zip", {200, package});
    Click("ButtonDownload");
    EXPECT_EQ(f->LabelStatus->text(), "Download verified");
    EXPECT_TRUE(Button("ButtonInstall")->isEnabled());
}

// The start-up check's window can be closed, and a server that drips its
// answer holds the check no longer than the check's own limit: either way,
// in either transfer, the check ends at once as a failure and installs
// nothing.
TEST_F(UpdateWindow, ClosedOrDrippingStartupCheckEndsWithoutAnInstall)
{
    const QByteArray package = SamplePackage();
    Route dripMeta{200, QByteArray(R"({"version":"99.1"})") + QByteArray(400, ' ')};
    dripMeta.dripMs = 50;
    Route dripPackage{200, package};
    dripPackage.dripMs = 50;
    const auto dripMetadata = [&] { server.Set("/upd/latest.json", dripMeta); };
    const auto dripThePackage = [&] {
        server.Offer("99.1", package);
        server.Set("/pkg/update.zip", dripPackage);
    };
    const struct {
        const char *what;
        std::function<void()> serve;
        bool close; // else the check's limit ends it
        const char *target; // the request that is running when it closes
        const char *error;
    } cases[] = {
        {"closed while reading the metadata", dripMetadata, true, "/upd/latest.json",
         "ERROR: Update metadata request cancelled by the user."},
        {"closed while downloading the package", dripThePackage, true, "/pkg/update.zip",
         "ERROR: Download request cancelled by the user."},
        {"dripping metadata", dripMetadata, false, "",
         "ERROR: Reading update metadata failed. Network error 4 (the transfer did not end within its time limit"},
        {"dripping package", dripThePackage, false, "",
         "ERROR: Reading the update package failed. Network error 4 (the transfer did not end within its time limit"},
    };
    for (const auto &c : cases) {
        c.serve();
        server.Targets.clear();
        starts.clear();
        TFormUpdates *f = StartupForm();
        f->StartupCheckLimitMs = c.close ? 30000 : 1500;
        f->FailurePauseMs = c.close ? 5000 : 0; // a closed window is not held for the pause
        // Closed while the transfer the case names runs: once the server
        // has its request.
        bool closable = false;
        QElapsedTimer sinceClose;
        if (c.close)
            testsupport::WhenReady([&] { return server.Targets.contains(c.target); }, [&] {
                closable = f->isVisible() && (f->windowFlags() & Qt::WindowCloseButtonHint);
                sinceClose.start();
                f->close();
            }, 30000, f);
        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(RunStartupUpdateCheckForm()) << c.what;
        // At once after the close; by the 1.5 s limit otherwise: far sooner
        // than the 30 s limit of a closed check or the drips' end.
        if (c.close) {
            ASSERT_TRUE(sinceClose.isValid()) << c.what;
            EXPECT_LT(sinceClose.elapsed(), 8000) << c.what;
        } else {
            EXPECT_LT(clock.elapsed(), 10000) << c.what;
        }
        EXPECT_EQ(closable, c.close) << c.what;
        EXPECT_TRUE(starts.isEmpty()) << c.what;
        EXPECT_EQ(FormUpdates, nullptr) << c.what;
        EXPECT_TRUE(startupLog.contains(c.error)) << c.what << ": " << startupLog.toStdString();
        EXPECT_TRUE(startupLog.endsWith("Startup continues without applying an update.")) << c.what;
        EXPECT_FALSE(QFile::exists("updates/" + kInstallAttemptName)) << c.what;
    }
}

// ---- install and restart for real ----------------------------------------------

// Runs only as the program the updater restarts (the install test copies
// this test program into the package as "BRILOKelvanta"): the start-up
// check, then its outcome for the installing test.
TEST(UpdateRestartChild, RunsTheStartupCheck)
{
    const QString result = qEnvironmentVariable("KELVANTA_UPDATE_CHILD_RESULT");
    if (result.isEmpty())
        GTEST_SKIP() << "runs only as the restarted program";
    FormUpdates = new TFormUpdates;
    FormUpdates->UpToDatePauseMs = FormUpdates->FailurePauseMs = 0;
    QString log;
    QObject::connect(FormUpdates->MemoLog, &QPlainTextEdit::textChanged, FormUpdates,
                     [&log] { log = FormUpdates->MemoLog->toPlainText(); });
    const bool started = RunStartupUpdateCheckForm();
    delete FormUpdates;
    FormUpdates = nullptr;
    QFile out(result);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write(QByteArray(started ? "started=1\n" : "started=0\n") + log.toUtf8());
}

TEST_F(UpdateWindow, InstallAndRestartInATemporaryProgramFolder)
{
    const QString app = QDir::currentPath();
    WriteFile(app + "/BRILOKelvanta", "#!/bin/sh\necho old > old-started\n");
    QFile::setPermissions(app + "/BRILOKelvanta", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    WriteFile(app + "/readme.txt", "old readme");
    WriteFile(app + "/istoric.db3", "user history");
    const QByteArray program = ReadFile(QCoreApplication::applicationFilePath());
    ASSERT_FALSE(program.isEmpty());
    const QByteArray package = MakeZip({{"App/BRILOKelvanta", program, 0100755},
                                        {"App/readme.txt", "new readme"},
                                        {"App/istoric.db3", "shipped history"}});
    server.Offer("99.1", package);

    // The stand-in plays the running program: the script waits for it.
    QProcess standIn;
    standIn.start("sleep", {"1"});
    ASSERT_TRUE(standIn.waitForStarted(5000));
    FormUpdates = new TFormUpdates;
    FormUpdates->UpToDatePauseMs = FormUpdates->FailurePauseMs = FormUpdates->StartedPauseMs = 0;
    FormUpdates->ProcessId = standIn.processId();
    FormUpdates->ExecutablePath = app + "/BRILOKelvanta";
    const QString result = app + "/child-result";
    qputenv("GTEST_FILTER", "UpdateRestartChild.*");
    qputenv("KELVANTA_UPDATE_CHILD_RESULT", result.toUtf8());
    const bool started = RunStartupUpdateCheckForm();
    qunsetenv("GTEST_FILTER");
    qunsetenv("KELVANTA_UPDATE_CHILD_RESULT");
    delete FormUpdates;
    FormUpdates = nullptr;
    ASSERT_TRUE(started);
    // The server now offers what the new program is.
    server.Offer(InstalledVersion(), package);

    QElapsedTimer t;
    t.start();
    while (!QFile::exists(result) && t.elapsed() < 90000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(20);
    }
    // Let the child finish writing.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(10);
    }
    const QByteArray text = ReadFile(result);
    ASSERT_FALSE(text.isEmpty()) << ReadFile(app + "/updates/apply_update.log").toStdString();
    EXPECT_TRUE(text.startsWith("started=0\n")) << text.toStdString();
    EXPECT_TRUE(text.contains("Application is up to date. Startup continues.")) << text.toStdString();
    EXPECT_EQ(ReadFile(app + "/readme.txt"), QByteArray("new readme"));
    EXPECT_EQ(ReadFile(app + "/istoric.db3"), QByteArray("user history"));
    EXPECT_EQ(ReadFile(app + "/BRILOKelvanta"), program);
    EXPECT_FALSE(QFile::exists(app + "/old-started"));
    EXPECT_EQ(InstalledPackageSha256(app), Sha(package));
    EXPECT_EQ(server.Targets.count("/upd/latest.json"), 2);
    standIn.waitForFinished(2000);
}

// ---- what the windows look like -------------------------------------------------

class UpdateWindowLooks : public UpdateWindow, public ::testing::WithParamInterface<std::tuple<std::string, int>> {
protected:
    void SetUp() override
    {
        UpdateWindow::SetUp();
        layoutfixture::UseTextSize(QString::fromStdString(std::get<0>(GetParam())), std::get<1>(GetParam()));
    }
    void TearDown() override
    {
        UpdateWindow::TearDown();
        layoutfixture::RestoreTextSize();
    }
    static void Settle() { layoutfixture::Settle(400, 50); }
    void Save(QWidget *w, const char *name)
    {
        const QString dir = qEnvironmentVariable("KELVANTA_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QDir().mkpath(dir);
        w->grab().save(QDir(dir).filePath(
            QStringLiteral("%1-%2-%3.png").arg(QString::fromLatin1(name), QString::fromStdString(std::get<0>(GetParam()))).arg(std::get<1>(GetParam()))));
    }
    // Every visible control lies inside its parent (on the small offscreen
    // screen only at 100 %: larger texts make the window scroll).
    void ExpectInside(QWidget *form)
    {
        if (std::get<1>(GetParam()) != 100)
            return;
        for (QWidget *w : form->findChildren<QWidget *>()) {
            if (!w->isVisible() || w->objectName().isEmpty() || !w->parentWidget() || w->isWindow())
                continue;
            if (qobject_cast<QScrollBar *>(w) || w->objectName().startsWith("qt_"))
                continue;
            const QRect inner = w->parentWidget()->rect();
            EXPECT_TRUE(inner.contains(w->geometry())) << w->objectName().toStdString();
        }
    }
};

TEST_P(UpdateWindowLooks, AfterACheck)
{
    server.Offer("99.1", SamplePackage());
    Form()->show();
    Settle();
    Click("ButtonCheck");
    Settle();
    ExpectInside(Form());
    const QRect info = Find<QGroupBox>("GroupInfo")->geometry();
    const QRect progress = Find<QGroupBox>("GroupProgress")->geometry();
    EXPECT_LT(info.bottom(), progress.top());
    EXPECT_LT(progress.bottom(), Button("ButtonCheck")->geometry().top());
    EXPECT_EQ(Find<QWidget>("MemoLog")->parentWidget(), Find<QWidget>("GroupProgress"));
    EXPECT_EQ(Find<QWidget>("ButtonSavePath")->parentWidget(), Find<QWidget>("GroupInfo"));
    EXPECT_FALSE(Button("ButtonSavePath")->isEnabled());
    Save(Form(), "updates-after-check");
}

TEST_P(UpdateWindowLooks, MandatoryCheck)
{
    server.Offer("99.1", SamplePackage());
    server.Set("/pkg/update.zip", {200, "", true});
    TFormUpdates *f = StartupForm();
    f->PackageTimeouts = THttpTimeouts{2000, 1000, 1000};
    bool saved = false;
    server.OnRequest = [&](const QString &target) {
        if (saved || !target.startsWith("/pkg/"))
            return;
        saved = true;
        Settle();
        ExpectInside(f);
        Save(f, "updates-mandatory");
    };
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(saved);
}

// ---- stages, addresses and the start-up check's time ------------------------------

// The stage folders and markers in "updates" once the background removal of
// those given up has ended.
QStringList StagesLeft()
{
    EXPECT_TRUE(WaitForStageRemoval(30000));
    return QDir(QDir::current().filePath("updates"))
        .entryList({"stage_*"}, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

// Runs `act` once, when the window's log gets a line that begins with `line`.
void OnLogLine(TFormUpdates *f, const QString &line, const std::function<void()> &act)
{
    auto done = std::make_shared<bool>(false);
    QObject::connect(f->MemoLog, &QPlainTextEdit::textChanged, f, [f, line, act, done] {
        const QString last = f->MemoLog->toPlainText().section('\n', -1);
        if (*done || !last.mid(10).startsWith(line)) // after "hh:mm:ss  "
            return;
        *done = true;
        act();
    });
}

// After a 301 from /old/ to /new/, "small.zip" is the one beside the
// document that was read.
TEST_F(UpdateWindow, RelativePackageAddressFollowsTheRedirectedMetadata)
{
    const QByteArray package = SamplePackage();
    server.Set("/old/latest.json", RedirectTo(server.Url("/new/latest.json"), 301));
    server.Set("/new/latest.json",
               {200, QStringLiteral(R"({"version":"99.1","packages":{"update":{"url":"small.zip","sha256":"%1","bytes":%2}}})")
                         .arg(Sha(package))
                         .arg(package.size())
                         .toUtf8()});
    server.Set("/new/small.zip", {200, package});
    WriteUpdateUrl(server.Url("/old"));
    Form()->show();
    Click("ButtonCheck");
    EXPECT_EQ(Form()->PackageUrl, server.Url("/new/small.zip"));
    Click("ButtonDownload");
    EXPECT_TRUE(Log().contains("Download complete: ")) << Log().toStdString();
    EXPECT_FALSE(server.Targets.contains("/old/small.zip"));
    EXPECT_TRUE(Button("ButtonInstall")->isEnabled());
}

// Staging belongs to the start-up check's time and can be ended by the
// close box; a stage whose updater does not run is removed, whether its
// start failed or the window was closed after staging.
TEST_F(UpdateWindow, StagesWithoutARunningUpdaterAreRemoved)
{
    const QByteArray package = SamplePackage();
    server.Offer("99.1", package);
    const auto failingStart = [](const QString &, const TUpdaterArguments &) {
        throw std::runtime_error("Could not start updater script. No such file.");
    };
    constexpr int kLimitMs = 6000;
    QElapsedTimer clock;
    const struct {
        const char *what;
        QString line; // the log line after which the test acts
        std::function<void(TFormUpdates *)> act;
        bool failStart;
        const char *error;
    } cases[] = {
        {"time runs out before staging", "Preparing update package: ",
         [&](TFormUpdates *) {
             while (clock.elapsed() <= kLimitMs + 500) // past the check's own deadline
                 QThread::msleep(20);
         },
         false, "ERROR: The update package could not be staged within the start-up update check's 6 s."},
        {"closed before staging", "Preparing update package: ", [](TFormUpdates *f) { f->close(); }, false,
         "ERROR: The update check window was closed; the update is not installed."},
        {"closed after staging", "Updater script created: ", [](TFormUpdates *f) { f->close(); }, false,
         "ERROR: The update check window was closed; the update is not installed."},
        {"updater did not start", "", {}, true, "ERROR: Could not start updater script. No such file."},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        starts.clear();
        TFormUpdates *f = StartupForm();
        f->StartupCheckLimitMs = kLimitMs;
        if (c.failStart)
            f->UpdaterStarter = failingStart;
        if (c.act)
            OnLogLine(f, c.line, [f, &c] { c.act(f); });
        clock.start();
        EXPECT_FALSE(RunStartupUpdateCheckForm());
        EXPECT_TRUE(startupLog.contains(c.error)) << startupLog.toStdString();
        EXPECT_TRUE(starts.isEmpty());
        EXPECT_TRUE(StagesLeft().isEmpty()) << StagesLeft().join(' ').toStdString();
        // The verified package is left for the Updates window.
        EXPECT_EQ(ReadFile("updates/update.zip"), package);
    }

    // From the window too; a started updater keeps its stage.
    Form()->UpdaterStarter = failingStart;
    Form()->show();
    Click("ButtonCheck");
    Click("ButtonDownload");
    Click("ButtonInstall");
    EXPECT_EQ(messages.last(), "Could not start updater script. No such file.");
    EXPECT_TRUE(StagesLeft().isEmpty());
    Form()->UpdaterStarter = [this](const QString &script, const TUpdaterArguments &) { starts << script; };
    Click("ButtonInstall");
    EXPECT_EQ(starts.size(), 1);
    EXPECT_EQ(StagesLeft().size(), 1);
}

// A verified file that is no zip archive is not kept in "updates".
TEST_F(UpdateWindow, APackageThatIsNoZipIsNotKept)
{
    server.Offer("99.1", "this is not a zip archive");
    StartupForm();
    EXPECT_FALSE(RunStartupUpdateCheckForm());
    EXPECT_TRUE(startupLog.contains("ERROR: Could not open the update package")) << startupLog.toStdString();
    EXPECT_FALSE(QFile::exists("updates/update.zip"));
    EXPECT_TRUE(StagesLeft().isEmpty());

    Form()->show();
    Click("ButtonCheck");
    Click("ButtonDownload");
    EXPECT_TRUE(QFile::exists("updates/update.zip"));
    Click("ButtonInstall");
    EXPECT_TRUE(messages.last().startsWith("Could not open the update package")) << messages.last().toStdString();
    EXPECT_FALSE(QFile::exists("updates/update.zip"));
    EXPECT_FALSE(Button("ButtonInstall")->isEnabled());
    EXPECT_TRUE(starts.isEmpty());
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndSizes, UpdateWindowLooks,
                         ::testing::Combine(::testing::Values(std::string("en"), std::string("ro")),
                                            ::testing::Values(100, 175)),
                         [](const auto &info) {
                             return std::get<0>(info.param) + "_" + std::to_string(std::get<1>(info.param));
                         });

} // namespace
