#include "UnitHistory.h"

#include "UnitDbHandle.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QFile>
#include <QFileInfo>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QHash>
#include <QLocale>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QWaitCondition>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <memory>

#include <sqlite3.h>

namespace {

QString Tick(const QString &name)
{
    QString n = name;
    n.remove(QLatin1Char('`'));
    return QLatin1Char('`') + n + QLatin1Char('`');
}

bool HistoryFlagOn(const QString &text)
{
    const QString t = text.trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("true") || t == QLatin1String("yes");
}

void ForgetHistorySettings();

QString NowSystemText()
{
    return SystemDateTimeText(QDateTime::currentDateTime());
}

} // namespace

QString SystemDateTimeText(const QDateTime &moment) { return FormatSystemDateTime(moment); }

double HistoryDayNumber(const QDateTime &moment)
{
    static const QDate epoch(1899, 12, 30);
    return double(epoch.daysTo(moment.date()))
           + double(moment.time().msecsSinceStartOfDay()) / 86400000.0;
}

QString SanitizeIndicatorId(const QString &id)
{
    const auto kept = [](ushort u) {
        return (u >= '0' && u <= '9') || (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || u == '_';
    };
    // An id that is already clean (every stored id) is itself, not copied.
    if (!id.isEmpty() && std::all_of(id.cbegin(), id.cend(), [&](QChar ch) { return kept(ch.unicode()); }))
        return id;
    QString out;
    for (QChar ch : id.trimmed()) {
        if (kept(ch.unicode()))
            out.append(ch);
    }
    return out.isEmpty() ? QStringLiteral("0") : out;
}

QString HistoryTableName(const QString &id)
{
    return QStringLiteral("istoric-") + SanitizeIndicatorId(id);
}

bool HistoryColumnExists(const QString &table, const QString &column)
{
    dasa rows;
    HistorySelect(rows, QStringLiteral("PRAGMA table_info(") + Tick(table) + QLatin1Char(')'));
    for (const dsa &row : rows) {
        if (row.size() >= 2 && row.at(1).trimmed().compare(column, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

void EnsureHistoryConfig()
{
    HistoryExec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS `istoric_config` (`indicator_id` TEXT PRIMARY KEY,"
        "`table_name` TEXT NOT NULL,`enabled` INTEGER DEFAULT 0,`sample_interval_min` INTEGER "
        "DEFAULT 0,`last_saved_at` TEXT DEFAULT '',`last_saved_days` TEXT DEFAULT '',"
        "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP,`updated_at` TEXT DEFAULT '')"));
    dasa info;
    QString error;
    // A table that could not be read is not one that lacks the columns.
    if (!DbTrySelectFile(info, kHistoryDatabase, QStringLiteral("PRAGMA table_info(`istoric_config`)"), error))
        return;
    QSet<QString> present;
    for (const dsa &row : std::as_const(info))
        if (row.size() >= 2)
            present.insert(row.at(1).trimmed().toLower());
    for (const char *col : {"last_saved_days", "updated_at", "remote_csv_url"}) {
        const QString c = QString::fromLatin1(col);
        if (!present.contains(c))
            HistoryExec(QStringLiteral("ALTER TABLE `istoric_config` ADD COLUMN `") + c
                        + QStringLiteral("` TEXT DEFAULT ''"));
    }
}

QString HistoryTableColumnsSql()
{
    return QStringLiteral("(`numar_inregistrare` INTEGER PRIMARY KEY AUTOINCREMENT,"
                          "`data` TEXT NOT NULL,`ora` TEXT NOT NULL,"
                          "`titlu_indicator` TEXT DEFAULT '',`produs_masurat` TEXT DEFAULT '',"
                          "`valoare_masurata` TEXT DEFAULT '',`unitate_masura` TEXT DEFAULT '',"
                          "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP)");
}

namespace {

QString CreateHistoryTableSql(const QString &safeId)
{
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + Tick(HistoryTableName(safeId))
           + QLatin1Char(' ') + HistoryTableColumnsSql();
}

QString AddHistoryConfigRowSql(const QString &safeId, const QString &now)
{
    return QStringLiteral("INSERT OR IGNORE INTO `istoric_config`(`indicator_id`,`table_name`,"
                          "`enabled`,`sample_interval_min`,`created_at`) VALUES(")
           + SqlQuote(safeId) + QLatin1Char(',') + SqlQuote(HistoryTableName(safeId)) + QStringLiteral(",0,0,")
           + SqlQuote(now) + QLatin1Char(')');
}

} // namespace

void EnsureHistoryTable(const QString &id)
{
    EnsureHistoryConfig();
    const QString safeId = SanitizeIndicatorId(id);
    HistoryExec(CreateHistoryTableSql(safeId));
    HistoryExec(AddHistoryConfigRowSql(safeId, NowSystemText()));
}

namespace {

// What of the indicators' history is missing: tables (by sanitised id) and
// settings rows, in id order. Table names compare without case, as SQLite's
// do; settings ids exactly, as the key does. A read that fails leaves the
// sets short, and the statements run.
struct TMissingHistory {
    QStringList tables, configs;
};

TMissingHistory MissingHistory()
{
    EnsureHistoryConfig();
    TMissingHistory out;
    dasa indicators;
    DbSelect(indicators, QStringLiteral("SELECT `id` FROM `indicator` ORDER BY `id` ASC"));
    QSet<QString> tables, configured;
    dasa present;
    HistorySelect(present, QStringLiteral("SELECT `name` FROM `sqlite_master` WHERE `type`='table'"));
    for (const dsa &row : std::as_const(present))
        tables.insert(row.value(0).toLower());
    HistorySelect(present, QStringLiteral("SELECT `indicator_id` FROM `istoric_config`"));
    for (const dsa &row : std::as_const(present))
        configured.insert(row.value(0));
    for (const dsa &row : std::as_const(indicators)) {
        const QString safeId = SanitizeIndicatorId(row.value(0));
        // Ids that sanitise alike share one table and row.
        const QString table = HistoryTableName(safeId).toLower();
        if (!tables.contains(table)) {
            out.tables << safeId;
            tables.insert(table);
        }
        if (!configured.contains(safeId)) {
            out.configs << safeId;
            configured.insert(safeId);
        }
    }
    return out;
}

// Runs `statements` in one transaction; when one fails and the batch rolls
// back, each runs on its own, so one failure costs only itself.
void RunHistoryBatch(const QString &file, const QStringList &statements)
{
    QString error;
    if (statements.isEmpty() || DbExecBatchFile(file, statements, error))
        return;
    for (const QString &sql : statements)
        DbExecFile(file, sql);
}


// The settings that decide whether a sample is stored, as `istoric_config`
// holds them.
struct THistoryDue {
    bool enabled = false;
    int interval = 0;
    QString lastDays;
    // The rest of the row the history window shows, kept with it so that
    // the window need not read the file while the maker holds it.
    QString lastSavedAt, remoteUrl;
};

THistoryDue DueFromCells(const QString &enabledText, const QString &intervalText, const QString &lastDays,
                         const QString &lastSavedAt = QString(), const QString &remoteUrl = QString())
{
    THistoryDue d;
    d.enabled = HistoryFlagOn(enabledText.trimmed().isEmpty() ? QStringLiteral("0") : enabledText);
    bool ok = false;
    const int v = intervalText.trimmed().toInt(&ok, 10);
    d.interval = ok ? v : 0;
    d.lastDays = lastDays;
    d.lastSavedAt = lastSavedAt;
    d.remoteUrl = remoteUrl.trimmed();
    return d;
}

QString SavedAtText(const QDateTime &now) { return now.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); }

// Step 4 of storing a sample: the due test.
bool SampleDue(const THistoryDue &due, double nowDays)
{
    if (!due.enabled || due.interval < 1)
        return false;
    double last = 0;
    if (!due.lastDays.trimmed().isEmpty() && TryParseFloat(due.lastDays, last)) {
        // Whole milliseconds, so a sample exactly one interval later is due
        // despite the rounding of the stored day number. A negative elapsed
        // time (clock set back) makes the sample due rather than block history.
        const double elapsedMs = std::round((nowDays - last) * 86400000.0);
        if (elapsedMs >= 0 && elapsedMs < double(due.interval) * 60000.0)
            return false;
    }
    return true;
}

QString DayNumberText(double days) { return QLocale::c().toString(days, 'g', 15); }

// Steps 5 and 6: the row and the record of its time.
QString InsertSampleSql(const QString &safeId, const QString &title, const QString &product, const QString &value,
                        const QString &unit, const QDateTime &now)
{
    return QStringLiteral("INSERT INTO ") + Tick(HistoryTableName(safeId))
           + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,"
                            "`valoare_masurata`,`unitate_masura`) VALUES(")
           + SqlQuote(now.toString(QStringLiteral("yyyy-MM-dd"))) + QLatin1Char(',')
           + SqlQuote(now.toString(QStringLiteral("HH:mm:ss"))) + QLatin1Char(',') + SqlQuote(title)
           + QLatin1Char(',') + SqlQuote(product) + QLatin1Char(',') + SqlQuote(value) + QLatin1Char(',')
           + SqlQuote(unit) + QLatin1Char(')');
}

QString RecordSampleSql(const QString &safeId, const QDateTime &now, const QString &dayText)
{
    return QStringLiteral("UPDATE `istoric_config` SET `last_saved_at`=")
           + SqlQuote(SavedAtText(now)) + QStringLiteral(", `last_saved_days`=")
           + SqlQuote(dayText) + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
           + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(safeId);
}

// Steps 4 to 7 for one sample. On success `due.lastDays` holds the new day
// number.
// The row and the record of its time go in one transaction: a row without
// its record would be stored again by the next reading.
bool WriteSampleIfDue(const QString &safeId, THistoryDue &due, const QString &title, const QString &product,
                      const QString &value, const QString &unit, const QDateTime &now, QString *error = nullptr)
{
    const double nowDays = HistoryDayNumber(now);
    if (!SampleDue(due, nowDays))
        return false;
    const QString dayText = DayNumberText(nowDays);
    const QStringList statements{InsertSampleSql(safeId, title, product, value, unit, now),
                                 RecordSampleSql(safeId, now, dayText)};
    QString failure;
    if (!DbExecBatchFile(kHistoryDatabase, statements, failure)) {
        // The table may have been dropped since the settings were read.
        EnsureHistoryTable(safeId);
        if (!DbExecBatchFile(kHistoryDatabase, statements, failure)) {
            if (error)
                *error = failure;
            return false;
        }
    }
    due.lastDays = dayText;
    return true;
}

QString HistoryProblemText(const QString &detail)
{
    return TranslateUiText(QStringLiteral("History not stored: ")) + kHistoryDatabase + QStringLiteral(" (")
           + detail.trimmed() + QLatin1Char(')');
}

// ---- the settings held in memory ---------------------------------------------

// `istoric_config` as last read, kept until something other than this
// process's own writes changes the file: a cycle otherwise read every
// indicator's settings again though they change only when the history window
// saves. The stamp is taken before the read, and again after this process's
// own writes. The table maker's commits (its tables, and the readings handed
// to it) are told here by the commit counts they gave the file: a file that
// changed by those alone keeps the copy, which would otherwise be read again
// after every new table, and each read parses every table's definition.
struct THistorySettingsCache {
    QMutex lock;
    QString stamp;
    QHash<QString, THistoryDue> settings;
    QHash<QString, THistorySettings::TEntry> entries; // the same, as callers see it

    // Told by the maker.
    QString makerFile;          // the file its counts are of (DbStampCommits)
    QSet<quint32> makerCommits; // the commit counts its commits gave the file
    qint64 makerCommitting = -1;
    bool makerHoldsFile = false; // the journal beside the file is its own
    // Settings rows in the file other than the copy expected (a handed
    // reading not stored, a row it made), and whether the copy must be read
    // again instead (a transaction that failed as a whole).
    QHash<QString, THistoryDue> corrections;
    bool stale = false;
    QString failure; // why a handed reading was not stored, until told
};

QHash<QString, THistorySettings::TEntry> EntriesOf(const QHash<QString, THistoryDue> &settings)
{
    QHash<QString, THistorySettings::TEntry> entries;
    entries.reserve(settings.size());
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        entries.insert(it.key(), {it.value().enabled, it.value().interval});
    return entries;
}
THistorySettingsCache &SettingsCache()
{
    static THistorySettingsCache cache;
    return cache;
}

void ForgetHistorySettings()
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    c.stamp.clear();
    c.settings.clear();
    c.entries.clear();
    c.corrections.clear();
}

// What the maker found, taken into the copy (with the lock held). False
// when the copy must be read again.
bool TakeMakerNews(THistorySettingsCache &c)
{
    if (c.stale) {
        c.corrections.clear();
        return false;
    }
    for (auto it = c.corrections.constBegin(); it != c.corrections.constEnd(); ++it) {
        c.settings.insert(it.key(), it.value());
        c.entries.insert(it.key(), {it.value().enabled, it.value().interval});
    }
    c.corrections.clear();
    return true;
}

// The copy is current for `stamp` (with the lock held): the maker's counts up
// to it are not asked for again. Dropped, they cannot be taken for the
// commits of a file that comes later under the same name (and may reuse the
// old file's inode once nothing holds it open).
void HoldCopyStamp(THistorySettingsCache &c, const QString &stamp)
{
    c.stamp = stamp;
    QString file;
    quint32 now = 0;
    if (!DbStampCommits(stamp, file, now) || file != c.makerFile) {
        c.makerCommits.clear();
        return;
    }
    for (auto it = c.makerCommits.begin(); it != c.makerCommits.end();)
        it = now - *it < 0x80000000u ? c.makerCommits.erase(it) : std::next(it);
}

// Whether the copy still says what the file does (with the lock held): the
// file is as it was, or changed by the maker's commits alone (then the copy
// is marked current for the file as it is now). A journal beside the file
// (a write under way, one left by a crash, or something in its place) is read
// through SQLite: it may have to be rolled back, or may make the file
// unusable, which must be told; the maker's own journal excepted.
bool HeldCopyCurrent(THistorySettingsCache &c, const QString &stamp, bool journal)
{
    if (!TakeMakerNews(c) || stamp.isEmpty() || c.stamp.isEmpty() || (journal && !c.makerHoldsFile))
        return false;
    if (stamp == c.stamp)
        return true;
    QString heldFile, file;
    quint32 held = 0, now = 0;
    if (!DbStampCommits(c.stamp, heldFile, held) || !DbStampCommits(stamp, file, now) || file != heldFile
        || file != c.makerFile)
        return false;
    const quint32 newer = now - held;
    if (newer == 0 || newer > quint32(c.makerCommits.size()) + 1)
        return false;
    for (quint32 k = 1; k <= newer; ++k) {
        if (c.makerCommits.contains(held + k))
            continue;
        // The maker's commit under way, not told yet: the copy stands as
        // current for the file before it.
        return k == newer && c.makerCommitting == qint64(held + k);
    }
    HoldCopyStamp(c, stamp);
    return true;
}

// The settings of every indicator; false (with the problem) when they could
// not be read. `current` (when given) gets the stamp they are current for,
// empty when they were not taken from a file without a journal.
bool ReadHistorySettings(QHash<QString, THistoryDue> &settings, QString *problem, QString *current = nullptr)
{
    THistorySettingsCache &c = SettingsCache();
    const QString stamp = DbFileStamp(kHistoryDatabase);
    const bool journal = QFileInfo::exists(kHistoryDatabase + QStringLiteral("-journal"));
    if (current)
        current->clear();
    {
        QMutexLocker locker(&c.lock);
        if (HeldCopyCurrent(c, stamp, journal)) {
            settings = c.settings;
            if (current)
                *current = c.stamp;
            return true;
        }
        c.stale = false;
    }
    dasa rows;
    QString readError;
    if (!DbTrySelectFile(rows, kHistoryDatabase,
                         QStringLiteral("SELECT `indicator_id`, IFNULL(`enabled`,0), "
                                        "IFNULL(`sample_interval_min`,0), IFNULL(`last_saved_days`,''), "
                                        "IFNULL(`last_saved_at`,''), IFNULL(`remote_csv_url`,'') "
                                        "FROM `istoric_config`"),
                         readError)) {
        // No settings table yet is a new file; anything else is a problem.
        EnsureHistoryConfig();
        if (!DbTrySelectFile(rows, kHistoryDatabase, QStringLiteral("SELECT COUNT(*) FROM `istoric_config`"),
                             readError)) {
            if (problem)
                *problem = HistoryProblemText(readError);
            return false;
        }
        rows.clear();
        settings.clear();
        return true;
    }
    settings.clear();
    settings.reserve(rows.size());
    for (const dsa &row : std::as_const(rows))
        if (row.size() >= 6)
            settings.insert(row.at(0), DueFromCells(row.at(1), row.at(2), row.at(3), row.at(4), row.at(5)));
    const QHash<QString, THistorySettings::TEntry> entries = EntriesOf(settings);
    QMutexLocker locker(&c.lock);
    HoldCopyStamp(c, stamp);
    c.settings = settings;
    c.entries = entries;
    if (current && !journal)
        *current = stamp;
    return true;
}

// After this process wrote rows: the copy holds their times, and the file's
// new stamp is ours.
void RememberHistorySettings(const QHash<QString, THistoryDue> &settings)
{
    THistorySettingsCache &c = SettingsCache();
    const QString stamp = DbFileStamp(kHistoryDatabase);
    QMutexLocker locker(&c.lock);
    HoldCopyStamp(c, stamp);
    c.settings = settings;
    // The switches and intervals did not change; only the times did.
}

// After rows were handed to the maker: the copy holds their times; the
// file's stamp moves with the maker's commits.
void RememberHandedSettings(const QHash<QString, THistoryDue> &settings)
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    c.settings = settings;
}

// Why a handed reading was not stored, once (empty when nothing failed).
QString TakeHandedFailure()
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    QString failure;
    failure.swap(c.failure);
    return failure;
}

