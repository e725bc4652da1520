/*
 * Wraps SQLite access through Qt for the whole program, with one open connection per thread and
 * file, and adds text, number, colour and settings helpers. Every database call takes its
 * connection from the calling thread's TThreadConnections, which reopens a file that was deleted
 * or replaced on disk and drops a connection left inside a transaction. The silent calls
 * (DbSelect, DbExec and their file and history forms) run one statement in a transaction and
 * swallow every failure except a missing driver. The reporting calls run all their statements in
 * one transaction, roll all of them back on any failure and return the error text. The settings
 * routines ensure their `ini` column before loading it into shared atomics and strings.
 */
#include "functions4all.h"
#include "UnitDbBoundRows.h"
#include "UnitDbHandle.h"

#include "UnitUiLanguage.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QFile>
#include <QSqlDriver>
#include <QThread>
#include <QThreadStorage>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <vector>

#include <sqlite3.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// ---- one connection per thread and database file ---------------------------
// Opening a connection costs far more than most statements (an LPG call made
// seven), so each thread keeps its own, opened on first use. SQLite
// connections must not cross threads: the list is per thread and closed
// when its thread ends.

std::atomic<quint64> g_connectionSerial{0};

// Gets the raw sqlite3 handle behind the Qt connection. It is null when the driver's handle is not
// of that type; beginCall then skips its reset and clean() reports the connection as clean.
sqlite3 *SqliteHandle(const QSqlDatabase &db)
{
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

// Device and inode of a file: a path whose file was deleted or replaced gets a different identity
// under the same name.
struct TFileIdentity {
    bool exists = false;
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const TFileIdentity &o) const
    {
        return exists == o.exists && dev == o.dev && ino == o.ino;
    }
};

// A path that cannot be stat'ed gives exists false with zero device and inode, so two such results
// compare equal.
TFileIdentity IdentityOf(const QString &absolutePath)
{
    TFileIdentity id;
    struct stat st {};
    if (::stat(QFile::encodeName(absolutePath).constData(), &st) == 0) {
        id.exists = true;
        id.dev = st.st_dev;
        id.ino = st.st_ino;
    }
    return id;
}

// Owns one Qt SQLite connection to one absolute path on the thread that made it. The connection is
// registered under a name of its own and removed when the object goes.
class TThreadConnection {
public:
    TThreadConnection(const QString &absolutePath, const QString &fileName)
        : path_(absolutePath)
    {
        // The thread id plus a process-wide serial keeps names apart when a file is reopened on
        // the same thread or a thread id is reused.
        name_ = QStringLiteral("kelvanta-%1-%2")
                    .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()))
                    .arg(++g_connectionSerial);
        db_ = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name_);
        // The application database is the user's configuration: a missing
        // file is reported, never replaced by an empty one.
        if (QFileInfo(fileName).fileName() == kAppDatabase) {
            db_.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI"));
            // The fully encoded file URL keeps spaces, '?' and '#' in the path from being read as
            // URI syntax.
            db_.setDatabaseName(QUrl::fromLocalFile(absolutePath).toString(QUrl::FullyEncoded)
                                + QStringLiteral("?mode=rw"));
        } else {
            db_.setDatabaseName(fileName);
        }
    }
    ~TThreadConnection()
    {
        if (db_.isOpen())
            db_.close();
        // The handle is released before removeDatabase, which expects no QSqlDatabase copy of the
        // connection to be left in use.
        db_ = QSqlDatabase();
        QSqlDatabase::removeDatabase(name_);
    }
    TThreadConnection(const TThreadConnection &) = delete;
    TThreadConnection &operator=(const TThreadConnection &) = delete;

    // Opens and sets the busy time-out; throws with the driver's message.
    void open()
    {
        if (!db_.open()) {
            QString msg = db_.lastError().text();
            // When the path does not exist, the failure is reported as a plain unable-to-open
            // message naming the file rather than the URI.
            if (!QFileInfo::exists(path_))
                msg = QStringLiteral("unable to open database file: %1").arg(plainName());
            throw std::runtime_error(msg.toStdString());
        }
        // The identity is taken right after opening; current() compares against it on each later
        // get.
        identity_ = IdentityOf(path_);
        handle_ = SqliteHandle(db_);
        QSqlQuery pragma(db_);
        // Locks held by other connections are waited on for up to 15 seconds before a statement
        // fails as busy; ProbeDatabaseWrite restores this same value after its own wait.
        pragma.exec(QStringLiteral("PRAGMA busy_timeout=15000"));
    }
    // Still the file that the path names: a file deleted or replaced under
    // the program is opened again, as a fresh connection per call would.
    bool current() const { return db_.isOpen() && IdentityOf(path_) == identity_; }
    // Every call starts as on a fresh connection: no last insert id.
    void beginCall()
    {
        // With the row id reset to 0, last_insert_rowid() reports 0 for a call that inserted
        // nothing, instead of an id from an earlier call on this connection.
        if (handle_)
            sqlite3_set_last_insert_rowid(handle_, 0);
    }
    // Before the call's statements are prepared: reading the schema cookie
    // makes SQLite reload a schema that another connection changed. Prepared
    // on a stale schema, a "SELECT *" grows columns between prepare and step,
    // which the Qt driver does not survive. Outside the transaction: a read
    // lock taken first would turn a later write's busy wait into an
    // immediate "database is locked".
    void refreshSchema()
    {
        QSqlQuery q(db_);
        q.exec(QStringLiteral("SELECT 1 FROM sqlite_master LIMIT 0"));
    }
    // A transaction that could not be ended leaves the connection unusable.
    bool clean() const { return !handle_ || sqlite3_get_autocommit(handle_) != 0; }
    QSqlDatabase &db() { return db_; }
    sqlite3 *handle() const { return handle_; }
    const QString &path() const { return path_; }
    const QString &name() const { return name_; }

private:
    QString plainName() const
    {
        QString n = db_.databaseName();
        if (n.startsWith(QStringLiteral("file:")))
            n = QUrl(n.section(QLatin1Char('?'), 0, 0)).toLocalFile();
        return n;
    }
    QString path_;
    QString name_;
    QSqlDatabase db_;
    TFileIdentity identity_;
    sqlite3 *handle_ = nullptr;
};

