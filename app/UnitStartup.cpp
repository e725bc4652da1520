/*
 * Runs the entry's start-up steps: handing over from an earlier executable name, hooks for the
 * update check, form creation and messages, a bounded wait for a configuration database another
 * process holds, and SIGTERM/SIGINT handling. Hooks and sinks live in function-local statics set
 * by the Set functions; an unset one falls back to the real behaviour or to nothing. A signal
 * handler only writes a byte to a non-blocking pipe, and a QSocketNotifier on the read end calls
 * the quit callback from the event loop.
 */
#include "UnitStartup.h"

#include "UnitUiLanguage.h"
#include "unitAskWindow.h"
#include "unitMessage.h"
#include "unitOptions.h"
#include "unitProgramInfo.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace {

std::function<bool()> &UpdateCheck()
{
    static std::function<bool()> check;
    return check;
}

// Holds one factory per TStartupForm value, indexed by its number; at() throws for a value out of
// range.
std::array<std::function<void()>, 6> &FormFactories()
{
    static std::array<std::function<void()>, 6> factories;
    return factories;
}

std::function<void(const QString &)> &MessageSink()
{
    static std::function<void(const QString &)> sink;
    return sink;
}

int g_quitPipe[2] = {-1, -1};
// It is set from normal code and read inside the handler, hence sig_atomic_t.
volatile sig_atomic_t g_quitAtOnce = 0;
QPointer<QSocketNotifier> g_quitNotifier;

extern "C" void OnQuitSignal(int)
{
    // An orderly early end, as the entry's other ones: exit code 0. What
    // the start had begun in a database is rolled back by its journal.
    if (g_quitAtOnce)
        ::_exit(0);
    // Only write is called here; errno is saved and restored because write may change it under the
    // interrupted code.
    const int saved = errno;
    if (g_quitPipe[1] >= 0) {
        const char byte = 'q';
        (void)!::write(g_quitPipe[1], &byte, 1);
    }
    errno = saved;
}

void ClosePipe()
{
    for (int &fd : g_quitPipe) {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
}

} // namespace

// ---- earlier file name ------------------------------------------------------------

bool IsEarlierFileName(const QString &fileName)
{
    // Matches the name with or without the .exe ending, in any letter case.
    return fileName.compare(QLatin1String("devmodbus"), Qt::CaseInsensitive) == 0
           || fileName.compare(QLatin1String("devmodbus.exe"), Qt::CaseInsensitive) == 0;
}

bool HandOverFromEarlierFileName(const QString &executablePath, const TProgramStarter &start)
{
    const QFileInfo self(executablePath);
    if (!IsEarlierFileName(self.fileName()))
        return false;
    const QString folder = self.absolutePath();
    // The current executable must sit in the same folder, be a file and be executable. It is
    // started with no arguments and that folder as working directory, through the test starter
    // when one is given.
    const QFileInfo current(QDir(folder).filePath(QStringLiteral("BRILOKelvanta")));
    if (!current.isFile() || !current.isExecutable())
        return false;
    if (start)
        return start(current.absoluteFilePath(), folder);
    return QProcess::startDetached(current.absoluteFilePath(), {}, folder);
}

QString RunningExecutablePath(const char *argv0)
{
    // On Linux /proc/self/exe links to the running executable; otherwise argv0 is made absolute
    // against the current directory, and a null argv0 gives an empty path.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    if (!self.isEmpty())
        return self;
    return argv0 ? QFileInfo(QString::fromLocal8Bit(argv0)).absoluteFilePath() : QString();
}

// ---- application set-up ----------------------------------------------------------------

void SetUpApplicationNames()
{
    QCoreApplication::setApplicationName(QStringLiteral("BRILO Kelvanta"));
    QGuiApplication::setApplicationDisplayName(QString());
}

// ---- hooks --------------------------------------------------------------------------

void SetStartupUpdateCheck(std::function<bool()> check) { UpdateCheck() = std::move(check); }

bool RunStartupUpdateCheck()
{
    // The check reports its own failures and never raises to the entry.
    if (!UpdateCheck())
        return false;
    try {
        return UpdateCheck()();
    } catch (...) {
        return false;
    }
}

void SetStartupFormFactory(TStartupForm form, std::function<void()> create)
{
    FormFactories().at(size_t(form)) = std::move(create);
}

bool HasStartupFormFactory(TStartupForm form) { return bool(FormFactories().at(size_t(form))); }

void CreateStartupForm(TStartupForm form)
{
    if (const auto &create = FormFactories().at(size_t(form)))
        create();
}