// ---- what the maker tells ------------------------------------------------------

void NoteMakerHoldsFile(bool holds)
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    c.makerHoldsFile = holds;
}

// A new maker: the counts of one before it are not its own.
void NoteMakerStarted()
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    c.makerFile.clear();
    c.makerCommits.clear();
}

// Its commit is under way (`commits`: the count it gives the file) or, with
// `committing` false, has ended (`committed`: it raised the count).
void NoteMakerCommit(const QString &file, quint32 commits, bool committing, bool committed)
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    if (file != c.makerFile) {
        // Another file under the name: the counts told of the last one are not its own.
        c.makerFile = file;
        c.makerCommits.clear();
    }
    c.makerCommitting = committing ? qint64(commits) : -1;
    if (committed)
        c.makerCommits.insert(commits);
}

void TellMakerFound(const QHash<QString, THistoryDue> &corrections, bool stale, const QString &failure)
{
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    for (auto it = corrections.constBegin(); it != corrections.constEnd(); ++it)
        c.corrections.insert(it.key(), it.value());
    c.stale = c.stale || stale;
    if (c.failure.isEmpty())
        c.failure = failure;
}

// ---- the table maker ---------------------------------------------------------

// A reading handed to the maker, its statements made on the main thread.
struct THandedSample {
    QString safeId;
    QStringList make;    // its table and settings row, made when missing
    QString settingsSql; // its settings row, read in the maker's transaction
    QString insertSql, recordSql;
    double nowDays = 0;
    QString dayText, savedAtText;
    // The copy held found it due, storage on at this interval (else it had
    // no settings row, and the file's row decides).
    bool expected = false;
    int interval = 0;
};

