// History store in istoric.db3: settings rows, per-indicator tables and the
// sampling interval.
#include "StatementTrace.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitHistoryCounts.h"
#include "functions4all.h"

#include <QDeadlineTimer>
#include <QThread>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlError>
#include <QFileInfo>
#include <QDir>
#include <QFile>
#include <QLocale>
#include <QMutex>
#include <QSet>

#include <functional>
#include <memory>

#include <unistd.h>

namespace {

QString Cell(const QString &sql, int col = 0)
{
    dasa rows;
    HistorySelect(rows, sql);
    return TableCell(rows, 0, col);
}

qint64 Rows(const QString &id) { return CountHistoryRows(id); }

// Another program holding the history file: `begin` runs on a connection of
// its own, then `whileHeld` (which may go on with it); what is left open is
// rolled back.
void WithHistoryHeld(const QString &begin, const std::function<void(QSqlQuery &)> &whileHeld)
{
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(QFileInfo(kHistoryDatabase).absoluteFilePath());
        holder.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=30000"));
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        if (q.exec(begin))
            whileHeld(q);
        else
            ADD_FAILURE() << q.lastError().text().toStdString();
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
}

QString HistoryTables()
{
    return Cell(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `type`='table' "
                               "AND `name` LIKE 'istoric-%'"));
}

// Qt's warnings (the program's log) from any thread while it lives.
class TWarningLog {
public:
    TWarningLog()
    {
        QMutexLocker locker(&lock_);
        lines_.clear();
        previous_ = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &text) {
            if (type == QtWarningMsg) {
                QMutexLocker locker(&lock_);
                lines_ << text;
            }
        });
    }
    ~TWarningLog() { qInstallMessageHandler(previous_); }
    QStringList Lines() const
    {
        QMutexLocker locker(&lock_);
        return lines_;
    }

private:
    static inline QMutex lock_;
    static inline QStringList lines_;
    QtMessageHandler previous_ = nullptr;
};

// Every count of a request, taken as they come until it is done.
QMap<QString, qint64> AllCounts(THistoryRowCounts &request, QStringList *order = nullptr)
{
    QMap<QString, qint64> counts;
    const QDeadlineTimer limit(120000);
    for (;;) {
        const bool done = request.Done();
        for (const THistoryRowCounts::TCount &c : request.Take()) {
            EXPECT_FALSE(counts.contains(c.id)) << "counted twice: " << c.id.toStdString();
            counts.insert(c.id, c.rows);
            if (order)
                *order << c.id;
        }
        if (done || limit.hasExpired())
            break;
        QThread::msleep(5);
    }
    EXPECT_TRUE(request.Done());
    return counts;
}

class HistoryStore : public testsupport::ShippedDbTest {
protected:
    // A fixed local moment so the interval arithmetic is exact.
    const QDateTime t0{QDate(2026, 3, 14), QTime(10, 0, 0)};

    void Enable(const QString &id, int minutes) { SetHistoryConfig(id, true, minutes); }
    // The site's indicators: `count` of them, ids step, 2 step, ...
    void MakeIndicators(int count, int step)
    {
        QString error;
        ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `indicator` (`id` INTEGER PRIMARY KEY)"), error))
            << error.toStdString();
        ASSERT_TRUE(DbTryExec(QStringLiteral("DELETE FROM `indicator`"), error));
        QStringList values;
        for (int i = 1; i <= count; ++i)
            values << QStringLiteral("(%1)").arg(i * step);
        ASSERT_TRUE(DbTryExec(QStringLiteral("INSERT INTO `indicator`(`id`) VALUES") + values.join(QLatin1Char(',')),
                              error))
            << error.toStdString();
    }
    bool Save(const QString &id, const QDateTime &at, const QString &value = QStringLiteral("1.5"))
    {
        return SaveHistorySampleAt(id, QStringLiteral("Tank"), QStringLiteral("LPG"), value,
                                   QStringLiteral("bar"), at);
    }
};

TEST(HistoryNames, SanitizeAndTableName)
{
    const struct {
        const char *id, *safe;
    } cases[] = {{" 12a-b ", "12ab"}, {"-", "0"}, {"", "0"}, {"A_z9", "A_z9"},
                 {"7`; DROP", "7DROP"}, {"ţară", "ar"}};
    for (const auto &c : cases)
        EXPECT_EQ(SanitizeIndicatorId(QString::fromUtf8(c.id)), QString::fromLatin1(c.safe)) << c.id;
    EXPECT_EQ(HistoryTableName(QStringLiteral("7")), QStringLiteral("istoric-7"));
    EXPECT_EQ(HistoryTableName(QStringLiteral(" 4-2 ")), QStringLiteral("istoric-42"));
}

