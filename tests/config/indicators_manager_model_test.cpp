// The rules of the indicator manager without its window: creating from a
// field value or a plan, the list in display order, value sources,
// visibility as the dashboard reads it, moves and renumbering, and deleting
// without orphans, on a fresh copy of the shipped database.
#include "IndicatorsManagerFixture.h"
#include "Unit1.h"
#include "UnitIndicatorSchema.h"
#include "UnitIndicatorStore.h"
#include "UnitDbHandle.h"
#include "UnitIndicatorsManagerModel.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

// Lets GoogleTest print a QString in a failure message as its text in double quotes, converted
// with toStdString.
inline void PrintTo(const QString &s, std::ostream *os) { *os << '"' << s.toStdString() << '"'; }

using namespace dashboardfixture;
using namespace instrumentsfixture;
using namespace indicatorsfixture;

namespace {

using IndicatorsManagerModel = ManagerDbTest;

// Every column a new indicator gets, joined by "|".
QString StoredNewIndicator(const QString &id)
{
    // In SQLite, || gives NULL as soon as any operand is NULL, so the joined string matches only
    // when every listed column holds a value. typeof(`display_order`) shows how the order is
    // stored, and the expected value requires "integer".
    return One(QStringLiteral(
                   "SELECT `tip`||'|'||`tipindicator`||'|'||`backcolor`||'|'||`heightwidth`||'|'||`percentsize`||'|'||"
                   "`percentfont`||'|'||`percentcolor`||'|'||`knobcolor`||'|'||`circlecolor`||'|'||`centercolor`||'|'||"
                   "`centersize`||'|'||`centerfont`||'|'||`titluposition`||'|'||`titlucolor`||'|'||`titlusize`||'|'||"
                   "`titlufont`||'|'||`text2`||'|'||`text1`||'|'||`titlu`||'|'||`unit`||'|'||`decimals`||'|'||`max`||'|'||"
                   "`min`||'|'||`datatype`||'|'||`registry_size`||'|'||`linked_registry`||'|'||`linked_address`||'|'||"
                   "`type`||'|'||`display_order`||'|'||typeof(`display_order`)||'|'||`visible`||'|'||"
                   "`value_source_type`||'|'||`value_source_id` FROM `indicator` WHERE `id`=")
               + SqlQuote(id));
}

// Every combination of source kind and indicator type is created, including a register and a plan
// that do not exist. The stored columns, the HTML template, the caption row and the history setup
// are all compared.
TEST_F(IndicatorsManagerModel, CreatesFromFieldValuesAndPlansWithEveryColumn)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level T1"));
    const QString plan = AddPlan(QStringLiteral("Tank volume"));
    // The seven placeholders are the indicator type, title, unit, linked register, display order,
    // source type and source id. For the first case the result reads "-|analog|clWhite|...|Level
    // T1|bar|1|100|0|-|-|<reg>|-|-|10|integer|1|registry|<reg>". The two empty fields after
    // "default" are `text2` and `text1`.
    const QString defaults = QStringLiteral("-|%1|clWhite|300|25|Arial|clGray|$00D1CE00|$00D1CE00|clBlack|9|Arial|cpTop|"
                                            "clGray|14|default|||%2|%3|1|100|0|-|-|%4|-|-|%5|integer|1|%6|%7");
    // `statics` is the expected `indicatorstatictext` row, in the column order of the query below.
    // It depends on the indicator type, not the source: both analog cases expect the black
    // 18-point caption, and both text cases expect all zeros.
    struct Case {
        QString sourceType, sourceId, indicatorType, title, unit, linked, statics;
    };
    // Only the register cases fill `linked` and `unit`. A plan leaves both empty, and a missing
    // register gets the "---" unit.
    const Case cases[] = {
        {kSourceRegistry, reg, QStringLiteral("analog"), QStringLiteral("Level T1"), QStringLiteral("bar"), reg,
         QStringLiteral("clBlack|Arial|18|0|0|0|0|196|1")},
        {kSourcePlan, plan, QStringLiteral("text"), QStringLiteral("Tank volume"), QString(), QString(),
         QStringLiteral("0|0|0|0|0|0|0|0|0")},
        // Sources removed meanwhile still give an indicator, with placeholder texts.
        {kSourceRegistry, QStringLiteral("999"), QStringLiteral("text"), QStringLiteral("New indicator"),
         QStringLiteral("---"), QStringLiteral("999"), QStringLiteral("0|0|0|0|0|0|0|0|0")},
        {kSourcePlan, QStringLiteral("77"), QStringLiteral("analog"), QStringLiteral("Calculation plan"), QString(),
         QString(), QStringLiteral("clBlack|Arial|18|0|0|0|0|196|1")},
    };
    // Each new indicator takes the next order, the largest plus 10. On the empty table of a fresh
    // fixture the four cases therefore get 10, 20, 30 and 40.
    int order = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        TNewIndicatorSource source;
        source.Type = c.sourceType;
        source.Id = c.sourceId;
        source.IndicatorType = c.indicatorType;
        // With AllowMissing set, a source id that matches no row still produces an indicator with
        // placeholder title and unit instead of an error.
        source.AllowMissing = true;
        const TCreateIndicatorResult r = CreateIndicator(source);
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        order += 10;
        EXPECT_EQ(StoredNewIndicator(r.Id),
                  defaults.arg(c.indicatorType, c.title, c.unit, c.linked, QString::number(order), c.sourceType, c.sourceId));
        // The HTML text is compared on its own, against NewIndicatorTemplate, rather than inside
        // the joined column string.
        EXPECT_EQ(One(QStringLiteral("SELECT `htmlindicatortext` FROM `indicator` WHERE `id`=") + SqlQuote(r.Id)),
                  NewIndicatorTemplate());
        EXPECT_EQ(One(QStringLiteral("SELECT `fontColor`||'|'||`fontName`||'|'||`fontSize`||'|'||`fsBold`||'|'||`fsItalic`||'|'||"
                                     "`fsStrike`||'|'||`fsUnder`||'|'||`topMargin`||'|'||`visible` FROM `indicatorstatictext` "
                                     "WHERE `indicatorAlocat`=")
                      + SqlQuote(r.Id)),
                  c.statics);
        // A new indicator gets a history table whose recording is off, with a sample interval of
        // 0.
        EXPECT_TRUE(HistoryTableExists(r.Id));
        // The variables start at values opposite to the expected ones, so the checks only pass if
        // GetHistoryConfig really writes them.
        bool enabled = true;
        int interval = -1;
        QString last;
        EXPECT_TRUE(GetHistoryConfig(r.Id, enabled, interval, last));
        EXPECT_FALSE(enabled);
        EXPECT_EQ(interval, 0);
    }
    // The devices window refuses a field value that is gone.
    EXPECT_FALSE(CreateIndicatorFromFieldValue(QStringLiteral("999"), QStringLiteral("analog")).Ok);
    // `strict` leaves AllowMissing as constructed, and the missing plan 77 is reported with a
    // message instead.
    TNewIndicatorSource strict;
    strict.Type = kSourcePlan;
    strict.Id = QStringLiteral("77");
    strict.IndicatorType = QStringLiteral("text");
    EXPECT_EQ(CreateIndicator(strict).Error, QStringLiteral("The calculation plan no longer exists."));
    // Only the four cases above added rows; the two refused calls added none.
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("4"));
}