QString SettingsRowSql(const QString &safeId)
{
    return QStringLiteral("SELECT IFNULL(`enabled`,0), IFNULL(`sample_interval_min`,0), "
                          "IFNULL(`last_saved_days`,''), IFNULL(`last_saved_at`,''), IFNULL(`remote_csv_url`,'') "
                          "FROM `istoric_config` WHERE `indicator_id`=")
           + SqlQuote(safeId) + QStringLiteral(" LIMIT 1");
}

// One statement on the maker's connection: SQLite's result code; the first
// row's texts in `row` when given.
int RunStatement(sqlite3 *db, const QString &sql, QStringList *row = nullptr)
{
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    int rc = sqlite3_prepare_v2(db, text.constData(), int(text.size()), &stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
            if (row && row->isEmpty())
                for (int col = 0; col < sqlite3_column_count(stmt); ++col)
                    row->append(
                        QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, col))));
        if (rc == SQLITE_DONE)
            rc = SQLITE_OK;
    }
    sqlite3_finalize(stmt);
    return rc;
}

QString SqliteMessage(sqlite3 *db) { return QString::fromUtf8(sqlite3_errmsg(db)); }

// A table that cannot be made is told once a run in the program's log, not
// at every hand-over.
void TellTableNotMade(const QString &table, const QString &reason)
{
    static QMutex lock;
    static QSet<QString> told;
    QMutexLocker locker(&lock);
    if (told.contains(table))
        return;
    told.insert(table);
    qWarning("History table %s was not made: %s", qUtf8Printable(table), qUtf8Printable(reason));
}

// A transaction on this thread's own connection that holds the write lock
// from its start: the commit count read then is the one its commit raises,
// which tells the settings check that the commit was this process's own (the
// maker's, and a window's settings saved while it runs).
class TCountedTransaction {
public:
    explicit TCountedTransaction(QString file) : file_(std::move(file)) {}

