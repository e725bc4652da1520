/*
 * Tests the database helper layer and the small text, number, colour and prompt helpers that come
 * with it, using GoogleTest. The database tests build on ShippedDbTest, whose `work` folder holds
 * the application database. DbLayerTest adds a table `t` with an autoincrement id and a UNIQUE
 * column so that ids and constraint failures can be provoked. Silent calls (DbSelect, DbExec,
 * DbExecGetId) are expected to swallow errors, while reporting calls (DbTryExec, DbInsertGetId,
 * DbExecBatch) return false and fill an error text. Connection tests count descriptors under
 * /proc/self/fd, fork a child and open second QSqlDatabase connections, so they assume Linux.
 * Number tests swap the default QLocale through LocaleGuard, which restores the previous default
 * on scope exit so later tests see the pinned format.
 */
#include "TestSupport.h"
#include "functions4all.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <cmath>
#include <cstdio>
#include <limits>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>


// Readable QString values in failure messages.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using testsupport::ShippedDbTest;
using testsupport::TempWorkDir;

namespace {

// Sets the number format for one test and puts the pinned one back.
class LocaleGuard {
public:
    // The current default is captured before it is replaced. The destructor then restores it even
    // when an ASSERT returns early from the test body.
    explicit LocaleGuard(const QLocale &loc) : previous_(QLocale()) { QLocale::setDefault(loc); }
    ~LocaleGuard() { QLocale::setDefault(previous_); }

private:
    // The default locale in force when the guard was made.
    QLocale previous_;
};

QString Cell(const QString &sql, int row = 0, int col = 0)
{
    dasa rows;
    DbSelect(rows, sql);
    return TableCell(rows, row, col, QStringLiteral("<none>"));
}

class DbLayerTest : public ShippedDbTest {
protected:
    // The table is created through the reporting call so that a failure stops the test and prints
    // SQLite's message. The UNIQUE constraint on `b` is what the duplicate-insert and
    // batch-rollback tests rely on.
    void SetUp() override
    {
        QString error;
        ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE `t` (`id` INTEGER PRIMARY KEY AUTOINCREMENT, "
                                             "`a` TEXT, `b` TEXT UNIQUE)"),
                              error))
            << error.toStdString();
    }
    int Count() { return Cell(QStringLiteral("SELECT COUNT(*) FROM `t`")).toInt(); }
};

} // namespace

// ---- silent calls ------------------------------------------------------------------

TEST_F(DbLayerTest, SelectWithSyntaxErrorGivesEmptyTable)
{
    // The output is pre-filled with a stale row to prove that a failed DbSelect clears it rather
    // than leaving old content.
    dasa rows{{QStringLiteral("stale")}};
    EXPECT_NO_THROW(DbSelect(rows, QStringLiteral("SELEC * FROM `t`")));
    EXPECT_TRUE(rows.isEmpty());
}

TEST_F(DbLayerTest, NullCellIsEmptyTextAndRowKeepsEveryCell)
{
    DbExec(QStringLiteral("INSERT INTO `t`(`a`,`b`) VALUES(NULL,'x')"));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `a`,`b`,`id` FROM `t`"));
    ASSERT_EQ(rows.size(), 1);
    ASSERT_EQ(rows[0].size(), 3);
    EXPECT_EQ(rows[0][0], QString());
    EXPECT_EQ(rows[0][1], QStringLiteral("x"));
    // Every cell is returned as text, including the integer id; the first autoincrement id of a
    // fresh table is 1.
    EXPECT_EQ(rows[0][2], QStringLiteral("1"));
}

TEST_F(DbLayerTest, RealValueComesBackAsParsableText)
{
    DbExec(QStringLiteral("INSERT INTO `t`(`a`) VALUES(2.5)"));
    double v = 0;
    // The stored REAL is read back as text, which TryParseFloat must accept and turn back into
    // 2.5.
    ASSERT_TRUE(TryParseFloat(Cell(QStringLiteral("SELECT `a` FROM `t`")), v));
    EXPECT_DOUBLE_EQ(v, 2.5);
}

TEST_F(DbLayerTest, FailingExecChangesNothingAndReportsNothing)
{
    DbExec(QStringLiteral("INSERT INTO `t`(`a`,`b`) VALUES('1','dup')"));
    // This insert repeats b='dup' and so violates UNIQUE; the next one names a missing table.
    // Neither throws, and only the first row remains.
    EXPECT_NO_THROW(DbExec(QStringLiteral("INSERT INTO `t`(`a`,`b`) VALUES('2','dup')")));
    EXPECT_NO_THROW(DbExec(QStringLiteral("INSERT INTO `nowhere` VALUES(1)")));
    EXPECT_EQ(Count(), 1);
}

TEST_F(DbLayerTest, ExecGetIdGivesNewIdOrEmpty)
{
    // The id is preset to "old" to show that DbExecGetId always overwrites it: with "1" after the
    // insert, and with an empty string after the failing statement.
    QString id = QStringLiteral("old");
    DbExecGetId(id, QStringLiteral("INSERT INTO `t`(`a`) VALUES('x')"));
    EXPECT_EQ(id, QStringLiteral("1"));
    DbExecGetId(id, QStringLiteral("INSERT INTO `nowhere` VALUES(1)"));
    EXPECT_TRUE(id.isEmpty());
}

