// The local CSV export against a history database filled by the real history
// store: exact bytes, the minute-inclusive interval, paging, and failures
// (busy or broken database) that must never look like an export.
#include "ContrastCheck.h"
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitHistoryExport.h"
#include "UnitRemoteHistoryFiles.h"
#include "WriteLimit.h"
#include "functions4all.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

namespace {

// Every sample in the LocalExport fixture lies on this one day, in the process's local time.
QDateTime At(int h, int m, int s) { return QDateTime(QDate(2024, 1, 5), QTime(h, m, s)); }

// A file that cannot be opened reads as "<missing>", so a test that expects the file to be absent
// or empty cannot pass by accident.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Opening with WriteOnly replaces any earlier content, so the file ends up holding exactly these
// bytes; a failed open stops only this helper, not the calling test.
void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Sets TZ for its lifetime (the local clock of this process).
class ZoneScope {
public:
    // Records whether TZ was set, and its old value, before overwriting it; tzset makes the C
    // library reread TZ so local-time conversions in this process follow the new zone at once.
    explicit ZoneScope(const char *zone) : had_(qEnvironmentVariableIsSet("TZ")), old_(qgetenv("TZ"))
    {
        qputenv("TZ", zone);
        tzset();
    }
    // Puts back the old TZ, or removes it if it was unset before, then calls tzset again so later
    // tests run in the original zone.
    ~ZoneScope()
    {
        if (had_)
            qputenv("TZ", old_);
        else
            qunsetenv("TZ");
        tzset();
    }
    // Copying is deleted so that only one object restores TZ.
    ZoneScope(const ZoneScope &) = delete;
    ZoneScope &operator=(const ZoneScope &) = delete;

private:
    // Tells the destructor whether to restore old_ or to unset TZ.
    bool had_;
    QByteArray old_;
};

// Header line of every local export: seven quoted titles separated by semicolons, ending in CR LF;
// the expected outputs below start with it.
const QByteArray kHeader = "\"Numar inregistrare\";\"Data\";\"Ora\";\"Titlu indicator\";\"Produs masurat\";"
                           "\"Valoare masurata\";\"Unitate masura\"\r\n";

class LocalExport : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        // Sets up history for identifier "7" before any sample is saved, so the history table
        // exists for the saves below.
        SetHistoryConfig(QStringLiteral("7"), true, 1);
        const QString title = QStringLiteral("Tank \"A\"; north");
        // Stored one minute apart; the clock set back makes 10:15:00 due
        // right after 10:15:59.
        for (const QDateTime &t : {At(10, 14, 59), At(10, 15, 59), At(10, 15, 0), At(10, 16, 0)})
            ASSERT_TRUE(SaveHistorySampleAt(QStringLiteral("7"), title, QStringLiteral("LPG"), QStringLiteral("12,5"),
                                            QStringLiteral("bar"), t));
        // Confirms all four samples were stored, so a wrong row count later points at the export
        // and not at the fill.
        ASSERT_EQ(CountHistoryRows(QStringLiteral("7")), 4);
    }
    // Table name for identifier "7", shared by every export in this fixture.
    QString table = HistoryTableName(QStringLiteral("7"));
};

} // namespace

TEST_F(LocalExport, ExactBytesOverAMinuteInclusiveInterval)
{
    // Records 1 (10:14:59) and 4 (10:16:00) fall outside 10:15:00..10:15:59, while records 2 and 3
    // sit on its two ends, so both bounds are inclusive; the rows follow record number, not time,
    // which puts 10:15:59 before 10:15:00.
    const QByteArray rows = "\"2\";\"2024-01-05\";\"10:15:59\";\"Tank \"\"A\"\"; north\";\"LPG\";\"12,5\";\"bar\"\r\n"
                            "\"3\";\"2024-01-05\";\"10:15:00\";\"Tank \"\"A\"\"; north\";\"LPG\";\"12,5\";\"bar\"\r\n";
    // The same file whatever the page size.
    for (int page : {5000, 1, 2}) {
        // Each page size writes its own file, so bytes left by one pass cannot satisfy the next.
        const QString out = work.file(QStringLiteral("out%1.csv").arg(page));
        // Page sizes 5000, 1 and 2 cover all matches in one page, one match per page, and exactly
        // the two matches per page; the output must be identical in each case.
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 10:15:00"),
                                                           QStringLiteral("2024-01-05 10:15:59"), {}, page);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.Rows, 2);
        EXPECT_EQ(ReadFile(out), kHeader + rows) << "page " << page; // no BOM, CR LF after every line
    }
}

