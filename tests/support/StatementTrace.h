#pragma once
// The statements SQLite runs on every connection this process opens while a
// trace lives (the program's threads and Qt's driver alike): a test waits
// for a step another thread has reached, or sees which thread ran what.
#include <QDeadlineTimer>
#include <QMutex>
#include <QString>
#include <QThread>
#include <QVector>
#include <QWaitCondition>

#include <sqlite3.h>

#include <functional>

namespace testsupport {

class TStatementTrace {
public:
    struct TStatement {
        QString sql;
        const QThread *thread = nullptr;
    };

    TStatementTrace()
    {
        {
            QMutexLocker locker(&Lock());
            Current() = this;
        }
        sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Attach));
    }
    ~TStatementTrace()
    {
        Release();
        sqlite3_cancel_auto_extension(reinterpret_cast<void (*)()>(&Attach));
        // Connections traced stay traced: their statements go nowhere now.
        QMutexLocker locker(&Lock());
        Current() = nullptr;
    }
    TStatementTrace(const TStatementTrace &) = delete;
    TStatementTrace &operator=(const TStatementTrace &) = delete;

    QVector<TStatement> Statements() const
    {
        QMutexLocker locker(&Lock());
        return statements_;
    }
    qsizetype Size() const
    {
        QMutexLocker locker(&Lock());
        return statements_.size();
    }
    // Waits up to `ms` for a statement, the `from`th or later, that `match`
    // holds for; true once one ran.
    bool WaitFor(const std::function<bool(const TStatement &)> &match, int ms, qsizetype from = 0) const
    {
        const QDeadlineTimer limit(ms);
        QMutexLocker locker(&Lock());
        for (qsizetype seen = from;;) {
            for (; seen < statements_.size(); ++seen)
                if (match(statements_.at(seen)))
                    return true;
            if (limit.hasExpired())
                return false;
            Ran().wait(&Lock(), limit);
        }
    }

    // The first statement from here on that `match` holds for waits, before
    // it touches the file, until Release: its thread is held at that point.
    void HoldAt(const std::function<bool(const TStatement &)> &match)
    {
        QMutexLocker locker(&Lock());
        holdAt_ = match;
        held_ = released_ = false;
    }
    // Waits up to `ms` for a statement to be held; true once one is.
    bool WaitHeld(int ms) const
    {
        const QDeadlineTimer limit(ms);
        QMutexLocker locker(&Lock());
        while (!held_ && !limit.hasExpired())
            Ran().wait(&Lock(), limit);
        return held_;
    }
    void Release()
    {
        QMutexLocker locker(&Lock());
        released_ = true;
        Ran().wakeAll();
    }

private:
    static QMutex &Lock()
    {
        static QMutex lock;
        return lock;
    }
    static QWaitCondition &Ran()
    {
        static QWaitCondition ran;
        return ran;
    }
    static TStatementTrace *&Current()
    {
        static TStatementTrace *current = nullptr;
        return current;
    }
    static int Attach(sqlite3 *db, char **, const sqlite3_api_routines *)
    {
        sqlite3_trace_v2(db, SQLITE_TRACE_STMT, &Seen, nullptr);
        return SQLITE_OK;
    }
    static int Seen(unsigned type, void *, void *, void *text)
    {
        if (type != SQLITE_TRACE_STMT || !text)
            return 0;
        const QString sql = QString::fromUtf8(static_cast<const char *>(text));
        QMutexLocker locker(&Lock());
        TStatementTrace *trace = Current();
        if (!trace)
            return 0;
        const TStatement statement{sql, QThread::currentThread()};
        trace->statements_.append(statement);
        Ran().wakeAll();
        if (trace->holdAt_ && trace->holdAt_(statement)) {
            trace->holdAt_ = nullptr;
            trace->held_ = true;
            Ran().wakeAll();
            while (!trace->released_)
                Ran().wait(&Lock());
        }
        return 0;
    }

    QVector<TStatement> statements_;
    std::function<bool(const TStatement &)> holdAt_;
    bool held_ = false;
    bool released_ = false;
};

} // namespace testsupport