// The connections of one thread, most recently used last. A handful of files
// are ever used; the cap only bounds tests and tools that go through many
// folders on one thread.
class TThreadConnections {
public:
    ~TThreadConnections() { closeAll(); }
    // The connection for `fileName`, opened when needed. Throws
    // std::runtime_error with the open failure's message.
    TThreadConnection &get(const QString &fileName)
    {
        // Checked on each get and thrown as its own type, because RunSilent lets only this failure
        // escape to its caller.
        if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QSQLITE")))
            throw TDriverMissing();
        // Connections are keyed by absolute path, so "a.db3" and "./a.db3" in the same folder
        // share one.
        const QString path = QFileInfo(fileName).absoluteFilePath();
        for (auto it = list_.begin(); it != list_.end(); ++it) {
            if ((*it)->path() != path)
                continue;
            // The entry is taken out and put back at the end, which keeps the list ordered by last
            // use; a stale entry is destroyed when the loop body is left.
            std::unique_ptr<TThreadConnection> conn = std::move(*it);
            list_.erase(it);
            if (!conn->current())
                break; // closed here, opened again below
            list_.push_back(std::move(conn));
            list_.back()->beginCall();
            return *list_.back();
        }
        auto conn = std::make_unique<TThreadConnection>(path, fileName);
        conn->open(); // a failed open is not kept
        // The least recently used connection is evicted only after the new one has opened, so a
        // failed open never costs a working connection; a ninth file closes the one used longest
        // ago.
        if (list_.size() >= kMaxConnections)
            list_.erase(list_.begin());
        list_.push_back(std::move(conn));
        list_.back()->beginCall();
        return *list_.back();
    }
    // After a call: a connection left inside a transaction is dropped.
    void release(TThreadConnection &conn)
    {
        // clean() is SQLite's autocommit state. A connection still inside a transaction after a
        // call (for example after a failed rollback) is destroyed, and the next get for that file
        // opens a new one.
        if (conn.clean())
            return;
        for (auto it = list_.begin(); it != list_.end(); ++it)
            if (it->get() == &conn) {
                list_.erase(it);
                return;
            }
    }
    void closeAll() { list_.clear(); }

    struct TDriverMissing : std::runtime_error {
        TDriverMissing() : std::runtime_error("The SQLite database driver could not be loaded.") {}
    };

private:
    static constexpr size_t kMaxConnections = 8;
    std::vector<std::unique_ptr<TThreadConnection>> list_;
};

// Qt's per-thread storage frees the list as the thread finishes (before
// QThread::wait() returns) and the main thread's when the application object
// goes; a plain thread_local could outlive the SQL driver at process exit.
QThreadStorage<TThreadConnections *> g_connections;

// Created on a thread's first database call. QThreadStorage deletes it, and with it every
// connection of the thread, when the thread finishes.
TThreadConnections &Connections()
{
    if (!g_connections.hasLocalData())
        g_connections.setLocalData(new TThreadConnections);
    return *g_connections.localData();
}

[[noreturn]] void Fail(const QSqlQuery &q)
{
    // An empty driver message is replaced, so callers that show e.what() never show a blank error.
    QString msg = q.lastError().text();
    if (msg.trimmed().isEmpty())
        msg = QStringLiteral("SQL statement failed");
    throw std::runtime_error(msg.toStdString());
}

QString CellText(const QVariant &v)
{
    // A SQL NULL becomes an empty text, so callers cannot tell NULL from ''.
    if (v.isNull())
        return QString();
    return v.toString();
}

// The remaining rows of an executed query, every value as text.
void AppendRows(QSqlQuery &q, dasa &rows)
{
    // The column count is read once from the result's record, and each row holds that many texts.
    const int columns = q.record().count();
    while (q.next()) {
        dsa row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c)
            row.append(CellText(q.value(c)));
        rows.append(row);
    }
}

// Declared first in a call, so it runs last: the caller's numeric work
// after a database call starts with clean vector registers.
struct TClearVectorStateOnExit {
    TClearVectorStateOnExit() = default;
    TClearVectorStateOnExit(const TClearVectorStateOnExit &) = delete;
    TClearVectorStateOnExit &operator=(const TClearVectorStateOnExit &) = delete;
    ~TClearVectorStateOnExit() { ClearVectorState(); }
};

// Runs one statement and swallows every failure except a missing driver. An open failure returns
// with no rows and a cleared id. A failed statement or commit is rolled back, and any rows read
// before the failure stay in `rows`.
void RunSilent(const QString &fileName, const QString &sql, dasa *rows, QString *id)
{
    const TClearVectorStateOnExit clear;
    TThreadConnections &pool = Connections();
    TThreadConnection *conn = nullptr;
    try {
        conn = &pool.get(fileName);
    } catch (const TThreadConnections::TDriverMissing &) {
        throw; // the one failure that escapes
    } catch (const std::exception &) {
        if (id)
            id->clear();
        return;
    }
    bool inTransaction = false;
    try {
        QSqlQuery q(conn->db());
        q.setForwardOnly(true);
        conn->refreshSchema();
        // When no transaction can be begun, the statement still runs in SQLite's autocommit mode
        // and no commit or rollback follows.
        inTransaction = conn->db().transaction();
        if (!q.exec(sql))
            Fail(q);
        if (rows)
            AppendRows(q, *rows);
        // The statement is finished before last_insert_rowid and the commit, so no step of it is
        // still open on the connection.
        q.finish();
        if (id) {
            QSqlQuery last(conn->db());
            if (last.exec(QStringLiteral("SELECT last_insert_rowid()")) && last.next())
                *id = last.value(0).toString();
        }
        // A failed commit is thrown into the catch below, which rolls the statement back.
        if (inTransaction && !conn->db().commit())
            throw std::runtime_error(conn->db().lastError().text().toStdString());
        inTransaction = false;
    } catch (const std::exception &) {
        if (inTransaction)
            conn->db().rollback();
        if (id)
            id->clear();
    }
    // Release runs on every path that reached a connection, so a connection stuck in a transaction
    // is dropped here.
    pool.release(*conn);
}

