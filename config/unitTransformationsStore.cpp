/*
 * Stores transformations in SQLite. `transformations_all` holds one row per transformation with
 * its type and name. A formula adds a row in `transformations_formula`; a table adds a row in
 * `transformations_table` and a data table `transform_table_<name>` with text `x` and `y` columns.
 * Creation writes the main row first, then its details, verifies the result, and removes whatever
 * it wrote if any step fails. Updates rewrite the detail rows in one batch and verify afterwards.
 * Ids are compared as text through CAST throughout, so integer and text ids match alike.
 */
#include "unitTransformationsStore.h"

#include "UnitDbBoundRows.h"
#include "UnitPlanEngine.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"

#include <QSet>

#include <cmath>

namespace {

const QString kFormula = QStringLiteral("formula");
const QString kTable = QStringLiteral("table");

// Comparing CAST(`id` AS TEXT) lets an id stored as an integer match the quoted text id given
// here.
QString IdIs(const QString &id) { return QStringLiteral(" WHERE CAST(`id` AS TEXT)=") + SqlQuote(id); }

QString DbError(const QString &what, const QString &error)
{
    return what + QLatin1Char('\n') + TranslateUiText(QStringLiteral("Database error: ")) + error;
}

TStoreResult Failed(const QString &error)
{
    TStoreResult r;
    r.Error = error;
    return r;
}

QString AlreadyExists(const QString &name)
{
    return TranslateUiText(QStringLiteral("A table transformation named \"")) + name + TranslateUiText(QStringLiteral("\" already exists."));
}

// The pairs as rows of its data table: one prepared statement, bound values.
TDbBoundRows PairRows(const QString &name, const QVector<TXYPair> &pairs)
{
    TDbBoundRows rows;
    rows.Sql = QStringLiteral("INSERT INTO ") + TransformTableIdent(name) + QStringLiteral("(`x`,`y`) VALUES (?,?)");
    rows.Count = pairs.size();
    rows.Values = [&pairs](qsizetype row, QStringList &values) { values << pairs.at(row).X << pairs.at(row).Y; };
    return rows;
}

// A number as stored: "." as the decimal point, nothing else around it.
bool StoredNumber(const QString &cell, double &v)
{
    // The C locale accepts only "." as the decimal point and refuses group separators, so "1.5" is
    // read but "1,5" and "1,000" are refused.
    QLocale c = QLocale::c();
    c.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
    bool ok = false;
    v = c.toDouble(cell, &ok);
    // Infinite values and any text with spaces around it are refused, so " 2" fails even though
    // the locale would read it.
    return ok && std::isfinite(v) && cell.trimmed() == cell;
}

// Pairs must be numbers written with "." and no X twice: the engine sorts by
// CAST(`x` AS REAL), which reads "1,5" as 1.
QString CheckPairs(const QVector<TXYPair> &pairs)
{
    // Checks stop at the first bad pair, and the message numbers pairs from 1.
    if (pairs.size() < 2)
        return TranslateUiText(QStringLiteral("A table transformation needs at least two valid X/Y pairs."));
    QSet<double> xs;
    xs.reserve(pairs.size());
    for (int i = 0; i < pairs.size(); ++i) {
        double x = 0.0, y = 0.0;
        if (!StoredNumber(pairs.at(i).X, x) || !StoredNumber(pairs.at(i).Y, y))
            return TranslateUiText(QStringLiteral("Pair ")) + QString::number(i + 1) + TranslateUiText(QStringLiteral(" is not a pair of numbers."));
        // Makes -0 and 0 the same key in the set, so "-0" after "0" counts as a repeated X.
        if (x == 0.0)
            x = 0.0; // -0 is the same X as 0
        if (xs.contains(x))
            return TranslateUiText(QStringLiteral("Pair ")) + QString::number(i + 1) + TranslateUiText(QStringLiteral(" repeats an X value."));
        xs.insert(x);
    }
    return QString();
}

bool VerifyTable(const QString &id, const QString &name, int pairs)
{
    // A save counts as verified only when the registry rows are allocated, the data table exists,
    // and its row count equals the number of pairs written.
    return IsTransformationAllocated(id, kTable) && TransformTableExists(name)
           && QueryInteger(QStringLiteral("SELECT COUNT(*) FROM ") + TransformTableIdent(name)) == pairs;
}

QString FormulaInsert(const QString &id, const TFormulaDefinition &f)
{
    return QStringLiteral("INSERT INTO `transformations_formula`(`id`,`variables`,`formula`) VALUES (") + SqlQuote(id)
           + QLatin1Char(',') + SqlQuote(f.Variables) + QLatin1Char(',') + SqlQuote(f.Formula) + QLatin1Char(')');
}

QString AsciiLower(QString text)
{
    // Folds only A–Z, the same folding SQLite's NOCASE uses; QString::toLower would also fold
    // non-ASCII letters that SQLite still tells apart.
    for (QChar &c : text)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return text;
}

QString StoredType(const QString &id)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT LOWER(TRIM(IFNULL(`type`,''))) FROM `transformations_all`") + IdIs(id)
                       + QStringLiteral(" LIMIT 1"));
    // The type is trimmed and lower-cased by the query, so it compares directly with kFormula and
    // kTable.
    return TableCell(rows, 0, 0);
}

} // namespace