    // SQLite's result code of BEGIN IMMEDIATE after waiting up to `waitMs`.
    int Begin(sqlite3 *db, int waitMs)
    {
        sqlite3_busy_timeout(db, waitMs);
        const int rc = RunStatement(db, QStringLiteral("BEGIN IMMEDIATE"));
        if (rc != SQLITE_OK)
            return rc;
        QStringList version;
        RunStatement(db, QStringLiteral("PRAGMA schema_version"), &version);
        schemaBefore_ = version.value(0);
        changesBefore_ = sqlite3_total_changes64(db);
        counted_ = DbStampCommits(DbFileStamp(file_), countedFile_, countBefore_);
        NoteMakerHoldsFile(true);
        return SQLITE_OK;
    }

    // SQLite's result code of COMMIT; on failure the transaction is rolled
    // back and `error` says why.
    int Commit(sqlite3 *db, QString &error)
    {
        QStringList version;
        RunStatement(db, QStringLiteral("PRAGMA schema_version"), &version);
        // A transaction that changed nothing leaves the count as it was.
        const bool counted =
            counted_ && (version.value(0) != schemaBefore_ || sqlite3_total_changes64(db) != changesBefore_);
        if (counted)
            NoteMakerCommit(countedFile_, countBefore_ + 1, true, false);
        const int rc = RunStatement(db, QStringLiteral("COMMIT"));
        const bool committed = rc == SQLITE_OK;
        if (!committed) {
            error = SqliteMessage(db);
            RunStatement(db, QStringLiteral("ROLLBACK"));
        }
        if (counted)
            NoteMakerCommit(countedFile_, countBefore_ + 1, false, committed);
        NoteMakerHoldsFile(false);
        return rc;
    }

    void Rollback(sqlite3 *db)
    {
        if (!sqlite3_get_autocommit(db))
            RunStatement(db, QStringLiteral("ROLLBACK"));
        NoteMakerHoldsFile(false);
    }

private:
    const QString file_;
    QString schemaBefore_, countedFile_;
    qint64 changesBefore_ = 0;
    quint32 countBefore_ = 0;
    bool counted_ = false;
};

// A wait for the file: at most `eachMs`, and never past `limit`.
int LockWaitMs(const QDeadlineTimer &limit, int eachMs)
{
    return int(std::clamp<qint64>(limit.remainingTime(), 0, eachMs));
}

// `statements` in one counted transaction, each wait for the file (its
// start, its commit) at most `eachMs` and none past `limit`; the last one
// must change a row. False with the reason (all rolled back) otherwise.
bool RunWrite(sqlite3 *db, TCountedTransaction &tx, const QStringList &statements, const QDeadlineTimer &limit,
              int eachMs, QString &error)
{
    // The thread's connection serves its other statements too: they wait
    // `eachMs` again after.
    struct TRestoreWait {
        sqlite3 *db;
        int ms;
        ~TRestoreWait() { sqlite3_busy_timeout(db, ms); }
    } restore{db, eachMs};
    if (tx.Begin(db, LockWaitMs(limit, eachMs)) != SQLITE_OK) {
        error = SqliteMessage(db);
        return false;
    }
    for (const QString &sql : statements) {
        if (RunStatement(db, sql) != SQLITE_OK) {
            error = SqliteMessage(db);
            tx.Rollback(db);
            return false;
        }
    }
    if (sqlite3_changes(db) < 1) {
        error = QStringLiteral("no settings row was changed");
        tx.Rollback(db);
        return false;
    }
    // The commit waits for readers of the file no longer than the caller.
    sqlite3_busy_timeout(db, LockWaitMs(limit, eachMs));
    return tx.Commit(db, error) == SQLITE_OK;
}

// Makers started and not yet ended; read from any thread.
std::atomic<int> g_makersActive{0};
// A write of a window handed to the maker (a settings save): its
// connection knows every table it made, where another connection would
// first read the definitions of ten thousand tables again. The window waits
// for it until `limit`: one the maker has not begun by then is withdrawn and
// never made, so that the window's "not saved" holds; one begun is waited
// for to its end, its waits for the file ending at `limit` too. Which of the
// two is decided under the maker's lock.
struct THandedWrite {
    QStringList statements; // the last one must change a row
    QDeadlineTimer limit;
    // Set with the maker's lock held.
    bool begun = false;
    bool withdrawn = false;
    bool done = false;
    bool ok = false;
    QString error;
};

// Makes history tables on a thread of its own. Every new table costs SQLite
// in proportion to the tables already in the file (it reads its schema list
// again and walks every table it knows), so ten thousand take tens of
// seconds: a start leaves them here, made in short transactions, so that a
// window waits for at most one of them. While it runs, the readings the
// cycles store are handed to it too, and stored before any further table:
// on the main thread they waited for its transactions, and each statement
// there parsed again the definitions of every table, which each new table
// changes.
class THistoryTableMaker final : public QThread {
public:
    explicit THistoryTableMaker(QString file) : file_(std::move(file)), tx_(file_) {}
    // The tables still to make, in place of those handed earlier; false once
    // the thread no longer looks.
    bool Hand(const QStringList &safeIds)
    {
        QMutexLocker locker(&lock_);
        if (done_)
            return false;
        queue_ = safeIds;
        next_ = 0;
        return true;
    }
    // Readings to store; false once the thread no longer looks (the caller
    // stores them itself).
    bool HandSamples(const QVector<THandedSample> &samples)
    {
        QMutexLocker locker(&lock_);
        if (done_)
            return false;
        samples_ += samples;
        wake_.wakeAll();
        return true;
    }
    // A window's write, made before any further table or reading; false
    // once the thread no longer looks (the caller writes it itself).
    bool HandWrite(const std::shared_ptr<THandedWrite> &write)
    {
        QMutexLocker locker(&lock_);
        if (done_)
            return false;
        writes_.append(write);
        wake_.wakeAll();
        return true;
    }
    // Waits for a handed write: true when it was made or failed (`ok` says
    // which), false when it was withdrawn, not begun by its limit.
    bool WaitWritten(THandedWrite &write)
    {
        QMutexLocker locker(&lock_);
        while (!write.done) {
            if (!write.begun && write.limit.hasExpired()) {
                write.withdrawn = true;
                return false;
            }
            written_.wait(&lock_, write.begun ? QDeadlineTimer(QDeadlineTimer::Forever) : write.limit);
        }
        return true;
    }
    // No further table; the readings handed are still stored.
    void RequestStop()
    {
        QMutexLocker locker(&lock_);
        stop_ = true;
        wake_.wakeAll();
    }

protected:
    void run() override
    {
        qsizetype size = 8;
        QDeadlineTimer pause(0);
        for (;;) {
            QVector<THandedSample> samples;
            QVector<std::shared_ptr<THandedWrite>> writes;
            QStringList chunk;
            {
                QMutexLocker locker(&lock_);
                while (writes_.isEmpty() && samples_.isEmpty() && !stop_ && !gaveUp_ && next_ < queue_.size()
                       && !pause.hasExpired())
                    wake_.wait(&lock_, pause);
                if (!writes_.isEmpty()) {
                    writes.swap(writes_);
                } else if (!samples_.isEmpty()) {
                    samples.swap(samples_);
                } else if (!stop_ && !gaveUp_ && next_ < queue_.size()) {
                    chunk = queue_.mid(next_, size);
                    next_ += chunk.size();
                } else {
                    done_ = true;
                    break;
                }
            }
            if (!writes.isEmpty()) {
                for (const auto &write : std::as_const(writes))
                    Write(*write);
                continue;
            }
            if (!samples.isEmpty()) {
                StoreSamples(samples);
                continue;
            }
            qint64 ms = 0;
            const TMade made = MakeTables(chunk, ms);
            if (made != TMade::Made) {
                QMutexLocker locker(&lock_);
                // Held by a window's short transaction (or a slow commit on a
                // busy disk): tried again after the pause, the chunk first.
                // Held for long, or not to be had at all: left to the next
                // start.
                if (!busySince_.isValid())
                    busySince_.start();
                if (made == TMade::Failed || busySince_.elapsed() >= kGiveUpBusyMs) {
                    gaveUp_ = true;
                    continue;
                }
                queue_ = chunk + queue_.mid(next_);
                next_ = 0;
                pause = QDeadlineTimer(kPauseMs);
                continue;
            }
            busySince_.invalidate();
            // About a tenth of a second of statements per transaction,
            // whatever a table costs by now. A slow commit (a busy disk)
            // does not shrink it: more commits would only cost more syncs.
            size = std::clamp<qsizetype>(size * kTransactionMs / std::max<qint64>(1, ms), 1, 512);
            // A writer waiting for the file (a window) retries at most every
            // 100 ms: this pause lets it in before the next transaction
            // takes the file again. Readings handed meanwhile go first.
            pause = QDeadlineTimer(kPauseMs);
        }
        CloseThreadDatabaseConnections();
        g_makersActive.fetch_sub(1);
    }

private:
    static constexpr qint64 kTransactionMs = 100;
    static constexpr int kPauseMs = 110;
    // Each try for the file waits a second; a file held without a break for
    // as long as the program waits for a lock anywhere (another program's
    // transaction) is given up: the tables are left to the next start, and
    // to each table's own users, which make it when missing. Readings wait
    // as long as on the main thread.
    static constexpr int kTablesLockWaitMs = 1000;
    static constexpr qint64 kGiveUpBusyMs = 15000;
    static constexpr int kSamplesLockWaitMs = 15000;

