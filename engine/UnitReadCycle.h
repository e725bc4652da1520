#pragma once
// The automatic read cycle: one worker thread walks the indicators, reads or
// computes each value and reports to the main window through its host.

#include "functions4all.h"

#include <QDateTime>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWaitCondition>

#include <functional>
#include <memory>
#include <optional>

class TPrDisplayScalingSnapshot;
struct TCycleEnd;

// What the cycle needs of the main window. The status and publishing calls
// run on the host's thread; the readers run on the worker. The worker waits
// for neither: its results are queued to the host, which counts the cycle
// as ended (ThreadRunning false) once it has published them. Status lines:
// the host is shown the latest line a few times a second (lines in between
// are skipped), and the last line of the cycle always comes before its
// results.
struct TReadCycleHost {
    QObject *context = nullptr; // object living on the main thread
    std::function<void(const QString &status)> showStatus;
    std::function<void(const dasa &results, const QString &status)> publishResults;
    std::function<dsa(int index)> readRtu;
    std::function<dsa(int index)> readTcp;
    std::function<dsa(int index)> readPlan;
};

// The read-cycle worker: one thread for the whole run, which waits for the
// next cycle between two. Starting a thread, opening its database
// connection and reading the PR scaling rows for every cycle cost more than
// a small site's reads.
class TMyThread : public QThread {
    Q_OBJECT
public:
    explicit TMyThread(QObject *parent = nullptr);
    ~TMyThread() override;

    static QString FormatCycleStatus(const dasa &configs, int index, const QString &step,
                                     const QString &message);
    // Hands one cycle to the worker (ThreadRunning is already set).
    void StartCycle(const dasa &configs, const TReadCycleHost &host);
    // The worker ends after the cycle it runs or has been given.
    void RequestStop();

protected:
    void run() override;

private:
    // A status line: a text as it stands, or an indicator's line, which is
    // formatted only if it is shown.
    struct TStatusLine {
        int index = -1;
        QString step, message, text;
    };
    struct TStatusMailbox;
    struct TJob {
        dasa configs;
        TReadCycleHost host;
        std::shared_ptr<TStatusMailbox> mailbox;
        QPointer<QTimer> collector; // the host's status timer of this cycle
    };
    void RunCycle(const TJob &job);
    void ShowStatus(const TJob &job, const TStatusLine &line);
    void ShowStatus(const TJob &job, int index, const QString &step, const QString &message);
    void PublishResults(const TJob &job, const dasa &results, const QString &status, std::shared_ptr<TCycleEnd> end);
    dsa ReadOne(const TJob &job, int index);
    void RefreshScaling();

    QMutex lock_;
    QWaitCondition wake_;
    std::optional<TJob> pending_;
    bool stop_ = false;
    // Kept between cycles; read again when the application database changed.
    std::unique_ptr<TPrDisplayScalingSnapshot> scaling_;
    QString scalingStamp_;
    // The host's status timer and its hook to the running cycle; touched
    // on the host's thread only.
    QPointer<QTimer> collector_;
    QMetaObject::Connection collecting_;
};

// Starts one cycle unless one runs; false with the reason when the worker
// could not be created or started (ThreadRunning is then clear again).
bool StartReadCycle(const dasa &configs, const TReadCycleHost &host, QString &error);
// Ends the worker thread (after the cycle it runs, if any) and waits for it;
// true when none is left. The next cycle starts a new one.
bool JoinReadCycleThread(int timeoutMs);
// True while a started cycle has not been published yet.
bool ReadCycleThreadActive();

// The idle line's time stamp: short date, long time, time left out at midnight.
QString CycleTimeStamp(const QDateTime &when);