// ---- queries -----------------------------------------------------------------------

qint64 QueryInteger(const QString &sql)
{
    dasa rows;
    DbSelect(rows, sql);
    // A cell that is empty or not a number gives 0, which callers read as "none".
    return TableCell(rows, 0, 0).trimmed().toLongLong();
}

QString TransformTableIdent(const QString &tableName)
{
    // Only the prefixed name goes through SqlIdent; the name itself is not changed.
    return SqlIdent(QStringLiteral("transform_table_") + tableName);
}

bool TransformTableExists(const QString &tableName)
{
    // SQLite matches table names without ASCII case.
    return QueryInteger(QStringLiteral("SELECT COUNT(*) FROM `sqlite_master` WHERE `type`='table' AND `name`=")
                        + SqlQuote(QStringLiteral("transform_table_") + tableName) + QStringLiteral(" COLLATE NOCASE"))
           == 1;
}

bool IsTransformationAllocated(const QString &id, const QString &type)
{
    // Any type other than "formula" or "table" is never allocated.
    const QString t = type.trimmed().toLower();
    QString detail;
    if (t == kFormula)
        detail = QStringLiteral("transformations_formula");
    else if (t == kTable)
        detail = QStringLiteral("transformations_table");
    else
        return false;
    // Exactly one detail row is required: a duplicate detail row makes the count 2 and the
    // transformation counts as not allocated.
    if (QueryInteger(QStringLiteral("SELECT COUNT(*) FROM ") + SqlIdent(detail) + IdIs(id)) != 1)
        return false;
    return QueryInteger(QStringLiteral("SELECT COUNT(*) FROM `transformations_all`") + IdIs(id)
                        + QStringLiteral(" AND LOWER(TRIM(`type`))=") + SqlQuote(t))
           == 1;
}

qint64 NextTransformationNumber()
{
    // The largest integer id plus one, so an empty registry gives 1.
    return QueryInteger(QStringLiteral("SELECT COALESCE(MAX(CAST(`id` AS INTEGER)),0) FROM `transformations_all`")) + 1;
}

QStringList LoadCreatableTypes()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `type` FROM `transformations_types` ORDER BY `id` ASC"));
    QStringList types;
    for (const dsa &r : rows)
        types << r.value(0);
    return types;
}

// ---- schema ------------------------------------------------------------------------