    enum class TMade { Made, Busy, Failed };
    static bool IsBusy(int rc) { return (rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED; }

    sqlite3 *Connection(QString &error)
    {
        sqlite3 *db = DbThreadConnection(file_, error);
        if (db && db != db_) {
            // The schema list is read again for every table: kept in memory,
            // it is not read from the file each time.
            RunStatement(db, QStringLiteral("PRAGMA cache_size=-32768"));
            db_ = db;
        }
        return db;
    }

    // One transaction of tables. A table that cannot be made (its name taken
    // by an index or a view) is told in the log and skipped. Busy when the
    // file is held by another connection now; Failed when it is not to be
    // had (not writable, damaged). `ms`: the statements' time.
    TMade MakeTables(const QStringList &safeIds, qint64 &ms)
    {
        QString error;
        sqlite3 *db = Connection(error);
        if (!db)
            return TMade::Failed;
        const int begun = tx_.Begin(db, kTablesLockWaitMs);
        if (begun != SQLITE_OK)
            return IsBusy(begun) ? TMade::Busy : TMade::Failed;
        QElapsedTimer spent;
        spent.start();
        for (const QString &id : safeIds) {
            const int rc = RunStatement(db, CreateHistoryTableSql(id));
            if (rc == SQLITE_OK)
                continue;
            // An error of the statement alone leaves the transaction open.
            if ((rc & 0xff) != SQLITE_ERROR || sqlite3_get_autocommit(db)) {
                tx_.Rollback(db);
                return IsBusy(rc) ? TMade::Busy : TMade::Failed;
            }
            TellTableNotMade(HistoryTableName(id), SqliteMessage(db));
        }
        ms = spent.elapsed();
        const int committed = tx_.Commit(db, error);
        if (committed == SQLITE_OK)
            return TMade::Made;
        return IsBusy(committed) ? TMade::Busy : TMade::Failed;
    }

    // A window's write in a transaction of its own, unless the window has
    // given up on it; the window waits for it.
    void Write(THandedWrite &write)
    {
        {
            QMutexLocker locker(&lock_);
            if (write.withdrawn)
                return;
            write.begun = true;
        }
        QString error;
        sqlite3 *db = Connection(error);
        const bool ok = db && RunWrite(db, tx_, write.statements, write.limit, kSamplesLockWaitMs, error);
        QMutexLocker locker(&lock_);
        write.ok = ok;
        write.error = error;
        write.done = true;
        written_.wakeAll();
    }

    // Readings of the cycles, each stored when its settings row in the file
    // says it is due (the row and the table made first when missing): the
    // test and the row in one transaction, so a reading is stored once,
    // whatever the copy in memory said. Where the file says otherwise than
    // the copy expected, the file's settings go back to it.
    void StoreSamples(const QVector<THandedSample> &samples)
    {
        QString error;
        sqlite3 *db = Connection(error);
        if (!db || tx_.Begin(db, kSamplesLockWaitMs) != SQLITE_OK) {
            TellMakerFound({}, true, db ? SqliteMessage(db) : error);
            return;
        }
        QHash<QString, THistoryDue> found;
        QString failure;
        bool stale = false;
        bool whole = true; // the transaction still stands
        for (const THandedSample &s : samples) {
            auto run = [&](const QString &sql, QStringList *row = nullptr) {
                if (RunStatement(db, sql, row) == SQLITE_OK)
                    return true;
                if (failure.isEmpty())
                    failure = SqliteMessage(db);
                return false;
            };
            if (!run(QStringLiteral("SAVEPOINT `sample`"))) {
                whole = false;
                break;
            }
            bool made = true;
            for (const QString &sql : s.make)
                made = run(sql) && made;
            QStringList row;
            const bool read = run(s.settingsSql, &row) && row.size() >= 5;
            THistoryDue due =
                read ? DueFromCells(row.at(0), row.at(1), row.at(2), row.at(3), row.at(4)) : THistoryDue();
            // A reading taken while storage was on is stored though storage
            // was switched off since; the time of the last row in the file
            // keeps it from being stored twice.
            THistoryDue test = due;
            if (s.expected) {
                test.enabled = true;
                test.interval = s.interval;
            }
            const bool store = made && read && SampleDue(test, s.nowDays);
            const bool stored = store && run(s.insertSql) && run(s.recordSql);
            // No row without the record of its time.
            if (store && !stored)
                RunStatement(db, QStringLiteral("ROLLBACK TO `sample`"));
            RunStatement(db, QStringLiteral("RELEASE `sample`"));
            if (sqlite3_get_autocommit(db)) {
                whole = false;
                break;
            }
            if (stored) {
                due.lastDays = s.dayText;
                due.lastSavedAt = s.savedAtText;
            }
            if (!read)
                stale = true; // no settings row to go by: all are read again
            else if (!stored || !s.expected)
                found.insert(s.safeId, due);
        }
        if (!whole || tx_.Commit(db, error) != SQLITE_OK) {
            if (failure.isEmpty())
                failure = error.isEmpty() ? SqliteMessage(db) : error;
            tx_.Rollback(db);
            TellMakerFound({}, true, failure);
            return;
        }
        TellMakerFound(found, stale, failure);
    }

    const QString file_;
    TCountedTransaction tx_;
    sqlite3 *db_ = nullptr;
    QElapsedTimer busySince_; // since the file was first found held, while it still is
    QMutex lock_;
    QWaitCondition wake_, written_;
    QVector<std::shared_ptr<THandedWrite>> writes_;
    QStringList queue_;
    qsizetype next_ = 0;
    QVector<THandedSample> samples_;
    bool stop_ = false;
    bool gaveUp_ = false;
    bool done_ = false;
};

// The maker of the run; touched on the main thread only.
THistoryTableMaker *g_maker = nullptr;

// Forgets a maker that has ended; true when one is still running.
bool MakerRunning()
{
    if (g_maker && g_maker->isFinished()) {
        delete g_maker;
        g_maker = nullptr;
    }
    return g_maker != nullptr;
}

void MakeMissingHistory(const TMissingHistory &missing)
{
    // All in one transaction: a connection per statement made this cost
    // seconds with a hundred indicators; and only what is missing is
    // written: on a site that has run before every table and settings row is
    // there, and ten thousand statements that change nothing were a large
    // share of its start.
    QStringList statements;
    const QString now = NowSystemText();
    for (const QString &id : missing.tables)
        statements << CreateHistoryTableSql(id);
    for (const QString &id : missing.configs)
        statements << AddHistoryConfigRowSql(id, now);
    RunHistoryBatch(kHistoryDatabase, statements);
}

// Both files as they were when a look found nothing missing. A start looks
// twice (its schema step, then the indicator list), and at ten thousand
// indicators a look reads thirty thousand rows; unchanged files give the
// same answer.
QString g_completeStamps;

QString HistoryStamps()
{
    const QString app = DbFileStamp(kAppDatabase), history = DbFileStamp(kHistoryDatabase);
    return app.isEmpty() || history.isEmpty() ? QString() : app + QLatin1Char('|') + history;
}

} // namespace