TEST(HistoryDays, DayNumber)
{
    EXPECT_DOUBLE_EQ(HistoryDayNumber(QDateTime(QDate(1899, 12, 30), QTime(0, 0))), 0.0);
    EXPECT_DOUBLE_EQ(HistoryDayNumber(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
    EXPECT_DOUBLE_EQ(HistoryDayNumber(QDateTime(QDate(2026, 3, 14), QTime(12, 0))), 46095.5);
}

// The settings times are in the system's short date and long time format,
// without the zone name Qt's long format carries.
TEST(HistoryDays, SystemDateTimeTextFollowsTheLocale)
{
    const QDateTime at(QDate(2026, 3, 14), QTime(13, 5, 9));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const QString us = SystemDateTimeText(at);
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString de = SystemDateTimeText(at);
    QLocale::setDefault(QLocale::c());
    EXPECT_TRUE(us.startsWith(QStringLiteral("3/14/26 1:05:09"))) << us.toStdString();
    EXPECT_TRUE(us.endsWith(QStringLiteral("PM"))) << us.toStdString();
    EXPECT_EQ(de, QStringLiteral("14.03.26 13:05:09"));
}

TEST_F(HistoryStore, NewIndicatorStartsOffAndStoresNothing)
{
    EnsureHistoryTable(QStringLiteral("5"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `enabled`,`sample_interval_min`,`table_name` FROM `istoric_config` "
                                  "WHERE `indicator_id`='5'")),
              QStringLiteral("0"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `table_name` FROM `istoric_config` WHERE `indicator_id`='5'")),
              QStringLiteral("istoric-5"));
    bool enabled = true;
    int interval = -1;
    QString last = QStringLiteral("x");
    EXPECT_TRUE(GetHistoryConfig(QStringLiteral("5"), enabled, interval, last));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(interval, 0);
    EXPECT_TRUE(last.isEmpty());
    EXPECT_FALSE(Save(QStringLiteral("5"), t0));
    EXPECT_EQ(Rows(QStringLiteral("5")), 0);
    // Enabled but interval 0 (never configured through SetHistoryConfig).
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=1 WHERE `indicator_id`='5'"));
    EXPECT_FALSE(Save(QStringLiteral("5"), t0));
    EXPECT_EQ(Rows(QStringLiteral("5")), 0);
}

TEST_F(HistoryStore, EnsureLeavesAnExistingRowAlone)
{
    Enable(QStringLiteral("5"), 3);
    EnsureHistoryTable(QStringLiteral("5"));
    bool enabled = false;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(QStringLiteral("5"), enabled, interval, last));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(interval, 3);
}

TEST_F(HistoryStore, IntervalBelowOneIsStoredAsOne)
{
    for (int given : {0, -4}) {
        SetHistoryConfig(QStringLiteral("8"), true, given);
        bool enabled = false;
        int interval = 0;
        QString last;
        ASSERT_TRUE(GetHistoryConfig(QStringLiteral("8"), enabled, interval, last));
        EXPECT_EQ(interval, 1) << given;
    }
    SetHistoryConfig(QStringLiteral("8"), false, 15);
    bool enabled = true;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(QStringLiteral("8"), enabled, interval, last));
    EXPECT_FALSE(enabled);
    EXPECT_EQ(interval, 15);
}

TEST_F(HistoryStore, RowsAtTheIntervalAndNotBefore)
{
    const QString id = QStringLiteral("3");
    Enable(id, 5);
    const struct {
        int secondsAfterT0;
        bool written;
    } steps[] = {
        {0, true},          // nothing stored yet
        {1, false},
        {4 * 60 + 59, false},
        {5 * 60, true},     // exactly one interval later
        {9 * 60 + 59, false},
        {10 * 60, true},
        {60 * 60, true},    // long gap: one row, not a backlog
        {60 * 60 + 1, false},
    };
    qint64 expectedRows = 0;
    for (const auto &s : steps) {
        EXPECT_EQ(Save(id, t0.addSecs(s.secondsAfterT0)), s.written) << s.secondsAfterT0;
        expectedRows += s.written ? 1 : 0;
        EXPECT_EQ(Rows(id), expectedRows) << s.secondsAfterT0;
    }
    bool enabled = false;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(id, enabled, interval, last));
    EXPECT_EQ(last, QStringLiteral("2026-03-14 11:00:00"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `last_saved_days` FROM `istoric_config` WHERE `indicator_id`='3'")),
              QStringLiteral("46095.4583333333"));
}

TEST_F(HistoryStore, StoredRowHoldsTheTextsAsPassed)
{
    const QString id = QStringLiteral("4");
    Enable(id, 1);
    ASSERT_TRUE(SaveHistorySampleAt(id, QStringLiteral("O'Neil \"tank\""), QStringLiteral("min"),
                                    QStringLiteral("12,5"), QStringLiteral("m³"), t0.addSecs(7)));
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT `data`,`ora`,`titlu_indicator`,`produs_masurat`,"
                                       "`valoare_masurata`,`unitate_masura`,`created_at` FROM `istoric-4`"));
    ASSERT_EQ(rows.size(), 1);
    EXPECT_EQ(rows[0].mid(0, 6), (dsa{QStringLiteral("2026-03-14"), QStringLiteral("10:00:07"),
                                      QStringLiteral("O'Neil \"tank\""), QStringLiteral("min"),
                                      QStringLiteral("12,5"), QStringLiteral("m³")}));
    EXPECT_FALSE(rows[0].value(6).isEmpty());
}

TEST_F(HistoryStore, EmptyOrUnparsableLastSampleMakesARowDue)
{
    const QString id = QStringLiteral("6");
    Enable(id, 60);
    for (const char *stored : {"", "yesterday", "  "}) {
        HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `last_saved_days`=") + SqlQuote(QString::fromLatin1(stored))
                    + QStringLiteral(" WHERE `indicator_id`='6'"));
        EXPECT_TRUE(Save(id, t0)) << stored;
    }
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `last_saved_days`=NULL WHERE `indicator_id`='6'"));
    EXPECT_TRUE(Save(id, t0));
    EXPECT_EQ(Rows(id), 4);
}

TEST_F(HistoryStore, ClockSetBackMakesTheSampleDue)
{
    const QString id = QStringLiteral("7");
    Enable(id, 5);
    ASSERT_TRUE(Save(id, t0));
    // The clock went back ten minutes: storing resumes instead of waiting.
    EXPECT_TRUE(Save(id, t0.addSecs(-600)));
    EXPECT_FALSE(Save(id, t0.addSecs(-540)));
    EXPECT_EQ(Rows(id), 2);
}

TEST_F(HistoryStore, EnabledTextsReadAsOn)
{
    const struct {
        const char *stored;
        bool on;
    } cases[] = {{"1", true}, {"TRUE", true}, {"Yes", true}, {" yes ", true},
                 {"0", false}, {"on", false}, {"", false}, {"2", false}};
    for (const auto &c : cases) {
        Enable(QStringLiteral("9"), 5);
        HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=") + SqlQuote(QString::fromLatin1(c.stored))
                    + QStringLiteral(" WHERE `indicator_id`='9'"));
        bool enabled = !c.on;
        int interval = 0;
        QString last;
        ASSERT_TRUE(GetHistoryConfig(QStringLiteral("9"), enabled, interval, last));
        EXPECT_EQ(enabled, c.on) << c.stored;
    }
}