// ---- reporting calls -----------------------------------------------------------------

TEST_F(DbLayerTest, TryExecReportsSuccessAndFailure)
{
    // The preset text shows that success clears the error out-parameter.
    QString error = QStringLiteral("old");
    EXPECT_TRUE(DbTryExec(QStringLiteral("INSERT INTO `t`(`a`) VALUES('x')"), error));
    EXPECT_TRUE(error.isEmpty());
    EXPECT_FALSE(DbTryExec(QStringLiteral("INSERT INTO `nowhere` VALUES(1)"), error));
    // The message carries SQLite's own text, which names the missing table.
    EXPECT_TRUE(error.contains(QStringLiteral("nowhere"))) << error.toStdString();
}

TEST_F(DbLayerTest, InsertGetIdOfInsertAndOfUpdate)
{
    QString id, error;
    ASSERT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO `t`(`a`) VALUES('x')"), id, error));
    // Ids count up from the autoincrement: 1, then 2.
    EXPECT_EQ(id, QStringLiteral("1"));
    ASSERT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO `t`(`a`) VALUES('y')"), id, error));
    EXPECT_EQ(id, QStringLiteral("2"));
    // A fresh connection has inserted nothing.
    ASSERT_TRUE(DbInsertGetId(QStringLiteral("UPDATE `t` SET `a`='z'"), id, error));
    EXPECT_EQ(id, QStringLiteral("0"));
    // On failure the id is cleared and the error is filled.
    EXPECT_FALSE(DbInsertGetId(QStringLiteral("INSERT INTO `nowhere` VALUES(1)"), id, error));
    EXPECT_TRUE(id.isEmpty());
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DbLayerTest, BatchWithoutStatementsIsRefused)
{
    QString error;
    // An empty list is refused with a fixed message.
    EXPECT_FALSE(DbExecBatch({}, error));
    EXPECT_EQ(error, QStringLiteral("No database operations were supplied."));
}

