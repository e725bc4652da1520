/*
 * EnsureIndicatorColumns runs five steps in a fixed order, each needing the one before: add the
 * missing `indicator` columns, fill their empty values, place unnumbered indicators after the
 * highest order, give each indicator without one a static-text row, then renumber the whole list
 * 10, 20, 30. Every step goes through the shared database helpers and drops their errors, so a
 * failed step leaves its rows as they were. The two helpers at the end build the SQL sort key used
 * here and cut an id out of a list item.
 */
#include "UnitIndicatorSchema.h"

#include "UnitSchema.h"
#include "functions4all.h"

namespace {

// An integer read the way the stored display orders are read: anything else
// counts as 0.
qlonglong IntOrZero(const QString &text)
{
    bool ok = false;
    // Base 10 after trimming; an empty text, letters or a number too large for 64 bits all give 0.
    const qlonglong v = text.trimmed().toLongLong(&ok, 10);
    return ok ? v : 0;
}

// A numbering is written whole or not at all: half of one would leave two
// indicators on the same place.
void RunAllOrNothing(const QStringList &statements)
{
    QString error;
    // An empty list makes no call; the error text is not looked at.
    if (!statements.isEmpty())
        DbExecBatch(statements, error);
}

void AddIndicatorColumns()
{
    bool readOk = false;
    const QSet<QString> have = TableColumnSet(QStringLiteral("indicator"), &readOk);
    // Without the column list, nothing is added rather than risking an ALTER on a column that
    // already exists.
    if (!readOk)
        return;
    const struct {
        const char *name;
        const char *sql;
    } columns[] = {
        {"display_order", "ALTER TABLE `indicator` ADD COLUMN `display_order` INTEGER"},
        {"visible", "ALTER TABLE `indicator` ADD COLUMN `visible` INTEGER DEFAULT 1"},
        {"value_source_type",
         "ALTER TABLE `indicator` ADD COLUMN `value_source_type` TEXT DEFAULT 'registry'"},
        {"value_source_id", "ALTER TABLE `indicator` ADD COLUMN `value_source_id` TEXT"},
    };
    // Only absent columns are added, so a second run adds nothing.
    for (const auto &c : columns)
        if (!have.contains(QString::fromLatin1(c.name)))
            DbExec(QString::fromLatin1(c.sql));
}

void BackfillIndicatorColumns()
{
    // Blank text counts as missing as well as NULL; the cast lets a stored number be compared as
    // text.
    DbExec(QStringLiteral("UPDATE `indicator` SET `visible`=1 WHERE `visible` IS NULL OR "
                          "TRIM(CAST(`visible` AS TEXT))=''"));
    DbExec(QStringLiteral("UPDATE `indicator` SET `value_source_type`='registry' WHERE "
                          "`value_source_type` IS NULL OR TRIM(CAST(`value_source_type` AS TEXT))=''"));
    // Runs after the type backfill, so rows just set to 'registry' also take their
    // `linked_registry` as source id.
    DbExec(QStringLiteral("UPDATE `indicator` SET `value_source_id`=`linked_registry` WHERE "
                          "(`value_source_id` IS NULL OR TRIM(CAST(`value_source_id` AS TEXT))='') AND "
                          "LOWER(TRIM(CAST(`value_source_type` AS TEXT)))='registry'"));
}

void NumberUnnumbered()
{
    dasa rows;
    // IFNULL gives 0 on an empty table. Example: highest order 40, unnumbered ids 7 and 3 become 3
    // → 50 and 7 → 60, in ascending id order.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(MAX(`display_order`),0) FROM `indicator`"));
    qlonglong m = IntOrZero(TableCell(rows, 0, 0));
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `indicator` WHERE `display_order` IS NULL OR "
                                  "TRIM(CAST(`display_order` AS TEXT))='' ORDER BY `id` ASC"));
    QStringList updates;
    for (const dsa &r : rows) {
        const QString id = r.value(0);
        if (id.isEmpty())
            continue;
        m += 10;
        updates << QStringLiteral("UPDATE `indicator` SET `display_order`=") + QString::number(m)
                       + QStringLiteral(" WHERE `id`=") + SqlQuote(id);
    }
    RunAllOrNothing(updates);
}

