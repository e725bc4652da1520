#include "UnitHistoryCounts.h"

#include "UnitHistory.h"
#include "functions4all.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <deque>

QVector<THistoryRowCounts::TCount> THistoryRowCounts::Take()
{
    QMutexLocker locker(&lock_);
    QVector<TCount> out;
    out.swap(counted_);
    return out;
}

bool THistoryRowCounts::Done() const
{
    QMutexLocker locker(&lock_);
    return done_ || cancelled_;
}

void THistoryRowCounts::Cancel()
{
    QMutexLocker locker(&lock_);
    cancelled_ = true;
}

bool THistoryRowCounts::Cancelled() const
{
    QMutexLocker locker(&lock_);
    return cancelled_;
}

void THistoryRowCounts::Add(const QString &id, qint64 rows)
{
    QMutexLocker locker(&lock_);
    counted_.append({id, rows});
}

void THistoryRowCounts::Finish()
{
    QMutexLocker locker(&lock_);
    done_ = true;
}

namespace {

// Names of the history file's tables, lower-cased as SQLite compares them.
QSet<QString> HistoryTableNames()
{
    QSet<QString> names;
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT `name` FROM `sqlite_master` WHERE `type`='table'"));
    for (const dsa &row : std::as_const(rows))
        names.insert(row.value(0).toLower());
    return names;
}

class THistoryCounter final : public QThread {
public:
    void Ask(std::shared_ptr<THistoryRowCounts> request)
    {
        QMutexLocker locker(&lock_);
        queue_.push_back(std::move(request));
        wake_.wakeAll();
    }
    void RequestStop()
    {
        QMutexLocker locker(&lock_);
        stop_ = true;
        wake_.wakeAll();
    }

protected:
    void run() override
    {
        for (;;) {
            std::shared_ptr<THistoryRowCounts> request;
            {
                QMutexLocker locker(&lock_);
                while (queue_.empty() && !stop_)
                    wake_.wait(&lock_);
                if (stop_)
                    break;
                request = std::move(queue_.front());
                queue_.pop_front();
            }
            Count(*request);
            request->Finish();
        }
        // Requests left at exit end without their counts.
        {
            QMutexLocker locker(&lock_);
            for (const auto &request : queue_)
                request->Finish();
            queue_.clear();
        }
        CloseThreadDatabaseConnections();
    }

private:
    // A missing table looked for again this often while the maker runs.
    static constexpr int kLookAgainMs = 250;

    bool Ended(const THistoryRowCounts &request)
    {
        QMutexLocker locker(&lock_);
        return stop_ || request.Cancelled();
    }

    void Count(THistoryRowCounts &request)
    {
        QStringList pending = request.Ids();
        while (!pending.isEmpty() && !Ended(request)) {
            // Asked before the tables are looked at: a maker that ends after
            // this look has made what it was going to.
            const bool making = HistoryTablesBeingMade();
            const QSet<QString> tables = HistoryTableNames();
            QStringList missing;
            for (const QString &id : std::as_const(pending)) {
                if (Ended(request))
                    return;
                if (tables.contains(HistoryTableName(id).toLower()))
                    request.Add(id, CountExistingHistoryRows(id));
                else
                    missing << id;
            }
            pending = missing;
            if (pending.isEmpty())
                break;
            if (making) {
                QMutexLocker locker(&lock_);
                if (!stop_)
                    wake_.wait(&lock_, QDeadlineTimer(kLookAgainMs));
                continue;
            }
            // No maker to make them: made here, as CountHistoryRows makes
            // them, and counted (a table that still cannot be made: 0).
            EnsureHistoryTablesOf(pending);
            for (const QString &id : std::as_const(pending)) {
                if (Ended(request))
                    return;
                request.Add(id, CountExistingHistoryRows(id));
            }
            pending.clear();
        }
        // Settings rows missing beside tables that are there (the window
        // shows them off): made as the store makes them, unless a maker's
        // start is under way, which made them first.
        if (!Ended(request) && !HistoryTablesBeingMade())
            EnsureHistoryTablesOf(UnconfiguredIds(request.Ids()));
    }

    static QStringList UnconfiguredIds(const QStringList &ids)
    {
        dasa rows;
        QString error;
        if (!DbTrySelectFile(rows, kHistoryDatabase, QStringLiteral("SELECT `indicator_id` FROM `istoric_config`"),
                             error))
            return {};
        QSet<QString> configured;
        for (const dsa &row : std::as_const(rows))
            configured.insert(row.value(0));
        QStringList out;
        for (const QString &id : ids)
            if (!configured.contains(SanitizeIndicatorId(id)))
                out << id;
        return out;
    }

    QMutex lock_;
    QWaitCondition wake_;
    std::deque<std::shared_ptr<THistoryRowCounts>> queue_;
    bool stop_ = false;
};

// Made on first use, ended at exit; touched on the main thread only.
THistoryCounter *g_counter = nullptr;

} // namespace

std::shared_ptr<THistoryRowCounts> CountHistoryRowsSoon(const QStringList &ids)
{
    auto request = std::make_shared<THistoryRowCounts>(ids);
    if (!g_counter) {
        g_counter = new THistoryCounter;
        g_counter->start();
        static const bool stopAtExit = [] {
            qAddPostRoutine([] { StopCountingHistoryRows(5000); });
            return true;
        }();
        Q_UNUSED(stopAtExit);
    }
    g_counter->Ask(request);
    return request;
}

bool StopCountingHistoryRows(int ms)
{
    if (!g_counter)
        return true;
    g_counter->RequestStop();
    if (!g_counter->wait(QDeadlineTimer(ms)))
        return false;
    delete g_counter;
    g_counter = nullptr;
    return true;
}