TEST_F(HistoryStore, FailedInsertIsNotReportedAsStored)
{
    const QString id = QStringLiteral("10");
    Enable(id, 5);
    HistoryExec(QStringLiteral("CREATE TRIGGER `refuse` BEFORE INSERT ON `istoric-10` "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    EXPECT_FALSE(Save(id, t0));
    EXPECT_EQ(Cell(QStringLiteral("SELECT IFNULL(`last_saved_days`,'') FROM `istoric_config` WHERE `indicator_id`='10'")),
              QString());
    // Once writing works again the sample is due at once.
    HistoryExec(QStringLiteral("DROP TRIGGER `refuse`"));
    EXPECT_TRUE(Save(id, t0.addSecs(1)));
    EXPECT_EQ(Rows(id), 1);
}

TEST_F(HistoryStore, CommaLocaleKeepsTheDotInTheDayNumber)
{
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    const QString id = QStringLiteral("11");
    Enable(id, 5);
    EXPECT_TRUE(Save(id, t0));
    EXPECT_FALSE(Save(id, t0.addSecs(299)));
    EXPECT_TRUE(Save(id, t0.addSecs(300)));
    EXPECT_TRUE(Cell(QStringLiteral("SELECT `last_saved_days` FROM `istoric_config` WHERE `indicator_id`='11'"))
                    .contains(QLatin1Char('.')));
    QLocale::setDefault(QLocale::c());
}

TEST_F(HistoryStore, RemoteUrlTrimmedPerIndicator)
{
    EXPECT_EQ(GetHistoryRemoteUrl(QStringLiteral("12")), QString());
    SetHistoryRemoteUrl(QStringLiteral("12"), QStringLiteral("  http://10.0.0.5/log.csv?a='b' "));
    EXPECT_EQ(GetHistoryRemoteUrl(QStringLiteral("12")), QStringLiteral("http://10.0.0.5/log.csv?a='b'"));
    EXPECT_EQ(GetHistoryRemoteUrl(QStringLiteral("13")), QString());
}

TEST_F(HistoryStore, CountCreatesTheTable)
{
    EXPECT_EQ(CountHistoryRows(QStringLiteral("77")), 0);
    EXPECT_TRUE(HistoryColumnExists(QStringLiteral("istoric-77"), QStringLiteral("VALOARE_MASURATA")));
    EXPECT_FALSE(HistoryColumnExists(QStringLiteral("istoric-77"), QStringLiteral("valoare")));
}

TEST_F(HistoryStore, ConfigMigrationAddsMissingColumnsOnce)
{
    HistoryExec(QStringLiteral("CREATE TABLE `istoric_config` (`indicator_id` TEXT PRIMARY KEY,"
                               "`table_name` TEXT NOT NULL,`enabled` INTEGER DEFAULT 0,"
                               "`sample_interval_min` INTEGER DEFAULT 0,`last_saved_at` TEXT DEFAULT '',"
                               "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP)"));
    HistoryExec(QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`,"
                               "`sample_interval_min`) VALUES('1','istoric-1',1,10)"));
    EnsureHistoryConfig();
    dasa before;
    HistorySelect(before, QStringLiteral("PRAGMA table_info(`istoric_config`)"));
    QStringList names;
    for (const dsa &c : before)
        names << c.value(1) + QLatin1Char('=') + c.value(4);
    EXPECT_EQ(names.mid(6), (QStringList{QStringLiteral("last_saved_days=''"), QStringLiteral("updated_at=''"),
                                         QStringLiteral("remote_csv_url=''")}));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `remote_csv_url` FROM `istoric_config` WHERE `indicator_id`='1'")), QString());
    EnsureHistoryConfig();
    dasa after;
    HistorySelect(after, QStringLiteral("PRAGMA table_info(`istoric_config`)"));
    EXPECT_EQ(after, before);
    bool enabled = false;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(QStringLiteral("1"), enabled, interval, last));
    EXPECT_TRUE(enabled);
    EXPECT_EQ(interval, 10);
}

TEST_F(HistoryStore, AllIndicatorsGetTables)
{
    QString error;
    ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `indicator` (`id` INTEGER PRIMARY KEY)"), error))
        << error.toStdString();
    ASSERT_TRUE(DbTryExec(QStringLiteral("DELETE FROM `indicator`"), error));
    ASSERT_TRUE(DbTryExec(QStringLiteral("INSERT INTO `indicator`(`id`) VALUES(3),(1),(20)"), error))
        << error.toStdString();
    EnsureAllHistoryTables();
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT `indicator_id`,`table_name`,`enabled` FROM `istoric_config` "
                                       "ORDER BY CAST(`indicator_id` AS INTEGER)"));
    EXPECT_EQ(rows, (dasa{{QStringLiteral("1"), QStringLiteral("istoric-1"), QStringLiteral("0")},
                          {QStringLiteral("3"), QStringLiteral("istoric-3"), QStringLiteral("0")},
                          {QStringLiteral("20"), QStringLiteral("istoric-20"), QStringLiteral("0")}}));
    EXPECT_TRUE(HistoryColumnExists(QStringLiteral("istoric-20"), QStringLiteral("ora")));

    // Again, with one table gone, one settings row gone, one table whose
    // name differs only in case, and one indicator's storage switched on:
    // what is missing comes back, what is there stays as it is.
    SetHistoryConfig(QStringLiteral("3"), true, 7);
    HistoryExec(QStringLiteral("DROP TABLE `istoric-1`"));
    HistoryExec(QStringLiteral("DELETE FROM `istoric_config` WHERE `indicator_id`='20'"));
    HistoryExec(QStringLiteral("ALTER TABLE `istoric-3` RENAME TO `moved`"));
    HistoryExec(QStringLiteral("ALTER TABLE `moved` RENAME TO `ISTORIC-3`"));
    EnsureAllHistoryTables();
    EXPECT_TRUE(HistoryColumnExists(QStringLiteral("istoric-1"), QStringLiteral("ora")));
    HistorySelect(rows, QStringLiteral("SELECT `indicator_id`,`enabled`,`sample_interval_min` FROM `istoric_config` "
                                       "ORDER BY CAST(`indicator_id` AS INTEGER)"));
    EXPECT_EQ(rows, (dasa{{QStringLiteral("1"), QStringLiteral("0"), QStringLiteral("0")},
                          {QStringLiteral("3"), QStringLiteral("1"), QStringLiteral("7")},
                          {QStringLiteral("20"), QStringLiteral("0"), QStringLiteral("0")}}));
    HistorySelect(rows, QStringLiteral("SELECT `name` FROM `sqlite_master` WHERE `type`='table' "
                                       "AND LOWER(`name`)='istoric-3'"));
    EXPECT_EQ(rows, (dasa{{QStringLiteral("ISTORIC-3")}}));

    // One table that cannot be made (its name taken by an index) costs only
    // itself: the others and every settings row are still written.
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase,
                                {QStringLiteral("DROP TABLE `istoric-1`"), QStringLiteral("DROP TABLE `istoric-20`"),
                                 QStringLiteral("DELETE FROM `istoric_config` WHERE `indicator_id`='1'"),
                                 QStringLiteral("CREATE INDEX `istoric-20` ON `istoric_config`(`enabled`)")},
                                error))
        << error.toStdString();
    EnsureAllHistoryTables();
    EXPECT_TRUE(HistoryColumnExists(QStringLiteral("istoric-1"), QStringLiteral("ora")));
    EXPECT_FALSE(HistoryColumnExists(QStringLiteral("istoric-20"), QStringLiteral("ora")));
    HistorySelect(rows, QStringLiteral("SELECT COUNT(*) FROM `istoric_config` WHERE `indicator_id`='1'"));
    EXPECT_EQ(rows, (dasa{{QStringLiteral("1")}}));
}

// A start that finds many tables missing (a large site's first start) leaves
// them to a thread of their own: the settings rows are there at once, a
// window or save that needs one of the tables meanwhile makes it, and in the
// end every indicator has its table as the one-by-one path would make it.
TEST_F(HistoryStore, ManyMissingTablesAreMadeBesideTheStart)
{
    constexpr int kCount = 400;
    MakeIndicators(kCount, 3);
    QString error;
    const QString reference = QStringLiteral("CREATE TABLE `istoric-3` ") + HistoryTableColumnsSql();
    const auto tables = [] { return HistoryTables(); };

    // Stopped part-way, then started again: nothing half made, and the rest
    // is made by the next start.
    EnsureAllHistoryTablesSoon(10);
    EXPECT_EQ(Cell(QStringLiteral("SELECT COUNT(*) FROM `istoric_config`")), QString::number(kCount));
    ASSERT_TRUE(StopMakingHistoryTables(60000));
    EXPECT_EQ(Cell(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    EnsureAllHistoryTablesSoon(10);
    // Storage switched on for the last indicator while its table may still
    // be missing: the window's call makes it, and the reading is kept.
    const QString last = QString::number(kCount * 3);
    Enable(last, 1);
    EXPECT_TRUE(Save(last, t0));
    // Called again meanwhile (the indicator list read again): handed over.
    EnsureAllHistoryTablesSoon(10);
    ASSERT_TRUE(WaitForHistoryTables(120000));

    EXPECT_EQ(tables(), QString::number(kCount));
    EXPECT_EQ(Cell(QStringLiteral("SELECT `sql` FROM `sqlite_master` WHERE `name`='istoric-3'")), reference);
    EXPECT_EQ(Cell(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `type`='table' "
                                  "AND `name` LIKE 'istoric-%' AND `sql`<>'CREATE TABLE `'||`name`||'` '||")
                   + SqlQuote(HistoryTableColumnsSql())),
              QStringLiteral("0"));
    EXPECT_EQ(Rows(last), 1);
    EXPECT_EQ(Cell(QStringLiteral("SELECT COUNT(*) FROM `istoric_config` WHERE `enabled`<>0")), QStringLiteral("1"));
    EXPECT_EQ(Cell(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));

    // Another program holding the file: the thread gives up soon instead of
    // waiting table after table, and the next start makes the rest.
    QStringList drops;
    for (int i = 1; i <= 100; ++i)
        drops << QStringLiteral("DROP TABLE `istoric-%1`").arg(i * 3);
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, drops, error)) << error.toStdString();
    EnsureAllHistoryTablesSoon(1);
    WithHistoryHeld(QStringLiteral("BEGIN EXCLUSIVE"), [](QSqlQuery &) { EXPECT_TRUE(WaitForHistoryTables(60000)); });
    EnsureAllHistoryTablesSoon(1);
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_EQ(tables(), QString::number(kCount));

    // With few missing, the start makes them itself; a look that found
    // nothing missing is not taken for one after the file changed.
    EnsureAllHistoryTablesSoon(10);
    HistoryExec(QStringLiteral("DROP TABLE `istoric-6`"));
    EnsureAllHistoryTablesSoon(10);
    EXPECT_TRUE(WaitForHistoryTables(0));
    EXPECT_EQ(tables(), QString::number(kCount));
    ASSERT_TRUE(DbTryExec(QStringLiteral("INSERT INTO `indicator`(`id`) VALUES(5000)"), error));
    EnsureAllHistoryTablesSoon(10);
    EXPECT_EQ(tables(), QString::number(kCount + 1));
}

// While the tables are being made, a cycle's readings go to the thread that
// makes them: one whose table is not made yet is stored (its table made
// first), once, however often the main thread's copy of the settings is read
// again meanwhile; one without a settings row gets a row that is off; a
// settings change made by another connection counts from the next cycle.
TEST_F(HistoryStore, ReadingsWhileTablesAreMadeAreStoredOnce)
{
    constexpr int kCount = 3000;
    MakeIndicators(kCount, 1);
    // Storage on for the last ten indicators: their settings rows exist,
    // their tables are the last the start makes.
    EnsureHistoryConfig();
    QStringList storing, rows;
    for (int id = kCount - 9; id <= kCount; ++id) {
        storing << QString::number(id);
        rows << QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`,"
                               "`sample_interval_min`) VALUES('%1','istoric-%1',1,1)")
                    .arg(id);
    }
    QString error;
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, rows, error)) << error.toStdString();
    QVector<THistorySample> cycle;
    for (const QString &id : std::as_const(storing))
        cycle.append({id, QStringLiteral("T") + id, QStringLiteral("P"), QStringLiteral("1.5"), QStringLiteral("bar")});
    const THistorySample unconfigured{QStringLiteral("77777"), QStringLiteral("T"), QStringLiteral("P"),
                                      QStringLiteral("2"), QStringLiteral("bar")};

    EnsureAllHistoryTablesSoon(10);
    QString problem;
    EXPECT_EQ(SaveHistorySamplesAt(cycle + QVector<THistorySample>{unconfigured}, t0, &problem), 10);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    ASSERT_FALSE(WaitForHistoryTables(0)) << "the tables were made before the readings came";
    // Another connection writes (the copy is read again, while the rows may
    // not be stored yet), and the same readings come again.
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `updated_at`='x' WHERE `indicator_id`='1'"));
    SaveHistorySamplesAt(cycle, t0, &problem);
    EXPECT_EQ(SaveHistorySamplesAt(cycle, t0.addSecs(30), &problem), 0);
    // Storage switched off by another connection: from the next cycle.
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=0 WHERE `indicator_id`=") + SqlQuote(storing.first()));
    EXPECT_FALSE(CurrentHistorySettings().MayStore(storing.first()));
    ASSERT_TRUE(WaitForHistoryTables(120000));

    EXPECT_EQ(HistoryTables(), QString::number(kCount + 1));
    for (const QString &id : std::as_const(storing)) {
        EXPECT_EQ(Rows(id), 1) << id.toStdString();
        EXPECT_EQ(Cell(QStringLiteral("SELECT `valoare_masurata`||'|'||`titlu_indicator`||'|'||`data`||' '||`ora` "
                                      "FROM `istoric-")
                       + id + QLatin1Char('`')),
                  QStringLiteral("1.5|T") + id + QStringLiteral("|2026-03-14 10:00:00"));
    }
    // Their tables came before the start's own pass reached them.
    EXPECT_LT(Cell(QStringLiteral("SELECT rowid FROM `sqlite_master` WHERE `name`='istoric-%1'").arg(kCount)).toInt(),
              Cell(QStringLiteral("SELECT rowid FROM `sqlite_master` WHERE `name`='istoric-%1'").arg(kCount - 20)).toInt());
    EXPECT_EQ(Rows(unconfigured.id), 0);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `enabled` FROM `istoric_config` WHERE `indicator_id`='77777'")),
              QStringLiteral("0"));
    EXPECT_FALSE(CurrentHistorySettings().MayStore(unconfigured.id));
    // The copy in memory knows what was stored: a minute on, the others are
    // due and the one switched off is not.
    EXPECT_EQ(SaveHistorySamplesAt(cycle, t0.addSecs(60), &problem), 9);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(Rows(storing.first()), 1);
    EXPECT_EQ(Rows(storing.last()), 2);
    EXPECT_EQ(Cell(QStringLiteral("PRAGMA integrity_check")), QStringLiteral("ok"));
}