// The next order is the largest stored order plus 10, and 10 on an empty table.
TEST_F(IndicatorsManagerModel, NextDisplayOrderFollowsTheLargest)
{
    EXPECT_EQ(NextDisplayOrder(), 10);
    for (int i = 0; i < 3; ++i)
        AddIndicator({});
    // Three indicators, after the upkeep has numbered them 10, 20 and 30, give a next order of 40.
    EnsureIndicatorColumns();
    EXPECT_EQ(NextDisplayOrder(), 40);
    // Raising one order to 500 gives a next order of 510, even though the other orders are lower.
    DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`=500 WHERE `id`=(SELECT MIN(`id`) FROM `indicator`)"));
    EXPECT_EQ(NextDisplayOrder(), 510);
}

// Checks the manager's list order, its visibility text, its source column and its register
// columns, and how ReadIndicatorSource resolves sources in each stored form.
TEST_F(IndicatorsManagerModel, ListInDisplayOrderWithSourceTexts)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Pressure P1"));
    const QString plan = AddPlan(QStringLiteral("Density"));
    const QString a = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("A")}});
    // The source type is stored in upper case here, and a register is linked even though the
    // source is a plan. The list below reads b as a plan anyway and leaves its register cells
    // empty.
    const QString b = AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral("PLAN")},
                                    {QStringLiteral("value_source_id"), plan},
                                    {QStringLiteral("linked_registry"), reg},
                                    {QStringLiteral("tipindicator"), QStringLiteral("text")},
                                    {QStringLiteral("titlu"), QStringLiteral("B")}});
    // An older plan indicator: its plan only in `linked_calculations_plan`.
    const QString c = AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral("plan")},
                                    {QStringLiteral("linked_calculations_plan"), plan},
                                    {QStringLiteral("titlu"), QStringLiteral("C")}});
    // Order 5 puts c first, and visible 0 shows as "No".
    DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`=5, `visible`=0 WHERE `id`=") + SqlQuote(c));
    // A NULL `visible` still shows as "Yes" in the second row.
    DbExec(QStringLiteral("UPDATE `indicator` SET `visible`=NULL WHERE `id`=") + SqlQuote(a));

    const QVector<TManagedIndicator> list = LoadManagedIndicators();
    ASSERT_EQ(list.size(), 3);
    const QStringList header = ManagerGridHeaders();
    ASSERT_EQ(header.size(), mg::Count);
    EXPECT_EQ(header.at(mg::Id), QStringLiteral("ID"));
    // The second argument is the row number shown in the first cell. The cells are the number,
    // visible, id, source, type, title, register, device, designation, data format and unit. For a
    // plan, the register, device, designation and format cells are empty.
    EXPECT_EQ(ManagedIndicatorCells(list.at(0), 1),
              (QStringList{QStringLiteral("1"), QStringLiteral("No"), c, QStringLiteral("Plan ") + plan + QStringLiteral(" | Density"),
                           QStringLiteral("analog"), QStringLiteral("C"), QString(), QString(), QString(), QString(),
                           QStringLiteral("bar")}));
    EXPECT_EQ(ManagedIndicatorCells(list.at(1), 2),
              (QStringList{QStringLiteral("2"), QStringLiteral("Yes"), a, QStringLiteral("Register ") + reg,
                           QStringLiteral("analog"), QStringLiteral("A"), reg, QStringLiteral("PLC"),
                           QStringLiteral("Pressure P1"), QStringLiteral("FLOAT"), QStringLiteral("bar")}));
    // A plan indicator shows no register columns, whatever its stale register says.
    EXPECT_EQ(ManagedIndicatorCells(list.at(2), 3).mid(mg::Source),
              (QStringList{QStringLiteral("Plan ") + plan + QStringLiteral(" | Density"), QStringLiteral("text"),
                           QStringLiteral("B"), QString(), QString(), QString(), QString(), QStringLiteral("bar")}));
    // The upkeep renumbered the list 10, 20, 30.
    EXPECT_EQ(One(QStringLiteral("SELECT GROUP_CONCAT(`display_order`) FROM (SELECT `display_order` FROM `indicator` "
                                 "ORDER BY `display_order`)")),
              QStringLiteral("10,20,30"));

    QString type, id;
    // c has its plan only in the older column, yet it resolves to "plan/<plan>". b's upper-case
    // "PLAN" also comes back in lower case.
    ASSERT_TRUE(ReadIndicatorSource(c, type, id));
    EXPECT_EQ(type + QLatin1Char('/') + id, QStringLiteral("plan/") + plan);
    ASSERT_TRUE(ReadIndicatorSource(b, type, id));
    EXPECT_EQ(type + QLatin1Char('/') + id, QStringLiteral("plan/") + plan);
    ASSERT_TRUE(ReadIndicatorSource(a, type, id));
    EXPECT_EQ(type + QLatin1Char('/') + id, QStringLiteral("registry/") + reg);
    // An id that matches no indicator returns false.
    EXPECT_FALSE(ReadIndicatorSource(QStringLiteral("4242"), type, id));
}