// A day with no samples is still a success: zero rows and a file holding only the header.
TEST_F(LocalExport, EmptyIntervalWritesTheHeaderOnly)
{
    const QString out = work.file(QStringLiteral("none.csv"));
    const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-06 00:00:00"),
                                                       QStringLiteral("2024-01-06 23:59:59"));
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Rows, 0);
    EXPECT_EQ(ReadFile(out), kHeader);
}

// The four rows of the day are read in pages of three, and the callback receives the running total
// after each page: 3, then 4.
TEST_F(LocalExport, ProgressRunsPerPage)
{
    QList<qint64> seen;
    const TLocalExportResult r =
        ExportLocalHistoryCsv(work.file(QStringLiteral("p.csv")), table, QStringLiteral("2024-01-05 00:00:00"),
                              QStringLiteral("2024-01-05 23:59:59"), [&seen](qint64 n) { seen << n; }, 3);
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(seen, (QList<qint64>{3, 4}));
}

TEST_F(LocalExport, BrokenDatabaseIsAnErrorAndNoFile)
{
    // Overwrites the history database with 4096 'x' bytes, which is not a valid SQLite file.
    WriteFile(work.file(kHistoryDatabase), QByteArray(4096, 'x'));
    const QString out = work.file(QStringLiteral("broken.csv"));
    const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 00:00:00"),
                                                       QStringLiteral("2024-01-05 23:59:59"));
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    // A failed export must not leave a file behind that could pass for a real one.
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(LocalExport, BusyDatabaseIsAnErrorAndTheEarlierFileStays)
{
    const QString out = work.file(QStringLiteral("busy.csv"));
    // An earlier export sits at the target path, to show that a failed export leaves it untouched.
    WriteFile(out, "earlier export\r\n");
    {
        // Another connection holds the file locked past the busy time-out.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        // Opens the same history database through a second, separately named connection.
        db.setDatabaseName(work.file(kHistoryDatabase));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // BEGIN EXCLUSIVE keeps other connections from reading until it is rolled back, so the
        // export runs while the lock is held.
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 00:00:00"),
                                                           QStringLiteral("2024-01-05 23:59:59"));
        EXPECT_FALSE(r.Ok);
        // The error has to name the lock, as SQLite's "database is locked" does, rather than being
        // a generic failure.
        EXPECT_TRUE(r.Error.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << r.Error.toStdString();
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    // The busy export did not replace or truncate the earlier file.
    EXPECT_EQ(ReadFile(out), QByteArray("earlier export\r\n"));
}

TEST_F(LocalExport, UnwritableTargetIsReported)
{
    // A directory takes the target path, so the export cannot open it as a file.
    const QString folder = work.file(QStringLiteral("taken.csv"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const TLocalExportResult r = ExportLocalHistoryCsv(folder, table, QStringLiteral("2024-01-05 00:00:00"),
                                                       QStringLiteral("2024-01-05 23:59:59"));
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
}

// The same bytes as the sqlite3 shell writes for the same rows, quoted the
// way the export quotes, on texts that trip up CSV writers.
TEST_F(LocalExport, SameBytesAsTheSqliteShellOnAwkwardTexts)
{
    // The test compares against the sqlite3 shell found on PATH and is skipped if no shell is
    // present.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "sqlite3 shell not installed (tools/install-deps.sh installs it)";
    // The texts cover embedded and lone double quotes, both separators, LF and CR LF inside a
    // cell, a tab, surrounding blanks, Romanian diacritics, CJK, symbols, an emoji outside the
    // BMP, and the empty string.
    const QStringList awkward = {
        QStringLiteral("say \"hi\""),          QStringLiteral("\"\""),
        QStringLiteral("a;b;c"),               QStringLiteral("comma, here"),
        QStringLiteral("two\nlines"),          QStringLiteral("cr lf\r\nend"),
        QStringLiteral("tab\there"),           QStringLiteral("  blanks  "),
        QStringLiteral("Presiune ăâîșț ĂÂÎȘȚ"), QStringLiteral("温度 °C µ ✓ 🚀"),
        QString(""),
    };
    QStringList statements;
    for (int i = 0; i < awkward.size(); ++i) {
        // Each text v is paired with w, taken from the mirrored position at the other end of the
        // list, so every text lands in both the title and the product columns.
        const QString v = awkward.at(i), w = awkward.at(awkward.size() - 1 - i);
        // With i%4==3 (i = 3, 7) the value is NULL, and with i%3==0 (i = 0, 3, 6, 9) the unit is
        // NULL, so row 3 has both NULL; no record number is given, so these rows are numbered
        // after the fixture's four.
        statements << QStringLiteral("INSERT INTO ") + SqlIdent(table)
                          + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,`valoare_masurata`,"
                                           "`unitate_masura`) VALUES('2024-01-05','11:00:00',")
                          + SqlQuote(v) + QLatin1Char(',') + SqlQuote(w) + QLatin1Char(',')
                          + (i % 4 == 3 ? QStringLiteral("NULL") : SqlQuote(v + w)) + QLatin1Char(',')
                          + (i % 3 == 0 ? QStringLiteral("NULL") : SqlQuote(w)) + QLatin1Char(')');
    }
    QString error;
    // All eleven inserts run as one batch against the history database file.
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, statements, error)) << error.toStdString();

    const QString out = work.file(QStringLiteral("awkward.csv"));
    // A page size of 3 spreads the fifteen rows over several pages.
    const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 00:00:00"),
                                                       QStringLiteral("2024-01-05 23:59:59"), {}, 3);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    // Four fixture rows plus eleven awkward rows, all on 2024-01-05.
    EXPECT_EQ(r.Rows, 4 + awkward.size());

    QStringList cells;
    // Each cell is built in SQL: NULL becomes empty, the value is cast to text, inner double
    // quotes are doubled, and the whole is wrapped in quotes, so the shell output follows the
    // export's quoting rule.
    for (const char *c : {"numar_inregistrare", "data", "ora", "titlu_indicator", "produs_masurat",
                          "valoare_masurata", "unitate_masura"})
        cells << QStringLiteral("'\"'||replace(CAST(IFNULL(`%1`,'') AS TEXT),'\"','\"\"')||'\"'").arg(QLatin1String(c));
    // The cells are already joined with ';' into a single column, so only the row separator CR LF
    // takes effect; the WHERE clause compares the joined date and time text against the same
    // bounds, ordered by record number.
    const QByteArray script = ".headers off\n.mode list\n.separator \";\" \"\\r\\n\"\nSELECT "
                              + cells.join(QStringLiteral("||';'||")).toUtf8() + " FROM "
                              + SqlIdent(table).toUtf8()
                              + " WHERE (`data` || ' ' || `ora`) >= '2024-01-05 00:00:00' AND (`data` || ' ' || "
                                "`ora`) <= '2024-01-05 23:59:59' ORDER BY `numar_inregistrare` ASC;\n";
    QProcess p;
    // With -batch the shell reads the script from stdin and opens the database file named here.
    p.start(shell, {QStringLiteral("-batch"), work.file(kHistoryDatabase)});
    ASSERT_TRUE(p.waitForStarted(5000));
    p.write(script);
    // Closing stdin gives the shell end of input, so it runs the script and exits.
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(20000));
    // The shell prints no header (.headers off), so kHeader is put in front of its output to form
    // the whole expected file.
    const QByteArray expected = kHeader + p.readAllStandardOutput();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(out), expected);
}