// A reading handed over while storage was on is stored though storage was
// switched off before the thread got to write it: another program holds the
// file, and commits the switch with the reading waiting.
TEST_F(HistoryStore, AReadingTakenWhileStorageWasOnIsStored)
{
    MakeIndicators(400, 3);
    EnsureAllHistoryTablesSoon(10);
    const QString id = QStringLiteral("1200");
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=1,`sample_interval_min`=1 WHERE `indicator_id`=")
                + SqlQuote(id));
    const THistorySample sample{id, QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("1"), QStringLiteral("bar")};
    ASSERT_TRUE(CurrentHistorySettings().MayStore(id));
    WithHistoryHeld(QStringLiteral("BEGIN IMMEDIATE"), [&](QSqlQuery &q) {
        EXPECT_EQ(SaveHistorySamplesAt({sample}, t0), 1);
        ASSERT_FALSE(WaitForHistoryTables(0)) << "the tables were made before the reading came";
        ASSERT_TRUE(q.exec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=0 WHERE `indicator_id`='1200'")));
        ASSERT_TRUE(q.exec(QStringLiteral("COMMIT"))) << q.lastError().text().toStdString();
    });
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_EQ(Rows(id), 1);
    EXPECT_FALSE(CurrentHistorySettings().MayStore(id));
}