// The manager's rows as a join in SQL read them; the model must give the
// same rows with work that grows with the site, not with its square.
const QString kJoinedRowsSql = QStringLiteral(
    "SELECT TRIM(IFNULL(CAST(i.`visible` AS TEXT),'1')), i.`id`, IFNULL(NULLIF(TRIM(i.`value_source_type`),''),'registry'), "
    "TRIM(IFNULL(NULLIF(TRIM(i.`value_source_id`),''),IFNULL(CASE WHEN LOWER(TRIM(IFNULL(i.`value_source_type`,'')))='plan' "
    "THEN NULLIF(TRIM(i.`linked_calculations_plan`),'') ELSE i.`linked_registry` END,''))), IFNULL(p.`name`,''), "
    "IFNULL(i.`tipindicator`,''), IFNULL(i.`titlu`,''), IFNULL(i.`linked_registry`,''), IFNULL(n.`name`,''), "
    "IFNULL(r.`designation`,''), IFNULL(r.`dataFormat`,''), IFNULL(i.`unit`,'') FROM `indicator` i "
    "LEFT JOIN `plans_all` p ON CAST(p.`id` AS TEXT)=TRIM(IFNULL(NULLIF(TRIM(i.`value_source_id`),''),IFNULL(CASE WHEN "
    "LOWER(TRIM(IFNULL(i.`value_source_type`,'')))='plan' THEN NULLIF(TRIM(i.`linked_calculations_plan`),'') ELSE "
    "i.`linked_registry` END,''))) "
    "LEFT JOIN `registers` r ON CAST(r.`id` AS TEXT)=TRIM(i.`linked_registry`) "
    "LEFT JOIN `net` n ON CAST(n.`id` AS TEXT)=TRIM(r.`deviceId`) "
    "ORDER BY CASE WHEN i.`display_order` IS NULL THEN i.`id` ELSE i.`display_order` END, i.`id` ASC");

// Equal rows in equal order; the rows one indicator gets from several
// matches may come in any order, as they did from the join.
void ExpectSameRows(const dasa &expected, const dasa &actual)
{
    // ASSERT_EQ returns from this void function, so a size mismatch stops the check before any
    // group is compared.
    ASSERT_EQ(actual.size(), expected.size());
    // Rows are grouped by column 1, the indicator id. Each group is a run of consecutive equal ids
    // in `expected`, and the same index range of `actual` is compared with it after both are
    // sorted. For example, ids 3,3,4 give the ranges [0,2) and [2,3).
    for (qsizetype from = 0; from < expected.size();) {
        qsizetype to = from;
        while (to < expected.size() && expected.at(to).value(1) == expected.at(from).value(1))
            ++to;
        dasa want = expected.mid(from, to - from), got = actual.mid(from, to - from);
        std::sort(want.begin(), want.end());
        std::sort(got.begin(), got.end());
        EXPECT_EQ(got, want) << "indicator " << expected.at(from).value(1).toStdString();
        from = to;
    }
}

