// The local CSV export against a history database filled by the real history
// store: exact bytes, the minute-inclusive interval, paging, and failures
// (busy or broken database) that must never look like an export.
#include "TestSupport.h"
#include "UnitHistory.h"
#include "UnitHistoryExport.h"
#include "functions4all.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

QDateTime At(int h, int m, int s) { return QDateTime(QDate(2024, 1, 5), QTime(h, m, s)); }

QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void WriteFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

const QByteArray kHeader = "\"Numar inregistrare\";\"Data\";\"Ora\";\"Titlu indicator\";\"Produs masurat\";"
                           "\"Valoare masurata\";\"Unitate masura\"\r\n";

class LocalExport : public testsupport::ShippedDbTest {
protected:
    void SetUp() override
    {
        SetHistoryConfig(QStringLiteral("7"), true, 1);
        const QString title = QStringLiteral("Tank \"A\"; north");
        // Stored one minute apart; the clock set back makes 10:15:00 due
        // right after 10:15:59.
        for (const QDateTime &t : {At(10, 14, 59), At(10, 15, 59), At(10, 15, 0), At(10, 16, 0)})
            ASSERT_TRUE(SaveHistorySampleAt(QStringLiteral("7"), title, QStringLiteral("LPG"), QStringLiteral("12,5"),
                                            QStringLiteral("bar"), t));
        ASSERT_EQ(CountHistoryRows(QStringLiteral("7")), 4);
    }
    QString table = HistoryTableName(QStringLiteral("7"));
};

} // namespace

TEST_F(LocalExport, ExactBytesOverAMinuteInclusiveInterval)
{
    const QByteArray rows = "\"2\";\"2024-01-05\";\"10:15:59\";\"Tank \"\"A\"\"; north\";\"LPG\";\"12,5\";\"bar\"\r\n"
                            "\"3\";\"2024-01-05\";\"10:15:00\";\"Tank \"\"A\"\"; north\";\"LPG\";\"12,5\";\"bar\"\r\n";
    // The same file whatever the page size.
    for (int page : {5000, 1, 2}) {
        const QString out = work.file(QStringLiteral("out%1.csv").arg(page));
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 10:15:00"),
                                                           QStringLiteral("2024-01-05 10:15:59"), {}, page);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.Rows, 2);
        EXPECT_EQ(ReadFile(out), kHeader + rows) << "page " << page; // no BOM, CR LF after every line
    }
}

TEST_F(LocalExport, EmptyIntervalWritesTheHeaderOnly)
{
    const QString out = work.file(QStringLiteral("none.csv"));
    const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-06 00:00:00"),
                                                       QStringLiteral("2024-01-06 23:59:59"));
    ASSERT_TRUE(r.Ok);
    EXPECT_EQ(r.Rows, 0);
    EXPECT_EQ(ReadFile(out), kHeader);
}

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
    WriteFile(work.file(kHistoryDatabase), QByteArray(4096, 'x'));
    const QString out = work.file(QStringLiteral("broken.csv"));
    const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 00:00:00"),
                                                       QStringLiteral("2024-01-05 23:59:59"));
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.Error.isEmpty());
    EXPECT_FALSE(QFile::exists(out));
}

TEST_F(LocalExport, BusyDatabaseIsAnErrorAndTheEarlierFileStays)
{
    const QString out = work.file(QStringLiteral("busy.csv"));
    WriteFile(out, "earlier export\r\n");
    {
        // Another connection holds the file locked past the busy time-out.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("locker"));
        db.setDatabaseName(work.file(kHistoryDatabase));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 00:00:00"),
                                                           QStringLiteral("2024-01-05 23:59:59"));
        EXPECT_FALSE(r.Ok);
        EXPECT_TRUE(r.Error.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << r.Error.toStdString();
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("locker"));
    EXPECT_EQ(ReadFile(out), QByteArray("earlier export\r\n"));
}