// A table that cannot be made (its name taken by an index) is told once in
// the program's log with its name and SQLite's reason and skipped: every
// other table is made. A reading for it is not stored and says why; the next
// start makes it once its name is free.
TEST_F(HistoryStore, ATableThatCannotBeMadeIsToldAndSkipped)
{
    constexpr int kCount = 400;
    MakeIndicators(kCount, 3);
    EnsureHistoryConfig();
    HistoryExec(QStringLiteral("CREATE INDEX `istoric-600` ON `istoric_config`(`enabled`)"));
    TWarningLog log;
    const auto told = [&log] { return log.Lines().filter(QStringLiteral("istoric-600")); };
    const QString blocked = QStringLiteral("600");
    EnsureAllHistoryTablesSoon(10);
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=1,`sample_interval_min`=1 "
                               "WHERE `indicator_id`='600'"));
    const THistorySample sample{blocked, QStringLiteral("T"), QStringLiteral("P"), QStringLiteral("1"),
                                QStringLiteral("bar")};
    QString problem;
    SaveHistorySamplesAt({sample}, t0, &problem);
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_EQ(HistoryTables(), QString::number(kCount - 1));
    SaveHistorySamplesAt({sample}, t0.addSecs(1), &problem);
    EXPECT_TRUE(problem.contains(QStringLiteral("istoric-600"))) << problem.toStdString();
    // Handed to a thread of its own again in the same run: tried, not told again.
    EnsureAllHistoryTablesSoon(0);
    ASSERT_TRUE(WaitForHistoryTables(120000));
    const QStringList lines = told();
    ASSERT_EQ(lines.size(), 1) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.first().contains(QStringLiteral("already an index named istoric-600"))) << lines.first().toStdString();
    EXPECT_EQ(HistoryTables(), QString::number(kCount - 1));

    HistoryExec(QStringLiteral("DROP INDEX `istoric-600`"));
    EnsureAllHistoryTablesSoon(0);
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_EQ(HistoryTables(), QString::number(kCount));
    EXPECT_EQ(Rows(blocked), 0);
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0.addSecs(2), &problem), 1);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(Rows(blocked), 1);
}

// ---- a cycle's samples at once ---------------------------------------------------