TEST_F(DbLayerTest, BatchIsAllOrNothing)
{
    QString error;
    // The second statement repeats b='k'. The UNIQUE failure must undo the first insert, and the
    // third statement is never applied, so the count stays 0.
    EXPECT_FALSE(DbExecBatch({QStringLiteral("INSERT INTO `t`(`a`,`b`) VALUES('1','k')"),
                              QStringLiteral("INSERT INTO `t`(`a`,`b`) VALUES('2','k')"),
                              QStringLiteral("INSERT INTO `t`(`a`,`b`) VALUES('3','m')")},
                             error));
    EXPECT_TRUE(error.contains(QStringLiteral("UNIQUE"), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_EQ(Count(), 0);
    // A valid batch then commits both of its rows.
    EXPECT_TRUE(DbExecBatch({QStringLiteral("INSERT INTO `t`(`a`) VALUES('1')"),
                             QStringLiteral("INSERT INTO `t`(`a`) VALUES('2')")},
                            error));
    EXPECT_EQ(Count(), 2);
}

TEST_F(DbLayerTest, CallsFromSeveralThreadsAtOnceAllSucceed)
{
    // Four threads each insert 15 rows, so 60 rows are expected. Each thread counts failures only
    // in its own slot of `failures`, so no locking is needed. A non-positive id also counts as a
    // failure.
    constexpr int kThreads = 4, kEach = 15;
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([t, &failures] {
            for (int i = 0; i < kEach; ++i) {
                QString id, error;
                if (!DbInsertGetId(QStringLiteral("INSERT INTO `t`(`a`) VALUES('%1')").arg(t), id, error)
                    || id.toInt() <= 0)
                    ++failures[t];
            }
        });
    for (auto &th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
    // The total proves that no insert was lost while the threads ran at once.
    EXPECT_EQ(Count(), kThreads * kEach);
}

// ---- connections kept per thread ---------------------------------------------------------

namespace {

// Open descriptors of this process on a file: one per SQLite connection.
int OpenHandlesOn(const QString &path)
{
    // Each /proc/self/fd entry is a link named after a descriptor, and its target is the opened
    // path. Counting the entries whose target equals the canonical path gives the process's open
    // handles on the file.
    const QString target = QFileInfo(path).canonicalFilePath();
    int n = 0;
    for (const QFileInfo &fd : QDir(QStringLiteral("/proc/self/fd")).entryInfoList(QDir::Files | QDir::System))
        n += fd.symLinkTarget() == target ? 1 : 0;
    return n;
}

} // namespace

TEST_F(DbLayerTest, ConnectionIsReusedOnItsThreadAndClosedWhenTheThreadEnds)
{
    // A TEMP table lives only as long as its connection and is seen by no other.
    DbExec(QStringLiteral("CREATE TEMP TABLE `mine` (`a` TEXT)"));
    EXPECT_EQ(Cell(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master WHERE `name`='mine'")),
              QStringLiteral("1"));
    const QString file = work.file(kAppDatabase);
    // This thread's connection, used just above, is the only handle on the file.
    const int before = OpenHandlesOn(file);
    EXPECT_EQ(before, 1);
    QString seenThere, handlesDuring;
    // Results are carried out as text and checked after join, on the test's own thread.
    std::thread other([&] {
        seenThere = Cell(QStringLiteral("SELECT COUNT(*) FROM temp.sqlite_master WHERE `name`='mine'"));
        handlesDuring = QString::number(OpenHandlesOn(file));
    });
    other.join();
    // The other thread got its own connection, which does not see this connection's TEMP table and
    // adds a second handle.
    EXPECT_EQ(seenThere, QStringLiteral("0"));
    EXPECT_EQ(handlesDuring, QStringLiteral("2"));
    // Back to one handle after join: the other thread's connection closed when that thread ended.
    EXPECT_EQ(OpenHandlesOn(file), before);
    // Closes the calling thread's connection, leaving no handle on the file.
    CloseThreadDatabaseConnections();
    EXPECT_EQ(OpenHandlesOn(file), 0);
}

TEST_F(DbLayerTest, ColumnsAddedByAnotherConnectionAreSeen)
{
    DbExec(QStringLiteral("INSERT INTO `t`(`a`) VALUES('x')"));
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT * FROM `t`"));
    // rows.value(0) yields an empty row rather than failing when the select found nothing.
    ASSERT_EQ(rows.value(0).size(), 3);
    {
        // The second connection lives in a block so that its QSqlDatabase object is destroyed
        // before removeDatabase, which Qt requires for a connection no longer in use.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
        other.setDatabaseName(work.file(kAppDatabase));
        ASSERT_TRUE(other.open());
        QSqlQuery(other).exec(QStringLiteral("ALTER TABLE `t` ADD COLUMN `c` TEXT DEFAULT 'c'"));
        QSqlQuery(other).exec(QStringLiteral("ALTER TABLE `t` ADD COLUMN `d` TEXT DEFAULT 'd'"));
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("other"));
    DbSelect(rows, QStringLiteral("SELECT * FROM `t`"));
    // The cached column list must be refreshed. The existing row comes back with five cells: id,
    // `a`, the NULL `b` and the two column defaults.
    EXPECT_EQ(rows.value(0), (dsa{QStringLiteral("1"), QStringLiteral("x"), QString(), QStringLiteral("c"),
                                  QStringLiteral("d")}));
}

TEST_F(DbLayerTest, FileDeletedOrReplacedUnderTheProgramIsOpenedAgain)
{
    DbExec(QStringLiteral("INSERT INTO `t`(`a`) VALUES('old')"));
    const QString file = work.file(kAppDatabase);
    // Replaced: another database moved over the name.
    {
        // While `other` exists, the layer's calls reach the database in that folder. The CREATE of
        // `t` below would otherwise fail, because the first database already has that table.
        TempWorkDir other;
        QString error;
        ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE `t` (`a` TEXT)"), error));
        ASSERT_TRUE(DbTryExec(QStringLiteral("INSERT INTO `t`(`a`) VALUES('new')"), error));
        ASSERT_EQ(::rename(QFile::encodeName(other.file(kAppDatabase)).constData(),
                           QFile::encodeName(file).constData()),
                  0);
    }
    // The next read sees the row of the file that was moved into place, so the layer noticed the
    // replacement and opened the file again.
    EXPECT_EQ(Cell(QStringLiteral("SELECT `a` FROM `t`")), QStringLiteral("new"));
    // Deleted: reported as a missing file, and not created again.
    ASSERT_TRUE(QFile::remove(file));
    QString error;
    EXPECT_FALSE(DbTryExec(QStringLiteral("INSERT INTO `t`(`a`) VALUES('lost')"), error));
    EXPECT_EQ(error, QStringLiteral("unable to open database file: ") + file);
    EXPECT_EQ(Cell(QStringLiteral("SELECT `a` FROM `t`")), QStringLiteral("<none>"));
    EXPECT_FALSE(QFile::exists(file));
}

TEST_F(DbLayerTest, WriteProbeTellsFreeBusyAndBroken)
{
    QString error;
    // With nothing holding the file, a probe with a wait of 0 reports Free.
    EXPECT_EQ(ProbeDatabaseWrite(kAppDatabase, 0, error), TDbWriteProbe::Free) << error.toStdString();
    {
        // Another program's write transaction holds the file.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        other.setDatabaseName(work.file(kAppDatabase));
        ASSERT_TRUE(other.open());
        QSqlQuery hold(other);
        // BEGIN IMMEDIATE takes the write lock at once on this separate connection.
        ASSERT_TRUE(hold.exec(QStringLiteral("BEGIN IMMEDIATE")));
        // The held lock turns the probe into Busy with an error text, not Failed.
        EXPECT_EQ(ProbeDatabaseWrite(kAppDatabase, 50, error), TDbWriteProbe::Busy);
        EXPECT_FALSE(error.isEmpty());
        // The layer's own busy wait is back to normal afterwards.
        EXPECT_EQ(Cell(QStringLiteral("PRAGMA busy_timeout")), QStringLiteral("15000"));
        // The lock is released and the query finished before the connection is closed and removed.
        hold.exec(QStringLiteral("ROLLBACK"));
        hold.finish();
        other.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    EXPECT_EQ(ProbeDatabaseWrite(kAppDatabase, 0, error), TDbWriteProbe::Free);
    work.writeFile(QStringLiteral("broken.db3"), QByteArray(4096, 'x'));
    // A 4096-byte file filled with 'x' is not a database at all, so the probe reports Failed
    // rather than Busy.
    EXPECT_EQ(ProbeDatabaseWrite(QStringLiteral("broken.db3"), 0, error), TDbWriteProbe::Failed);
    EXPECT_FALSE(error.isEmpty());
}

TEST_F(DbLayerTest, ColumnCheckThatCannotReadIsNotMissing)
{
    bool readOk = false;
    // readOk separates "column absent" (false, read succeeded) from "could not read" (false,
    // readOk false).
    EXPECT_TRUE(ColumnExists(QStringLiteral("t"), QStringLiteral("a"), &readOk));
    EXPECT_TRUE(readOk);
    EXPECT_FALSE(ColumnExists(QStringLiteral("t"), QStringLiteral("zz"), &readOk));
    EXPECT_TRUE(readOk);
    work.writeFile(QStringLiteral("broken.db3"), QByteArray(4096, 'x'));
    EXPECT_FALSE(ColumnExistsInFile(QStringLiteral("broken.db3"), QStringLiteral("t"), QStringLiteral("a"), &readOk));
    EXPECT_FALSE(readOk);
}

// ---- which file --------------------------------------------------------------------------

TEST(DbLayerFiles, MissingApplicationDatabaseIsReportedAndNeverCreated)
{
    // The folder starts without an application database; the last check shows none was created.
    TempWorkDir work(false);
    dasa rows;
    EXPECT_NO_THROW(DbSelect(rows, QStringLiteral("SELECT 1")));
    EXPECT_TRUE(rows.isEmpty());
    // The silent call must not create the file either.
    DbExec(QStringLiteral("CREATE TABLE `x` (`a` TEXT)"));
    QString error, id;
    EXPECT_FALSE(DbTryExec(QStringLiteral("CREATE TABLE `x` (`a` TEXT)"), error));
    // The reported error names the database file.
    EXPECT_TRUE(error.contains(kAppDatabase)) << error.toStdString();
    EXPECT_FALSE(DbInsertGetId(QStringLiteral("CREATE TABLE `x` (`a` TEXT)"), id, error));
    EXPECT_FALSE(DbExecBatch({QStringLiteral("CREATE TABLE `x` (`a` TEXT)")}, error));
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
}

TEST(DbLayerFiles, FolderNamesWithUrlCharactersStillWork)
{
    // The application database is opened through a file URI; the program's
    // folder may hold blanks and characters a URI treats specially.
    TempWorkDir work(true);
    // The folder name holds blanks, '#', a percent escape and a '?...=' part, which a file URI
    // would otherwise read as fragment, escape and query.
    const QString sub = work.file(QStringLiteral("BRILO Kelvanta #1 %20 ?x=y"));
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(QFile::copy(work.file(kAppDatabase), sub + QStringLiteral("/") + kAppDatabase));
    ASSERT_TRUE(QDir::setCurrent(sub));
    QString error;
    const bool ok = DbTryExec(QStringLiteral("UPDATE `ini` SET `comport`='here'"), error);
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `comport` FROM `ini`"));
    // The previous current folder is restored before any check, so later checks and tests use the
    // original database.
    QDir::setCurrent(work.path());
    EXPECT_TRUE(ok) << error.toStdString();
    EXPECT_EQ(TableCell(rows, 0, 0), QStringLiteral("here"));
    // The copy beside it was not touched.
    DbSelect(rows, QStringLiteral("SELECT `comport` FROM `ini`"));
    // Back in the original folder, `comport` is still empty, so the update reached only the copy
    // in the odd folder.
    EXPECT_EQ(TableCell(rows, 0, 0), QString());
}

TEST(DbLayerFiles, HistoryDatabaseIsCreatedOnDemand)
{
    // Without an application database, the history calls create their own file on demand.
    TempWorkDir work(false);
    HistoryExec(QStringLiteral("CREATE TABLE `istoric-1` (`v` TEXT)"));
    HistoryExec(QStringLiteral("INSERT INTO `istoric-1` VALUES('7')"));
    dasa rows;
    HistorySelect(rows, QStringLiteral("SELECT `v` FROM `istoric-1`"));
    EXPECT_EQ(TableCell(rows, 0, 0), QStringLiteral("7"));
    EXPECT_TRUE(QFile::exists(work.file(kHistoryDatabase)));
    // The column check matches "V" against the column `v`, so names are compared without regard to
    // case.
    EXPECT_TRUE(ColumnExistsInFile(kHistoryDatabase, QStringLiteral("istoric-1"), QStringLiteral("V")));
    // The application database does not know the history tables.
    EXPECT_FALSE(ColumnExists(QStringLiteral("istoric-1"), QStringLiteral("v")));
    // Creating the history file did not create the application database.
    EXPECT_FALSE(QFile::exists(work.file(kAppDatabase)));
}

TEST(DbLayerFiles, NamedFileCallsUseThatFile)
{
    TempWorkDir work(true);
    // Named-file calls open or create that file in the current folder.
    DbExecFile(QStringLiteral("other.db3"), QStringLiteral("CREATE TABLE `o` (`v` TEXT)"));
    DbExecFile(QStringLiteral("other.db3"), QStringLiteral("INSERT INTO `o` VALUES('z')"));
    dasa rows;
    DbSelectFile(rows, QStringLiteral("other.db3"), QStringLiteral("SELECT `v` FROM `o`"));
    EXPECT_EQ(TableCell(rows, 0, 0), QStringLiteral("z"));
    DbSelect(rows, QStringLiteral("SELECT `v` FROM `o`"));
    // The application database has no table `o`, so the plain select returns an empty table.
    EXPECT_TRUE(rows.isEmpty());
}

// ---- SqlQuote and SqlIdent ------------------------------------------------------------------

TEST(SqlQuote, DoublesInnerQuotes)
{
    // The text is wrapped in single quotes and each inner quote doubled; a null string gives ''.
    EXPECT_EQ(SqlQuote(QStringLiteral("O'Neil")), QStringLiteral("'O''Neil'"));
    EXPECT_EQ(SqlQuote(QString()), QStringLiteral("''"));
}

TEST_F(DbLayerTest, HostileTextsStayOneValue)
{
    // Each text must survive as one literal: quotes, comment markers, backticks, backslashes, LIKE
    // wildcards, control characters, non-ASCII letters and a word that is also a column name.
    const QStringList texts = {
        QStringLiteral("O'Neil"),
        QStringLiteral("'); DROP TABLE `t`; --"),
        QStringLiteral("' OR '1'='1"),
        QStringLiteral("''"),
        QStringLiteral("\"a\""),
        QStringLiteral("`t`"),
        QStringLiteral("back\\slash\\'"),
        QStringLiteral("50%_off"),
        QStringLiteral("line\r\nbreak\ttab"),
        QStringLiteral("/* c */ -- d"),
        QString::fromUtf8("°C µm Ω șțăîâ 漢字"),
        QStringLiteral("min"), // a column name must stay a text
    };
    for (const QString &s : texts) {
        QString id, error;
        ASSERT_TRUE(DbInsertGetId(QStringLiteral("INSERT INTO `t`(`a`) VALUES(") + SqlQuote(s)
                                      + QStringLiteral(")"),
                                  id, error))
            << s.toStdString() << ": " << error.toStdString();
        // Read back by id, the text must come out unchanged. The id is quoted as text, which the
        // integer column's affinity still matches.
        EXPECT_EQ(Cell(QStringLiteral("SELECT `a` FROM `t` WHERE `id`=") + SqlQuote(id)), s);
        EXPECT_EQ(Cell(QStringLiteral("SELECT COUNT(*) FROM `t` WHERE `a`=") + SqlQuote(s)),
                  QStringLiteral("1"))
            << s.toStdString();
    }
    // One row per text shows that no statement was split off and no table dropped.
    EXPECT_EQ(Count(), texts.size());
}

TEST_F(DbLayerTest, SqlIdentKeepsBackticksInsideTheName)
{
    const QString name = QStringLiteral("odd`name; DROP TABLE t");
    QString error;
    // The name holds a backtick and a semicolon. SqlIdent must keep it one identifier, so the
    // table is created under that exact name and `t` still exists.
    ASSERT_TRUE(DbTryExec(QStringLiteral("CREATE TABLE ") + SqlIdent(name) + QStringLiteral(" (`v` TEXT)"),
                          error))
        << error.toStdString();
    EXPECT_TRUE(ColumnExists(name, QStringLiteral("v")));
    EXPECT_TRUE(ColumnExists(QStringLiteral("t"), QStringLiteral("a")));
}

// ---- TableCell -----------------------------------------------------------------------------------

TEST(TableCell, OutOfRangeGivesDefault)
{
    // A ragged table: row 0 has two cells and row 1 has one, so (1,1) is out of range even though
    // (0,1) is not.
    const dasa rows = {{QStringLiteral("a"), QStringLiteral("b")}, {QStringLiteral("c")}};
    const QString def = QStringLiteral("def");
    struct Case {
        int row, col;
        QString want;
    } cases[] = {
        {0, 0, QStringLiteral("a")}, {0, 1, QStringLiteral("b")}, {1, 0, QStringLiteral("c")},
        {-1, 0, def},                {2, 0, def},                 {1, 1, def},
        {0, -1, def},                {0, 2, def},
    };
    for (const Case &c : cases)
        EXPECT_EQ(TableCell(rows, c.row, c.col, def), c.want) << c.row << "," << c.col;
    // An empty table gives the default for any index.
    EXPECT_EQ(TableCell({}, 0, 0, def), def);
}

// ---- numbers --------------------------------------------------------------------------------------

TEST(TryParseFloat, AcceptsEitherDecimalSeparatorAndRejectsGroups)
{
    // Either '.' or ',' is accepted as the decimal separator in any locale. Text containing both
    // is refused as grouping, surrounding blanks are trimmed, and a trailing unit is refused.
    struct Case {
        const char *locale;
        QString text;
        bool ok;
        double value;
    } cases[] = {
        {"C", QStringLiteral("12.5"), true, 12.5},
        {"C", QStringLiteral("  12,5  "), true, 12.5},
        {"C", QStringLiteral("-0.25"), true, -0.25},
        {"C", QStringLiteral("1e3"), true, 1000},
        {"C", QString(), false, 0},
        {"C", QStringLiteral("   "), false, 0},
        {"C", QStringLiteral("abc"), false, 0},
        {"C", QStringLiteral("1,234.5"), false, 0},
        {"C", QStringLiteral("12.5kg"), false, 0},
        {"de_DE", QStringLiteral("12,5"), true, 12.5},
        {"de_DE", QStringLiteral("  12,5  "), true, 12.5},
        {"de_DE", QStringLiteral("12.5"), true, 12.5},
        {"de_DE", QStringLiteral("1.234,5"), false, 0},
        {"de_DE", QStringLiteral("abc"), false, 0},
        {"en_US", QStringLiteral("1,234.5"), false, 0},
        {"en_US", QStringLiteral("12,5"), true, 12.5},
    };
    for (const Case &c : cases) {
        LocaleGuard guard{QLocale(QString::fromLatin1(c.locale))};
        // Preset to -99 so that a failed parse can be seen to leave the output untouched.
        double v = -99;
        EXPECT_EQ(TryParseFloat(c.text, v), c.ok) << c.locale << " '" << c.text.toStdString() << "'";
        if (c.ok)
            EXPECT_DOUBLE_EQ(v, c.value) << c.locale << " '" << c.text.toStdString() << "'";
        else
            EXPECT_EQ(v, -99) << "value touched on failure";
    }
}

// Texts that name no finite number: every way a stored value or a field
// could spell one, in the locales whose separators differ.
TEST(TryParseFloat, RefusesNonFiniteNumbers)
{
    // NaN and infinity in several spellings, plus exponents that overflow a double. "1,5e999"
    // checks that the comma form overflows too; 1e309 lies just beyond the largest double.
    const char *const texts[] = {"nan", "NaN", "-nan", "+nan", "inf", "-inf", "+inf", "INF", "Infinity",
                                 "-infinity", " inf ", "1e999", "-1e999", "1,5e999", "1e309"};
    for (const char *locale : {"C", "de_DE", "ro_RO", "en_US"}) {
        LocaleGuard guard{QLocale(QString::fromLatin1(locale))};
        for (const char *text : texts) {
            double v = -99;
            EXPECT_FALSE(TryParseFloat(QString::fromLatin1(text), v)) << locale << " '" << text << "'";
            EXPECT_EQ(v, -99) << locale << " '" << text << "'";
        }
        // The largest finite values still read.
        double v = 0;
        // 1e308 and the most negative finite double are still accepted.
        EXPECT_TRUE(TryParseFloat(QStringLiteral("1e308"), v)) << locale;
        EXPECT_EQ(v, 1e308);
        EXPECT_TRUE(TryParseFloat(QStringLiteral("-1.7976931348623157e308"), v)) << locale;
        EXPECT_EQ(v, -1.7976931348623157e308);
    }
}

TEST(FormatFloat, UsesTheNumberFormatWithoutGroups)
{
    {
        LocaleGuard guard{QLocale(QStringLiteral("de_DE"))};
        // In de_DE the decimal comma is used and the thousands group is omitted.
        EXPECT_EQ(FormatFloat(1234.5, 2), QStringLiteral("1234,50"));
    }
    // Once the guard ends, the pinned default prints a dot again.
    EXPECT_EQ(FormatFloat(1234.5, 1), QStringLiteral("1234.5"));
}

// The separators are kept between calls: each locale set in turn (and set
// again) must still give exactly the locale's own text, whatever its minus
// sign, decimal separator or digits.
TEST(FormatFloat, FollowsEveryChangeOfLocale)
{
    // The values include signed zero, NaN, negative infinity, a rounding edge (2.675), a large
    // value and a tiny value. The repeated locales at the end of the list check that cached
    // separators are refreshed on every change, not only on the first.
    const double values[] = {0.0, -0.0, 1234.5, -1234.5, 0.125, -0.05, 2.675, 1e21, -3.5e-9,
                             123456789.987654321, std::nan(""), -std::numeric_limits<double>::infinity()};
    for (const char *name : {"de_DE", "C", "sv_SE", "ar_EG", "ro_RO", "en_US", "fa_IR", "de_DE", "C"}) {
        LocaleGuard guard{QLocale(QString::fromLatin1(name))};
        QLocale expected{QString::fromLatin1(name)};
        // The expected text comes from the same locale with group separators omitted, so
        // FormatFloat must match QLocale::toString with 'f' exactly.
        expected.setNumberOptions(expected.numberOptions() | QLocale::OmitGroupSeparator);
        for (double v : values)
            for (int decimals : {0, 1, 2, 3, 6})
                EXPECT_EQ(FormatFloat(v, decimals), expected.toString(v, 'f', decimals))
                    << name << " " << v << " " << decimals;
        // NumberSeparators reports the current locale's decimal point and minus sign.
        EXPECT_EQ(NumberSeparators().decimalPoint, expected.decimalPoint()) << name;
        EXPECT_EQ(NumberSeparators().negativeSign, expected.negativeSign()) << name;
    }
}

TEST(FloatToDotText, DotAndAtMostSixDecimalsInAnyLocale)
{
    // de_DE is set to show that the output ignores the locale.
    LocaleGuard guard{QLocale(QStringLiteral("de_DE"))};
    struct Case {
        double v;
        const char *want;
    } cases[] = {{1.5, "1.5"},   {2.0, "2"},          {0.1234567, "0.123457"}, {-45.75, "-45.75"},
                 {1e-7, "0"},    {-1e-7, "0"},        {1234567.0, "1234567"}};
    // Trailing zeros are dropped (2.0 gives "2"), values are rounded to six decimals (0.1234567
    // gives "0.123457"), and ±1e-7 prints "0" without a minus sign.
    for (const Case &c : cases)
        EXPECT_EQ(FloatToDotText(c.v), QString::fromLatin1(c.want)) << c.v;
}

TEST(TextChecks, DigitsLettersAndJoin)
{
    // Surrounding blanks are trimmed, but inner blanks, signs and empty text make the check fail.
    EXPECT_TRUE(IsAllDigits(QStringLiteral(" 42 ")));
    EXPECT_FALSE(IsAllDigits(QString()));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("4 2")));
    EXPECT_FALSE(IsAllDigits(QStringLiteral("-4")));
    // Empty text counts as letters only, and just ASCII letters pass, so "ăb" fails.
    EXPECT_TRUE(IsLettersOnly(QString()));
    EXPECT_TRUE(IsLettersOnly(QStringLiteral("abcXYZ")));
    EXPECT_FALSE(IsLettersOnly(QStringLiteral("abc1")));
    EXPECT_FALSE(IsLettersOnly(QString::fromUtf8("ăb")));
    // Each item is trimmed and empty items are kept, so three items give two commas.
    EXPECT_EQ(JoinComma({QStringLiteral(" a "), QStringLiteral("b"), QString()}), QStringLiteral("a,b,"));
    EXPECT_EQ(JoinComma({}), QString());
    // Tabs, blanks and CR/LF are stripped at both ends only.
    EXPECT_EQ(TrimCtl(QStringLiteral("\t x y \r\n")), QStringLiteral("x y"));
}

// ---- colours and percent ---------------------------------------------------------------------------

TEST(StrToColorDef, NamesNumbersAndFallback)
{
    // The fallback differs from every expected colour, so falling back cannot pass by accident.
    const TColor def = 0x123456;
    struct Case {
        QString text;
        TColor want;
    } cases[] = {
        {QString(), def},
        {QStringLiteral("   "), def},
        {QStringLiteral("clRed"), colors::clRed},
        {QStringLiteral("CLWHITE"), colors::clWhite},
        {QStringLiteral("clGray"), colors::clGray},
        {QStringLiteral("$00D1CE00"), 0x00D1CE00},
        {QStringLiteral("255"), 255},
        {QStringLiteral("notacolour"), def},
        {QStringLiteral("$zz"), def},
        {QStringLiteral(" clRed"), def}, // the text is converted untrimmed
    };
    // Names match without regard to case, '$' marks hex, and plain digits are decimal. Blank,
    // unknown or bad hex text, and a leading blank, all give the fallback.
    for (const Case &c : cases)
        EXPECT_EQ(StrToColorDef(c.text, def), c.want) << "'" << c.text.toStdString() << "'";
}

TEST(ValueToPercent, RangeToleranceAndClamping)
{
    // Reversed bounds still work: 7 in 10..0 gives (7−10)/(0−10)×100 = 30. Results outside the
    // range are clamped to 0..100, and equal bounds or a span within the tolerance give 0.
    struct Case {
        float value, min, max, want;
    } cases[] = {
        {5, 5, 5, 0},       {15, 0, 10, 100},   {-3, 0, 10, 0},        {5, 0, 10, 50},
        {0, -10, 10, 50},   {7, 10, 0, 30},     {1000.5f, 1000, 1000.05f, 0}, // within tolerance
        {0.5f, 0, 0.00005f, 0},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(ValueToPercent(c.value, c.min, c.max), c.want)
            << c.value << " in " << c.min << ".." << c.max;
    // NaN is passed through rather than clamped.
    EXPECT_TRUE(std::isnan(ValueToPercent(NAN, 0, 10)));
    EXPECT_FLOAT_EQ(ClampPercent(-0.1f), 0);
    EXPECT_FLOAT_EQ(ClampPercent(100.1f), 100);
    // PercentOfRange maps a percent back into the range: −10 + 25% of 20 = −5.
    EXPECT_FLOAT_EQ(PercentOfRange(0, 10, 50), 5);
    EXPECT_FLOAT_EQ(PercentOfRange(-10, 10, 25), -5);
}

// ---- questions ----------------------------------------------------------------------------------------

namespace {
// Records the caption, message and shown text, and answers every question with the preset
// `answer`.
class ScriptedPrompter : public IUserPrompter {
public:
    bool answer = true;
    QString caption, message, shown;
    bool AskYesNo(const QString &c, const QString &m) override
    {
        caption = c;
        message = m;
        return answer;
    }
    void ShowMessage(const QString &text) override { shown = text; }
};
} // namespace

TEST(ConfirmContinue, BuildsTheQuestionAndReturnsTheAnswer)
{
    ScriptedPrompter p;
    // The prompter is held by pointer to this stack object, so it is cleared before `p` goes out
    // of scope.
    SetUserPrompter(&p);
    EXPECT_TRUE(ConfirmContinue(QStringLiteral("Cap"), QString()));
    EXPECT_EQ(p.caption, QStringLiteral("Cap"));
    // An empty detail leaves the question alone.
    EXPECT_EQ(p.message, QStringLiteral("Continue?"));
    p.answer = false;
    EXPECT_FALSE(ConfirmContinue(QStringLiteral("Cap"), QStringLiteral("  Delete it?  ")));
    // The detail is trimmed and separated from the question by a blank line of CRLFs.
    EXPECT_EQ(p.message, QStringLiteral("Delete it?\r\n\r\nContinue?"));
    OneLineMess(QStringLiteral("done"));
    EXPECT_EQ(p.shown, QStringLiteral("done"));
    SetUserPrompter(nullptr);
    // With no prompter set, the question is answered no.
    EXPECT_FALSE(ConfirmContinue(QStringLiteral("Cap"), QStringLiteral("x")));
}

TEST(FormatSystemDateTime, CarriesNoZoneName)
{
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    const QString text = FormatSystemDateTime(when);
    // Minutes and seconds appear in either padded form, with no zone name and no surrounding
    // blanks.
    EXPECT_TRUE(text.contains(QStringLiteral("06:07")) || text.contains(QStringLiteral("6:07")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("UTC"))) << text.toStdString();
    EXPECT_EQ(text, text.trimmed());
}

// Reading a file's stamp never drops a lock this process holds on it (closing
// any descriptor of a file drops them all): another program still finds the
// file locked while a commit is under way. The stamp moves with each commit
// and with a file put in the place of the old one.
TEST_F(DbLayerTest, StampsKeepTheLocksOfACommitUnderWay)
{
    // The absolute name lets the forked child and the second connection reach the same file.
    const QByteArray path = QFile::encodeName(QFileInfo(kAppDatabase).absoluteFilePath());
    const QString before = DbFileStamp(kAppDatabase);
    ASSERT_FALSE(before.isEmpty());
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("stamp-holder"));
        holder.setDatabaseName(QString::fromLocal8Bit(path));
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        // While another connection holds the exclusive lock, reading the stamp by relative or
        // absolute name sees no change.
        EXPECT_EQ(DbFileStamp(kAppDatabase), before);
        EXPECT_EQ(DbFileStamp(QString::fromLocal8Bit(path)), before);
        const pid_t child = ::fork();
        if (child == 0) {
            // SQLite's lock bytes: the pending byte, the reserved byte and
            // the shared range, all written over by an exclusive lock.
            const int fd = ::open(path.constData(), O_RDWR);
            struct flock lock {};
            lock.l_type = F_WRLCK;
            lock.l_whence = SEEK_SET;
            lock.l_start = 0x40000000;
            lock.l_len = 512;
            // F_GETLK reports a lock held by another process, here the parent, and leaves l_type
            // as F_UNLCK when there is none.
            const bool asked = fd >= 0 && ::fcntl(fd, F_GETLK, &lock) == 0;
            ::_exit(asked && lock.l_type != F_UNLCK ? 0 : 1);
        }
        ASSERT_GT(child, 0);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the commit's lock was dropped";
        // The lock is released and the connection closed before removeDatabase.
        q.exec(QStringLiteral("ROLLBACK"));
        q.finish();
        holder.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("stamp-holder"));

    DbExec(QStringLiteral("CREATE TABLE `stamp_probe` (`x` INTEGER)"));
    const QString committed = DbFileStamp(kAppDatabase);
    // A committed change moves the stamp.
    EXPECT_NE(committed, before);
    // This thread's connection is closed before the file is replaced.
    CloseThreadDatabaseConnections();
    ASSERT_TRUE(QFile::copy(kAppDatabase, QStringLiteral("replacement.db3")));
    // The copy has the same content but is a new file moved over the name, and its stamp still
    // differs from the committed one.
    ASSERT_EQ(::rename("replacement.db3", path.constData()), 0);
    const QString replaced = DbFileStamp(kAppDatabase);
    EXPECT_FALSE(replaced.isEmpty());
    EXPECT_NE(replaced, committed);
}