// Runs every statement and then every bound row inside one transaction. Any failure rolls all of
// them back, clears `rows`, leaves newId empty and returns false with the message. Unlike
// RunSilent, a failure to begin the transaction is itself an error.
bool RunReporting(const QString &fileName, const QStringList &statements, QString *newId,
                  QString &error, dasa *rows = nullptr, int *changed = nullptr, const TDbBoundRows *bound = nullptr)
{
    const TClearVectorStateOnExit clear;
    error.clear();
    if (rows)
        rows->clear();
    if (changed)
        *changed = 0;
    if (newId)
        newId->clear();
    TThreadConnections &pool = Connections();
    try {
        TThreadConnection &conn = pool.get(fileName);
        bool inTransaction = false;
        try {
            conn.refreshSchema();
            if (!conn.db().transaction())
                throw std::runtime_error(conn.db().lastError().text().toStdString());
            inTransaction = true;
            for (const QString &sql : statements) {
                QSqlQuery q(conn.db());
                q.setForwardOnly(true);
                if (!q.exec(sql))
                    Fail(q);
                if (changed)
                    *changed += qMax(0, q.numRowsAffected());
                if (rows) {
                    // Rows of all the statements are appended to one list, in statement order.
                    AppendRows(q, *rows);
                    // A step that failed part-way (busy, corrupt page) ends
                    // next() like the last row does.
                    if (q.lastError().isValid())
                        Fail(q);
                }
                q.finish();
            }
            if (bound) {
                // One statement, prepared once, for every row.
                QSqlQuery q(conn.db());
                q.setForwardOnly(true);
                if (!q.prepare(bound->Sql))
                    Fail(q);
                QStringList values;
                for (qsizetype r = 0; r < bound->Count; ++r) {
                    values.clear();
                    // Values fills the texts for row r in parameter order, and each is bound by
                    // position to the one prepared statement; a two-placeholder insert with Count
                    // 3 executes three times.
                    bound->Values(r, values);
                    for (int i = 0; i < values.size(); ++i)
                        q.bindValue(i, values.at(i));
                    if (!q.exec())
                        Fail(q);
                }
                q.finish();
            }
            // The new row id is read before the commit but given to the caller only after the
            // commit succeeds.
            QString id;
            if (newId) {
                QSqlQuery last(conn.db());
                if (last.exec(QStringLiteral("SELECT last_insert_rowid()")) && last.next())
                    id = last.value(0).toString();
            }
            if (!conn.db().commit())
                throw std::runtime_error(conn.db().lastError().text().toStdString());
            inTransaction = false;
            if (newId)
                *newId = id;
            pool.release(conn);
            return true;
        } catch (...) {
            if (inTransaction)
                conn.db().rollback();
            pool.release(conn);
            throw;
        }
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        if (rows)
            rows->clear();
        return false;
    }
}

// Set by the UI through SetUserPrompter; while it is null, questions are answered no and messages
// are dropped.
IUserPrompter *g_prompter = nullptr;

#if defined(__x86_64__) || defined(__i386__)
// Detected once during static initialisation, so ClearVectorState costs one branch per call.
const bool g_hasAvx = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx") != 0;
}();

// Compiled for AVX through the target attribute, whatever the build flags, and called only when
// g_hasAvx says the CPU has it.
__attribute__((target("avx"))) void ZeroUpper() { __builtin_ia32_vzeroupper(); }
#endif

} // namespace

// ---- vector state --------------------------------------------------------------

void ClearVectorState()
{
#if defined(__x86_64__) || defined(__i386__)
    // Does nothing on other architectures or on x86 processors without AVX.
    if (g_hasAvx)
        ZeroUpper();
#endif
}

// ---- database layer ----------------------------------------------------------

void DbSelect(dasa &rows, const QString &sql) { DbSelectFile(rows, kAppDatabase, sql); }
void DbExec(const QString &sql) { DbExecFile(kAppDatabase, sql); }

// id ends empty on any failure. After a statement that inserted nothing it holds "0", because
// beginCall reset the row id.
void DbExecGetId(QString &id, const QString &sql)
{
    id.clear();
    RunSilent(kAppDatabase, sql, nullptr, &id);
}

void DbSelectFile(dasa &rows, const QString &fileName, const QString &sql)
{
    // rows is cleared first, so a failed select leaves it empty unless some rows were read before
    // the failure.
    rows.clear();
    RunSilent(fileName, sql, &rows, nullptr);
}

void DbExecFile(const QString &fileName, const QString &sql)
{
    RunSilent(fileName, sql, nullptr, nullptr);
}

void HistorySelect(dasa &rows, const QString &sql) { DbSelectFile(rows, kHistoryDatabase, sql); }
void HistoryExec(const QString &sql) { DbExecFile(kHistoryDatabase, sql); }

bool DbTryExec(const QString &sql, QString &error)
{
    return RunReporting(kAppDatabase, {sql}, nullptr, error);
}

bool DbTryExecChanged(const QString &sql, int &changed, QString &error)
{
    return RunReporting(kAppDatabase, {sql}, nullptr, error, nullptr, &changed);
}

// newId is set only after the commit; it is "0" when the statement inserted nothing.
bool DbInsertGetId(const QString &sql, QString &newId, QString &error)
{
    return RunReporting(kAppDatabase, {sql}, &newId, error);
}

bool DbExecBatch(const QStringList &statements, QString &error)
{
    return DbExecBatchFile(kAppDatabase, statements, error);
}

bool DbExecBatchRows(const QStringList &statements, const TDbBoundRows &rows, QString &error)
{
    return RunReporting(kAppDatabase, statements, nullptr, error, nullptr, nullptr, &rows);
}

bool DbTryExecFile(const QString &fileName, const QString &sql, QString &error)
{
    return RunReporting(fileName, {sql}, nullptr, error);
}

bool DbExecBatchFile(const QString &fileName, const QStringList &statements, QString &error)
{
    // RunReporting would commit an empty list as a success, so an empty batch is reported as an
    // error instead.
    if (statements.isEmpty()) {
        error = QStringLiteral("No database operations were supplied.");
        return false;
    }
    return RunReporting(fileName, statements, nullptr, error);
}