TEST(HistoryDecisions, StorageTextsColoursAndNames)
{
    // Active texts pass with surrounding blanks, in any letter case, and as "activ".
    for (const char *t : {"Da", " yes ", "1", "TRUE", "activ", "Active"})
        EXPECT_TRUE(IsActiveText(QString::fromLatin1(t))) << t;
    for (const char *t : {"Nu", "", "0", "no", "inactive"})
        EXPECT_FALSE(IsActiveText(QString::fromLatin1(t))) << t;
    // IsStorageOnText rejects "activ" even though IsActiveText accepts it, so the two tests are
    // not interchangeable.
    EXPECT_FALSE(IsStorageOnText(QStringLiteral("activ")));

    // CsvQuote doubles the inner quote and wraps the whole text, semicolon included, in quotes.
    EXPECT_EQ(CsvQuote(QStringLiteral("a\"b;c")), QStringLiteral("\"a\"\"b;c\""));

    struct Case {
        THistoryRowClass cls;
        int rate;
        bool selected;
        QColor fill;
    };
    // Each case pins the exact fill colour for a row class, a rate and a selected state.
    const Case cases[] = {
        {THistoryRowClass::Green, 1, false, QColor(150, 238, 165)},
        {THistoryRowClass::Green, 4, false, QColor(186, 243, 196)}, // half-way
        {THistoryRowClass::Orange, 0, true, QColor(232, 145, 26)},  // below 1 counts as 1
        {THistoryRowClass::Blue, 9, false, QColor(222, 238, 255)},
        {THistoryRowClass::Red, 1, true, QColor(170, 64, 64)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HistoryRowFill(c.cls, c.rate, c.selected), c.fill) << int(c.cls) << " " << c.rate;
    // With the first flag false, the same second flag gives Blue instead of Green.
    EXPECT_EQ(HistoryRowClass(true, true), THistoryRowClass::Green);
    EXPECT_EQ(HistoryRowClass(false, true), THistoryRowClass::Blue);
    // Font colour for a Blue row, column 8, with a URL, not selected.
    EXPECT_EQ(HistoryCellFont(THistoryRowClass::Blue, 8, true, false), QColor(30, 86, 160));
    // Every cell text is readable on its row's fill, whatever the rate.
    for (THistoryRowClass cls : {THistoryRowClass::Green, THistoryRowClass::Orange, THistoryRowClass::Blue,
                                 THistoryRowClass::Red})
        for (int rate : {0, 1, 2, 4, 9, 60, 1440})
            for (bool selected : {false, true})
                for (int column : {0, 4, 8})
                    for (bool hasUrl : {false, true}) {
                        // The font must reach a contrast ratio of at least 4.5, the WCAG AA
                        // threshold for normal text, against its row fill for every class, rate (0
                        // through 1440), selection state, column and URL flag tried here.
                        const double r = contrastcheck::Ratio(HistoryCellFont(cls, column, hasUrl, selected).rgb(),
                                                              HistoryRowFill(cls, rate, selected).rgb());
                        EXPECT_GE(r, 4.5) << int(cls) << " rate " << rate << " selected " << selected << " column "
                                          << column << " url " << hasUrl;
                    }

    // A start bound drops to the first instant of its minute (10:15:42 becomes 10:15:00.000), and
    // an end bound extends to the last (10:15 becomes 10:15:59.999).
    const QDateTime start = IntervalBound(QDate(2024, 1, 5), QTime(10, 15, 42), false);
    const QDateTime end = IntervalBound(QDate(2024, 1, 5), QTime(10, 15), true);
    EXPECT_EQ(start.time(), QTime(10, 15, 0, 0));
    EXPECT_EQ(end.time(), QTime(10, 15, 59, 999));
    // File names carry both bounds to the minute as yyyyMMdd_HHmm; the remote name adds "_remote"
    // after the base.
    EXPECT_EQ(LocalExportFileName(QStringLiteral("istoric-7"), start, end),
              QStringLiteral("istoric-7_20240105_1015_20240105_1015.csv"));
    EXPECT_EQ(RemoteExportFileName(QStringLiteral("istoric-7"), start, end),
              QStringLiteral("istoric-7_remote_20240105_1015_20240105_1015.csv"));
}

namespace {

// Rows stamped as the store writes them, without a zone, in one batch.
void InsertRows(const QString &table, const QDate &day, const QStringList &times)
{
    // One INSERT per time, all on the same ISO day with the same texts; record numbers follow the
    // order of the times.
    QStringList statements;
    for (const QString &t : times)
        statements << QStringLiteral("INSERT INTO ") + SqlIdent(table)
                          + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,`valoare_masurata`,"
                                           "`unitate_masura`) VALUES(")
                          + SqlQuote(day.toString(Qt::ISODate)) + QLatin1Char(',') + SqlQuote(t)
                          + QStringLiteral(",'Tank level north','LPG','12.5','bar')");
    // The rows go in as one batch, so a failure is reported once, with its error text.
    QString error;
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, statements, error)) << error.toStdString();
}