// Rows stored as SQL values: ids as integers, texts with spaces or zeros,
// reals, blobs and NULLs.
void InsertValues(const QString &table, const QString &columns, const QStringList &rows)
{
    // Each entry is raw SQL literal text, so integers, quoted texts, reals, x'..' blobs and NULL
    // are stored with their own types. DbTryExec returns the error text, and the ASSERT stops at
    // the first row that fails.
    QString error;
    for (const QString &values : rows)
        ASSERT_TRUE(DbTryExec(QStringLiteral("INSERT INTO `%1`(%2) VALUES(%3)").arg(table, columns, values), error))
            << table.toStdString() << ": " << values.toStdString() << ": " << error.toStdString();
}

// The model's rows must equal those of kJoinedRowsSql, and keep its order, for references in every
// stored form and for tables whose keys are typed or untyped.
TEST_F(IndicatorsManagerModel, RowsAreTheJoinsRowsForIdsInEveryForm)
{
    // Two forms of site: the shipped tables (whole-number keys) and tables
    // of an older file whose keys keep whatever was stored, twice as well.
    for (const bool shipped : {true, false}) {
        SCOPED_TRACE(shipped ? "shipped keys" : "keys of any storage");
        // Both indicator tables are emptied at the start of each pass, so the second pass starts
        // from none.
        DbExec(QStringLiteral("DELETE FROM `indicator`"));
        DbExec(QStringLiteral("DELETE FROM `indicatorstatictext`"));
        // On the second pass the three tables are dropped, so the CREATE statements below make
        // them anew with untyped keys.
        if (!shipped)
            for (const char *t : {"plans_all", "registers", "net"})
                DbExec(QStringLiteral("DROP TABLE `%1`").arg(QLatin1String(t)));
        // With no declared type, the id column has no affinity in SQLite and keeps each value as
        // stored: '1' stays text and 2.0 stays real. As INTEGER PRIMARY KEY, the id is the rowid.
        const QString key = shipped ? QStringLiteral("INTEGER PRIMARY KEY") : QString();
        DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `net`(`id` %1, `name` TEXT)").arg(key));
        DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `plans_all`(`id` %1, `name` TEXT)").arg(key));
        // `deviceId` is TEXT in the first pass, where register 10's device 3 is stored as '3'. It
        // is untyped in the second pass, where the same value stays an integer.
        DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `registers`(`id` %1, `deviceId` %2, `designation` TEXT, "
                              "`startAddress` TEXT, `regToRead` TEXT, `dataFormat` TEXT, `units` TEXT)")
                   .arg(key, shipped ? QStringLiteral("TEXT") : QString()));
        InsertValues(QStringLiteral("net"), QStringLiteral("`id`,`name`"),
                     {QStringLiteral("1,'PLC one'"), QStringLiteral("2,'PLC two'"), QStringLiteral("3,NULL")});
        InsertValues(QStringLiteral("registers"), QStringLiteral("`id`,`deviceId`,`designation`,`dataFormat`"),
                     {QStringLiteral("5,'1','Level','FLOAT'"), QStringLiteral("6,' 2','Flow','INT'"),
                      QStringLiteral("7,'02','Zero dev','WORD'"), QStringLiteral("8,NULL,'No dev',NULL"),
                      QStringLiteral("9,'77','Gone dev','FLOAT'"), QStringLiteral("10,3,'Int dev','FLOAT'")});
        InsertValues(QStringLiteral("plans_all"), QStringLiteral("`id`,`name`"),
                     {QStringLiteral("5,'Volume'"), QStringLiteral("6,NULL"), QStringLiteral("12,'Mass'")});
        // Repeated keys and texts, reals, blobs, NULL and empty ids go in only on the second pass.
        // An INTEGER PRIMARY KEY column would reject the repeats and the non-integer values.
        if (!shipped) {
            InsertValues(QStringLiteral("net"), QStringLiteral("`id`,`name`"),
                         {QStringLiteral("'1','PLC one again'"), QStringLiteral("' 2','Padded'"),
                          QStringLiteral("NULL,'No id'"), QStringLiteral("2.0,'Real'")});
            InsertValues(QStringLiteral("registers"), QStringLiteral("`id`,`deviceId`,`designation`,`dataFormat`"),
                         {QStringLiteral("'5','2','Level twice','FLOAT'"), QStringLiteral("' 11','1','Padded','FLOAT'"),
                          QStringLiteral("'011','1','Zeros','FLOAT'"), QStringLiteral("13.0,'1','Real','FLOAT'"),
                          QStringLiteral("x'3134','1','Blob','FLOAT'"), QStringLiteral("NULL,'1','No id','FLOAT'"),
                          QStringLiteral("'','1','Empty id','FLOAT'"), QStringLiteral("15,2,'Int dev','FLOAT'")});
            InsertValues(QStringLiteral("plans_all"), QStringLiteral("`id`,`name`"),
                         {QStringLiteral("'12','Mass again'"), QStringLiteral("'','Empty id'"),
                          QStringLiteral("' 20','Padded'"), QStringLiteral("20.5,'Real'")});
        }
        // Indicators referring in every form: padded, zeros, real, blob,
        // empty, missing; register indicators whose id also names a plan.
        const QStringList references = {
            QStringLiteral("5"),    QStringLiteral(" 5"),  QStringLiteral("5 "),  QStringLiteral("05"),
            QStringLiteral("6"),    QStringLiteral("7"),   QStringLiteral("8"),   QStringLiteral("9"),
            QStringLiteral("10"),   QStringLiteral("11"),  QStringLiteral("011"), QStringLiteral("13.0"),
            QStringLiteral("14"),   QStringLiteral("15"),  QStringLiteral("999"), QStringLiteral(""),
            QStringLiteral("\t5"),  QStringLiteral("12"),  QStringLiteral("20.5"),
        };
        // Each reference gets two indicators: one linked as a register, and one with the padded,
        // mixed-case source type " Plan " that also carries register 6 in `linked_registry`.
        for (const QString &ref : references) {
            AddIndicator({{QStringLiteral("linked_registry"), ref}, {QStringLiteral("titlu"), QStringLiteral("R") + ref}});
            AddIndicator({{QStringLiteral("value_source_type"), QStringLiteral(" Plan ")},
                          {QStringLiteral("value_source_id"), ref},
                          {QStringLiteral("linked_registry"), QStringLiteral("6")},
                          {QStringLiteral("titlu"), QStringLiteral("P") + ref}});
        }
        // Sources stored as numbers and blobs, NULLs and the older plan column.
        InsertValues(QStringLiteral("indicator"),
                     QStringLiteral("`titlu`,`value_source_type`,`value_source_id`,`linked_registry`,"
                                    "`linked_calculations_plan`,`visible`,`tipindicator`,`unit`"),
                     {QStringLiteral("'int',NULL,NULL,5,NULL,NULL,NULL,NULL"),
                      QStringLiteral("'real','registry',' ',5.0,NULL,0,'text','m'"),
                      QStringLiteral("'blob','registry',NULL,x'35',NULL,' 0 ','analog',''"),
                      QStringLiteral("'old plan','plan','',NULL,' 12 ',1,'text',NULL"),
                      QStringLiteral("'old plan blank','plan',NULL,'5','  ','x',NULL,NULL"),
                      QStringLiteral("'plan int','plan',12,NULL,NULL,1,NULL,NULL"),
                      QStringLiteral("'nothing',NULL,NULL,NULL,NULL,NULL,NULL,NULL")});
        // With a NULL order, the join sorts these two indicators by their id. With 5, R999 moves
        // ahead of every indicator at 10 or above.
        DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`=NULL WHERE `titlu` IN ('R 5','P05')"));
        DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`=5 WHERE `titlu`='R999'"));

        // The model's rows are read first, then the same rows through the reference join.
        const dasa rows = ManagedIndicatorRows();
        dasa joined;
        DbSelect(joined, kJoinedRowsSql);
        ExpectSameRows(joined, rows);
        // The site reaches what it is meant to: every indicator once on the
        // shipped tables, some twice where keys repeat; padded ids match.
        EXPECT_EQ(QString::number(joined.size()) == Count(QStringLiteral("indicator")), shipped);
        // Column 6 is the title and column 9 the register designation. "R 5" reaches register 5
        // because the join trims `linked_registry` before comparing it with the id as text.
        EXPECT_TRUE(std::any_of(joined.cbegin(), joined.cend(), [](const dsa &r) {
            return r.value(6) == QLatin1String("R 5") && r.value(9) == QLatin1String("Level");
        }));
        // The grid's indicators follow the rows.
        const QVector<TManagedIndicator> list = LoadManagedIndicators();
        ASSERT_EQ(list.size(), rows.size());
        // The rows keep the stored id, padding included, while the grid's indicator ids are
        // compared with the trimmed value.
        for (qsizetype k = 0; k < list.size(); ++k)
            EXPECT_EQ(list.at(k).Id, rows.at(k).value(1).trimmed());
    }
}