bool DbTrySelectFile(dasa &rows, const QString &fileName, const QString &sql, QString &error)
{
    return RunReporting(fileName, {sql}, nullptr, error, &rows);
}

bool DbTrySelectTogether(dasa &rows, const QStringList &statements, QString &error)
{
    // All the statements read inside one transaction, so their rows, appended in order, come from
    // the same state of the file.
    return RunReporting(kAppDatabase, statements, nullptr, error, &rows);
}

// Closes only the calling thread's connections; other threads keep theirs.
void CloseThreadDatabaseConnections() { Connections().closeAll(); }

// Returns the raw handle of the calling thread's pooled connection, opened when needed. The pool
// owns it, and it stays valid only while the pool keeps that connection: eviction, a replaced
// file, a dropped transaction or CloseThreadDatabaseConnections all end it.
sqlite3 *DbThreadConnection(const QString &fileName, QString &error)
{
    error.clear();
    try {
        sqlite3 *handle = Connections().get(fileName).handle();
        if (!handle)
            error = QStringLiteral("The SQLite connection cannot be reached.");
        return handle;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return nullptr;
    }
}

TDbWriteProbe ProbeDatabaseWrite(const QString &fileName, int waitMs, QString &error)
{
    error.clear();
    TThreadConnections &pool = Connections();
    try {
        TThreadConnection &conn = pool.get(fileName);
        QSqlQuery q(conn.db());
        // The caller's wait applies only to the BEGIN IMMEDIATE below. A negative wait becomes 0,
        // which fails at once while another connection holds the lock.
        q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(std::max(0, waitMs)));
        // The write lock that a start-up step would need, taken and given back.
        const bool locked = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        const QSqlError failure = q.lastError();
        if (locked)
            q.exec(QStringLiteral("ROLLBACK"));
        q.exec(QStringLiteral("PRAGMA busy_timeout=15000"));
        q.finish();
        pool.release(conn);
        if (locked)
            return TDbWriteProbe::Free;
        error = failure.text();
        // The native code may be an extended code, and its low byte is the primary code: 517 (busy
        // snapshot) & 0xff = 5 = SQLITE_BUSY.
        const int code = failure.nativeErrorCode().toInt() & 0xff;
        return code == SQLITE_BUSY || code == SQLITE_LOCKED ? TDbWriteProbe::Busy : TDbWriteProbe::Failed;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return TDbWriteProbe::Failed;
    }
}

// Lasts on this thread's connection to the file until ProbeDatabaseWrite resets it to 15000 or the
// connection is reopened with that value; a file that cannot be opened is left alone.
void DbSetLockWait(const QString &fileName, int waitMs)
{
    TThreadConnections &pool = Connections();
    try {
        TThreadConnection &conn = pool.get(fileName);
        QSqlQuery q(conn.db());
        q.exec(QStringLiteral("PRAGMA busy_timeout=%1").arg(std::max(0, waitMs)));
        q.finish();
        pool.release(conn);
    } catch (const std::exception &) {
        // No connection: the next call opens one with the usual wait.
    }
}

namespace {

// The stamps read the files through descriptors that stay open: closing any
// descriptor of a file drops every record lock this process holds on it,
// SQLite's too, and another program could then write into a commit under
// way. One is kept per file; only one whose file is gone from every folder
// is closed (nothing can open that file again to take a lock).
struct TStampFile {
    // Identity of the file a kept descriptor was opened on; a descriptor whose fstat failed is
    // kept with zero device and inode.
    dev_t dev;
    ino_t ino;
    int fd;
};
QMutex g_stampLock;
// Grows by one entry per distinct file stamped; an entry is removed only when its file has no
// links left.
std::vector<TStampFile> g_stampFiles;

// A descriptor of the file `st` describes, opened from `path` when none is
// kept; -1 when it cannot be had. Called with the lock held.
int StampDescriptor(const QByteArray &path, struct stat &st)
{
    // A descriptor is reused by device and inode, not by path, so a file reached under two names
    // keeps one descriptor.
    for (const TStampFile &f : g_stampFiles)
        if (f.dev == st.st_dev && f.ino == st.st_ino)
            return f.fd;
    // Before another descriptor is opened, descriptors of files with no remaining link are closed;
    // one whose fstat fails is kept.
    g_stampFiles.erase(std::remove_if(g_stampFiles.begin(), g_stampFiles.end(),
                                      [](const TStampFile &f) {
                                          struct stat kept {};
                                          if (::fstat(f.fd, &kept) != 0 || kept.st_nlink > 0)
                                              return false;
                                          ::close(f.fd);
                                          return true;
                                      }),
                       g_stampFiles.end());
    // O_CLOEXEC keeps the descriptor out of child processes.
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    // Replaced between the look and the open: the file opened is the one
    // the stamp describes.
    if (::fstat(fd, &st) != 0) {
        // Kept although it cannot be used here: closing it would drop this process's locks on the
        // file it refers to.
        g_stampFiles.push_back({0, 0, fd});
        return -1;
    }
    g_stampFiles.push_back({st.st_dev, st.st_ino, fd});
    return fd;
}

} // namespace

// Builds a text that changes whenever the file is replaced, resized, touched or committed:
// "device:inode:size:seconds.nanoseconds:counter". It is empty when the file cannot be stat'ed,
// opened or read. When StampDescriptor opens a new descriptor, it refreshes st from the opened
// file before the fields are written.
QString DbFileStamp(const QString &fileName)
{
    // Named as given: a relative name is found from the current folder, as
    // SQLite finds it (the read cycle asks this a few times a cycle).
    const QByteArray path = QFile::encodeName(fileName);
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return QString();
    // The counter is the 4-byte big-endian number at offset 24, e.g. bytes 00 00 01 2C give 300.
    unsigned char counter[4] = {0, 0, 0, 0};
    {
        QMutexLocker locker(&g_stampLock);
        const int fd = StampDescriptor(path, st);
        // Every commit in rollback-journal mode (the only one used here)
        // writes the file change counter at offset 24.
        if (fd < 0 || ::pread(fd, counter, sizeof counter, 24) != sizeof counter)
            return QString();
    }
    char text[128];
    const int n = std::snprintf(text, sizeof text, "%llu:%llu:%lld:%lld.%lld:%lu", qulonglong(st.st_dev),
                                qulonglong(st.st_ino), qlonglong(st.st_size), qlonglong(st.st_mtim.tv_sec),
                                qlonglong(st.st_mtim.tv_nsec),
                                (ulong(counter[0]) << 24) | (ulong(counter[1]) << 16) | (ulong(counter[2]) << 8)
                                    | ulong(counter[3]));
    // A failed or truncated format gives an empty stamp.
    return n > 0 && n < int(sizeof text) ? QString::fromLatin1(text, n) : QString();
}