// Record numbers of an export file, in file order.
QStringList RecordsOf(const QByteArray &file)
{
    QStringList records;
    // Splitting on LF leaves the CR at each line's end, which does not matter because only the
    // first quoted field is read.
    const QList<QByteArray> lines = file.split('\n');
    for (int i = 1; i < lines.size(); ++i)
        if (!lines.at(i).trimmed().isEmpty())
            records << QString::fromUtf8(lines.at(i).mid(1, lines.at(i).indexOf('"', 1) - 1));
    return records;
}

class ClockChangeDays : public testsupport::ShippedDbTest {
protected:
    // Stamps as the store writes them, without a zone: every 15 minutes
    // from 00:00 to 05:45 of the day, record numbers 1 to 24 in that order;
    // on a day whose clock goes back, the repeated hour holds two rows per
    // stamp (numbers 25 to 28 are its second pass).
    void Fill(const QDate &day, int repeatedHour)
    {
        // Recreates table "9", which each case drops first.
        EnsureHistoryTable(QStringLiteral("9"));
        QStringList stamps;
        // Stamps every 15 minutes for m = 0..345: 00:00 to 05:45, 24 stamps, records 1 to 24.
        for (int m = 0; m < 6 * 60; m += 15)
            stamps << QTime(m / 60, m % 60).toString(QStringLiteral("HH:mm:ss"));
        // The repeated hour's four stamps go in last, so they get records 25 to 28.
        if (repeatedHour >= 0)
            for (int m = 0; m < 60; m += 15)
                stamps << QTime(repeatedHour, m).toString(QStringLiteral("HH:mm:ss"));
        InsertRows(table, day, stamps);
    }
    // Table for identifier "9", dropped and refilled by each case.
    QString table = HistoryTableName(QStringLiteral("9"));
};

} // namespace