void EnsureTransformationIndexes()
{
    // Each index comes with a query that counts duplicate groups, which must be zero before the
    // unique index can be built.
    struct Index {
        const char *name, *table, *column, *duplicates;
    };
    static const Index indexes[] = {
        {"ux_transformations_formula_id", "transformations_formula", "id",
         "SELECT COUNT(*) FROM (SELECT `id` FROM `transformations_formula` GROUP BY CAST(`id` AS TEXT) HAVING COUNT(*)>1)"},
        {"ux_transformations_table_id", "transformations_table", "id",
         "SELECT COUNT(*) FROM (SELECT `id` FROM `transformations_table` GROUP BY CAST(`id` AS TEXT) HAVING COUNT(*)>1)"},
        {"ux_transformations_table_name", "transformations_table", "table",
         "SELECT COUNT(*) FROM (SELECT `table` FROM `transformations_table` GROUP BY `table` HAVING COUNT(*)>1)"},
    };
    for (const Index &ix : indexes) {
        if (QueryInteger(QString::fromLatin1(ix.duplicates)) != 0)
            continue; // left as it is; a later showing tries again
        QString ignored;
        // Errors are ignored, so a failed index creation does not stop the remaining indexes.
        DbTryExec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ") + SqlIdent(QString::fromLatin1(ix.name))
                      + QStringLiteral(" ON ") + SqlIdent(QString::fromLatin1(ix.table)) + QLatin1Char('(')
                      + SqlIdent(QString::fromLatin1(ix.column)) + QLatin1Char(')'),
                  ignored);
    }
}

void EnsureTransformationStore()
{
    // The registry tables must exist before their indexes and before the built-in transformations
    // are ensured.
    EnsureTransformationsTable();
    EnsureTransformationIndexes();
    EnsureGplDensTransformation();
    EnsureOpenMeteoTempTransformation();
    EnsureFazaGazPresTransformation();
    EnsureFazaGazDensTransformation();
}

// ---- the list ----------------------------------------------------------------------

bool BuiltinSignature(const QString &typeWord, TBuiltinSignature &s)
{
    // Maps a display word to its input names, its call text and the prefix of its result. Any
    // other word returns false and leaves `s` unchanged.
    if (typeWord == QLatin1String("GPL Density"))
        s = {{QStringLiteral("Ti"), QStringLiteral("dens15C")}, QStringLiteral("calculDensNowGPL(Ti,dens15C)"),
             QStringLiteral("densNow=")};
    else if (typeWord == QLatin1String("Open-Meteo Temperature"))
        s = {{QStringLiteral("Latitudine"), QStringLiteral("Longitudine")},
             QStringLiteral("OpenMeteoTemp(Latitudine,Longitudine)"), QStringLiteral("TempC=")};
    else if (typeWord == QLatin1String("Gas Phase Pressure"))
        s = {{QStringLiteral("ProdusGPL"), QStringLiteral("Temperatura")},
             QStringLiteral("FazaGazPres(ProdusGPL,Temperatura)"), QStringLiteral("PabsBar=")};
    else if (typeWord == QLatin1String("Gas Phase Density"))
        s = {{QStringLiteral("ProdusGPL"), QStringLiteral("PresiuneRelativaBar"), QStringLiteral("Temperatura")},
             QStringLiteral("FazaGazDens(ProdusGPL,PresiuneRelativaBar,Temperatura)"), QStringLiteral("DensGazKgM3=")};
    else
        return false;
    return true;
}