TEST_F(HistoryStore, SamplesOfACycleFollowTheIntervalRules)
{
    const QString id = QStringLiteral("31");
    Enable(id, 5);
    const struct {
        int secondsAfterT0;
        bool written;
    } steps[] = {{0, true}, {1, false}, {4 * 60 + 59, false}, {5 * 60, true}, {-60, true}, {-59, false}};
    qint64 expectedRows = 0;
    for (const auto &s : steps) {
        const THistorySample sample{id, QStringLiteral("Tank"), QStringLiteral("LPG"), QStringLiteral("1.5"),
                                    QStringLiteral("bar")};
        EXPECT_EQ(SaveHistorySamplesAt({sample}, t0.addSecs(s.secondsAfterT0)), s.written ? 1 : 0)
            << s.secondsAfterT0;
        expectedRows += s.written ? 1 : 0;
        EXPECT_EQ(Rows(id), expectedRows) << s.secondsAfterT0;
    }
}

TEST_F(HistoryStore, SamplesOfACycleEachAsTheirSettingsSay)
{
    Enable(QStringLiteral("41"), 5);                  // due
    Enable(QStringLiteral("42"), 5);                  // stored a minute ago
    SetHistoryConfig(QStringLiteral("43"), false, 5); // off
    Enable(QStringLiteral("44"), 5);                  // refuses rows
    Enable(QStringLiteral("45"), 5);                  // its table was dropped
    ASSERT_TRUE(Save(QStringLiteral("42"), t0.addSecs(-60)));
    HistoryExec(QStringLiteral("CREATE TRIGGER `refuse` BEFORE INSERT ON `istoric-44` "
                               "BEGIN SELECT RAISE(ABORT, 'disk full'); END"));
    HistoryExec(QStringLiteral("DROP TABLE `istoric-45`"));
    auto sample = [](const char *id, const char *value) {
        return THistorySample{QString::fromLatin1(id), QStringLiteral("T") + QString::fromLatin1(id),
                              QStringLiteral("P"), QString::fromLatin1(value), QStringLiteral("bar")};
    };
    // 46 was never configured: it gets its table and a settings row that is off.
    const int written = SaveHistorySamplesAt({sample("41", "1"), sample("42", "2"), sample("43", "3"),
                                              sample("44", "4"), sample("45", "5"), sample("46", "6"),
                                              sample("4-1", "7")},
                                             t0);
    EXPECT_EQ(written, 2);
    EXPECT_EQ(Rows(QStringLiteral("41")), 1); // "4-1" is the same indicator: not due again
    EXPECT_EQ(Cell(QStringLiteral("SELECT `valoare_masurata`,`titlu_indicator` FROM `istoric-41`")), QStringLiteral("1"));
    EXPECT_EQ(Rows(QStringLiteral("42")), 1);
    EXPECT_EQ(Rows(QStringLiteral("43")), 0);
    EXPECT_EQ(Rows(QStringLiteral("44")), 0);
    EXPECT_EQ(Cell(QStringLiteral("SELECT IFNULL(`last_saved_days`,'') FROM `istoric_config` WHERE `indicator_id`='44'")),
              QString());
    EXPECT_EQ(Rows(QStringLiteral("45")), 1);
    EXPECT_EQ(Rows(QStringLiteral("46")), 0);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `enabled` FROM `istoric_config` WHERE `indicator_id`='46'")),
              QStringLiteral("0"));
    bool enabled = false;
    int interval = 0;
    QString last;
    ASSERT_TRUE(GetHistoryConfig(QStringLiteral("41"), enabled, interval, last));
    EXPECT_EQ(last, QStringLiteral("2026-03-14 10:00:00"));
    // The refusing table no longer refuses: its sample is due at once.
    HistoryExec(QStringLiteral("DROP TRIGGER `refuse`"));
    EXPECT_EQ(SaveHistorySamplesAt({sample("44", "4")}, t0.addSecs(1)), 1);
}

// The settings a cycle works from are held in memory, yet a change made by
// the history window or by any other connection counts from the next cycle.
TEST_F(HistoryStore, SettingsChangedAnyWayCountFromTheNextCycle)
{
    const QString id = QStringLiteral("61");
    Enable(id, 5);
    const THistorySample sample{id, QStringLiteral("Tank"), QStringLiteral("LPG"), QStringLiteral("1.5"),
                                QStringLiteral("bar")};
    EXPECT_TRUE(CurrentHistorySettings().MayStore(id));
    EXPECT_TRUE(CurrentHistorySettings().MayStore(QStringLiteral("99"))); // no row yet: the store decides
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0), 1);
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0.addSecs(60)), 0); // not due, from the copy in memory
    HistoryExec(QStringLiteral("UPDATE `istoric_config` SET `enabled`=0 WHERE `indicator_id`='61'"));
    EXPECT_FALSE(CurrentHistorySettings().MayStore(id));
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0.addSecs(600)), 0);
    SetHistoryConfig(id, true, 1);
    EXPECT_TRUE(CurrentHistorySettings().MayStore(id));
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0.addSecs(660)), 1);
    EXPECT_EQ(Rows(id), 2);
}

} // namespace

// ---- a history file that cannot be used ---------------------------------------------------

TEST_F(HistoryStore, FallbackWritesTheRowAndItsTimeRecordTogether)
{
    const QString id = QStringLiteral("51");
    Enable(id, 5);
    // The time record is refused: the row must not stay without it, or the
    // next reading would be stored again.
    HistoryExec(QStringLiteral("CREATE TRIGGER `refuse` BEFORE UPDATE ON `istoric_config` "
                               "BEGIN SELECT RAISE(ABORT, 'record refused'); END"));
    const THistorySample sample{id, QStringLiteral("Tank"), QStringLiteral("LPG"), QStringLiteral("1.5"),
                                QStringLiteral("bar")};
    QString problem;
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0, &problem), 0);
    EXPECT_EQ(Rows(id), 0);
    EXPECT_TRUE(problem.contains(QStringLiteral("record refused"))) << problem.toStdString();
    EXPECT_TRUE(problem.contains(kHistoryDatabase));
    EXPECT_FALSE(Save(id, t0));
    EXPECT_EQ(Rows(id), 0);
    HistoryExec(QStringLiteral("DROP TRIGGER `refuse`"));
    EXPECT_EQ(SaveHistorySamplesAt({sample}, t0, &problem), 1);
    EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
    EXPECT_EQ(Rows(id), 1);
}

