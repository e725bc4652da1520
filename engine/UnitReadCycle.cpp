#include "UnitReadCycle.h"

#include "UnitIndicatorValue.h"
#include "UnitModbusRead.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QTimer>
#include <QPointer>

#include <exception>

namespace {
const QString kUnsupported = QStringLiteral("Unsupported communication");

// Runs f on the host's thread and waits for it; exceptions come back here.
void RunOnHost(QObject *context, const std::function<void()> &f)
{
    if (!context || context->thread() == QThread::currentThread()) {
        f();
        return;
    }
    std::exception_ptr failure;
    QMetaObject::invokeMethod(
        context,
        [&]() {
            try {
                f();
            } catch (...) {
                failure = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (failure)
        std::rethrow_exception(failure);
}
} // namespace

QString CycleTimeStamp(const QDateTime &when)
{
    // Qt's long time format would add the zone name.
    if (when.time() == QTime(0, 0))
        return QLocale().toString(when.date(), QLocale::ShortFormat);
    return FormatSystemDateTime(when);
}

// The latest status line waiting for the host. Waking the host's thread
// for every line cost the cycle about a third of its time: a timer on the
// host's thread collects the latest line a few times a second instead (or,
// without one, one queued call at a time carries it).
struct TMyThread::TStatusMailbox {
    QMutex lock;
    bool fresh = false;  // a line not shown yet
    bool posted = false; // a queued call to show it is on its way
    bool collected = false;
    TStatusLine line;
    dasa configs;

    // On the host's thread: shows the latest line, if there is a new one.
    void Deliver(const std::function<void(const QString &)> &show)
    {
        TStatusLine latest;
        {
            QMutexLocker locker(&lock);
            posted = false;
            if (!fresh)
                return;
            fresh = false;
            latest = line;
        }
        try {
            show(latest.index < 0 ? latest.text
                                  : FormatCycleStatus(configs, latest.index, latest.step, latest.message));
        } catch (...) {
            // a status line is not worth ending the main loop for
        }
    }
};

namespace {
constexpr int kStatusCollectMs = 40;
}

TMyThread::TMyThread(const dasa &configs, TReadCycleHost host, QObject *parent)
    : QThread(parent), configs_(configs), host_(std::move(host)), mailbox_(std::make_shared<TStatusMailbox>())
{
    mailbox_->configs = configs_;
    setStackSize(4194304);
    // Made on the host's thread (as the program does): the collecting timer
    // lives there and stops with the cycle.
    if (host_.showStatus && host_.context && host_.context->thread() == QThread::currentThread()) {
        auto *timer = new QTimer(this);
        timer->setInterval(kStatusCollectMs);
        connect(timer, &QTimer::timeout, this,
                [mailbox = mailbox_, show = host_.showStatus] { mailbox->Deliver(show); });
        connect(this, &QThread::finished, timer, &QTimer::stop);
        mailbox_->collected = true;
        timer->start();
    }
}

QString TMyThread::FormatCycleStatus(const dasa &configs, int index, const QString &step,
                                     const QString &message)
{
    const bool full = index >= 0 && index < configs.size() && configs.at(index).size() >= 16;
    QString name = QStringLiteral("indicator ") + QString::number(index + 1);
    QString detail = QStringLiteral("missing config");
    if (full) {
        const dsa &c = configs.at(index);
        if (!c.at(9).isEmpty())
            name = c.at(9);
        const QString &type = c.at(6);
        if (type == QLatin1String("Modbus RTU"))
            detail = QStringLiteral("RTU | ") + c.at(8) + QStringLiteral(" | slave ") + c.at(5)
                     + QStringLiteral(" | reg ") + c.at(1) + QStringLiteral(" x") + c.at(2)
                     + QStringLiteral(" | ") + c.at(3);
        else if (type == QLatin1String("Modbus TCP"))
            detail = QStringLiteral("TCP | ") + c.at(7) + QLatin1Char(':') + c.at(8)
                     + QStringLiteral(" | reg ") + c.at(1) + QStringLiteral(" x") + c.at(2)
                     + QStringLiteral(" | ") + c.at(3);
        else if (type == QLatin1String("Calculation Plan"))
            detail = QStringLiteral("PLAN | id ") + c.at(7);
        else
            detail = type;
    }
    QString line = QStringLiteral("Modbus ") + QString::number(index + 1) + QLatin1Char('/')
                   + QString::number(configs.size()) + QStringLiteral(" | ") + step
                   + QStringLiteral(" | ") + name + QStringLiteral(" | ") + detail;
    if (!message.isEmpty())
        line += QStringLiteral(" | ") + message;
    return line;
}

void TMyThread::ShowStatus(int index, const QString &step, const QString &message)
{
    TStatusLine line;
    line.index = index;
    line.step = step;
    line.message = message;
    ShowStatus(line);
}

void TMyThread::ShowStatus(const TStatusLine &line)
{
    // A queued call per line, each formatted, cost the cycle more than some
    // of its reads: the host gets the latest line when it is free.
    if (!host_.showStatus)
        return;
    if (!host_.context || host_.context->thread() == QThread::currentThread()) {
        host_.showStatus(line.index < 0 ? line.text
                                        : FormatCycleStatus(configs_, line.index, line.step, line.message));
        return;
    }
    {
        QMutexLocker locker(&mailbox_->lock);
        mailbox_->line = line;
        mailbox_->fresh = true;
        if (mailbox_->collected || mailbox_->posted)
            return;
        mailbox_->posted = true;
    }
    QMetaObject::invokeMethod(
        host_.context, [show = host_.showStatus, mailbox = mailbox_]() { mailbox->Deliver(show); },
        Qt::QueuedConnection);
}

void TMyThread::PublishResults()
{
    const QString text = StatusText;
    const dasa results = Results_;
    RunOnHost(host_.context, [&]() {
        // The cycle's last status line comes before its results.
        if (host_.showStatus)
            mailbox_->Deliver(host_.showStatus);
        if (host_.publishResults)
            host_.publishResults(results, text);
    });
}

dsa TMyThread::ReadOne(int index)
{
    const QString &type = configs_.at(index).at(6);
    std::function<dsa(int)> reader;
    if (type == QLatin1String("Modbus RTU"))
        reader = host_.readRtu;
    else if (type == QLatin1String("Modbus TCP"))
        reader = host_.readTcp;
    else if (type == QLatin1String("Calculation Plan"))
        reader = host_.readPlan;
    if (!reader)
        return {kUnsupported, QStringLiteral("0")};
    dsa r = reader(index);
    while (r.size() < 2)
        r.append(r.isEmpty() ? kReadError : QStringLiteral("0"));
    return r;
}

void TMyThread::run()
{
    ThreadRunning = true;
    const int n = configs_.size();
    try {
        const TPrDisplayScalingSnapshot scaling;
        // A device that gave no answer is not asked again in this cycle.
        const TDeviceTimeoutScope timedOutDevices;
        TStatusLine starting;
        starting.text = QStringLiteral("Modbus starting | ") + QString::number(n) + QStringLiteral(" indicators");
        ShowStatus(starting);
        Results_.resize(n);
        for (int i = 0; i < n; ++i) {
            Results_[i] = dsa{kReadError, QStringLiteral("0")};
            const dsa &c = configs_.at(i);
            if (c.size() < 16) {
                ShowStatus(i, QStringLiteral("ERROR"), QStringLiteral("missing config"));
                continue;
            }
            if (c.at(4) != QLatin1String("1")) {
                Results_[i][0] = QStringLiteral("Not active");
                ShowStatus(i, QStringLiteral("SKIP"), QStringLiteral("Not active"));
                continue;
            }
            ShowStatus(i, QStringLiteral("READ"), QString());
            Results_[i] = ReadOne(i);
            const QString &value = Results_.at(i).at(0);
            const bool failed = value == kReadError || value == kUnsupported;
            ShowStatus(i, failed ? QStringLiteral("ERROR") : QStringLiteral("OK"), value);
        }
        StatusText = QStringLiteral("Modbus idle | last cycle ") + CycleTimeStamp(QDateTime::currentDateTime())
                     + QStringLiteral(" | ") + QString::number(n) + QStringLiteral(" indicators");
        PublishResults();
    } catch (const std::exception &e) {
        StatusText = QStringLiteral("Read cycle failed: ") + QString::fromUtf8(e.what());
        try {
            PublishResults();
        } catch (...) {
        }
    } catch (...) {
        StatusText = QStringLiteral("Read cycle failed: unknown error");
        try {
            PublishResults();
        } catch (...) {
        }
    }
    // Closed before the cycle counts as ended: nothing of the database is
    // left to tear down once a waiting caller goes on (or the program ends).
    CloseThreadDatabaseConnections();
    ThreadRunning = false;
}

namespace {
// The worker of the running or last cycle; touched on the starting thread only.
QPointer<TMyThread> g_lastWorker;
} // namespace

bool StartReadCycle(const dasa &configs, const TReadCycleHost &host, QString &error)
{
    if (ThreadRunning)
        return true;
    ThreadRunning = true;
    TMyThread *worker = nullptr;
    try {
        worker = new TMyThread(configs, host);
        QObject::connect(worker, &QThread::finished, worker, &QObject::deleteLater);
        worker->start();
        // A thread the system refused to create is neither running nor
        // finished, and would never clear ThreadRunning.
        if (!worker->isRunning() && !worker->isFinished()) {
            delete worker;
            ThreadRunning = false;
            error = QStringLiteral("the read cycle's thread could not be started.");
            return false;
        }
        g_lastWorker = worker;
        return true;
    } catch (const std::exception &e) {
        delete worker;
        ThreadRunning = false;
        error = QString::fromUtf8(e.what());
        return false;
    }
}

bool ReadCycleThreadActive() { return g_lastWorker && !g_lastWorker->isFinished(); }

bool JoinReadCycleThread(int timeoutMs)
{
    if (!g_lastWorker)
        return true;
    return g_lastWorker->wait(QDeadlineTimer(timeoutMs < 0 ? 0 : timeoutMs));
}