TEST_F(ClockChangeDays, LocalExportTakesThePickedMinutesInEveryZone)
{
    struct Case {
        const char *zone;
        QDate day;
        int repeatedHour; // -1: the clock goes forward
        QTime from, to;   // as picked
        QStringList records;
        QTime skipped;    // a minute the zone's clock skips that day
    };
    // Inclusive range of record numbers as text; range(14, 19) gives six numbers.
    auto range = [](int a, int b) {
        QStringList r;
        for (int i = a; i <= b; ++i)
            r << QString::number(i);
        return r;
    };
    // The stamps are plain text, so rows exist even for minutes the zone skips, and the export
    // must still return them, matching picked wall-clock text rather than real instants.
    const Case cases[] = {
        // Bucharest: 2024-03-31 03:00 -> 04:00, 2024-10-27 04:00 -> 03:00.
        {"Europe/Bucharest", QDate(2024, 3, 31), -1, QTime(3, 15), QTime(4, 30), range(14, 19), QTime(3, 15)},
        {"Europe/Bucharest", QDate(2024, 3, 31), -1, QTime(2, 0), QTime(3, 0), range(9, 13), QTime(3, 0)},
        {"Europe/Bucharest", QDate(2024, 3, 31), -1, QTime(3, 59), QTime(3, 59), {}, QTime(3, 59)},
        {"Europe/Bucharest", QDate(2024, 10, 27), 3, QTime(3, 0), QTime(3, 30), range(13, 15) + range(25, 27), QTime()},
        {"Europe/Bucharest", QDate(2024, 10, 27), 3, QTime(3, 45), QTime(4, 0), QStringList{"16", "17", "28"}, QTime()},
        // New York: 2024-03-10 02:00 -> 03:00, 2024-11-03 02:00 -> 01:00.
        {"America/New_York", QDate(2024, 3, 10), -1, QTime(2, 30), QTime(3, 10), range(11, 13), QTime(2, 30)},
        {"America/New_York", QDate(2024, 3, 10), -1, QTime(1, 50), QTime(2, 14), QStringList{"9"}, QTime(2, 14)},
        {"America/New_York", QDate(2024, 11, 3), 1, QTime(1, 0), QTime(1, 59), range(5, 8) + range(25, 28), QTime()},
        {"America/New_York", QDate(2024, 11, 3), 1, QTime(0, 59), QTime(1, 15), QStringList{"5", "6", "25", "26"}, QTime()},
    };
    // Numbers the output files, so each case writes a file of its own.
    int n = 0;
    for (const Case &c : cases) {
        ++n;
        // Dropping the table restarts record numbering at 1, which the expected numbers assume.
        HistoryExec(QStringLiteral("DROP TABLE IF EXISTS ") + SqlIdent(table));
        Fill(c.day, c.repeatedHour);
        // TZ stays set for the rest of this pass and is restored when the pass ends.
        const ZoneScope zone(c.zone);
        const QString what = QString::fromLatin1(c.zone) + QLatin1Char(' ') + c.day.toString(Qt::ISODate) + QLatin1Char(' ')
                             + c.from.toString() + QStringLiteral("..") + c.to.toString();
        // The zone is in force: its clock skips this minute, or runs
        // through the repeated hour twice.
        if (c.skipped.isValid())
            EXPECT_FALSE(QDateTime(c.day, c.skipped, Qt::LocalTime).isValid()) << what.toStdString();
        else
            EXPECT_EQ(QDateTime(c.day, QTime(12, 0), Qt::LocalTime).offsetFromUtc()
                          - QDateTime(c.day, QTime(0, 0), Qt::LocalTime).offsetFromUtc(),
                      -3600)
                << what.toStdString();
        const QDateTime start = IntervalBound(c.day, c.from, false), end = IntervalBound(c.day, c.to, true);
        // The bound texts must be the picked minute with :00 and :59, even when that minute does
        // not exist locally, such as 03:15 in Bucharest on 2024-03-31.
        const QString startText = IntervalBoundText(start), endText = IntervalBoundText(end);
        EXPECT_EQ(startText, c.day.toString(Qt::ISODate) + QLatin1Char(' ') + c.from.toString(QStringLiteral("HH:mm:00")))
            << what.toStdString();
        EXPECT_EQ(endText, c.day.toString(Qt::ISODate) + QLatin1Char(' ') + c.to.toString(QStringLiteral("HH:mm:59")))
            << what.toStdString();
        // The file name uses the picked minutes as well, with no shift for the zone's offset.
        const QString name = LocalExportFileName(table, start, end);
        EXPECT_EQ(name, table + c.day.toString(QStringLiteral("_yyyyMMdd_")) + c.from.toString(QStringLiteral("HHmm"))
                            + c.day.toString(QStringLiteral("_yyyyMMdd_")) + c.to.toString(QStringLiteral("HHmm"))
                            + QStringLiteral(".csv"))
            << what.toStdString();
        const QString out = work.file(QStringLiteral("dst%1.csv").arg(n));
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, startText, endText);
        ASSERT_TRUE(r.Ok) << what.toStdString() << " " << r.Error.toStdString();
        QFile f(out);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Records are compared in file order, so in the repeated hour the second pass (25 onward)
        // follows the first.
        EXPECT_EQ(RecordsOf(f.readAll()), c.records) << what.toStdString();
        EXPECT_EQ(r.Rows, c.records.size()) << what.toStdString();
    }
}