// "2049:1311:40960:100.5:300" splits into five fields and gives file "2049:1311" and commits 300.
// Any other field count, or a counter that is not a number, returns false with file empty and
// commits 0.
bool DbStampCommits(const QString &stamp, QString &file, quint32 &commits)
{
    // DbFileStamp's fields: device, inode, size, time, commit counter.
    const QStringList fields = stamp.split(QLatin1Char(':'));
    bool ok = fields.size() == 5;
    commits = ok ? fields.at(4).toUInt(&ok) : 0;
    file = ok ? fields.at(0) + QLatin1Char(':') + fields.at(1) : QString();
    return ok;
}

// Takes the write lock and rewrites the user version with its own value, then always rolls back,
// so the file's content never changes. It returns false with the message of the first step that
// failed, including a lock still busy after the connection's wait.
bool DbCheckWritable(const QString &fileName, QString &error)
{
    const TClearVectorStateOnExit clear;
    error.clear();
    TThreadConnections &pool = Connections();
    try {
        TThreadConnection &conn = pool.get(fileName);
        QSqlQuery q(conn.db());
        bool ok = q.exec(QStringLiteral("BEGIN IMMEDIATE"));
        // Writing a page (here the header's user version, to its own value)
        // opens the journal beside the file: this is what a read-only file
        // or folder refuses.
        ok = ok && q.exec(QStringLiteral("PRAGMA user_version")) && q.next();
        const qint64 version = ok ? q.value(0).toLongLong() : 0;
        q.finish();
        ok = ok && q.exec(QStringLiteral("PRAGMA user_version=%1").arg(version));
        if (!ok)
            error = q.lastError().text();
        // Rolled back whether or not the steps succeeded; a ROLLBACK outside a transaction only
        // fails.
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        pool.release(conn);
        return ok;
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
}

// ---- text and number helpers -------------------------------------------------

QString SqlQuote(const QString &text)
{
    // Single quotes are doubled and the text is enclosed in quotes: it's becomes 'it''s'.
    QString out = text;
    out.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + out + QLatin1Char('\'');
}

QString SqlIdent(const QString &name)
{
    // Backquotes are doubled and the name is enclosed in backquotes: a`b becomes `a``b`.
    QString out = name;
    out.replace(QLatin1Char('`'), QStringLiteral("``"));
    return QLatin1Char('`') + out + QLatin1Char('`');
}

// An out-of-range row or column gives def, so callers can read cell (0,0) of an empty result
// without a check.
QString TableCell(const dasa &rows, int row, int col, const QString &def)
{
    if (row < 0 || row >= rows.size())
        return def;
    const dsa &r = rows.at(row);
    if (col < 0 || col >= r.size())
        return def;
    return r.at(col);
}

QLocale NumberLocale()
{
    // The default locale, with group separators neither written nor accepted: in an English locale
    // "1,234.5" is refused rather than read as 1234.5.
    QLocale loc;
    loc.setNumberOptions(loc.numberOptions() | QLocale::RejectGroupSeparator
                         | QLocale::OmitGroupSeparator);
    return loc;
}

const TNumberSeparators &NumberSeparators()
{
    // A per-thread cache keyed by the default locale; it is rebuilt on a thread's first call and
    // whenever the default locale changes.
    thread_local QLocale seen = QLocale::c();
    thread_local TNumberSeparators separators;
    thread_local bool taken = false;
    const QLocale now;
    if (!taken || now != seen) {
        const QLocale loc = NumberLocale();
        separators.decimalPoint = loc.decimalPoint();
        separators.negativeSign = loc.negativeSign();
        const QLocale::NumberOptions others
            = loc.numberOptions() & ~QLocale::NumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        // plain means the locale writes ASCII digits and sets no number options besides the two
        // group-separator ones, so FormatFloat can start from the C locale's text and swap the
        // separators.
        separators.plain = loc.zeroDigit() == QLatin1String("0") && others == QLocale::NumberOptions();
        seen = now;
        taken = true;
    }
    return separators;
}

// Accepts the current locale's form and, failing that, a comma or dot as the decimal point. In a
// German locale "3,5" parses directly, and "3.5" (refused there as a group separator) parses on
// the C-locale retry; in an English locale "3,5" becomes "3.5". value is left untouched when the
// result is false.
bool TryParseFloat(const QString &text, double &value)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    bool ok = false;
    double v = NumberLocale().toDouble(t, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        QString dotted = t;
        // Every comma becomes a dot, so "1,234.5" turns into "1.234.5" and still fails.
        dotted.replace(QLatin1Char(','), QLatin1Char('.'));
        v = c.toDouble(dotted, &ok);
    }
    // "nan", "inf" and overflowing texts are no value to compute with.
    if (!ok || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// In a German locale FormatFloat(1234.5, 2) makes "1234.50" in the C locale and swaps the point to
// give "1234,50"; no group separator is ever written. Locales with other digits or options go
// through NumberLocale() on every call.
QString FormatFloat(double value, int decimals)
{
    const TNumberSeparators &separators = NumberSeparators();
    if (!separators.plain)
        return NumberLocale().toString(value, 'f', decimals);
    // The C locale's text with this locale's separators: the same text,
    // without asking the system locale for each part of it.
    static const QLocale c = [] {
        QLocale l = QLocale::c();
        l.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
        return l;
    }();
    QString s = c.toString(value, 'f', decimals);
    if (separators.decimalPoint != QLatin1String(".")) {
        const qsizetype point = s.indexOf(QLatin1Char('.'));
        if (point >= 0)
            s.replace(point, 1, separators.decimalPoint);
    }
    if (separators.negativeSign != QLatin1String("-") && s.startsWith(QLatin1Char('-')))
        s.replace(0, 1, separators.negativeSign);
    return s;
}

// Only ASCII letters count: an empty text returns true, and an accented letter or a digit returns
// false.
bool IsLettersOnly(const QString &text)
{
    for (QChar ch : text) {
        const ushort u = ch.unicode();
        if (!((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')))
            return false;
    }
    return true;
}

// Blanks around the text are ignored, but a sign, a point or an inner blank makes it false, as
// does an empty text.
bool IsAllDigits(const QString &text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return false;
    for (QChar ch : t)
        if (ch.unicode() < '0' || ch.unicode() > '9')
            return false;
    return true;
}

// Each item is trimmed and empty items are kept: {"a ", " ", "b"} gives "a,,b".
QString JoinComma(const QStringList &items)
{
    QStringList trimmed;
    trimmed.reserve(items.size());
    for (const QString &s : items)
        trimmed.append(s.trimmed());
    return trimmed.join(QLatin1Char(','));
}

// Reads a colour as a known name in any case, "$"-prefixed hex, "0x"-prefixed hex or decimal. A
// blank text, an unknown word or a number outside INT32_MIN..UINT32_MAX gives def. A negative
// number keeps its 32-bit pattern, so -1 becomes 0xFFFFFFFF.
TColor StrToColorDef(const QString &text, TColor def)
{
    static const QHash<QString, TColor> names = {
        {QStringLiteral("clblack"), colors::clBlack},       {QStringLiteral("clmaroon"), colors::clMaroon},
        {QStringLiteral("clgreen"), colors::clGreen},       {QStringLiteral("clolive"), colors::clOlive},
        {QStringLiteral("clnavy"), colors::clNavy},         {QStringLiteral("clpurple"), colors::clPurple},
        {QStringLiteral("clteal"), colors::clTeal},         {QStringLiteral("clgray"), colors::clGray},
        {QStringLiteral("clsilver"), colors::clSilver},     {QStringLiteral("clred"), colors::clRed},
        {QStringLiteral("cllime"), colors::clLime},         {QStringLiteral("clyellow"), colors::clYellow},
        {QStringLiteral("clblue"), colors::clBlue},         {QStringLiteral("clfuchsia"), colors::clFuchsia},
        {QStringLiteral("claqua"), colors::clAqua},         {QStringLiteral("clwhite"), colors::clWhite},
        {QStringLiteral("clmoneygreen"), colors::clMoneyGreen}, {QStringLiteral("clskyblue"), colors::clSkyBlue},
        {QStringLiteral("clcream"), colors::clCream},       {QStringLiteral("clmedgray"), colors::clMedGray},
        {QStringLiteral("clltgray"), colors::clSilver},     {QStringLiteral("cldkgray"), colors::clGray},
        {QStringLiteral("clnone"), colors::clNone},         {QStringLiteral("cldefault"), colors::clDefault},
        // System colours, by their usual light-theme values.
        {QStringLiteral("clbtnface"), 0xF0F0F0},            {QStringLiteral("clwindow"), colors::clWhite},
        {QStringLiteral("clwindowtext"), colors::clBlack},  {QStringLiteral("clhighlight"), 0xD77800},
        {QStringLiteral("clhighlighttext"), colors::clWhite}, {QStringLiteral("clform"), 0xF0F0F0},
        {QStringLiteral("clbtntext"), colors::clBlack},     {QStringLiteral("clbtnshadow"), 0xA0A0A0},
        {QStringLiteral("clbtnhighlight"), colors::clWhite}, {QStringLiteral("clgraytext"), 0x6D6D6D},
        {QStringLiteral("clinfobk"), 0xE1FFFF},             {QStringLiteral("clinfotext"), colors::clBlack},
        {QStringLiteral("clmenu"), 0xF0F0F0},               {QStringLiteral("clmenutext"), colors::clBlack},
        {QStringLiteral("clscrollbar"), 0xC8C8C8},          {QStringLiteral("clwindowframe"), 0x646464},
        {QStringLiteral("clactivecaption"), 0xD1B499},      {QStringLiteral("clinactivecaption"), 0xDBCDBF},
        {QStringLiteral("clcaptiontext"), colors::clBlack}, {QStringLiteral("clbackground"), colors::clBlack},
    };
    if (TrimCtl(text).isEmpty())
        return def;
    // The name lookup lowers the text but does not trim it.
    const auto it = names.constFind(text.toLower());
    if (it != names.constEnd())
        return it.value();
    bool ok = false;
    qint64 v = 0;
    if (text.startsWith(QLatin1Char('$')))
        v = text.mid(1).toLongLong(&ok, 16);
    else if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
        v = text.mid(2).toLongLong(&ok, 16);
    else
        v = text.toLongLong(&ok, 10);
    if (!ok || v < INT32_MIN || v > UINT32_MAX)
        return def;
    return static_cast<TColor>(static_cast<quint32>(v));
}

QString ColorToString(TColor c)
{
    // clltgray and cldkgray are read as clSilver and clGray and so are written back under those
    // names; system colour names are never written, only their numbers.
    static const std::pair<TColor, const char *> names[] = {
        {colors::clBlack, "clBlack"},   {colors::clMaroon, "clMaroon"}, {colors::clGreen, "clGreen"},
        {colors::clOlive, "clOlive"},   {colors::clNavy, "clNavy"},     {colors::clPurple, "clPurple"},
        {colors::clTeal, "clTeal"},     {colors::clGray, "clGray"},     {colors::clSilver, "clSilver"},
        {colors::clRed, "clRed"},       {colors::clLime, "clLime"},     {colors::clYellow, "clYellow"},
        {colors::clBlue, "clBlue"},     {colors::clFuchsia, "clFuchsia"}, {colors::clAqua, "clAqua"},
        {colors::clWhite, "clWhite"},   {colors::clMoneyGreen, "clMoneyGreen"},
        {colors::clSkyBlue, "clSkyBlue"}, {colors::clCream, "clCream"}, {colors::clMedGray, "clMedGray"},
        {colors::clNone, "clNone"},     {colors::clDefault, "clDefault"},
    };
    for (const auto &[value, name] : names)
        if (value == c)
            return QString::fromLatin1(name);
    // Any other value is written as "$" and eight upper-case hex digits, e.g. 0x1A2B gives
    // "$00001A2B", which StrToColorDef reads back.
    return QStringLiteral("$%1").arg(static_cast<quint32>(c), 8, 16, QLatin1Char('0')).toUpper();
}

float ClampPercent(float percent)
{
    // A NaN fails both tests and is returned unchanged.
    if (percent < 0.0f)
        return 0.0f;
    if (percent > 100.0f)
        return 100.0f;
    return percent;
}

float ValueToPercent(float value, float min, float max)
{
    // The tolerance is 0.01% of the smaller end's magnitude, but at least 0.0001. A range of
    // 0..200 takes 50 to 25%, while 1000..1000.05 is narrower than its 0.1 tolerance and gives 0.
    const float tol = std::max(std::min(std::fabs(min), std::fabs(max)) * 0.0001f, 0.0001f);
    if (std::fabs(max - min) <= tol)
        return 0.0f;
    return ClampPercent((value - min) / (max - min) * 100.0f);
}

float PercentOfRange(float min, float max, float percent)
{
    // Not clamped: 0..200 at 150% gives 300.
    return min + (max - min) * percent / 100.0f;
}

QString FloatToDotText(double value)
{
    // Six decimals with trailing zeros cut. 2.5 gives "2.5" and 3.0 gives "3"; -0.0000001 rounds
    // to "-0.000000", is cut to "-0" and then becomes "0".
    QString s = QLocale::c().toString(value, 'f', 6);
    if (s.contains(QLatin1Char('.'))) {
        while (s.endsWith(QLatin1Char('0')))
            s.chop(1);
        if (s.endsWith(QLatin1Char('.')))
            s.chop(1);
    }
    if (s == QStringLiteral("-0"))
        s = QStringLiteral("0");
    return s;
}

QString FormatSystemDateTime(const QDateTime &when)
{
    const QLocale loc;
    // Qt's long time format carries the zone name; the stored texts never did.
    QString timeFmt = loc.timeFormat(QLocale::LongFormat);
    // Removes each standalone run of 't' together with the blanks around it, so "HH:mm:ss t"
    // becomes "HH:mm:ss" after trimming.
    static const QRegularExpression zone(QStringLiteral("\\s*\\bt+\\b\\s*"));
    timeFmt.replace(zone, QStringLiteral(" "));
    timeFmt = timeFmt.trimmed();
    return loc.toString(when.date(), QLocale::ShortFormat) + QLatin1Char(' ')
           + loc.toString(when.time(), timeFmt);
}

QString NowSystemDateTimeText() { return FormatSystemDateTime(QDateTime::currentDateTime()); }

QString TrimCtl(const QString &text)
{
    // Drops characters below code 33 (space and control characters) at both ends; other Unicode
    // blanks, such as a no-break space, stay.
    int b = 0, e = text.size();
    while (b < e && text.at(b).unicode() < 33)
        ++b;
    while (e > b && text.at(e - 1).unicode() < 33)
        --e;
    return text.mid(b, e - b);
}

// ---- prompter ------------------------------------------------------------------

void SetUserPrompter(IUserPrompter *prompter) { g_prompter = prompter; }
IUserPrompter *UserPrompter() { return g_prompter; }

bool ConfirmContinue(const QString &caption, const QString &message)
{
    // The question follows a blank line, or stands alone when the message is blank; without a
    // prompter the answer is no.
    QString text = message.trimmed();
    if (!text.isEmpty())
        text += QStringLiteral("\r\n\r\n");
    text += TranslateUiText(QStringLiteral("Continue?"));
    return g_prompter && g_prompter->AskYesNo(caption, text);
}

void OneLineMess(const QString &text)
{
    if (g_prompter)
        g_prompter->ShowMessage(text);
}

// ---- settings state ----------------------------------------------------------------

std::atomic<bool> AutoReadEnabled{false};
std::atomic<bool> InTimer{false};
// Shared across threads; ThreadRunning marks a read cycle that was started and has not yet been
// published by its host.
std::atomic<bool> ThreadRunning{false};
// The numeric settings keep these defaults until ReadTcpTimeoutAndScaling and
// ReadOpenMeteoInterval load the settings row.
std::atomic<int> TcpTimeoutMs{5000};
std::atomic<int> IndicatorScaling{100};
std::atomic<bool> ServiceModeActive{false};
std::atomic<bool> ServiceModeAuto{false};
std::atomic<int> OpenMeteoIntervalMin{15};
QString ComPortText;
const QString DefaultUpdateUrl = QStringLiteral("https://updates.brilo-kelvanta.example/kelvanta/");
// Starts at the default, and ReadUpdateUrl falls back to it for a blank cell.
QString UpdateUrl = DefaultUpdateUrl;

bool TextIsTrue(const QString &text)
{
    // Case-insensitive after trimming: "Run" and " YES " are true, while "2", "y" or an empty text
    // are false.
    const QString t = TrimCtl(text).toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes")
           || t == QLatin1String("on") || t == QLatin1String("run");
}

bool ColumnExists(const QString &table, const QString &column, bool *readOk)
{
    return ColumnExistsInFile(kAppDatabase, table, column, readOk);
}

bool TableExists(const QString &table)
{
    dasa rows;
    // A failed read looks the same as a missing table, and the name must match exactly as stored.
    DbSelect(rows, QStringLiteral("SELECT 1 FROM `sqlite_master` WHERE `type`='table' AND `name`=") + SqlQuote(table)
                       + QStringLiteral(" LIMIT 1"));
    return !rows.isEmpty();
}

bool ColumnExistsInFile(const QString &fileName, const QString &table, const QString &column, bool *readOk)
{
    dasa rows;
    QString error;
    const bool ok = DbTrySelectFile(rows, fileName,
                                    QStringLiteral("PRAGMA table_info(") + SqlIdent(table) + QStringLiteral(")"),
                                    error);
    if (readOk)
        *readOk = ok;
    const QString want = column.toLower();
    for (const dsa &r : rows)
        if (r.size() >= 2 && r.at(1).trimmed().toLower() == want)
            return true;
    return false;
}

void EnsureServiceModeAutoColumn()
{
    // A check that could not read (a busy file) is not "missing".
    bool readOk = false;
    if (!ColumnExists(QStringLiteral("ini"), QStringLiteral("service-mode-auto"), &readOk) && readOk)
        DbExec(QStringLiteral("ALTER TABLE `ini` ADD COLUMN `service-mode-auto` TEXT DEFAULT '0'"));
}

void ReadServiceModeAuto()
{
    EnsureServiceModeAutoColumn();
    // Reset first, so a failed read leaves the mode off.
    ServiceModeAuto = false;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`service-mode-auto`,'0') FROM `ini` LIMIT 1"));
    if (!rows.isEmpty() && !rows.first().isEmpty())
        ServiceModeAuto = TextIsTrue(rows.first().first());
    // Loading the setting also sets the session's mode to it; WriteServiceModeAuto changes only
    // the stored setting and ServiceModeAuto.
    ServiceModeActive = ServiceModeAuto.load();
}

void WriteServiceModeAuto(bool enabled)
{
    EnsureServiceModeAutoColumn();
    // No WHERE clause: every `ini` row gets the value.
    DbExec(QStringLiteral("UPDATE `ini` SET `service-mode-auto`=")
           + SqlQuote(enabled ? QStringLiteral("1") : QStringLiteral("0")));
    ServiceModeAuto = enabled;
}

void EnsureOpenMeteoIntervalColumn()
{
    // A check that could not read (a busy file) is not "missing".
    bool readOk = false;
    if (!ColumnExists(QStringLiteral("ini"), QStringLiteral("openmeteo-temp-interval-min"), &readOk) && readOk)
        DbExec(QStringLiteral(
            "ALTER TABLE `ini` ADD COLUMN `openmeteo-temp-interval-min` TEXT DEFAULT '15'"));
    // Runs even when the column already existed, so a NULL or blank cell reads as 15 from then on.
    DbExec(QStringLiteral("UPDATE `ini` SET `openmeteo-temp-interval-min`='15' WHERE "
                          "`openmeteo-temp-interval-min` IS NULL OR "
                          "TRIM(CAST(`openmeteo-temp-interval-min` AS TEXT))=''"));
}

void ReadOpenMeteoInterval()
{
    EnsureOpenMeteoIntervalColumn();
    OpenMeteoIntervalMin = 15;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`openmeteo-temp-interval-min`,'15') FROM `ini` LIMIT 1"));
    if (!rows.isEmpty() && !rows.first().isEmpty()) {
        const QString cell = rows.first().first().trimmed();
        bool ok = false;
        const int v = cell.toInt(&ok, 10);
        // Only a positive number written in digits is taken: "0", "-5", "+5" and "5.5" leave 15.
        if (ok && IsAllDigits(cell) && v > 0)
            OpenMeteoIntervalMin = v;
    }
}

void WriteOpenMeteoInterval(int minutes)
{
    EnsureOpenMeteoIntervalColumn();
    // Values below 1 are stored as 1.
    if (minutes < 1)
        minutes = 1;
    DbExec(QStringLiteral("UPDATE `ini` SET `openmeteo-temp-interval-min`=")
           + SqlQuote(QString::number(minutes)));
    OpenMeteoIntervalMin = minutes;
}

void EnsureUpdateUrlColumn()
{
    // A check that could not read (a busy file) is not "missing".
    bool readOk = false;
    if (!ColumnExists(QStringLiteral("ini"), QStringLiteral("update-url"), &readOk) && readOk)
        DbExec(QStringLiteral("ALTER TABLE `ini` ADD COLUMN `update-url` TEXT DEFAULT ")
               + SqlQuote(DefaultUpdateUrl));
    DbExec(QStringLiteral("UPDATE `ini` SET `update-url`=") + SqlQuote(DefaultUpdateUrl)
           + QStringLiteral(" WHERE `update-url` IS NULL OR TRIM(CAST(`update-url` AS TEXT))=''"));
}

void ReadUpdateUrl()
{
    EnsureUpdateUrlColumn();
    UpdateUrl = DefaultUpdateUrl;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`update-url`,'') FROM `ini` LIMIT 1"));
    if (!rows.isEmpty() && !rows.first().isEmpty())
        UpdateUrl = rows.first().first().trimmed();
    // A blank cell, a missing row or a failed read leaves the default.
    if (UpdateUrl.isEmpty())
        UpdateUrl = DefaultUpdateUrl;
}

void WriteUpdateUrl(const QString &url)
{
    EnsureUpdateUrlColumn();
    // A blank URL is stored as it is, and the next Ensure call refills it with the default.
    DbExec(QStringLiteral("UPDATE `ini` SET `update-url`=") + SqlQuote(url.trimmed()));
    UpdateUrl = url.trimmed();
}

void ReadHaltRover()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `halt-rover` FROM `ini`"));
    // Only the exact text "run" enables reading, with case and blanks significant, unlike
    // TextIsTrue; no row or a failed read disables it.
    AutoReadEnabled = !rows.isEmpty() && !rows.first().isEmpty()
                      && rows.first().first() == QLatin1String("run");
}

namespace {
bool ParseWholeInt(const QString &text, int &out)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok, 10);
    // out is written only on success, so the caller's default survives a bad text.
    if (ok)
        out = v;
    return ok;
}
} // namespace

void ReadTcpTimeoutAndScaling()
{
    // Each value is reset to its default first and replaced only by a whole number read from the
    // first row.
    TcpTimeoutMs = 5000;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `TCPTimeout` FROM `ini`"));
    int v = 0;
    if (ParseWholeInt(TableCell(rows, 0, 0), v))
        TcpTimeoutMs = v;
    IndicatorScaling = 100;
    DbSelect(rows, QStringLiteral("SELECT `indicator-scaling` FROM `ini`"));
    if (ParseWholeInt(TableCell(rows, 0, 0), v))
        IndicatorScaling = v;
}