void EnsureAllHistoryTables() { MakeMissingHistory(MissingHistory()); }

void EnsureAllHistoryTablesSoon(int madeAtOnce)
{
    const QString stamps = HistoryStamps();
    const bool running = MakerRunning();
    if (!running && !stamps.isEmpty() && stamps == g_completeStamps)
        return;
    g_completeStamps.clear();
    const TMissingHistory missing = MissingHistory();
    if (!running && missing.tables.isEmpty() && missing.configs.isEmpty()) {
        g_completeStamps = stamps;
        return;
    }
    if (!running && missing.tables.size() <= madeAtOnce) {
        MakeMissingHistory(missing);
        return;
    }
    const QString now = NowSystemText();
    QStringList rows;
    for (const QString &id : missing.configs)
        rows << AddHistoryConfigRowSql(id, now);
    RunHistoryBatch(kHistoryDatabase, rows);
    if (missing.tables.isEmpty() || (g_maker && g_maker->Hand(missing.tables)))
        return;
    if (g_maker) {
        // It took its last table as these were handed: it ends at once.
        g_maker->wait();
        delete g_maker;
        g_maker = nullptr;
    }
    // The settings the cycles go by, read now, before the maker holds the
    // file: read at the first cycle, they waited for its commits, seconds on
    // a busy disk. Its commits then keep the copy current.
    {
        QHash<QString, THistoryDue> settings;
        ReadHistorySettings(settings, nullptr);
    }
    NoteMakerStarted();
    auto maker = std::make_unique<THistoryTableMaker>(QFileInfo(kHistoryDatabase).absoluteFilePath());
    maker->Hand(missing.tables);
    g_makersActive.fetch_add(1);
    maker->start();
    if (!maker->isRunning() && !maker->isFinished()) {
        g_makersActive.fetch_sub(1);
        // No thread to be had: made here, as without one.
        MakeMissingHistory(missing);
        return;
    }
    static const bool stopAtExit = [] {
        qAddPostRoutine([] { StopMakingHistoryTables(5000); });
        return true;
    }();
    Q_UNUSED(stopAtExit);
    g_maker = maker.release();
}

bool WaitForHistoryTables(int ms)
{
    if (!MakerRunning())
        return true;
    if (!g_maker->wait(QDeadlineTimer(ms)))
        return false;
    return !MakerRunning();
}

bool StopMakingHistoryTables(int ms)
{
    if (!MakerRunning())
        return true;
    g_maker->RequestStop();
    return WaitForHistoryTables(ms);
}

bool HistoryTablesBeingMade() { return g_makersActive.load() > 0; }

bool ReadAllHistoryConfigs(QHash<QString, THistoryConfigRow> &rows, QString *error)
{
    rows.clear();
    // The copy the cycles go by when it is current (the file changed by the
    // maker's commits alone): read while the maker holds the file, the rows
    // waited for its commits.
    QHash<QString, THistoryDue> settings;
    if (!ReadHistorySettings(settings, error))
        return false;
    rows.reserve(settings.size());
    for (auto it = settings.constBegin(); it != settings.constEnd(); ++it)
        rows.insert(it.key(), {it.value().enabled, it.value().interval, it.value().lastSavedAt, it.value().remoteUrl});
    return true;
}

void EnsureHistoryTablesOf(const QStringList &ids)
{
    // A few a transaction: each new table costs more the more tables the
    // file holds, and the cycles' rows wait for the transaction.
    constexpr qsizetype kTogether = 16;
    if (ids.isEmpty())
        return;
    EnsureHistoryConfig();
    const QString now = NowSystemText();
    for (qsizetype i = 0; i < ids.size(); i += kTogether) {
        QStringList statements;
        for (const QString &id : ids.mid(i, kTogether)) {
            const QString safeId = SanitizeIndicatorId(id);
            statements << CreateHistoryTableSql(safeId) << AddHistoryConfigRowSql(safeId, now);
        }
        RunHistoryBatch(kHistoryDatabase, statements);
    }
}

namespace {

// A window's change to one settings row (made first when missing) in one
// short transaction that reports: the maker's while it runs, else this
// thread's. `apply` then makes the same change in the copy the cycles go by;
// the commit counted as the program's own keeps that copy current, so that a
// save while the tables are being made does not send the next cycle to the
// file.
bool StoreSettingsRow(const QString &safeId, const QString &update, const std::function<void(THistoryDue &)> &apply,
                      QString &error)
{
    error.clear();
    const QStringList statements{AddHistoryConfigRowSql(safeId, NowSystemText()), update};
    // Each wait for the file as long as any statement of the program waits
    // for it; the window waits for two of them: the maker's transaction
    // under way, then this one.
    constexpr int kLockWaitMs = 15000;
    const QDeadlineTimer limit(2 * kLockWaitMs);
    auto handed = std::make_shared<THandedWrite>();
    handed->statements = statements;
    handed->limit = limit;
    if (MakerRunning() && g_maker->HandWrite(handed)) {
        if (!g_maker->WaitWritten(*handed)) {
            error = QStringLiteral("database is locked");
            return false;
        }
        if (!handed->ok) {
            error = handed->error;
            return false;
        }
    } else {
        sqlite3 *db = DbThreadConnection(kHistoryDatabase, error);
        TCountedTransaction tx(QFileInfo(kHistoryDatabase).absoluteFilePath());
        if (!db || !RunWrite(db, tx, statements, limit, kLockWaitMs, error))
            return false;
    }
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    if (!c.stamp.isEmpty()) {
        THistoryDue &due = c.settings[safeId];
        apply(due);
        c.entries.insert(safeId, {due.enabled, due.interval});
    }
    return true;
}

} // namespace

