#pragma once
// History store in "istoric.db3": one table of time-stamped readings per
// indicator and one settings row per indicator in `istoric_config`.

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QVector>
#include <QtGlobal>

QString SanitizeIndicatorId(const QString &id);
QString HistoryTableName(const QString &id);
// The column list of an indicator's history table, in parentheses: for a
// caller that creates the table in a transaction of its own.
QString HistoryTableColumnsSql();
bool HistoryColumnExists(const QString &table, const QString &column);
void EnsureHistoryConfig();
void EnsureHistoryTable(const QString &id);
void EnsureAllHistoryTables();
// The start's form of it: the settings rows are written at once, and so are
// the tables when at most `madeAtOnce` are missing; more are made on a
// thread of their own (a first start of a large site), while the program
// goes on. Called again while they are being made, it hands that thread
// what is missing by then. A table that cannot be made is told once in the
// program's log (Qt's warnings) with SQLite's reason, and skipped; the next
// start tries it again. While the thread runs, it also stores the readings
// SaveHistorySamples* are given.
constexpr int kHistoryTablesMadeAtOnce = 256;
void EnsureAllHistoryTablesSoon(int madeAtOnce = kHistoryTablesMadeAtOnce);
// Waits up to `ms` for the tables being made (and the readings handed to
// their thread); true when none are (left).
bool WaitForHistoryTables(int ms);
// Lets the thread finish the transaction it is in and store the readings
// handed to it, and waits up to `ms` for it; true when it has ended. The
// tables not made by then are made by the next start.
bool StopMakingHistoryTables(int ms);
// Whether a thread is making history tables now (EnsureAllHistoryTablesSoon);
// any thread may ask.
bool HistoryTablesBeingMade();

// One indicator's settings row as the history window shows it.
struct THistoryConfigRow {
    bool enabled = false;
    int interval = 0;
    QString lastSavedAt;
    QString remoteUrl; // trimmed
};
// Every settings row, by sanitised id: the copy the cycles go by when the
// file has not changed since but by this process's own commits, else one
// query (which renews that copy); no table is made. False (with the problem)
// when the rows could not be read.
bool ReadAllHistoryConfigs(QHash<QString, THistoryConfigRow> &rows, QString *error = nullptr);
// EnsureHistoryTable for each id, a few in a transaction (off the main
// thread: the history window's counter makes what no maker makes).
void EnsureHistoryTablesOf(const QStringList &ids);
// SetHistoryConfig's settings row in one short transaction that reports:
// the row made when missing, then updated (the interval at least 1). The
// indicator's table is not made here (EnsureAllHistoryTablesSoon hands it to
// the maker). False with the reason when nothing was stored.
bool StoreHistoryConfig(const QString &id, bool enabled, int intervalMin, QString &error);
// SetHistoryRemoteUrl's change the same way (the address trimmed).
bool StoreHistoryRemoteUrl(const QString &id, const QString &url, QString &error);
// The rows of an indicator's history table, without making it: 0 (and `ok`
// false) when it is missing or cannot be read.
qint64 CountExistingHistoryRows(const QString &id, bool *ok = nullptr);
void SetHistoryConfig(const QString &id, bool enabled, int intervalMin);
bool GetHistoryConfig(const QString &id, bool &enabled, int &intervalMin, QString &lastSavedAt);
void SetHistoryRemoteUrl(const QString &id, const QString &url);
QString GetHistoryRemoteUrl(const QString &id);
qint64 CountHistoryRows(const QString &id);
// Writes a row when storage is on and the interval has passed since the last
// stored row; true only when the row was written.
bool SaveHistorySample(const QString &id, const QString &title, const QString &product,
                       const QString &value, const QString &unit);
// The same at a given local moment (tests, and callers that hold the time).
bool SaveHistorySampleAt(const QString &id, const QString &title, const QString &product,
                         const QString &value, const QString &unit, const QDateTime &now);

// One reading of a read cycle for the history store.
struct THistorySample {
    QString id, title, product, value, unit;
};
// Which indicators the store may write for, from the settings of all
// indicators held in memory (read again when something other than this
// process's own history writes changed "istoric.db3", and after the history
// window saved): a cycle skips indicators whose storage is off without
// building their samples.
class THistorySettings {
public:
    // False only for an indicator whose settings row has storage off or no
    // interval; one without a row may still be stored (the store makes it).
    bool MayStore(const QString &id) const;

    struct TEntry {
        bool enabled = false;
        int interval = 0;
    };
    explicit THistorySettings(QHash<QString, TEntry> settings = {}, QString stamp = {})
        : settings_(std::move(settings)), stamp_(std::move(stamp))
    {
    }
    // The file stamp the settings were checked against (empty: not known to
    // be current).
    const QString &Stamp() const { return stamp_; }

private:
    QHash<QString, TEntry> settings_;
    QString stamp_;
};
THistorySettings CurrentHistorySettings();

// SaveHistorySample for each sample, with the settings of all indicators read
// in one query: only indicators whose storage is on and due touch their
// tables. An indicator without a settings row takes the single path, which
// creates its table and row. Returns the number of rows written.
// `problem` (when given) gets the text to show when a due row could not be
// written or the settings could not be read; empty when nothing failed.
// While the history tables are being made (EnsureAllHistoryTablesSoon), the
// rows are handed to the thread that makes them, which makes a missing table
// first and tests again in its transaction whether each row is due, so that
// a reading is stored once; they count as written, and a row it could not
// store is told by a later call. Main thread only.
int SaveHistorySamples(const QVector<THistorySample> &samples, QString *problem = nullptr);
// The same at a given local moment (an invalid moment: the clock per sample).
int SaveHistorySamplesAt(const QVector<THistorySample> &samples, const QDateTime &at,
                         QString *problem = nullptr);
// The same with the settings just taken by CurrentHistorySettings in the same
// step: the file is not looked at again while nothing of this process read or
// wrote it since.
int SaveHistorySamplesAt(const QVector<THistorySample> &samples, const QDateTime &at, QString *problem,
                         const THistorySettings &checked);

// Whether "istoric.db3" can be read and written: empty when it can, else the
// text to show (a damaged or cut-short file, a folder in its place, a file or
// folder that cannot be written). Changes nothing in the file.
QString CheckHistoryDatabase();

// Day number of a local moment: days since 30 December 1899, time as fraction.
double HistoryDayNumber(const QDateTime &moment);
// Local date and time in the system's short date and long time form.
QString SystemDateTimeText(const QDateTime &moment);