// SQLite's work for one call on this thread's connection, in steps of its
// virtual machine (counted in thousands).
qint64 SqliteWork(const std::function<void()> &call)
{
    // SQLite calls the handler after about every 1000 virtual machine instructions, and returning
    // 0 lets the statement go on. `steps` therefore counts thousands of steps, and -1 means no
    // connection was available.
    QString error;
    qint64 steps = 0;
    sqlite3 *db = DbThreadConnection(kAppDatabase, error);
    if (!db)
        return -1;
    sqlite3_progress_handler(
        db, 1000,
        [](void *count) {
            ++*static_cast<qint64 *>(count);
            return 0;
        },
        &steps);
    // Only work done on this thread's connection during `call` is counted.
    call();
    // The handler is removed afterwards. Left in place, later statements would write through a
    // pointer to `steps` after this function has returned.
    if ((db = DbThreadConnection(kAppDatabase, error)))
        sqlite3_progress_handler(db, 0, nullptr, nullptr);
    return steps;
}

TEST_F(IndicatorsManagerModel, ReadingTheRowsGrowsWithTheSite)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    // Inserts registers, each with an indicator and a plan, until the number of registers reaches
    // `to`.
    const auto grow = [&dev](int to) {
        QStringList statements;
        dasa have;
        DbSelect(have, QStringLiteral("SELECT COUNT(*) FROM `registers`"));
        for (int k = TableCell(have, 0, 0).toInt(); k < to; ++k) {
            // The indicator insert comes directly after its register insert, so
            // last_insert_rowid() is that register's id, for both the register and the source
            // columns. The plan insert follows only afterwards.
            statements << QStringLiteral("INSERT INTO `registers`(`deviceId`,`designation`) VALUES(%1,'Level %2')")
                              .arg(SqlQuote(dev))
                              .arg(k)
                       << QStringLiteral("INSERT INTO `indicator`(`titlu`,`linked_registry`,`value_source_type`,"
                                         "`value_source_id`) VALUES('I',last_insert_rowid(),'registry',"
                                         "last_insert_rowid())")
                       << QStringLiteral("INSERT INTO `plans_all`(`name`) VALUES('Plan %1')").arg(k);
        }
        QString error;
        ASSERT_TRUE(DbExecBatch(statements, error)) << error.toStdString();
        EnsureIndicatorColumns();
    };
    // 400 rows, then 1200 more to reach 1600, four times the first size.
    grow(400);
    const qint64 small = SqliteWork([] { ManagedIndicatorRows(); });
    grow(1600);
    const qint64 large = SqliteWork([] { ManagedIndicatorRows(); });
    // Also fails on -1, when no connection could be watched.
    ASSERT_GT(small, 0);
    // Four times the site: about four times the work (sixteen when every
    // indicator looks through every register).
    EXPECT_LT(large, 7 * small) << small << " -> " << large;
    // All 1600 indicators come back, so the smaller count is not from rows that were dropped.
    EXPECT_EQ(ManagedIndicatorRows().size(), 1600);
}