TEST(HistoryDecisions, OnlyRealStampsReachTheQuery)
{
    struct Case {
        const char *text;
        bool ok;
    };
    // Only yyyy-MM-dd HH:mm:ss with years 0001 to 9999 and a real date and time is accepted; empty
    // text, missing seconds, 30 February, hour 24, a T separator, blanks, a stray quote, year 0000
    // and a sign are all rejected.
    const Case cases[] = {
        {"2024-03-31 03:15:00", true}, {"0001-01-01 00:00:00", true}, {"9999-12-31 23:59:59", true},
        {"", false},                   {"2024-03-31 03:15", false},   {"2024-02-30 00:00:00", false},
        {"2024-03-31 24:00:00", false}, {"2024-03-31T03:15:00", false}, {" 2024-03-31 03:15:0", false},
        {"2024-03-31 03:15:00'", false}, {"0000-01-01 00:00:00", false}, {"+024-03-31 03:15:00", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(IsHistoryStampText(QString::fromLatin1(c.text)), c.ok) << c.text;

    // An invalid bound gives no text, no file name and no export.
    EXPECT_TRUE(IntervalBoundText(IntervalBound(QDate(), QTime(3, 15), false)).isEmpty());
    // A null start bound gives an empty file name.
    EXPECT_TRUE(LocalExportFileName(QStringLiteral("t"), QDateTime(), IntervalBound(QDate(2024, 1, 5), QTime(1, 0), true))
                    .isEmpty());
    // Not a fixture test, so it makes its own work folder.
    testsupport::TempWorkDir work;
    const QString out = work.file(QStringLiteral("t.csv"));
    // An empty start text fails before any file is created.
    const TLocalExportResult r = ExportLocalHistoryCsv(out, QStringLiteral("istoric-1"), QString(),
                                                       QStringLiteral("2024-03-31 04:30:59"));
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(QFile::exists(out));
}

TEST(HistoryDecisions, DeviceIntervalAsThePickersShowIt)
{
    // Builds UTC moments, with time parts defaulting to zero.
    auto utc = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    struct Case {
        QDateTime earliest, latest;
        QDateTime start, end;
        TPickerFit fit;
    };
    // Seconds are dropped to the minute (10:15:30 becomes 10:15). A start before year 100 is moved
    // to 100-01-01 (StartBeforePickers); if the whole span is earlier, both ends become 100-01-01
    // (AllBeforePickers).
    const Case cases[] = {
        {utc(2024, 1, 5, 10, 15, 30), utc(2024, 1, 6, 23, 59, 59), utc(2024, 1, 5, 10, 15), utc(2024, 1, 6, 23, 59),
         TPickerFit::Whole},
        {utc(100, 1, 1), utc(100, 1, 1, 0, 0, 1), utc(100, 1, 1), utc(100, 1, 1), TPickerFit::Whole},
        {utc(50, 6, 1, 7, 30), utc(2024, 1, 5, 10, 15), utc(100, 1, 1), utc(2024, 1, 5, 10, 15),
         TPickerFit::StartBeforePickers},
        {utc(1, 1, 1), utc(99, 12, 31, 23, 59, 59), utc(100, 1, 1), utc(100, 1, 1), TPickerFit::AllBeforePickers},
        // The latest moment any reader produces still fits.
        {utc(2024, 1, 5), LatestHistoryMoment(), utc(2024, 1, 5), utc(9999, 12, 31, 23, 59), TPickerFit::Whole},
    };
    for (const Case &c : cases) {
        const TPickerInterval p = FitIntervalToPickers(c.earliest, c.latest);
        EXPECT_EQ(p.Start, c.start) << c.earliest.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(p.End, c.end) << c.latest.toString(Qt::ISODate).toStdString();
        EXPECT_EQ(int(p.Fit), int(c.fit)) << c.earliest.toString(Qt::ISODate).toStdString();
    }
    // The pickers reach exactly the date of the latest history moment.
    EXPECT_EQ(LatestPickerDate(), LatestHistoryMoment().date());
    EXPECT_LT(EarliestHistoryMoment().date(), EarliestPickerDate()); // why the message exists
}

namespace {

// The export's error text, run under a write limit in a child.
struct TLimitCase {
    // Label shown in failure messages.
    const char *what;
    // Which limit the child runs under: a full disk or a maximum file size.
    writelimit::TLimit limit;
    // Bytes allowed before the limit is hit: 0 fails at the first write, 65536 fails partway
    // through.
    qint64 room;
    // System error text the export's message must contain.
    const char *cause;
};

const TLimitCase kLimitCases[] = {
    {"full disk, nothing fits", writelimit::TLimit::FullDisk, 0, "No space left on device"},
    {"full disk midway", writelimit::TLimit::FullDisk, 65536, "No space left on device"},
    {"size limit, nothing fits", writelimit::TLimit::FileSize, 0, "File too large"},
    {"size limit midway", writelimit::TLimit::FileSize, 65536, "File too large"},
};

void ExpectCause(const writelimit::TChildRun &run, const TLimitCase &c, bool *skipped)
{
    // A skipped run is only flagged, so the caller can report a skip after trying every case.
    if (!run.Skip.isEmpty()) {
        *skipped = true;
        return;
    }
    ASSERT_TRUE(run.Ran) << c.what << ": " << run.Result.toStdString();
    // The child's result must be a failure that names the write cause, is not reported as a
    // cancel, and leaves no file.
    EXPECT_TRUE(run.Result.startsWith(QStringLiteral("error:"))) << c.what << ": " << run.Result.toStdString();
    EXPECT_TRUE(run.Result.contains(QString::fromLatin1(c.cause))) << c.what << ": " << run.Result.toStdString();
    EXPECT_FALSE(run.Result.contains(QStringLiteral("cancel"), Qt::CaseInsensitive)) << c.what;
    EXPECT_TRUE(run.Result.endsWith(QStringLiteral("|no file"))) << c.what << ": " << run.Result.toStdString();
}

// Packs the child's outcome into one string: "ok" or "error:" plus the text, then "|no file" or
// the names of any leftover files starting with "out".
QString Outcome(bool ok, const QString &error, const QString &folder)
{
    // Nothing of the export stays behind: no file, no temporary file.
    const QStringList left = QDir(folder).entryList({QStringLiteral("out*")}, QDir::Files);
    return (ok ? QStringLiteral("ok") : QStringLiteral("error:") + error)
           + (left.isEmpty() ? QStringLiteral("|no file") : QStringLiteral("|left: ") + left.join(QLatin1Char(',')));
}

} // namespace

TEST_F(LocalExport, WriteErrorsNameTheirCause)
{
    // About 100 KiB of rows: more than the room left midway.
    QStringList times;
    // One stamp per minute across the whole day: 1440 rows.
    for (int i = 0; i < 1440; ++i)
        times << QTime(0, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm:ss"));
    InsertRows(table, QDate(2024, 1, 6), times);
    bool skipped = false;
    for (const TLimitCase &c : kLimitCases) {
        const writelimit::TChildRun run =
            writelimit::RunWithWriteLimit(c.limit, c.room, work.path(), [this, &c](const QString &folder) {
                const QString out = QDir(folder).filePath(QStringLiteral("out.csv"));
                // With zero room the start is 2024-01-09, a day with no rows, so even the header
                // alone must fail to write; with 65536 bytes of room the start is 2024-01-06, so
                // the 1440 rows overrun the room.
                const TLocalExportResult r =
                    ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-0") + (c.room ? QLatin1Char('6') : QLatin1Char('9'))
                                                          + QStringLiteral(" 00:00:00"),
                                          QStringLiteral("2024-01-09 23:59:59"));
                return Outcome(r.Ok, r.Error, folder);
            });
        ExpectCause(run, c, &skipped);
    }
    // The skip is reported only after all cases have run, so the file-size cases still count.
    if (skipped)
        GTEST_SKIP() << "no small tmpfs here: only the file-size limit was tried";
}

TEST(RemoteExportWriteErrors, NameTheirCause)
{
    testsupport::TempWorkDir work(false);
    // A [BASICS] section names the device, then 3000 [VALUES] lines whose third field grows by 60
    // per line, giving enough text to overrun 65536 bytes.
    QByteArray gnd = "[BASICS]\nDEVICE;tank\n[VALUES]\n";
    for (int i = 0; i < 3000; ++i)
        gnd += QByteArray::number(i) + ";0;" + QByteArray::number(1704412800 + 60 * i) + "\n";
    bool skipped = false;
    for (const TLimitCase &c : kLimitCases) {
        const writelimit::TChildRun run = writelimit::RunWithWriteLimit(c.limit, c.room, work.path(), [&](const QString &folder) {
            // Earliest to latest history moment spans every possible value, so no line is left out
            // of the output.
            const TRemoteExportResult r = WriteRemoteExport(QDir(folder).filePath(QStringLiteral("out.csv")), gnd,
                                                            QStringLiteral("GND"), EarliestHistoryMoment(),
                                                            LatestHistoryMoment());
            // Only the Written status counts as success.
            return Outcome(r.Status == TRemoteExportStatus::Written, r.Error, folder);
        });
        ExpectCause(run, c, &skipped);
    }
    if (skipped)
        GTEST_SKIP() << "no small tmpfs here: only the file-size limit was tried";
}