bool StoreHistoryConfig(const QString &id, bool enabled, int intervalMin, QString &error)
{
    const QString safeId = SanitizeIndicatorId(id);
    const int interval = intervalMin < 1 ? 1 : intervalMin;
    return StoreSettingsRow(safeId,
                            QStringLiteral("UPDATE `istoric_config` SET `table_name`=") + SqlQuote(HistoryTableName(safeId))
                                + QStringLiteral(", `enabled`=") + (enabled ? QStringLiteral("1") : QStringLiteral("0"))
                                + QStringLiteral(", `sample_interval_min`=") + QString::number(interval)
                                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(safeId),
                            [&](THistoryDue &due) {
                                due.enabled = enabled;
                                due.interval = interval;
                            },
                            error);
}

bool StoreHistoryRemoteUrl(const QString &id, const QString &url, QString &error)
{
    const QString safeId = SanitizeIndicatorId(id);
    const QString address = url.trimmed();
    return StoreSettingsRow(safeId,
                            QStringLiteral("UPDATE `istoric_config` SET `remote_csv_url`=") + SqlQuote(address)
                                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(safeId),
                            [&](THistoryDue &due) { due.remoteUrl = address; }, error);
}

qint64 CountExistingHistoryRows(const QString &id, bool *ok)
{
    dasa rows;
    QString error;
    const bool read = DbTrySelectFile(rows, kHistoryDatabase,
                                      QStringLiteral("SELECT COUNT(*) FROM ") + Tick(HistoryTableName(id)), error);
    bool parsed = false;
    const qint64 n = TableCell(rows, 0, 0).trimmed().toLongLong(&parsed, 10);
    if (ok)
        *ok = read && parsed;
    return read && parsed ? n : 0;
}

void SetHistoryConfig(const QString &id, bool enabled, int intervalMin)
{
    EnsureHistoryTable(id);
    const QString safeId = SanitizeIndicatorId(id);
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `table_name`=")
                + SqlQuote(HistoryTableName(safeId)) + QStringLiteral(", `enabled`=")
                + (enabled ? QStringLiteral("1") : QStringLiteral("0"))
                + QStringLiteral(", `sample_interval_min`=") + QString::number(intervalMin < 1 ? 1 : intervalMin)
                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(safeId));
    // The history window saved: the next cycle reads the settings again.
    ForgetHistorySettings();
}

bool GetHistoryConfig(const QString &id, bool &enabled, int &intervalMin, QString &lastSavedAt)
{
    enabled = false;
    intervalMin = 0;
    lastSavedAt.clear();
    EnsureHistoryTable(id);
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT IFNULL(`enabled`,0), IFNULL(`sample_interval_min`,0), "
                                       "IFNULL(`last_saved_at`,'') FROM `istoric_config` "
                                       "WHERE `indicator_id`=")
                            + SqlQuote(SanitizeIndicatorId(id)) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    QString en = TableCell(rows, 0, 0);
    if (en.trimmed().isEmpty())
        en = QStringLiteral("0");
    enabled = HistoryFlagOn(en);
    bool ok = false;
    const int v = TableCell(rows, 0, 1).trimmed().toInt(&ok, 10);
    intervalMin = ok ? v : 0;
    lastSavedAt = TableCell(rows, 0, 2);
    return true;
}

void SetHistoryRemoteUrl(const QString &id, const QString &url)
{
    EnsureHistoryTable(id);
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `remote_csv_url`=") + SqlQuote(url.trimmed())
                + QStringLiteral(", `updated_at`=") + SqlQuote(NowSystemText())
                + QStringLiteral(" WHERE `indicator_id`=") + SqlQuote(SanitizeIndicatorId(id)));
}

QString GetHistoryRemoteUrl(const QString &id)
{
    EnsureHistoryTable(id);
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT IFNULL(`remote_csv_url`,'') FROM `istoric_config` "
                                       "WHERE `indicator_id`=")
                            + SqlQuote(SanitizeIndicatorId(id)) + QStringLiteral(" LIMIT 1"));
    return TableCell(rows, 0, 0).trimmed();
}

qint64 CountHistoryRows(const QString &id)
{
    EnsureHistoryTable(id);
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT COUNT(*) FROM ") + Tick(HistoryTableName(id)));
    bool ok = false;
    const qint64 n = TableCell(rows, 0, 0).trimmed().toLongLong(&ok, 10);
    return ok ? n : 0;
}

bool SaveHistorySample(const QString &id, const QString &title, const QString &product,
                       const QString &value, const QString &unit)
{
    return SaveHistorySampleAt(id, title, product, value, unit, QDateTime::currentDateTime());
}

bool SaveHistorySampleAt(const QString &id, const QString &title, const QString &product,
                         const QString &value, const QString &unit, const QDateTime &now)
{
    const QString safeId = SanitizeIndicatorId(id);
    EnsureHistoryTable(safeId);
    bool enabled = false;
    int interval = 0;
    QString lastSavedAt;
    if (!GetHistoryConfig(safeId, enabled, interval, lastSavedAt) || !enabled || interval < 1)
        return false;
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT IFNULL(`last_saved_days`,'') FROM `istoric_config` "
                                       "WHERE `indicator_id`=")
                            + SqlQuote(safeId) + QStringLiteral(" LIMIT 1"));
    THistoryDue due;
    due.enabled = enabled;
    due.interval = interval;
    due.lastDays = TableCell(rows, 0, 0);
    return WriteSampleIfDue(safeId, due, title, product, value, unit, now);
}

int SaveHistorySamples(const QVector<THistorySample> &samples, QString *problem)
{
    return SaveHistorySamplesAt(samples, QDateTime(), problem);
}

bool THistorySettings::MayStore(const QString &id) const
{
    const auto it = settings_.constFind(SanitizeIndicatorId(id));
    // Without a settings row the store makes one and decides then.
    return it == settings_.constEnd() || (it.value().enabled && it.value().interval >= 1);
}

THistorySettings CurrentHistorySettings()
{
    QHash<QString, THistoryDue> settings;
    QString stamp;
    if (!ReadHistorySettings(settings, nullptr, &stamp) || settings.isEmpty())
        return THistorySettings();
    // The copy held is shared, not copied (an empty one lets everything
    // through to the store, which decides).
    THistorySettingsCache &c = SettingsCache();
    QMutexLocker locker(&c.lock);
    // Current only while the copy held is still the one just checked.
    return THistorySettings(c.entries, stamp == c.stamp ? stamp : QString());
}