TEST_F(LocalExport, UnwritableTargetIsReported)
{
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
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        GTEST_SKIP() << "sqlite3 shell not installed (tools/install-deps.sh installs it)";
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
        const QString v = awkward.at(i), w = awkward.at(awkward.size() - 1 - i);
        statements << QStringLiteral("INSERT INTO ") + SqlIdent(table)
                          + QStringLiteral("(`data`,`ora`,`titlu_indicator`,`produs_masurat`,`valoare_masurata`,"
                                           "`unitate_masura`) VALUES('2024-01-05','11:00:00',")
                          + SqlQuote(v) + QLatin1Char(',') + SqlQuote(w) + QLatin1Char(',')
                          + (i % 4 == 3 ? QStringLiteral("NULL") : SqlQuote(v + w)) + QLatin1Char(',')
                          + (i % 3 == 0 ? QStringLiteral("NULL") : SqlQuote(w)) + QLatin1Char(')');
    }
    QString error;
    ASSERT_TRUE(DbExecBatchFile(kHistoryDatabase, statements, error)) << error.toStdString();

    const QString out = work.file(QStringLiteral("awkward.csv"));
    const TLocalExportResult r = ExportLocalHistoryCsv(out, table, QStringLiteral("2024-01-05 00:00:00"),
                                                       QStringLiteral("2024-01-05 23:59:59"), {}, 3);
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    EXPECT_EQ(r.Rows, 4 + awkward.size());

    QStringList cells;
    for (const char *c : {"numar_inregistrare", "data", "ora", "titlu_indicator", "produs_masurat",
                          "valoare_masurata", "unitate_masura"})
        cells << QStringLiteral("'\"'||replace(CAST(IFNULL(`%1`,'') AS TEXT),'\"','\"\"')||'\"'").arg(QLatin1String(c));
    const QByteArray script = ".headers off\n.mode list\n.separator \";\" \"\\r\\n\"\nSELECT "
                              + cells.join(QStringLiteral("||';'||")).toUtf8() + " FROM "
                              + SqlIdent(table).toUtf8()
                              + " WHERE (`data` || ' ' || `ora`) >= '2024-01-05 00:00:00' AND (`data` || ' ' || "
                                "`ora`) <= '2024-01-05 23:59:59' ORDER BY `numar_inregistrare` ASC;\n";
    QProcess p;
    p.start(shell, {QStringLiteral("-batch"), work.file(kHistoryDatabase)});
    ASSERT_TRUE(p.waitForStarted(5000));
    p.write(script);
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(20000));
    const QByteArray expected = kHeader + p.readAllStandardOutput();
    ASSERT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    EXPECT_EQ(ReadFile(out), expected);
}

TEST(HistoryDecisions, StorageTextsColoursAndNames)
{
    for (const char *t : {"Da", " yes ", "1", "TRUE", "activ", "Active"})
        EXPECT_TRUE(IsActiveText(QString::fromLatin1(t))) << t;
    for (const char *t : {"Nu", "", "0", "no", "inactive"})
        EXPECT_FALSE(IsActiveText(QString::fromLatin1(t))) << t;
    EXPECT_FALSE(IsStorageOnText(QStringLiteral("activ")));

    EXPECT_EQ(CsvQuote(QStringLiteral("a\"b;c")), QStringLiteral("\"a\"\"b;c\""));

    struct Case {
        THistoryRowClass cls;
        int rate;
        bool selected;
        QColor fill;
    };
    const Case cases[] = {
        {THistoryRowClass::Green, 1, false, QColor(150, 238, 165)},
        {THistoryRowClass::Green, 4, false, QColor(186, 243, 196)}, // half-way
        {THistoryRowClass::Orange, 0, true, QColor(232, 145, 26)},  // below 1 counts as 1
        {THistoryRowClass::Blue, 9, false, QColor(222, 238, 255)},
        {THistoryRowClass::Red, 1, true, QColor(170, 64, 64)},
    };
    for (const Case &c : cases)
        EXPECT_EQ(HistoryRowFill(c.cls, c.rate, c.selected), c.fill) << int(c.cls) << " " << c.rate;
    EXPECT_EQ(HistoryRowClass(true, true), THistoryRowClass::Green);
    EXPECT_EQ(HistoryRowClass(false, true), THistoryRowClass::Blue);
    EXPECT_EQ(HistoryCellFont(THistoryRowClass::Blue, 8, true, false), QColor(30, 86, 160));
    EXPECT_EQ(HistoryCellFont(THistoryRowClass::Orange, 4, false, false), QColor(160, 88, 0));

    const QDateTime start = IntervalBound(QDate(2024, 1, 5), QTime(10, 15, 42), false);
    const QDateTime end = IntervalBound(QDate(2024, 1, 5), QTime(10, 15), true);
    EXPECT_EQ(start.time(), QTime(10, 15, 0, 0));
    EXPECT_EQ(end.time(), QTime(10, 15, 59, 999));
    EXPECT_EQ(LocalExportFileName(QStringLiteral("istoric-7"), start, end),
              QStringLiteral("istoric-7_20240105_1015_20240105_1015.csv"));
    EXPECT_EQ(RemoteExportFileName(QStringLiteral("istoric-7"), start, end),
              QStringLiteral("istoric-7_remote_20240105_1015_20240105_1015.csv"));
}