namespace {

QByteArray Bytes(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteBytes(const QString &file, const QByteArray &bytes)
{
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

} // namespace

TEST_F(HistoryStore, UnusableFilesAreReportedAndReadingsGoOn)
{
    // A real history with some content, to damage in several ways.
    for (int i = 0; i < 40; ++i) {
        Enable(QString::number(100 + i), 1);
        ASSERT_TRUE(Save(QString::number(100 + i), t0));
    }
    const QString file = work.file(kHistoryDatabase);
    const QByteArray good = Bytes(file);
    ASSERT_GT(good.size(), 8192);
    EXPECT_EQ(CheckHistoryDatabase(), QString());
    EXPECT_EQ(Bytes(file), good); // the check changes nothing

    const bool root = ::geteuid() == 0;
    const struct {
        const char *name;
        std::function<void()> damage;
        std::function<void()> repair;
        bool skipAsRoot; // root writes where permissions say no
    } cases[] = {
        {"random bytes", [&] { WriteBytes(file, QByteArray(8192, '\x5a')); }, [] {}, false},
        {"cut in half", [&] { WriteBytes(file, good.left(good.size() / 2)); }, [] {}, false},
        {"a folder in its place",
         [&] {
             QFile::remove(file);
             QDir().mkdir(file);
         },
         [&] { QDir().rmdir(file); }, false},
        {"no journal possible beside it",
         [&] { QDir().mkdir(file + QStringLiteral("-journal")); },
         [&] { QDir().rmdir(file + QStringLiteral("-journal")); }, false},
        {"read-only folder",
         [&] { QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::ExeOwner); },
         [&] {
             QFile::setPermissions(work.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
         },
         true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.skipAsRoot && root)
            continue;
        WriteBytes(file, good);
        CloseThreadDatabaseConnections();
        c.damage();
        const QString problem = CheckHistoryDatabase();
        EXPECT_TRUE(problem.startsWith(QStringLiteral("History not stored: ") + kHistoryDatabase))
            << problem.toStdString();
        // A due reading is not stored, says why, and raises nothing.
        QString saveProblem;
        const THistorySample sample{QStringLiteral("100"), QStringLiteral("Tank"), QStringLiteral("LPG"),
                                    QStringLiteral("2.5"), QStringLiteral("bar")};
        int written = -1;
        EXPECT_NO_THROW(written = SaveHistorySamplesAt({sample}, t0.addSecs(3600), &saveProblem));
        EXPECT_EQ(written, 0);
        EXPECT_FALSE(saveProblem.isEmpty());
        c.repair();
    }
}

// ---- what the history window asks of the store ----------------------------------

// The counts come from a thread of their own, in the order asked; a table
// that is missing (and no maker at work) is made there, as CountHistoryRows
// makes it, and counts 0.
TEST_F(HistoryStore, RowsAreCountedOffTheCallingThread)
{
    // Before the counter opens this file, so that its statements are seen.
    testsupport::TStatementTrace trace;
    MakeIndicators(40, 1);
    EnsureAllHistoryTables();
    Enable(QStringLiteral("7"), 1);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(Save(QStringLiteral("7"), t0.addSecs(60 * i))) << i;
    HistoryExec(QStringLiteral("DROP TABLE `istoric-12`"));
    QStringList ids;
    for (int i = 40; i >= 1; --i)
        ids << QString::number(i);
    QStringList order;
    const auto request = CountHistoryRowsSoon(ids);
    const QMap<QString, qint64> counts = AllCounts(*request, &order);
    ASSERT_EQ(counts.size(), 40);
    EXPECT_EQ(counts.value(QStringLiteral("7")), 3);
    EXPECT_EQ(counts.value(QStringLiteral("12")), 0);
    EXPECT_EQ(counts.value(QStringLiteral("40")), 0);
    EXPECT_EQ(order.constFirst(), QStringLiteral("40"));
    EXPECT_EQ(HistoryTables(), QStringLiteral("40"));

    // A request cancelled counts no further: the counter held at the start
    // of one table's count, the request is cancelled, then the counter let
    // go; the count under way may come, none after it. The next request is
    // counted whole.
    const QThread *main = QThread::currentThread();
    const QString heldAt = QStringLiteral("SELECT COUNT(*) FROM `istoric-20`");
    trace.HoldAt([&](const testsupport::TStatementTrace::TStatement &s) { return s.thread != main && s.sql == heldAt; });
    const auto dropped = CountHistoryRowsSoon(ids);
    ASSERT_TRUE(trace.WaitHeld(60000));
    dropped->Cancel();
    trace.Release();
    EXPECT_EQ(AllCounts(*CountHistoryRowsSoon(ids)).size(), 40);
    QStringList delivered;
    for (const THistoryRowCounts::TCount &c : dropped->Take())
        delivered << c.id;
    // 40 down to 21 before the hold, 20 the one under way.
    EXPECT_GE(delivered.size(), 20);
    EXPECT_LE(delivered.size(), 21);
    EXPECT_EQ(delivered, ids.mid(0, delivered.size()));
}

// While a start's maker makes the tables, the counts of those made wait for
// them: the counter makes none itself (every table is made on the maker's
// thread, every settings row by the start), all are there, and every count
// comes.
TEST_F(HistoryStore, CountsWaitForTheTablesBeingMade)
{
    constexpr int kCount = 1500;
    MakeIndicators(kCount, 1);
    TWarningLog log;
    const testsupport::TStatementTrace trace;
    EnsureAllHistoryTablesSoon(10);
    QStringList ids;
    for (int i = 1; i <= kCount; ++i)
        ids << QString::number(i);
    const auto request = CountHistoryRowsSoon(ids);
    EXPECT_TRUE(HistoryTablesBeingMade());
    const QMap<QString, qint64> counts = AllCounts(*request);
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_FALSE(HistoryTablesBeingMade());
    EXPECT_EQ(counts.size(), kCount);
    EXPECT_EQ(HistoryTables(), QString::number(kCount));
    EXPECT_EQ(Cell(QStringLiteral("SELECT COUNT(*) FROM `istoric_config`")), QString::number(kCount));
    // Who made them: a table or row made again elsewhere (the counter's
    // thread, this one) would be another thread here.
    QSet<const QThread *> tableMakers, rowMakers;
    QSet<QString> tables;
    for (const auto &s : trace.Statements()) {
        if (s.sql.startsWith(QStringLiteral("CREATE TABLE IF NOT EXISTS `istoric-"))) {
            tableMakers.insert(s.thread);
            tables.insert(s.sql.section(QLatin1Char('`'), 1, 1));
        } else if (s.sql.startsWith(QStringLiteral("INSERT OR IGNORE INTO `istoric_config`"))) {
            rowMakers.insert(s.thread);
        }
    }
    EXPECT_EQ(tables.size(), kCount);
    EXPECT_EQ(tableMakers.size(), 1);
    EXPECT_FALSE(tableMakers.contains(QThread::currentThread()));
    EXPECT_EQ(rowMakers, QSet<const QThread *>{QThread::currentThread()});
    EXPECT_TRUE(log.Lines().isEmpty()) << log.Lines().join(QLatin1Char('\n')).toStdString();
}

// A window holding the file for longer than the maker's one-second wait (a
// save on a busy disk) does not make it give up: the tables are all made.
TEST_F(HistoryStore, TheMakerWaitsOutAWindowHoldingTheFile)
{
    constexpr int kCount = 600;
    MakeIndicators(kCount, 1);
    EnsureAllHistoryTablesSoon(10);
    WithHistoryHeld(QStringLiteral("BEGIN IMMEDIATE"), [](QSqlQuery &) {
        // Held past several of the maker's waits.
        const QDeadlineTimer held(3500);
        while (!held.hasExpired())
            QThread::msleep(50);
        EXPECT_TRUE(HistoryTablesBeingMade());
    });
    ASSERT_TRUE(WaitForHistoryTables(120000));
    EXPECT_EQ(HistoryTables(), QString::number(kCount));
}

// The settings the cycles go by are read as the maker starts, not by the
// first cycle while it commits; a save by the window while it runs is taken
// into them and keeps them current. Checked with the file held by another
// program: a read would have to wait for it.
TEST_F(HistoryStore, SettingsAreHeldWhileTheMakerRuns)
{
    MakeIndicators(800, 1);
    EnsureHistoryConfig();
    HistoryExec(QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`,"
                               "`sample_interval_min`) VALUES('5','istoric-5',0,1)"));
    EnsureAllHistoryTablesSoon(10);
    const auto heldSettings = [] {
        THistorySettings settings;
        WithHistoryHeld(QStringLiteral("BEGIN EXCLUSIVE"), [&](QSqlQuery &) {
            DbSetLockWait(kHistoryDatabase, 0);
            settings = CurrentHistorySettings();
            DbSetLockWait(kHistoryDatabase, 15000);
        });
        return settings;
    };
    THistorySettings settings = heldSettings();
    EXPECT_FALSE(settings.Stamp().isEmpty());
    EXPECT_FALSE(settings.MayStore(QStringLiteral("5")));
    QString error;
    ASSERT_TRUE(StoreHistoryConfig(QStringLiteral("5"), true, 0, error)) << error.toStdString();
    settings = heldSettings();
    EXPECT_FALSE(settings.Stamp().isEmpty());
    EXPECT_TRUE(settings.MayStore(QStringLiteral("5")));
    ASSERT_TRUE(WaitForHistoryTables(120000));
}

// The window's reads and its save: every row in one query, as the single
// reads give them; the save makes a missing row, stores at least 1, and says
// when the file refuses.
TEST_F(HistoryStore, WindowReadsAllSettingsAndSavesOne)
{
    Enable(QStringLiteral("3"), 7);
    SetHistoryRemoteUrl(QStringLiteral("3"), QStringLiteral("  http://x/h.csv "));
    ASSERT_TRUE(Save(QStringLiteral("3"), t0));
    HistoryExec(QStringLiteral("INSERT INTO `istoric_config`(`indicator_id`,`table_name`,`enabled`) "
                               "VALUES('4','istoric-4','Yes')"));
    QHash<QString, THistoryConfigRow> rows;
    ASSERT_TRUE(ReadAllHistoryConfigs(rows));
    ASSERT_EQ(rows.size(), 2);
    for (const QString &id : {QStringLiteral("3"), QStringLiteral("4")}) {
        bool enabled = false;
        int interval = -1;
        QString last;
        ASSERT_TRUE(GetHistoryConfig(id, enabled, interval, last));
        EXPECT_EQ(rows.value(id).enabled, enabled) << id.toStdString();
        EXPECT_EQ(rows.value(id).interval, interval) << id.toStdString();
        EXPECT_EQ(rows.value(id).lastSavedAt, last) << id.toStdString();
        EXPECT_EQ(rows.value(id).remoteUrl, GetHistoryRemoteUrl(id)) << id.toStdString();
    }
    EXPECT_EQ(rows.value(QStringLiteral("3")).remoteUrl, QStringLiteral("http://x/h.csv"));
    EXPECT_EQ(rows.value(QStringLiteral("3")).lastSavedAt, QStringLiteral("2026-03-14 10:00:00"));

    QString error;
    ASSERT_TRUE(StoreHistoryConfig(QStringLiteral("9"), true, 0, error)) << error.toStdString();
    ASSERT_TRUE(ReadAllHistoryConfigs(rows));
    EXPECT_TRUE(rows.value(QStringLiteral("9")).enabled);
    EXPECT_EQ(rows.value(QStringLiteral("9")).interval, 1);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `table_name` FROM `istoric_config` WHERE `indicator_id`='9'")),
              QStringLiteral("istoric-9"));

    HistoryExec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON `istoric_config` "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    EXPECT_FALSE(StoreHistoryConfig(QStringLiteral("9"), false, 30, error));
    EXPECT_TRUE(error.contains(QStringLiteral("refused"))) << error.toStdString();
    ASSERT_TRUE(ReadAllHistoryConfigs(rows));
    EXPECT_EQ(rows.value(QStringLiteral("9")).interval, 1);
}
