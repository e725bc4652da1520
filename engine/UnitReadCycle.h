#pragma once
// The automatic read cycle: one worker thread walks the indicators, reads or
// computes each value and reports to the main window through its host.

#include "functions4all.h"

#include <QDateTime>
#include <QObject>
#include <QThread>

#include <functional>
#include <memory>

// What the cycle needs of the main window. The status and publishing calls
// run on the host's thread; the readers run on the worker. Publishing waits
// for the host. Status lines do not: the host is shown the latest line a
// few times a second (lines in between are skipped), and the last line of
// the cycle always comes before its results.
struct TReadCycleHost {
    QObject *context = nullptr; // object living on the main thread
    std::function<void(const QString &status)> showStatus;
    std::function<void(const dasa &results, const QString &status)> publishResults;
    std::function<dsa(int index)> readRtu;
    std::function<dsa(int index)> readTcp;
    std::function<dsa(int index)> readPlan;
};

class TMyThread : public QThread {
    Q_OBJECT
public:
    TMyThread(const dasa &configs, TReadCycleHost host, QObject *parent = nullptr);

    static QString FormatCycleStatus(const dasa &configs, int index, const QString &step,
                                     const QString &message);
    const dasa &Results() const { return Results_; }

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
    void ShowStatus(const TStatusLine &line);
    void ShowStatus(int index, const QString &step, const QString &message);
    void PublishResults();
    dsa ReadOne(int index);

    dasa configs_;
    TReadCycleHost host_;
    dasa Results_;
    QString StatusText;
    std::shared_ptr<TStatusMailbox> mailbox_;
};

// Starts one cycle unless one runs; false with the reason when the worker
// could not be created or started (ThreadRunning is then clear again).
bool StartReadCycle(const dasa &configs, const TReadCycleHost &host, QString &error);
// Waits until the thread of the last cycle has ended (after ThreadRunning went
// false it still has to leave its body); true when none is left.
bool JoinReadCycleThread(int timeoutMs);
// True while the thread of the last started cycle has not ended.
bool ReadCycleThreadActive();

// The idle line's time stamp: short date, long time, time left out at midnight.
QString CycleTimeStamp(const QDateTime &when);