void CreateStartupForms(const std::function<void()> &splashDone)
{
    // Forms are made in a fixed order. The globals are made only while still null, so a second
    // call adds nothing, and splashDone runs after Form2 and before the Transformations form.
    CreateStartupForm(TStartupForm::ParamList);
    CreateStartupForm(TStartupForm::NewIndicator);
    if (!FormOptions)
        FormOptions = new TFormOptions;
    CreateStartupForm(TStartupForm::Instruments);
    CreateStartupForm(TStartupForm::Test);
    if (!Form2)
        Form2 = new TForm2;
    if (splashDone)
        splashDone();
    CreateStartupForm(TStartupForm::Transformations);
    if (!FormMessage)
        FormMessage = new TFormMessage;
    CreateStartupForm(TStartupForm::Calculations);
    if (!FormProgramInfo)
        FormProgramInfo = new TFormProgramInfo;
}

// ---- messages -----------------------------------------------------------------------

void SetStartupMessageSink(std::function<void(const QString &)> sink) { MessageSink() = std::move(sink); }

void ShowStartupMessage(const QString &text)
{
    if (MessageSink()) {
        MessageSink()(text);
        return;
    }
    // The offscreen platform shows no windows, so the text goes to standard error.
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox::information(nullptr, QStringLiteral("BRILO Kelvanta"), text, QMessageBox::Ok);
}

// ---- a configuration database held by another program ---------------------------------

QString ConfigDatabaseBusyText(const QString &fileName)
{
    return TranslateUiText(QStringLiteral(
               "Another program holds the configuration database; waiting for it to be released: "))
           + fileName;
}

QString ConfigDatabaseStillBusyText(const QString &fileName)
{
    return TranslateUiText(QStringLiteral(
               "Another program still holds the configuration database, so BRILO Kelvanta cannot start. "
               "Close that program, then start BRILO Kelvanta again: "))
           + fileName;
}

TStartupDbWait WaitForConfigDatabase(const QString &fileName, int boundMs,
                                     const std::function<void(const QString &)> &notify,
                                     const std::function<bool()> &cancelled)
{
    // Short tries with the events handled between them: a signal or the
    // user's Exit is seen within a try.
    constexpr int kTryMs = 200;
    QElapsedTimer clock;
    clock.start();
    bool told = false;
    for (;;) {
        if (cancelled && cancelled())
            return TStartupDbWait::Cancelled;
        QString error;
        // Each try waits at most 200 ms and never past the bound. With boundMs 1000 and 900 ms
        // gone, the try gets 100 ms; with boundMs 0, one try of 0 ms is made before StillBusy.
        const int left = int(std::max<qint64>(0, boundMs - clock.elapsed()));
        const TDbWriteProbe probe = ProbeDatabaseWrite(fileName, std::min(kTryMs, left), error);
        // Any probe result other than Busy ends the wait as Ready.
        if (probe != TDbWriteProbe::Busy)
            return TStartupDbWait::Ready;
        if (!told) {
            told = true;
            if (notify)
                notify(ConfigDatabaseBusyText(fileName));
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (cancelled && cancelled())
            return TStartupDbWait::Cancelled;
        if (clock.elapsed() >= boundMs)
            return TStartupDbWait::StillBusy;
    }
}

// ---- termination signals ----------------------------------------------------------

bool InstallQuitSignalHandlers(QObject *context, std::function<void()> onQuit)
{
    RemoveQuitSignalHandlers();
    // Both ends are non-blocking: a full pipe cannot block the handler's write, and the drain loop
    // stops once the pipe is empty.
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_quitPipe[0] = g_quitPipe[1] = -1;
        return false;
    }
    g_quitNotifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, context);
    QObject::connect(g_quitNotifier, &QSocketNotifier::activated, context, [onQuit = std::move(onQuit)]() {
        char buf[64];
        // Drains every queued byte, so signals that arrive before the slot runs lead to one onQuit
        // call; its exceptions are swallowed because this runs from the event loop.
        while (g_quitPipe[0] >= 0 && ::read(g_quitPipe[0], buf, sizeof buf) > 0) {
        }
        try {
            if (onQuit)
                onQuit();
        } catch (...) {
        }
    });
    struct sigaction sa {};
    sa.sa_handler = OnQuitSignal;
    sigemptyset(&sa.sa_mask);
    // With SA_RESTART, system calls that the signal interrupts resume rather than fail with EINTR.
    sa.sa_flags = SA_RESTART;
    // If either handler cannot be set, everything is undone and both signals go back to their
    // default.
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0) {
        RemoveQuitSignalHandlers();
        return false;
    }
    return true;
}

void SetQuitSignalsEndAtOnce(bool atOnce) { g_quitAtOnce = atOnce ? 1 : 0; }

void RemoveQuitSignalHandlers()
{
    g_quitAtOnce = 0;
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    // Handlers are reset only while a pipe is open, which is when this code may have set them.
    if (g_quitPipe[1] >= 0) {
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    // The notifier goes before the pipe it watches; as a QPointer it is already null if its
    // context deleted it, and deleting null does nothing.
    delete g_quitNotifier;
    g_quitNotifier = nullptr;
    ClosePipe();
}