QVector<TTransformationRow> LoadTransformationList()
{
    dasa rows;
    // Ordering by the integer id, then the raw id, keeps rows for the same transformation next to
    // each other; the duplicate skip below depends on that.
    DbSelect(rows, QStringLiteral(
                       "SELECT a.`id`,LOWER(TRIM(IFNULL(a.`type`,''))),IFNULL(a.`name`,''),IFNULL(f.`variables`,''),"
                       "IFNULL(f.`formula`,''),IFNULL(t.`table`,''),CASE WHEN f.`id` IS NULL THEN '0' ELSE '1' END,"
                       "CASE WHEN t.`id` IS NULL THEN '0' ELSE '1' END FROM `transformations_all` a "
                       "LEFT JOIN `transformations_formula` f ON CAST(f.`id` AS TEXT)=CAST(a.`id` AS TEXT) "
                       "LEFT JOIN `transformations_table` t ON CAST(t.`id` AS TEXT)=CAST(a.`id` AS TEXT) "
                       "ORDER BY CAST(a.`id` AS INTEGER) ASC,a.`id` ASC"));
    struct Builtin {
        const char *type, *word, *description;
    };
    // Stored type words and the display word and description each one is listed with; a stored
    // type not found here is shown as "Unknown".
    static const Builtin builtins[] = {
        {"gpldens", "GPL Density", "calculDensNowGPL(Ti,dens15C)"},
        {"openmeteotemp", "Open-Meteo Temperature", "OpenMeteoTemp(Latitudine,Longitudine)"},
        {"fazagazpres", "Gas Phase Pressure", "FazaGazPres(ProdusGPL,Temperatura)"},
        {"fazagazdens", "Gas Phase Density", "FazaGazDens(ProdusGPL,PresiuneRelativaBar,Temperatura)"},
    };
    QVector<TTransformationRow> list;
    QString lastId;
    for (const dsa &r : rows) {
        TTransformationRow row;
        row.Id = r.value(0);
        // A duplicated detail row would list the transformation twice.
        if (row.Id == lastId)
            continue;
        lastId = row.Id;
        row.StoredType = r.value(1);
        row.Name = r.value(2).trimmed();
        // A blank name is shown as "Transformation <id>" in the list only; nothing is written
        // back.
        if (row.Name.isEmpty())
            row.Name = QStringLiteral("Transformation ") + row.Id;
        row.Variables = r.value(3);
        row.Formula = r.value(4);
        row.Table = r.value(5);
        const bool hasFormula = r.value(6) == QLatin1String("1");
        const bool hasTable = r.value(7) == QLatin1String("1");
        if (row.StoredType == kFormula) {
            if (!hasFormula) {
                row.Type = QStringLiteral("Incomplete");
                row.Description = QStringLiteral("ERROR: formula details are missing");
            } else if (!row.Variables.trimmed().isEmpty()) {
                row.Type = QStringLiteral("Formula");
                row.Description = QStringLiteral("F(") + row.Variables + QStringLiteral(")=") + row.Formula;
            } else {
                row.Type = QStringLiteral("Constant");
                row.Description = QStringLiteral("Constant=") + row.Formula;
            }
        } else if (row.StoredType == kTable) {
            if (!hasTable) {
                row.Type = QStringLiteral("Incomplete");
                row.Description = QStringLiteral("ERROR: table allocation is missing");
            } else if (!TransformTableExists(row.Table)) {
                row.Type = QStringLiteral("Incomplete");
                row.Description = QStringLiteral("ERROR: physical table transform_table_") + row.Table
                                  + QStringLiteral(" is missing");
            } else {
                row.Type = QStringLiteral("Table");
                row.Description = row.Table;
            }
        } else {
            row.Type = QStringLiteral("Unknown");
            row.Description = QStringLiteral("Unsupported transformation type: ") + row.StoredType;
            for (const Builtin &b : builtins)
                if (row.StoredType == QLatin1String(b.type)) {
                    row.Type = QString::fromLatin1(b.word);
                    row.Description = QString::fromLatin1(b.description);
                }
        }
        list << row;
    }
    return list;
}

// ---- plans -------------------------------------------------------------------------

QStringList PlansUsingTransformation(const QString &id)
{
    QStringList names;
    const QString wanted = id.trimmed();
    // A blank id matches no plan.
    if (wanted.isEmpty())
        return names;
    dasa plans;
    DbSelect(plans, QStringLiteral("SELECT `id`,IFNULL(`name`,'') FROM `plans_all` ORDER BY CAST(`id` AS INTEGER)"));
    for (const dsa &plan : plans) {
        const QString planId = plan.value(0).trimmed();
        if (!IsAllDigits(planId))
            continue; // only a checked id names a table
        dasa ops;
        // Reads every operation row of the plan's own table `plan_<id>`.
        DbSelect(ops, QStringLiteral("SELECT IFNULL(`transformation`,''),IFNULL(`inputs`,'') FROM ")
                          + SqlIdent(QStringLiteral("plan_") + planId));
        bool uses = false;
        for (const dsa &op : ops) {
            // A plan uses the transformation when an operation names it directly or when an input
            // entry is "CT-<id>", prefix compared without case; "ct-7, MP-3" uses transformation
            // 7.
            if (op.value(0).trimmed() == wanted)
                uses = true;
            for (const QString &entry : op.value(1).split(QLatin1Char(','))) {
                const QString e = entry.trimmed();
                const int dash = e.indexOf(QLatin1Char('-'));
                if (dash > 0 && e.left(dash).compare(QStringLiteral("CT"), Qt::CaseInsensitive) == 0
                    && e.mid(dash + 1).trimmed() == wanted)
                    uses = true;
            }
        }
        if (uses)
            names << planId + QStringLiteral(" | ") + plan.value(1);
    }
    return names;
}