TEST_F(IndicatorsManagerModel, SourceItemsAndSelectionRule)
{
    // Checks the texts of the source lists and when a choice in the manager counts as a different
    // source.
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level"));
    const QString p2 = AddPlan(QStringLiteral("Zeta"));
    const QString p1 = AddPlan(QStringLiteral("Alpha"));
    // A register item joins its id, device, designation, start, length, format and unit with " |
    // ".
    EXPECT_EQ(LoadSourceItems(kSourceRegistry),
              QStringList{reg + QStringLiteral(" | PLC | Level | start 100 | len 2 | FLOAT | bar")});
    // Plans are listed by name, so Alpha comes before Zeta although Zeta was added first.
    EXPECT_EQ(LoadSourceItems(kSourcePlan), (QStringList{p1 + QStringLiteral(" | Alpha"), p2 + QStringLiteral(" | Zeta")}));
    // An empty type gives no items.
    EXPECT_TRUE(LoadSourceItems(QString()).isEmpty());

    struct Case {
        const char *storedType, *storedId, *type, *id;
        bool differs;
    };
    // The type is compared without regard to case ("PLAN" against "plan"). A choice with an empty
    // type or an empty id never counts as different, even when the other half changed.
    const Case cases[] = {
        {"registry", "5", "registry", "5", false}, {"registry", "5", "registry", "6", true},
        {"registry", "5", "plan", "5", true},      {"plan", "2", "PLAN", "2", false},
        {"registry", "5", "", "6", false},         {"registry", "5", "plan", "", false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(SourceSelectionDiffers(QString::fromLatin1(c.storedType), QString::fromLatin1(c.storedId),
                                         QString::fromLatin1(c.type), QString::fromLatin1(c.id)),
                  c.differs)
            << c.type << "/" << c.id;
}

// Checks what applying a source stores, that other rows stay untouched, and that a failed write
// returns false with the error text.
TEST_F(IndicatorsManagerModel, ApplyingASourceRewritesTheRegisterColumn)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level"));
    const QString plan = AddPlan(QStringLiteral("Volume"));
    const QString ind = AddIndicator({{QStringLiteral("linked_registry"), reg}});
    const QString other = AddIndicator({{QStringLiteral("linked_registry"), reg}});
    EnsureIndicatorColumns();
    auto stored = [](const QString &id) {
        return One(QStringLiteral("SELECT `value_source_type`||'|'||`value_source_id`||'|'||`linked_registry` FROM "
                                  "`indicator` WHERE `id`=")
                   + SqlQuote(id));
    };
    QString error;
    ASSERT_TRUE(ApplyIndicatorSource(ind, kSourcePlan, plan, error)) << error.toStdString();
    // A plan source leaves `linked_registry` as an empty string rather than NULL; a NULL would
    // have made the whole concatenation NULL.
    EXPECT_EQ(stored(ind), QStringLiteral("plan|") + plan + QLatin1Char('|'));
    ASSERT_TRUE(ApplyIndicatorSource(ind, kSourceRegistry, reg, error));
    // A register source writes the id into both the source column and `linked_registry`.
    EXPECT_EQ(stored(ind), QStringLiteral("registry|") + reg + QLatin1Char('|') + reg);
    // Hostile text stays a value and touches one row only.
    const QString hostile = QStringLiteral("1' OR '1'='1");
    // The quoted text is stored verbatim, and `other` keeps its register, so the id is written as
    // data and only `ind` changes.
    ASSERT_TRUE(ApplyIndicatorSource(ind, kSourceRegistry, hostile, error));
    EXPECT_EQ(stored(ind), QStringLiteral("registry|") + hostile + QLatin1Char('|') + hostile);
    EXPECT_EQ(stored(other), QStringLiteral("registry|") + reg + QLatin1Char('|') + reg);
    // An empty source id is refused.
    EXPECT_FALSE(ApplyIndicatorSource(ind, kSourcePlan, QString(), error));
    // A locked database is reported, not taken for success.
    DbExec(QStringLiteral("CREATE TRIGGER lock_ind BEFORE UPDATE ON `indicator` BEGIN SELECT RAISE(ABORT,'locked'); END"));
    EXPECT_FALSE(ApplyIndicatorSource(ind, kSourcePlan, plan, error));
    EXPECT_TRUE(error.contains(QStringLiteral("locked")));
    // Changing visibility goes through the same failing update and also returns false.
    EXPECT_FALSE(SetIndicatorVisible(ind, false, error));
}

TEST_F(IndicatorsManagerModel, VisibilityReachesTheDashboardTables)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level"));
    const QString a = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("A")}});
    const QString b = AddIndicator({{QStringLiteral("linked_registry"), reg}, {QStringLiteral("titlu"), QStringLiteral("B")}});
    // Lists the indicator ids in the order the dashboard's table read returns them.
    auto dashboardIds = [] {
        dasa rows, configs, statics, reads;
        ReadIndicatorTables(rows, configs, statics, reads);
        QStringList ids;
        for (const dsa &r : rows)
            ids << r.value(ir::Id);
        return ids;
    };
    EXPECT_EQ(dashboardIds(), (QStringList{a, b}));
    QString error;
    ASSERT_TRUE(SetIndicatorVisible(a, false, error));
    // A hidden indicator is left out of the dashboard's rows but still listed by the manager,
    // where it shows "No".
    EXPECT_EQ(dashboardIds(), QStringList{b});
    EXPECT_EQ(LoadManagedIndicators().at(0).Visible, QStringLiteral("No"));
    ASSERT_TRUE(SetIndicatorVisible(a, true, error));
    // A move shows in the dashboard's order too.
    ASSERT_EQ(SwapIndicatorOrder(a, b, error), TMoveStatus::Moved);
    EXPECT_EQ(dashboardIds(), (QStringList{b, a}));
}

