#pragma once
// The row counts of indicators' history tables, counted on a thread of the
// engine: COUNT(*) of a table of a million rows takes a while, and a large
// site has ten thousand tables, some not made yet while a first start makes
// them. The history window shows each count as it comes.

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QtGlobal>

#include <memory>

// One request: the ids to count, and what is counted so far. Shared by the
// caller and the counting thread; the caller takes the counts as they come.
class THistoryRowCounts {
public:
    struct TCount {
        QString id; // as asked
        qint64 rows = 0;
    };
    explicit THistoryRowCounts(QStringList ids) : ids_(std::move(ids)) {}

    const QStringList &Ids() const { return ids_; }
    // The counts made since the last call.
    QVector<TCount> Take();
    // Every id counted, or the request cancelled.
    bool Done() const;
    // No further count (the asker went away or asked again).
    void Cancel();
    bool Cancelled() const;

    // For the counting thread.
    void Add(const QString &id, qint64 rows);
    void Finish();

private:
    const QStringList ids_;
    mutable QMutex lock_;
    QVector<TCount> counted_;
    bool done_ = false;
    bool cancelled_ = false;
};

// Counts the rows of each id's history table off the calling thread, in the
// order given: as CountHistoryRows does, a table that is missing is made
// first; while a start's maker is making tables (HistoryTablesBeingMade), a
// missing one is waited for instead, so that no table is made twice.
std::shared_ptr<THistoryRowCounts> CountHistoryRowsSoon(const QStringList &ids);
// Ends the counting thread (at exit: after the request it is in), waiting up
// to `ms`; true when it has ended.
bool StopCountingHistoryRows(int ms);