// ---- formulas ----------------------------------------------------------------------

TStoreResult CreateFormulaTransformation(const TFormulaDefinition &f)
{
    QString id, error;
    // The main row comes first because its new id is the key of the detail row.
    if (!DbInsertGetId(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES ('formula',")
                           + SqlQuote(f.Name) + QLatin1Char(')'),
                       id, error))
        return Failed(DbError(TranslateUiText(QStringLiteral("Formula could not be saved.")), error));
    if (!DbTryExec(FormulaInsert(id, f), error)) {
        // Removes the main row again so that no formula without details is left behind.
        DeleteTransformation(id, kFormula, QString());
        return Failed(DbError(TranslateUiText(QStringLiteral("Formula could not be saved.")), error));
    }
    // Rereads what was written, so a missing or duplicated detail row is caught and removed.
    if (!IsTransformationAllocated(id, kFormula)) {
        DeleteTransformation(id, kFormula, QString());
        return Failed(TranslateUiText(QStringLiteral("Formula could not be saved because its database allocation is incomplete.")));
    }
    TStoreResult r;
    r.Ok = true;
    r.Id = id;
    return r;
}

TStoreResult UpdateFormulaTransformation(const QString &id, const TFormulaDefinition &f)
{
    // Refuses any id whose stored type is not formula, including an id that does not exist.
    if (StoredType(id) != kFormula)
        return Failed(TranslateUiText(QStringLiteral("Formula details could not be read from the database.")));
    QString error;
    // Name change, detail removal and detail reinsertion go in one batch; deleting first keeps a
    // single detail row for the id.
    if (!DbExecBatch({QStringLiteral("UPDATE `transformations_all` SET `name`=") + SqlQuote(f.Name) + IdIs(id),
                      QStringLiteral("DELETE FROM `transformations_formula`") + IdIs(id), FormulaInsert(id, f)},
                     error))
        return Failed(DbError(TranslateUiText(QStringLiteral("Formula changes could not be saved.")), error));
    if (!IsTransformationAllocated(id, kFormula))
        return Failed(TranslateUiText(QStringLiteral("Formula changes could not be verified in the database.")));
    TStoreResult r;
    r.Ok = true;
    r.Id = id;
    return r;
}

QString StoredFormulaVariables(const QString &id)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`variables`,'') FROM `transformations_formula`") + IdIs(id)
                       + QStringLiteral(" LIMIT 1"));
    return TableCell(rows, 0, 0);
}

// ---- tables ------------------------------------------------------------------------

QString CheckTableName(const QString &name)
{
    // The name is checked as given, without trimming.
    if (name.isEmpty())
        return TranslateUiText(QStringLiteral("Table name cannot be empty."));
    if (name.contains(QLatin1Char('|')))
        return TranslateUiText(QStringLiteral("Table name cannot contain the \"|\" character."));
    if (name.contains(QLatin1Char('`')))
        return TranslateUiText(QStringLiteral("Table name cannot contain the \"`\" character."));
    return QString();
}

bool TableNameTaken(const QString &name, const QString &exceptId)
{
    // First, a registry row of another transformation with this table name.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM `transformations_table` WHERE `table`=") + SqlQuote(name);
    if (!exceptId.isEmpty())
        sql += QStringLiteral(" AND CAST(`id` AS TEXT)<>") + SqlQuote(exceptId);
    if (QueryInteger(sql) > 0)
        return true;
    // Then a data table that already exists under this name, found without ASCII case, even if no
    // registry row names it.
    if (!TransformTableExists(name))
        return false;
    // The data table exists: taken unless it is the excepted transformation's own.
    if (exceptId.isEmpty())
        return true;
    // With NOCASE, the excepted transformation keeps its table even if the stored name differs
    // only in case.
    return QueryInteger(QStringLiteral("SELECT COUNT(*) FROM `transformations_table`") + IdIs(exceptId)
                        + QStringLiteral(" AND `table`=") + SqlQuote(name) + QStringLiteral(" COLLATE NOCASE"))
           == 0;
}