TEST_F(IndicatorsManagerModel, MovesSwapPlacesAndRenumberInOneTransaction)
{
    QStringList ids;
    for (int i = 0; i < 4; ++i)
        ids << AddIndicator({});
    EnsureIndicatorColumns();
    // The ids with their orders, sorted by order and then by id, for example "3:10,4:20".
    auto order = [] {
        return One(QStringLiteral("SELECT GROUP_CONCAT(`id`||':'||`display_order`) FROM (SELECT `id`, `display_order` FROM "
                                  "`indicator` ORDER BY `display_order`, `id`)"));
    };
    // Builds the expected string from positions in `ids`, numbering them 10, 20, 30 in turn. For
    // example, {0,1,3,2} gives "<id0>:10,<id1>:20,<id3>:30,<id2>:40".
    auto expect = [&ids](const QList<int> &positions) {
        QStringList out;
        int n = 0;
        for (int p : positions)
            out << ids.at(p) + QLatin1Char(':') + QString::number(n += 10);
        return out.join(QLatin1Char(','));
    };
    QString error;
    // Moving the last indicator up swaps its place with the third.
    EXPECT_EQ(SwapIndicatorOrder(ids.at(3), ids.at(2), error), TMoveStatus::Moved);
    EXPECT_EQ(order(), expect({0, 1, 3, 2}));
    // Gaps and two indicators on one number: the places still change and
    // the list is numbered 10, 20, 30 ... again.
    DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`=7 WHERE `id` IN (") + SqlQuote(ids.at(0))
           + QLatin1Char(',') + SqlQuote(ids.at(1)) + QLatin1Char(')'));
    // Both indicators are on 7, so the swap relies on the id as a tie-break and still reverses
    // them.
    EXPECT_EQ(SwapIndicatorOrder(ids.at(1), ids.at(0), error), TMoveStatus::Moved);
    EXPECT_EQ(order(), expect({1, 0, 3, 2}));

    // One row that cannot be written: none is.
    DbExec(QStringLiteral("CREATE TRIGGER lock_one BEFORE UPDATE OF `display_order` ON `indicator` WHEN OLD.`id`=")
           + ids.at(2) + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'row locked'); END"));
    // The trigger blocks only the order update of the third id, so the whole swap rolls back and
    // the list is unchanged.
    EXPECT_EQ(SwapIndicatorOrder(ids.at(2), ids.at(0), error), TMoveStatus::Failed);
    EXPECT_TRUE(error.contains(QStringLiteral("row locked")));
    EXPECT_EQ(order(), expect({1, 0, 3, 2}));
    // The schema upkeep renumbers all or nothing as well.
    DbExec(QStringLiteral("DROP TRIGGER lock_one"));
    // Tripling the orders gives 30, 60, 90 and 120, which the upkeep would renumber. With the
    // trigger in place it renumbers nothing.
    DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`=`display_order`*3"));
    DbExec(QStringLiteral("CREATE TRIGGER lock_one BEFORE UPDATE OF `display_order` ON `indicator` WHEN OLD.`id`=")
           + ids.at(2) + QStringLiteral(" BEGIN SELECT RAISE(ABORT,'row locked'); END"));
    const QString before = order();
    EnsureIndicatorColumns();
    EXPECT_EQ(order(), before);
    DbExec(QStringLiteral("DROP TRIGGER lock_one"));
    EnsureIndicatorColumns();
    // Once the trigger is gone, the upkeep restores 10 to 40 in the same positions.
    EXPECT_EQ(order(), expect({1, 0, 3, 2}));

    // A swap with an id that matches no indicator reports Missing, not Failed.
    EXPECT_EQ(SwapIndicatorOrder(ids.at(0), QStringLiteral("4242"), error), TMoveStatus::Missing);
    qlonglong value = 0;
    EXPECT_TRUE(ReadDisplayOrder(ids.at(0), value));
    // The first indicator is second in {1,0,3,2}, hence 20.
    EXPECT_EQ(value, 20);
    DbExec(QStringLiteral("UPDATE `indicator` SET `display_order`='x1' WHERE `id`=") + ids.at(0));
    // An order that is not a number is not read as one.
    EXPECT_FALSE(ReadDisplayOrder(ids.at(0), value));
    EXPECT_FALSE(ReadDisplayOrder(QStringLiteral("4242"), value));
}