namespace {

// A reading for the maker, its statements made here.
THandedSample HandedSample(const QString &safeId, const THistorySample &s, const QDateTime &now, double nowDays,
                           const QString &dayText, const QString &nowText, const THistoryDue *expected)
{
    THandedSample h;
    h.safeId = safeId;
    h.make = {CreateHistoryTableSql(safeId), AddHistoryConfigRowSql(safeId, nowText)};
    h.settingsSql = SettingsRowSql(safeId);
    h.insertSql = InsertSampleSql(safeId, s.title, s.product, s.value, s.unit, now);
    h.recordSql = RecordSampleSql(safeId, now, dayText);
    h.nowDays = nowDays;
    h.dayText = dayText;
    h.savedAtText = SavedAtText(now);
    h.expected = expected != nullptr;
    h.interval = expected ? expected->interval : 0;
    return h;
}

int SaveSamples(const QVector<THistorySample> &samples, const QDateTime &at, QString *problem,
                const THistorySettings *checked)
{
    if (problem)
        problem->clear();
    if (samples.isEmpty())
        return 0;
    // The settings of every indicator at once; most samples end here. The
    // copy the caller has just checked the file for is taken as it is, as
    // long as nothing changed it since.
    QHash<QString, THistoryDue> settings;
    bool taken = false;
    if (checked && !checked->Stamp().isEmpty()) {
        THistorySettingsCache &c = SettingsCache();
        QMutexLocker locker(&c.lock);
        if (TakeMakerNews(c) && c.stamp == checked->Stamp()) {
            settings = c.settings;
            taken = true;
        }
    }
    if (!taken && !ReadHistorySettings(settings, problem))
        return 0;
    // A reading handed to the maker earlier that it could not store.
    const QString handedFailure = TakeHandedFailure();
    const QDateTime cycleNow = at.isValid() ? at : QDateTime::currentDateTime();
    // One clock reading for the cycle's samples.
    const QDateTime &now = cycleNow;
    const double nowDays = HistoryDayNumber(now);
    const QString dayText = DayNumberText(nowDays);
    const QString savedAt = SavedAtText(now);
    int written = 0;
    struct TPending {
        int sample;
        QString safeId;
        THistoryDue before;
    };
    QVector<TPending> pending;
    QVector<int> unconfigured;
    for (int i = 0; i < samples.size(); ++i) {
        const THistorySample &s = samples.at(i);
        const QString safeId = SanitizeIndicatorId(s.id);
        // Looked up without copying the shared settings; written (and so
        // copied) only when a row is due.
        const auto it = settings.constFind(safeId);
        if (it == settings.constEnd()) {
            // Not configured yet: the single path creates its table and row.
            unconfigured << i;
            continue;
        }
        if (!SampleDue(it.value(), nowDays))
            continue;
        pending.append({i, safeId, it.value()});
        THistoryDue &due = settings[safeId];
        due.lastDays = dayText;
        due.lastSavedAt = savedAt;
    }
    const auto told = [&](int count) {
        if (problem && problem->isEmpty() && !handedFailure.isEmpty())
            *problem = HistoryProblemText(handedFailure);
        return count;
    };
    if (pending.isEmpty() && unconfigured.isEmpty())
        return told(0);
    // While the tables are being made, the thread that makes them stores the
    // rows too, and this thread touches the file not at all.
    if (MakerRunning()) {
        const QString nowText = NowSystemText();
        QVector<THandedSample> handed;
        handed.reserve(pending.size() + unconfigured.size());
        for (const TPending &p : std::as_const(pending))
            handed << HandedSample(p.safeId, samples.at(p.sample), now, nowDays, dayText, nowText, &p.before);
        for (int i : std::as_const(unconfigured))
            handed << HandedSample(SanitizeIndicatorId(samples.at(i).id), samples.at(i), now, nowDays, dayText,
                                   nowText, nullptr);
        if (g_maker->HandSamples(handed)) {
            RememberHandedSettings(settings);
            return told(int(pending.size()));
        }
    }
    for (int i : std::as_const(unconfigured)) {
        const THistorySample &s = samples.at(i);
        if (SaveHistorySampleAt(s.id, s.title, s.product, s.value, s.unit, now))
            ++written;
        ForgetHistorySettings();
    }
    if (pending.isEmpty())
        return told(written);
    // The due rows in one transaction: a connection per statement cost about
    // 5 ms a row on the main thread.
    QStringList statements;
    statements.reserve(2 * pending.size());
    for (const TPending &p : std::as_const(pending)) {
        const THistorySample &s = samples.at(p.sample);
        statements << InsertSampleSql(p.safeId, s.title, s.product, s.value, s.unit, now)
                   << RecordSampleSql(p.safeId, now, dayText);
    }
    QString error;
    if (DbExecBatchFile(kHistoryDatabase, statements, error)) {
        RememberHistorySettings(settings);
        return told(written + int(pending.size()));
    }
    ForgetHistorySettings();
    // Something refused a row and the batch rolled back: each on its own, so
    // one bad table does not cost the others their rows.
    QString firstFailure;
    for (TPending &p : pending) {
        const THistorySample &s = samples.at(p.sample);
        QString failure;
        if (WriteSampleIfDue(p.safeId, p.before, s.title, s.product, s.value, s.unit, now, &failure))
            ++written;
        else if (firstFailure.isEmpty())
            firstFailure = failure.isEmpty() ? error : failure;
    }
    if (problem && !firstFailure.isEmpty())
        *problem = HistoryProblemText(firstFailure);
    return told(written);
}

} // namespace

int SaveHistorySamplesAt(const QVector<THistorySample> &samples, const QDateTime &at, QString *problem)
{
    return SaveSamples(samples, at, problem, nullptr);
}

int SaveHistorySamplesAt(const QVector<THistorySample> &samples, const QDateTime &at, QString *problem,
                         const THistorySettings &checked)
{
    return SaveSamples(samples, at, problem, &checked);
}

namespace {

// The size the header promises against the size on disk: a file cut short
// (a copy broken off, a full disk) opens and reads its first pages fine.
QString CutShortDetail(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    const QByteArray h = f.read(100);
    if (h.size() < 100 || !h.startsWith(QByteArrayLiteral("SQLite format 3")))
        return QString();
    auto be32 = [&h](int at) {
        return (quint32(quint8(h[at])) << 24) | (quint32(quint8(h[at + 1])) << 16)
               | (quint32(quint8(h[at + 2])) << 8) | quint32(quint8(h[at + 3]));
    };
    quint32 pageSize = (quint32(quint8(h[16])) << 8) | quint8(h[17]);
    if (pageSize == 1)
        pageSize = 65536;
    // The page count is valid only when the change counter matches.
    if (be32(24) != be32(92))
        return QString();
    const qint64 expected = qint64(be32(28)) * pageSize;
    if (f.size() < expected)
        return TranslateUiText(QStringLiteral("the file is shorter than its content: it is damaged"));
    return QString();
}

} // namespace

QString CheckHistoryDatabase()
{
    const QFileInfo info(kHistoryDatabase);
    if (info.exists() && !info.isFile())
        return HistoryProblemText(TranslateUiText(QStringLiteral("it is not a file")));
    const QString cut = CutShortDetail(kHistoryDatabase);
    if (!cut.isEmpty())
        return HistoryProblemText(cut);
    QString error;
    dasa rows;
    if (!DbTrySelectFile(rows, kHistoryDatabase, QStringLiteral("SELECT COUNT(*) FROM `sqlite_master`"), error))
        return HistoryProblemText(error);
    if (!DbCheckWritable(kHistoryDatabase, error))
        return HistoryProblemText(error);
    return QString();
}