TStoreResult CreateTableTransformation(const QString &name, const QVector<TXYPair> &pairs)
{
    // The name is checked before the pairs, so only the first problem found is reported.
    QString bad = CheckTableName(name);
    if (bad.isEmpty())
        bad = CheckPairs(pairs);
    if (!bad.isEmpty())
        return Failed(bad);
    if (TableNameTaken(name))
        return Failed(AlreadyExists(name));
    QString id, error;
    if (!DbInsertGetId(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES ('table',")
                           + SqlQuote(name) + QLatin1Char(')'),
                       id, error))
        return Failed(DbError(TranslateUiText(QStringLiteral("Table transformation could not be created.")), error));
    // The detail row and the data table come first in the batch, then the pair rows, which
    // PairRows inserts into that new table.
    QStringList batch = {QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES (") + SqlQuote(id)
                             + QLatin1Char(',') + SqlQuote(name) + QLatin1Char(')'),
                         QStringLiteral("CREATE TABLE ") + TransformTableIdent(name)
                             + QStringLiteral(" (`x` TEXT, `y` TEXT)")};
    if (!DbExecBatchRows(batch, PairRows(name, pairs), error)) {
        // Passing the name lets the cleanup drop the data table if it was created before the
        // failure.
        DeleteTransformation(id, kTable, name);
        return Failed(DbError(TranslateUiText(QStringLiteral("Table transformation could not be created.")), error));
    }
    if (!VerifyTable(id, name, int(pairs.size()))) {
        DeleteTransformation(id, kTable, name);
        return Failed(TranslateUiText(QStringLiteral("Table transformation could not be verified and was not kept.")));
    }
    TStoreResult r;
    r.Ok = true;
    r.Id = id;
    return r;
}

TStoreResult UpdateTableTransformation(const QString &id, const QString &name, const QVector<TXYPair> &pairs)
{
    QString bad = CheckTableName(name);
    if (bad.isEmpty())
        bad = CheckPairs(pairs);
    if (!bad.isEmpty())
        return Failed(bad);
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `table` FROM `transformations_table`") + IdIs(id) + QStringLiteral(" LIMIT 1"));
    // A transformation with no detail row, or whose type is not table, cannot be updated.
    const QString old = TableCell(rows, 0, 0).trimmed();
    if (old.isEmpty() || StoredType(id) != kTable)
        return Failed(TranslateUiText(QStringLiteral("The allocated table name could not be read from the database.")));
    if (!TransformTableExists(old))
        return Failed(TranslateUiText(QStringLiteral("The allocated database table transform_table_")) + old
                      + TranslateUiText(QStringLiteral(" is missing. The transformation cannot be modified safely.")));
    // SQLite compares table names without ASCII case: such a change is no rename.
    const bool renamed = AsciiLower(name) != AsciiLower(old);
    // A change only in case is not checked against other names, since it keeps the same data
    // table.
    if (renamed && TableNameTaken(name, id))
        return Failed(AlreadyExists(name));
    QStringList batch;
    // The rename must come first: the later DELETE and the pair inserts address the table by its
    // new name.
    if (renamed)
        batch << QStringLiteral("ALTER TABLE ") + TransformTableIdent(old) + QStringLiteral(" RENAME TO ")
                     + TransformTableIdent(name);
    batch << QStringLiteral("UPDATE `transformations_all` SET `name`=") + SqlQuote(name) + IdIs(id)
          << QStringLiteral("DELETE FROM `transformations_table`") + IdIs(id)
          << QStringLiteral("INSERT INTO `transformations_table`(`id`,`table`) VALUES (") + SqlQuote(id)
                 + QLatin1Char(',') + SqlQuote(name) + QLatin1Char(')')
          << QStringLiteral("DELETE FROM ") + TransformTableIdent(name);
    QString error;
    if (!DbExecBatchRows(batch, PairRows(name, pairs), error))
        return Failed(DbError(TranslateUiText(QStringLiteral("Table changes could not be saved.")), error));
    if (!VerifyTable(id, name, int(pairs.size())))
        return Failed(TranslateUiText(QStringLiteral("Table changes were written but could not be verified completely.")));
    TStoreResult r;
    r.Ok = true;
    r.Id = id;
    return r;
}

bool LoadTablePairs(const QString &id, QString &tableName, QVector<TXYPair> &pairs)
{
    pairs.clear();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `table` FROM `transformations_table`") + IdIs(id) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    tableName = TableCell(rows, 0, 0);
    dasa data;
    // Pairs come back in the table's own row order, with NULLs as empty texts.
    DbSelect(data, QStringLiteral("SELECT IFNULL(`x`,''),IFNULL(`y`,'') FROM ") + TransformTableIdent(tableName));
    for (const dsa &r : data)
        pairs.append({r.value(0), r.value(1)});
    return true;
}

// ---- deleting ----------------------------------------------------------------------

bool DeleteTransformationCascade(const QString &id, QString &error)
{
    // An id with a type that is neither table nor formula, or that does not exist, only has its
    // main-row delete in the batch.
    const QString type = StoredType(id);
    QStringList batch;
    if (type == kTable) {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT `table` FROM `transformations_table`") + IdIs(id));
        // Drops the data table of every detail row found, with IF EXISTS so that a table already
        // gone does not fail the batch.
        for (const dsa &r : rows)
            batch << QStringLiteral("DROP TABLE IF EXISTS ") + TransformTableIdent(r.value(0));
        batch << QStringLiteral("DELETE FROM `transformations_table`") + IdIs(id);
    } else if (type == kFormula) {
        batch << QStringLiteral("DELETE FROM `transformations_formula`") + IdIs(id);
    }
    batch << QStringLiteral("DELETE FROM `transformations_all`") + IdIs(id);
    QString dbError;
    if (!DbExecBatch(batch, dbError)) {
        error = DbError(TranslateUiText(QStringLiteral("The transformation could not be deleted.")), dbError);
        return false;
    }
    return true;
}

// Cleanup after a failed creation: it drops the named data table if it exists, deletes the detail
// rows for the given type, deletes the main row, and ignores every error.
void DeleteTransformation(const QString &id, const QString &type, const QString &tableName)
{
    const QString t = type.trimmed().toLower();
    QStringList batch;
    if (t == kTable && !tableName.isEmpty() && TransformTableExists(tableName))
        batch << QStringLiteral("DROP TABLE ") + TransformTableIdent(tableName);
    if (t == kFormula)
        batch << QStringLiteral("DELETE FROM `transformations_formula`") + IdIs(id);
    else if (t == kTable)
        batch << QStringLiteral("DELETE FROM `transformations_table`") + IdIs(id);
    batch << QStringLiteral("DELETE FROM `transformations_all`") + IdIs(id);
    QString ignored;
    if (!DbExecBatch(batch, ignored)) {
        // One by one, so whatever can go goes.
        for (const QString &s : batch)
            DbTryExec(s, ignored);
    }
}

// ---- trying a transformation -----------------------------------------------------

bool ParseTestInputs(const QString &text, dfa &values, QString &error)
{
    values.clear();
    // A blank text gives no inputs and succeeds.
    if (text.trimmed().isEmpty())
        return true;
    const QStringList parts = text.split(QLatin1Char(';'));
    for (int i = 0; i < parts.size(); ++i) {
        double v = 0.0;
        if (!TryParseFloat(parts.at(i), v)) {
            // Inputs are separated by ";" and numbered from 1: with "1;x" the error names input 2.
            error = TranslateUiText(QStringLiteral("Input ")) + QString::number(i + 1) + TranslateUiText(QStringLiteral(" is not a number: ")) + parts.at(i).trimmed();
            return false;
        }
        values << v;
    }
    return true;
}

bool solveTransformation(const QString &id, const dfa &inputs, double &value, QString &error)
{
    value = 0.0;
    const QString type = StoredType(id.trimmed());
    // For the two gas-phase types, the first input is a product id: 3 passes, while 3.5, NaN or
    // infinity are refused before the runtime is called.
    if ((type == QLatin1String("fazagazpres") || type == QLatin1String("fazagazdens")) && !inputs.isEmpty()
        && (!std::isfinite(inputs.first()) || inputs.first() != std::trunc(inputs.first()))) {
        error = TranslateUiText(QStringLiteral("The measured product id must be a whole number."));
        return false;
    }
    return SolveTransformationRuntime(id.trimmed(), inputs, value, error);
}