void AddMissingStaticTexts()
{
    // An index and a text-to-text match let the check look each indicator
    // up instead of scanning every caption row for it; the numeric match
    // stays as the fallback for rows stored in another form (" 5", "05").
    DbExec(QStringLiteral("CREATE INDEX IF NOT EXISTS `indicatorstatictext_indicatorAlocat` ON "
                          "`indicatorstatictext`(`indicatorAlocat`)"));
    dasa rows;
    // A caption row counts whether its `indicatorAlocat` matches the id as text or as a number;
    // the rows come in dashboard order.
    DbSelect(rows, QStringLiteral("SELECT i.`id`, i.`tipindicator` FROM `indicator` i WHERE NOT EXISTS "
                                  "(SELECT 1 FROM `indicatorstatictext` st WHERE "
                                  "st.`indicatorAlocat`=CAST(i.`id` AS TEXT)) AND NOT EXISTS "
                                  "(SELECT 1 FROM `indicatorstatictext` st WHERE st.`indicatorAlocat`=i.`id`) "
                                  "ORDER BY ")
                       + DisplayOrderSortKey(QStringLiteral("i")) + QStringLiteral(", i.`id` ASC"));
    // Analog indicators get these caption values, every other type nine "0"s, in the column order
    // of the INSERT below.
    static const QStringList analog = {QStringLiteral("clBlack"), QStringLiteral("Arial"),
                                       QStringLiteral("18"),      QStringLiteral("0"),
                                       QStringLiteral("0"),       QStringLiteral("0"),
                                       QStringLiteral("0"),       QStringLiteral("196"),
                                       QStringLiteral("1")};
    static const QStringList other(9, QStringLiteral("0"));
    QStringList inserts;
    for (const dsa &r : rows) {
        const QString id = r.value(0);
        if (id.isEmpty())
            continue;
        const QStringList &values = r.value(1) == QLatin1String("analog") ? analog : other;
        QString sql = QStringLiteral(
            "INSERT INTO `indicatorstatictext`(`fontColor`,`fontName`,`fontSize`,`fsBold`,`fsItalic`,"
            "`fsStrike`,`fsUnder`,`topMargin`,`visible`,`indicatorAlocat`) VALUES(");
        for (const QString &v : values)
            sql += SqlQuote(v) + QLatin1Char(',');
        sql += SqlQuote(id) + QLatin1Char(')');
        inserts << sql;
    }
    if (inserts.isEmpty())
        return;
    // One transaction instead of one per row (a sync each); should one row
    // be refused, the others still go in one by one.
    QString error;
    // On a failed batch, each insert is retried alone, so one refused row does not keep out the
    // rest.
    if (!DbExecBatch(inserts, error))
        for (const QString &sql : std::as_const(inserts))
            DbExec(sql);
}

void RenumberDisplayOrder()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id`, `display_order` FROM `indicator` ORDER BY ")
                       + DisplayOrderSortKey() + QStringLiteral(", `id` ASC"));
    qlonglong want = 0;
    QStringList updates;
    for (const dsa &r : rows) {
        // The i-th row in sort order must hold 10·i; rows already there are skipped. Example:
        // orders 10, 25, 30 update only the second, to 20.
        want += 10;
        if (IntOrZero(r.value(1)) == want)
            continue;
        updates << QStringLiteral("UPDATE `indicator` SET `display_order`=") + QString::number(want)
                       + QStringLiteral(" WHERE `id`=") + SqlQuote(r.value(0));
    }
    RunAllOrNothing(updates);
}

} // namespace

void EnsureIndicatorColumns()
{
    AddIndicatorColumns();
    BackfillIndicatorColumns();
    NumberUnnumbered();
    AddMissingStaticTexts();
    RenumberDisplayOrder();
}

QString DisplayOrderSortKey(const QString &prefix)
{
    // Prefix "i" gives "i.`display_order`"; an empty prefix leaves the bare column names.
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char('.');
    return QStringLiteral("CASE WHEN ") + p + QStringLiteral("`display_order` IS NULL THEN ") + p
           + QStringLiteral("`id` ELSE ") + p + QStringLiteral("`display_order` END");
}

QString ItemIdBeforeBar(const QString &text)
{
    // Example: " 12 | Pump " gives "12"; a text without "|" gives all of it, trimmed.
    QString t = text.trimmed();
    const int bar = t.indexOf(QLatin1Char('|'));
    if (bar >= 0)
        t = t.left(bar);
    return t.trimmed();
}
