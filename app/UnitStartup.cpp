#include "UnitStartup.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>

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
QPointer<QSocketNotifier> g_quitNotifier;

extern "C" void OnQuitSignal(int)
{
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
    return fileName.compare(QLatin1String("devmodbus"), Qt::CaseInsensitive) == 0
           || fileName.compare(QLatin1String("devmodbus.exe"), Qt::CaseInsensitive) == 0;
}

bool HandOverFromEarlierFileName(const QString &executablePath, const TProgramStarter &start)
{
    const QFileInfo self(executablePath);
    if (!IsEarlierFileName(self.fileName()))
        return false;
    const QString folder = self.absolutePath();
    const QFileInfo current(QDir(folder).filePath(QStringLiteral("BRILOKelvanta")));
    if (!current.isFile() || !current.isExecutable())
        return false;
    if (start)
        return start(current.absoluteFilePath(), folder);
    return QProcess::startDetached(current.absoluteFilePath(), {}, folder);
}

QString RunningExecutablePath(const char *argv0)
{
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

// ---- messages -----------------------------------------------------------------------

void SetStartupMessageSink(std::function<void(const QString &)> sink) { MessageSink() = std::move(sink); }

void ShowStartupMessage(const QString &text)
{
    if (MessageSink()) {
        MessageSink()(text);
        return;
    }
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
        return;
    }
    QMessageBox::information(nullptr, QStringLiteral("BRILO Kelvanta"), text, QMessageBox::Ok);
}

// ---- termination signals ----------------------------------------------------------

bool InstallQuitSignalHandlers(QObject *context, std::function<void()> onQuit)
{
    RemoveQuitSignalHandlers();
    if (::pipe2(g_quitPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        g_quitPipe[0] = g_quitPipe[1] = -1;
        return false;
    }
    g_quitNotifier = new QSocketNotifier(g_quitPipe[0], QSocketNotifier::Read, context);
    QObject::connect(g_quitNotifier, &QSocketNotifier::activated, context, [onQuit = std::move(onQuit)]() {
        char buf[64];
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
    sa.sa_flags = SA_RESTART;
    if (::sigaction(SIGTERM, &sa, nullptr) != 0 || ::sigaction(SIGINT, &sa, nullptr) != 0) {
        RemoveQuitSignalHandlers();
        return false;
    }
    return true;
}

void RemoveQuitSignalHandlers()
{
    struct sigaction sa {};
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    if (g_quitPipe[1] >= 0) {
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }
    delete g_quitNotifier;
    g_quitNotifier = nullptr;
    ClosePipe();
}