TEST_F(IndicatorsManagerModel, DeleteLeavesNoOrphans)
{
    const QString dev = AddTcpDevice(QStringLiteral("PLC"), QStringLiteral("10.0.0.2"));
    const QString reg = AddRegister(dev, QStringLiteral("Level"));
    const QString gone = AddRegister(dev, QStringLiteral("Removed"));
    // `keep` and `first` share the register `reg`; `second` uses `gone`, which is deleted below
    // after its scaling is added.
    const QString keep = CreateIndicatorFromFieldValue(reg, QStringLiteral("analog")).Id;
    const QString first = CreateIndicatorFromFieldValue(reg, QStringLiteral("analog")).Id;
    const QString second = CreateIndicatorFromFieldValue(gone, QStringLiteral("text")).Id;
    AddPrScaling(reg);
    AddPrScaling(gone);
    DbExec(QStringLiteral("DELETE FROM `registers` WHERE `id`=") + SqlQuote(gone));
    SetHistoryConfig(first, true, 5);

    // A failing configuration statement: nothing goes.
    DbExec(QStringLiteral("CREATE TRIGGER keep_st BEFORE DELETE ON `indicatorstatictext` BEGIN SELECT RAISE(ABORT,'protected'); END"));
    TDeleteResult r = DeleteIndicators({first});
    EXPECT_FALSE(r.Ok);
    EXPECT_FALSE(r.ConfigurationDeleted);
    EXPECT_TRUE(r.Error.startsWith(QStringLiteral("Nothing was deleted: ")));
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("3"));
    EXPECT_TRUE(HistoryTableExists(first));
    DbExec(QStringLiteral("DROP TRIGGER keep_st"));

    // Deleting `second` removes the last indicator of `gone`, whose register no longer exists.
    for (const QString &id : {first, second}) {
        SCOPED_TRACE(id.toStdString());
        r = DeleteIndicators({id});
        ASSERT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(Count(QStringLiteral("indicator"), QStringLiteral("`id`=") + SqlQuote(id)), QStringLiteral("0"));
        EXPECT_EQ(Count(QStringLiteral("indicatorstatictext"), QStringLiteral("`indicatorAlocat`=") + SqlQuote(id)),
                  QStringLiteral("0"));
        // The recorded history is the site's: table and settings stay.
        EXPECT_TRUE(HistoryTableExists(id));
        EXPECT_EQ(HistoryConfigCount(id), QStringLiteral("1"));
    }
    dasa settings;
    HistorySelect(settings, QStringLiteral("SELECT `enabled`||'|'||`sample_interval_min` FROM `istoric_config` WHERE "
                                           "`indicator_id`=") + SqlQuote(first));
    // The history setting set at 1100, enabled with an interval of 5, stays after the delete.
    EXPECT_EQ(TableCell(settings, 0, 0), QStringLiteral("1|5")); // storage stays as it was set
    // The scaling of a field value that still exists stays with it; the
    // scaling left without its field value went with the last indicator.
    EXPECT_EQ(One(QStringLiteral("SELECT GROUP_CONCAT(registry_id) FROM pr_display_sources")), reg);
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("1"));
    EXPECT_TRUE(HistoryTableExists(keep));
    EXPECT_EQ(HistoryConfigCount(keep), QStringLiteral("1"));
    // Only `keep` and its single caption row are left.
    EXPECT_EQ(Count(QStringLiteral("indicatorstatictext")), QStringLiteral("1"));

    QString error;
    // SQL text as an id deletes nothing, returns false and fills the error.
    EXPECT_FALSE(DeleteIndicator(QStringLiteral("x'; DROP TABLE `indicator`; --"), error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(Count(QStringLiteral("indicator")), QStringLiteral("1"));
}

TEST_F(IndicatorsManagerModel, EditorInputsOfTheManager)
{
    // The manager's editor inputs trim the id, keep the type, leave an empty register id empty and
    // open in edit mode.
    const TIndicatorEditorInputs in =
        IndicatorEditorInputsForManager(QStringLiteral(" 12 "), QStringLiteral("text"), QString());
    EXPECT_EQ(in.Id, QStringLiteral("12"));
    EXPECT_EQ(in.Type, QStringLiteral("text"));
    EXPECT_TRUE(in.RegistryId.isEmpty());
    EXPECT_TRUE(in.EditMode);
    EXPECT_EQ(kManagerDecimalsIndex, 2);
}

} // namespace
