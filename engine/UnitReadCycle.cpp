#include "UnitReadCycle.h"

#include "UnitIndicatorSchema.h"
#include "UnitIndicatorValue.h"
#include "UnitModbusRead.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMutex>
#include <QCoreApplication>
#include <QTimer>
#include <QPointer>
#include <QScopeGuard>

#include <atomic>
#include <exception>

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
// Cycles handed to the worker and not yet published (or dropped).
std::atomic<int> g_cyclesInFlight{0};
} // namespace

// Ends the cycle when the publication has run, or when it was dropped
// because its host went away: the running flag never stays set.
struct TCycleEnd {
    TCycleEnd() = default;
    TCycleEnd(const TCycleEnd &) = delete;
    TCycleEnd &operator=(const TCycleEnd &) = delete;
    ~TCycleEnd()
    {
        --g_cyclesInFlight;
        ThreadRunning = false;
    }
};

TMyThread::TMyThread(QObject *parent) : QThread(parent) { setStackSize(4194304); }

TMyThread::~TMyThread()
{
    QObject::disconnect(collecting_);
    if (collector_)
        collector_->deleteLater();
}

QString TMyThread::FormatCycleStatus(const dasa &configs, int index, const QString &step,
                                     const QString &message)
{
    const bool full = index >= 0 && index < configs.size() && configs.at(index).size() >= ic::Count;
    QString name = QStringLiteral("indicator ") + QString::number(index + 1);
    QString detail = QStringLiteral("missing config");
    if (full) {
        const dsa &c = configs.at(index);
        if (!c.at(ic::Name).isEmpty())
            name = c.at(ic::Name);
        const QString &type = c.at(ic::ComType);
        if (type == QLatin1String("Modbus RTU"))
            detail = QStringLiteral("RTU | ") + c.at(ic::Port) + QStringLiteral(" | slave ") + c.at(ic::Address)
                     + QStringLiteral(" | reg ") + c.at(ic::StartAddress) + QStringLiteral(" x") + c.at(ic::RegToRead)
                     + QStringLiteral(" | ") + c.at(ic::DataFormat);
        else if (type == QLatin1String("Modbus TCP"))
            detail = QStringLiteral("TCP | ") + c.at(ic::Ip) + QLatin1Char(':') + c.at(ic::Port)
                     + QStringLiteral(" | reg ") + c.at(ic::StartAddress) + QStringLiteral(" x") + c.at(ic::RegToRead)
                     + QStringLiteral(" | ") + c.at(ic::DataFormat);
        else if (type == QLatin1String("Calculation Plan"))
            detail = QStringLiteral("PLAN | id ") + c.at(ic::PlanId);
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

void TMyThread::StartCycle(const dasa &configs, const TReadCycleHost &host)
{
    TJob job;
    job.configs = configs;
    job.host = host;
    job.mailbox = std::make_shared<TStatusMailbox>();
    job.mailbox->configs = configs;
    // On the host's thread: the collecting timer lives there and stops with
    // the cycle's publication. One timer serves the host's cycles: made and
    // deleted for each, it cost the main thread more than the lines.
    if (host.showStatus && host.context && host.context->thread() == QThread::currentThread()) {
        if (!collector_ || collector_->parent() != host.context) {
            if (collector_)
                collector_->deleteLater();
            collector_ = new QTimer(host.context);
            collector_->setInterval(kStatusCollectMs);
        }
        QObject::disconnect(collecting_);
        collecting_ = QObject::connect(collector_, &QTimer::timeout, collector_,
                                       [mailbox = job.mailbox, show = host.showStatus] { mailbox->Deliver(show); });
        job.mailbox->collected = true;
        job.collector = collector_;
        collector_->start();
    }
    {
        QMutexLocker locker(&lock_);
        pending_ = std::move(job);
    }
    // Woken once the lock is free: woken under it, the worker went straight
    // back to sleep on the lock.
    wake_.wakeOne();
}

void TMyThread::RequestStop()
{
    QMutexLocker locker(&lock_);
    stop_ = true;
    wake_.wakeOne();
}

void TMyThread::ShowStatus(const TJob &job, int index, const QString &step, const QString &message)
{
    TStatusLine line;
    line.index = index;
    line.step = step;
    line.message = message;
    ShowStatus(job, line);
}

void TMyThread::ShowStatus(const TJob &job, const TStatusLine &line)
{
    // A queued call per line, each formatted, cost the cycle more than some
    // of its reads: the host gets the latest line when it is free.
    const TReadCycleHost &host = job.host;
    if (!host.showStatus)
        return;
    if (!host.context || host.context->thread() == QThread::currentThread()) {
        host.showStatus(line.index < 0 ? line.text
                                       : FormatCycleStatus(job.configs, line.index, line.step, line.message));
        return;
    }
    TStatusMailbox &mailbox = *job.mailbox;
    {
        QMutexLocker locker(&mailbox.lock);
        mailbox.line = line;
        mailbox.fresh = true;
        if (mailbox.collected || mailbox.posted)
            return;
        mailbox.posted = true;
    }
    QMetaObject::invokeMethod(
        host.context, [show = host.showStatus, mailbox = job.mailbox]() { mailbox->Deliver(show); },
        Qt::QueuedConnection);
}

void TMyThread::PublishResults(const TJob &job, const dasa &results, const QString &status,
                               std::shared_ptr<TCycleEnd> end)
{
    auto publish = [host = job.host, mailbox = job.mailbox, collector = job.collector, results, status,
                    end = std::move(end)]() mutable {
        // The cycle ends here, on the host's thread, as soon as it is
        // published. The queued call's wrapper is also held by the worker
        // until its post returns; ended by whichever let go last, the cycle
        // sometimes ended on the worker, where no one waiting on the host's
        // thread was woken to see it.
        const auto finish = qScopeGuard([&end] { end.reset(); });
        if (collector)
            collector->stop();
        // The cycle's last status line comes before its results.
        if (host.showStatus)
            mailbox->Deliver(host.showStatus);
        if (!host.publishResults)
            return;
        QString failure;
        try {
            host.publishResults(results, status);
            return;
        } catch (const std::exception &e) {
            failure = QString::fromUtf8(e.what());
        } catch (...) {
            failure = QStringLiteral("unknown error");
        }
        // Once more with the failure as the status; a second failure is not
        // worth ending the main loop for.
        try {
            host.publishResults(results, QStringLiteral("Read cycle failed: ") + failure);
        } catch (...) {
        }
    };
    QObject *context = job.host.context;
    if (!context || context->thread() == QThread::currentThread()) {
        publish();
        return;
    }
    // Queued: the worker is free for the next cycle at once, and the host
    // publishes when it gets to it.
    QMetaObject::invokeMethod(context, std::move(publish), Qt::QueuedConnection);
}

dsa TMyThread::ReadOne(const TJob &job, int index)
{
    const QString &type = job.configs.at(index).at(ic::ComType);
    const std::function<dsa(int)> *reader = nullptr;
    if (type == QLatin1String("Modbus RTU"))
        reader = &job.host.readRtu;
    else if (type == QLatin1String("Modbus TCP"))
        reader = &job.host.readTcp;
    else if (type == QLatin1String("Calculation Plan"))
        reader = &job.host.readPlan;
    if (!reader || !*reader)
        return {kUnsupportedCommunication, QStringLiteral("0")};
    dsa r = (*reader)(index);
    while (r.size() < 2)
        r.append(r.isEmpty() ? kReadError : QStringLiteral("0"));
    return r;
}

void TMyThread::RefreshScaling()
{
    // The rows change only when the PR windows save, which writes the file.
    const QString stamp = DbFileStamp(kAppDatabase);
    if (scaling_ && !stamp.isEmpty() && stamp == scalingStamp_)
        return;
    scaling_.reset();
    scaling_ = std::make_unique<TPrDisplayScalingSnapshot>();
    scalingStamp_ = stamp;
}

void TMyThread::RunCycle(const TJob &job)
{
    // Held until the results are handed over; whatever happens, the cycle ends.
    auto end = std::make_shared<TCycleEnd>();
    const dasa &configs = job.configs;
    const int n = configs.size();
    dasa results;
    QString statusText;
    try {
        RefreshScaling();
        // A device that gave no answer is not asked again in this cycle.
        const TDeviceTimeoutScope timedOutDevices;
        TStatusLine starting;
        starting.text = QStringLiteral("Modbus starting | ") + QString::number(n) + QStringLiteral(" indicators");
        ShowStatus(job, starting);
        results.resize(n);
        for (int i = 0; i < n; ++i) {
            results[i] = dsa{kReadError, QStringLiteral("0")};
            const dsa &c = configs.at(i);
            if (c.size() < ic::Count) {
                ShowStatus(job, i, QStringLiteral("ERROR"), QStringLiteral("missing config"));
                continue;
            }
            if (c.at(ic::Active) != QLatin1String("1")) {
                results[i][0] = kNotActive;
                ShowStatus(job, i, QStringLiteral("SKIP"), kNotActive);
                continue;
            }
            ShowStatus(job, i, QStringLiteral("READ"), QString());
            results[i] = ReadOne(job, i);
            const QString &value = results.at(i).at(0);
            const bool failed = IsFailedDeviceRead(value);
            ShowStatus(job, i, failed ? QStringLiteral("ERROR") : QStringLiteral("OK"), value);
        }
        statusText = QStringLiteral("Modbus idle | last cycle ") + CycleTimeStamp(QDateTime::currentDateTime())
                     + QStringLiteral(" | ") + QString::number(n) + QStringLiteral(" indicators");
    } catch (const std::exception &e) {
        statusText = QStringLiteral("Read cycle failed: ") + QString::fromUtf8(e.what());
    } catch (...) {
        statusText = QStringLiteral("Read cycle failed: unknown error");
    }
    try {
        PublishResults(job, results, statusText, std::move(end));
    } catch (...) {
        // Nothing could be handed over: the cycle still ends (with `end`).
    }
}

void TMyThread::run()
{
    for (;;) {
        std::optional<TJob> job;
        {
            QMutexLocker locker(&lock_);
            while (!pending_ && !stop_)
                wake_.wait(&lock_);
            // A cycle handed over before the stop still runs: its caller
            // waits for it to end.
            if (!pending_)
                break;
            job = std::move(pending_);
            pending_.reset();
        }
        RunCycle(*job);
    }
    scaling_.reset();
    // Nothing of the database is left to tear down once the worker ended.
    CloseThreadDatabaseConnections();
}

namespace {
// The worker of the run; touched on the starting thread only.
TMyThread *g_worker = nullptr;

void StopReadCycleWorker()
{
    if (!g_worker)
        return;
    g_worker->RequestStop();
    if (g_worker->wait(QDeadlineTimer(5000))) {
        delete g_worker;
        g_worker = nullptr;
    }
}
} // namespace

bool StartReadCycle(const dasa &configs, const TReadCycleHost &host, QString &error)
{
    if (ThreadRunning)
        return true;
    ThreadRunning = true;
    try {
        if (g_worker && g_worker->isFinished()) {
            delete g_worker;
            g_worker = nullptr;
        }
        if (!g_worker) {
            auto *worker = new TMyThread;
            worker->start();
            // A thread the system refused to create is neither running nor
            // finished, and would never take a cycle.
            if (!worker->isRunning() && !worker->isFinished()) {
                delete worker;
                ThreadRunning = false;
                error = QStringLiteral("the read cycle's thread could not be started.");
                return false;
            }
            static const bool stopAtExit = [] {
                qAddPostRoutine(StopReadCycleWorker);
                return true;
            }();
            Q_UNUSED(stopAtExit);
            g_worker = worker;
        }
        ++g_cyclesInFlight;
        try {
            g_worker->StartCycle(configs, host);
        } catch (...) {
            --g_cyclesInFlight;
            throw;
        }
        return true;
    } catch (const std::exception &e) {
        ThreadRunning = false;
        error = QString::fromUtf8(e.what());
        return false;
    }
}

bool ReadCycleThreadActive() { return g_cyclesInFlight > 0; }

bool JoinReadCycleThread(int timeoutMs)
{
    if (!g_worker)
        return true;
    g_worker->RequestStop();
    if (!g_worker->wait(QDeadlineTimer(timeoutMs < 0 ? 0 : timeoutMs)))
        return false;
    delete g_worker;
    g_worker = nullptr;
    return true;
}
