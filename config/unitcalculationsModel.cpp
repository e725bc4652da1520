/*
 * Reads and writes calculation plans: `plans_all` holds each plan's id and name, and each plan
 * keeps its operations in its own table `plan_<id>`, one row per operation with an `ord`, a
 * transformation id and a comma-separated list of input codes such as "OP-2" or "PR-7". Plan and
 * operation changes check their inputs first and return a TPlanResult that carries the id and a
 * translated message. Drop-down items are fields joined by SourceSeparator, with the id always in
 * the second field. kSourceKinds converts between those items and the stored prefix codes.
 * Plan-to-plan reads ("PR-" inputs) are followed to refuse loops.
 */
#include "unitcalculationsModel.h"

#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"

#include <QSet>

#include <algorithm>

// Splits and joins every drop-down item, so SourceItemId, encode_ValueSourceForDB and
// PlanTransformationItems all depend on this exact text, spaces included.
QString SourceSeparator = QStringLiteral(" | ");

namespace {

// Sets only the message, so Ok and Id keep whatever TPlanResult's defaults are.
TPlanResult Failed(const QString &message)
{
    TPlanResult r;
    r.Message = message;
    return r;
}

// The success result: Ok set, plus the id of the plan or operation the change concerned, so the
// window can select it.
TPlanResult Done(const QString &id, const QString &message)
{
    TPlanResult r;
    r.Ok = true;
    r.Id = id;
    r.Message = message;
    return r;
}

// A failed statement: the translated lead-in, then the database's reason.
QString WriteFailure(const QString &lead, const QString &error)
{
    return lead + QLatin1Char('\n') + error;
}

// One input entry split into its prefix (upper case) and id; false for an
// entry without a prefix.
bool SplitSource(const QString &entry, QString &prefix, QString &id)
{
    // Only the first dash splits the entry, so "OP-1-2" gives the prefix "OP" and the id "1-2".
    const QString e = entry.trimmed();
    const int dash = int(e.indexOf(QLatin1Char('-')));
    // A dash at position 0 means an empty prefix, so "-5" and a text with no dash such as "abc"
    // are both rejected. " pr-12 " gives the prefix "PR" and the id "12".
    if (dash <= 0)
        return false;
    prefix = e.left(dash).trimmed().toUpper();
    id = e.mid(dash + 1).trimmed();
    return true;
}

// Pairs the prefix stored in a plan table with the label shown as the first field of a drop-down
// item.
struct TSourceKind {
    const char *Prefix;
    const char *Label;
};
// The only kinds encode_ValueSourceForDB and decode_ValueSourceForDB accept. An item or code of
// any other kind converts to an empty string.
const TSourceKind kSourceKinds[] = {
    {"FV", "Field Value"},           {"PR", "Plan Result"},          {"OP", "Operation"},
    {"MPD15", "Measured Product 15C"}, {"MPGPL", "Measured Product GPL"}, {"CT", "Constant Function"},
};

// Builds the "a | b | c" item text used by every construct_item_* function.
QString Item(const QStringList &fields) { return fields.join(SourceSeparator); }

// The plans a plan reads directly ("PR-<id>" inputs).
QStringList PlansReadBy(const QString &planId)
{
    // May list the same plan more than once when several inputs read it. Callers only test
    // membership or walk the list, so repeats do no harm.
    QStringList out;
    for (const TOperationRow &op : LoadOperations(planId))
        for (const QString &entry : op.Inputs.split(QLatin1Char(','))) {
            QString prefix, id;
            // Ids that are not all digits are dropped, so a malformed "PR-x" is never followed.
            if (SplitSource(entry, prefix, id) && prefix == QLatin1String("PR") && IsAllDigits(id))
                out << id;
        }
    return out;
}

} // namespace

QString PlanTableName(const QString &planId)
{
    // For example "12" becomes "plan_12". An id with a non-digit gives an empty name, which
    // LoadOperations treats as having no operations.
    return IsAllDigits(planId) ? QStringLiteral("plan_") + planId.trimmed() : QString();
}

QString PlanTableCreateSql(const QString &planId)
{
    // The column defaults give a new row the same placeholders that AddOperation writes
    // explicitly.
    return QStringLiteral("CREATE TABLE ") + SqlIdent(PlanTableName(planId))
           + QStringLiteral(" (`id` INTEGER PRIMARY KEY AUTOINCREMENT, `ord` TEXT DEFAULT 'nik', "
                            "`transformation` TEXT DEFAULT 'nik', `inputs` TEXT DEFAULT 'nik')");
}

// ---- plans ---------------------------------------------------------------------------------

QVector<TPlanRow> LoadPlans()
{
    dasa rows;
    // Ids in ascending order, and the list keeps that order for the window.
    DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`name`,'') FROM `plans_all` ORDER BY `id` ASC"));
    QVector<TPlanRow> out;
    // Rows whose id is not all digits are skipped, because such an id has no plan table name.
    for (const dsa &r : rows)
        if (IsAllDigits(Cell(r, 0)))
            out.append({Cell(r, 0).trimmed(), Cell(r, 1)});
    return out;
}

bool PlanNameById(const QString &planId, QString &name)
{
    // Cleared first, so a false result always leaves an empty name.
    name.clear();
    if (!IsAllDigits(planId))
        return false;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,'') FROM `plans_all` WHERE `id`=") + SqlQuote(planId.trimmed())
                       + QStringLiteral(" LIMIT 1"));
    // False also means the plan was deleted meanwhile. The rename, delete and add-operation calls
    // rely on this to refuse stale selections.
    if (rows.isEmpty())
        return false;
    name = Cell(rows.first(), 0);
    return true;
}

QString getPlanID(const QString &name)
{
    dasa rows;
    // The match ignores case and surrounding spaces. When names repeat, the lowest id wins.
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `plans_all` WHERE TRIM(IFNULL(`name`,''))=")
                       + SqlQuote(name.trimmed()) + QStringLiteral(" COLLATE NOCASE ORDER BY `id` ASC LIMIT 1"));
    return TableCell(rows, 0, 0).trimmed();
}

bool PlanNameTaken(const QString &name, const QString &exceptId)
{
    dasa rows;
    QString sql = QStringLiteral("SELECT `id` FROM `plans_all` WHERE TRIM(IFNULL(`name`,''))=") + SqlQuote(name.trimmed())
                  + QStringLiteral(" COLLATE NOCASE");
    // exceptId lets a rename keep the plan's own current name, or change only its case, without
    // being refused as a duplicate.
    if (!exceptId.trimmed().isEmpty())
        sql += QStringLiteral(" AND `id`<>") + SqlQuote(exceptId.trimmed());
    DbSelect(rows, sql + QStringLiteral(" LIMIT 1"));
    return !rows.isEmpty();
}

QString CheckPlanName(const QString &name, const QString &exceptId)
{
    // Checked in this order: empty, then control characters, then a duplicate. Only the first
    // problem is reported, and an empty result means the name is accepted.
    const QString n = name.trimmed();
    if (n.isEmpty())
        return TranslateUiText(QStringLiteral("Enter a name for the calculation plan."));
    // Tabs and line breaks are in this category, so they are refused.
    for (const QChar ch : n)
        if (ch.category() == QChar::Other_Control)
            return TranslateUiText(QStringLiteral("A plan name cannot contain line breaks or control characters."));
    if (PlanNameTaken(n, exceptId))
        return TranslateUiText(QStringLiteral("A calculation plan named \"%1\" already exists.")).arg(n);
    return QString();
}

TPlanResult CreatePlan(const QString &name)
{
    const QString n = name.trimmed();
    // With no exceptId every existing plan counts, so a new plan cannot reuse any name.
    const QString refusal = CheckPlanName(n);
    if (!refusal.isEmpty())
        return Failed(refusal);
    // The id is chosen first so that the row and its table are written in
    // one transaction: a failure leaves neither behind. An id whose table is
    // left over from earlier, or that indicators or plans still name (an
    // older table without AUTOINCREMENT reuses ids), is skipped: they would
    // silently show the new plan.
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(MAX(`id`),0) FROM `plans_all`"));
    // The highest id in the table and the highest id SQLite's AUTOINCREMENT counter has handed out
    // are both considered. With MAX(id)=7 and seq=9 the candidate is 10, so ids of deleted plans
    // are not reused.
    qlonglong next = TableCell(rows, 0, 0).trimmed().toLongLong();
    DbSelect(rows, QStringLiteral("SELECT IFNULL(MAX(`seq`),0) FROM `sqlite_sequence` WHERE `name`='plans_all'"));
    next = std::max(next, TableCell(rows, 0, 0).trimmed().toLongLong()) + 1;
    // An id is unusable if a `plan_<id>` table is still present or if another plan or an indicator
    // still names that id.
    auto taken = [](qlonglong id) {
        const QString text = QString::number(id);
        if (TableExists(QStringLiteral("plan_") + text))
            return true;
        const TPlanUsers users = PlanUsers(text);
        return !users.Plans.isEmpty() || !users.Indicators.isEmpty();
    };
    // Steps upward until a free id is found. If plan_10 exists, for example, the plan gets 11.
    while (taken(next))
        ++next;
    const QString id = QString::number(next);
    QString error;
    // The plans_all row and the plan's table are sent as one batch, so the plan exists only if
    // both statements succeed.
    if (!DbExecBatch({QStringLiteral("INSERT INTO `plans_all`(`id`,`name`) VALUES (") + SqlQuote(id) + QLatin1Char(',')
                          + SqlQuote(n) + QLatin1Char(')'),
                      PlanTableCreateSql(id)},
                     error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The calculation plan could not be created. Nothing was stored.")), error));
    return Done(id, TranslateUiText(QStringLiteral("Calculation plan \"%1\" was created.")).arg(n));
}

TPlanResult RenamePlan(const QString &planId, const QString &name)
{
    QString old;
    // Loading the old name both proves the plan still exists and supplies the "renamed from" part
    // of the message.
    if (!PlanNameById(planId, old))
        return Failed(TranslateUiText(QStringLiteral("This calculation plan no longer exists.")));
    const QString n = name.trimmed();
    // Passing the plan's own id keeps its current name from counting as taken.
    const QString refusal = CheckPlanName(n, planId);
    if (!refusal.isEmpty())
        return Failed(refusal);
    QString error;
    if (!DbTryExec(QStringLiteral("UPDATE `plans_all` SET `name`=") + SqlQuote(n) + QStringLiteral(" WHERE `id`=")
                       + SqlQuote(planId.trimmed()),
                   error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The calculation plan could not be renamed.")), error));
    // Returns the trimmed id so the window can select the renamed plan again.
    return Done(planId.trimmed(),
                TranslateUiText(QStringLiteral("Calculation plan \"%1\" was renamed to \"%2\".")).arg(old, n));
}

TPlanUsers PlanUsers(const QString &planId)
{
    // Returns empty lists for an id that is not all digits.
    TPlanUsers users;
    if (!IsAllDigits(planId))
        return users;
    const QString id = planId.trimmed();
    // Every other plan's inputs are scanned, but only direct "PR-<id>" reads count here. Each user
    // is reported as "id | name".
    for (const TPlanRow &plan : LoadPlans())
        if (plan.Id != id && PlansReadBy(plan.Id).contains(id))
            users.Plans << plan.Id + QStringLiteral(" | ") + plan.Name;
    // Indicators name their plan in `value_source_id`; older ones in
    // `linked_calculations_plan`.
    if (!ColumnExists(QStringLiteral("indicator"), QStringLiteral("value_source_type")))
        return users;
    // When both columns exist, `value_source_id` wins, and the older column is used only when it
    // is blank.
    const QString idExpr = ColumnExists(QStringLiteral("indicator"), QStringLiteral("linked_calculations_plan"))
                               ? QStringLiteral("COALESCE(NULLIF(TRIM(IFNULL(`value_source_id`,'')),''),"
                                                "TRIM(IFNULL(`linked_calculations_plan`,'')))")
                               : QStringLiteral("TRIM(IFNULL(`value_source_id`,''))");
    dasa rows;
    // Only indicators whose source type is 'plan' are matched, ignoring case and spaces.
    DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`titlu`,'') FROM `indicator` WHERE "
                                  "LOWER(TRIM(IFNULL(`value_source_type`,'')))='plan' AND ")
                       + idExpr + QLatin1Char('=') + SqlQuote(id) + QStringLiteral(" ORDER BY `id` ASC"));
    for (const dsa &r : rows)
        users.Indicators << Cell(r, 0) + QStringLiteral(" | ") + Cell(r, 1);
    return users;
}

TPlanResult DeletePlan(const QString &planId)
{
    QString name;
    if (!PlanNameById(planId, name))
        return Failed(TranslateUiText(QStringLiteral("This calculation plan no longer exists. Nothing was deleted.")));
    const QString id = planId.trimmed();
    // Operations and users are gathered before anything is dropped, so the message can still
    // report them once the table is gone.
    const int operations = int(LoadOperations(id).size());
    const TPlanUsers users = PlanUsers(id);
    QString error;
    // The plan's table and its row are removed in one batch. A failure is reported as a full
    // rollback.
    if (!DbExecBatch({QStringLiteral("DROP TABLE IF EXISTS ") + SqlIdent(PlanTableName(id)),
                      QStringLiteral("DELETE FROM `plans_all` WHERE `id`=") + SqlQuote(id)},
                     error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The calculation plan could not be deleted. Nothing was changed.")), error));
    QString message = TranslateUiText(QStringLiteral("Calculation plan \"%1\" and its %2 operation(s) were deleted."))
                          .arg(name, QString::number(operations));
    // Plans and indicators that used the plan are only listed, not changed; the deletion goes
    // ahead either way.
    if (!users.Plans.isEmpty())
        message += QStringLiteral("\n\n") + TranslateUiText(QStringLiteral("These calculation plans used it and will report a plan error:"))
                   + QLatin1Char('\n') + users.Plans.join(QLatin1Char('\n'));
    if (!users.Indicators.isEmpty())
        message += QStringLiteral("\n\n") + TranslateUiText(QStringLiteral("These indicators showed it and will report a plan error:"))
                   + QLatin1Char('\n') + users.Indicators.join(QLatin1Char('\n'));
    return Done(id, message);
}

bool PlanReadsPlan(const QString &planId, const QString &otherId)
{
    // True when planId reads otherId directly or through a chain of "PR-" inputs. For example, if
    // plan 1 reads plan 2 and plan 2 reads plan 3, then PlanReadsPlan("1","3") is true.
    if (!IsAllDigits(planId) || !IsAllDigits(otherId))
        return false;
    const QString target = otherId.trimmed();
    QSet<QString> seen;
    QStringList todo{planId.trimmed()};
    while (!todo.isEmpty()) {
        const QString p = todo.takeFirst();
        // The seen set makes existing loops between plans end the walk instead of repeating
        // forever.
        if (seen.contains(p))
            continue;
        seen.insert(p);
        for (const QString &read : PlansReadBy(p)) {
            if (read == target)
                return true;
            todo << read;
        }
    }
    return false;
}

// ---- operations ------------------------------------------------------------------------------

QVector<TOperationRow> LoadOperations(const QString &planId)
{
    QVector<TOperationRow> out;
    const QString table = PlanTableName(planId);
    // An id that is not all digits has no table name, so it yields no operations without querying.
    if (table.isEmpty())
        return out;
    dasa rows;
    // The order here defines the 1-based operation positions that tabs and "OP-n" inputs use. In
    // SQLite a non-numeric `ord` casts to 0, and ties fall back to the row id.
    DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`ord`,''),IFNULL(`transformation`,''),IFNULL(`inputs`,'') FROM ")
                       + SqlIdent(table) + QStringLiteral(" ORDER BY CAST(`ord` AS INTEGER) ASC, `id` ASC"));
    for (const dsa &r : rows)
        out.append({Cell(r, 0), Cell(r, 1), Cell(r, 2), Cell(r, 3)});
    return out;
}

bool LoadOperation(const QString &planId, const QString &operationId, TOperationRow &row)
{
    // Reloads the whole plan and searches by id, so a missing plan and a missing operation look
    // the same.
    for (const TOperationRow &op : LoadOperations(planId))
        if (op.Id == operationId.trimmed()) {
            row = op;
            return true;
        }
    return false;
}

TPlanResult AddOperation(const QString &planId)
{
    QString name;
    if (!PlanNameById(planId, name))
        return Failed(TranslateUiText(QStringLiteral("This calculation plan no longer exists.")));
    const QString table = PlanTableName(planId);
    // At the end of the engine's order even when older rows left gaps.
    const QVector<TOperationRow> ops = LoadOperations(planId);
    // The new ord is one past the highest numeric ord, and at least the row count. With ords 0, 1
    // and 5 across three rows, the new operation gets ord 6.
    qlonglong ord = ops.size();
    for (const TOperationRow &op : ops) {
        bool ok = false;
        const qlonglong o = op.Ord.trimmed().toLongLong(&ok);
        // Non-numeric ords are ignored here.
        if (ok)
            ord = std::max(ord, o + 1);
    }
    QString id, error;
    // The inserted row id is returned, not the position, so the window must find the new
    // operation's tab by id.
    if (!DbInsertGetId(QStringLiteral("INSERT INTO ") + SqlIdent(table)
                           + QStringLiteral("(`ord`,`transformation`,`inputs`) VALUES (")
                           + SqlQuote(QString::number(ord)) + QStringLiteral(",'nik','nik')"),
                       id, error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The operation could not be added.")), error));
    return Done(id, TranslateUiText(QStringLiteral("New Operation Created, please fill in all data")));
}

TPlanResult SetOperationTransformation(const QString &planId, const QString &operationId,
                                       const QString &transformationId)
{
    TOperationRow op;
    if (!LoadOperation(planId, operationId, op))
        return Failed(TranslateUiText(QStringLiteral("This operation no longer exists.")));
    // A placeholder or unknown transformation id yields an empty type, so only existing
    // transformations can be set.
    if (PlanTransformationType(transformationId).isEmpty())
        return Failed(TranslateUiText(QStringLiteral("This transformation no longer exists.")));
    QString error;
    // Inputs are reset together with the transformation, because the old entries were matched to
    // the old transformation's input list.
    if (!DbTryExec(QStringLiteral("UPDATE ") + SqlIdent(PlanTableName(planId)) + QStringLiteral(" SET `transformation`=")
                       + SqlQuote(transformationId.trimmed()) + QStringLiteral(", `inputs`='nik' WHERE `id`=")
                       + SqlQuote(op.Id),
                   error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The operation could not be changed.")), error));
    return Done(op.Id, QString());
}

TPlanResult SetOperationInput(const QString &planId, const QString &operationId, int inputIndex, const QString &code)
{
    TOperationRow op;
    if (!LoadOperation(planId, operationId, op))
        return Failed(TranslateUiText(QStringLiteral("This operation no longer exists.")));
    // The input count comes from the currently stored transformation. An operation with no valid
    // transformation has a count of 0, so every index is refused.
    const int count = TransformationInputCount(op.Transformation);
    if (code.trimmed().isEmpty() || inputIndex < 0 || inputIndex >= count)
        return Failed(TranslateUiText(QStringLiteral("This input does not belong to the operation's transformation.")));
    // The stored list is padded or cut to the transformation's input count, and one slot is
    // replaced. With a count of 2, inputs "FV-3" and index 1 set to "OP-1", the stored text
    // becomes "FV-3,OP-1".
    QStringList entries = DecodePlanInputs(op.Inputs, count);
    entries[inputIndex] = code.trimmed();
    QString error;
    if (!DbTryExec(QStringLiteral("UPDATE ") + SqlIdent(PlanTableName(planId)) + QStringLiteral(" SET `inputs`=")
                       + SqlQuote(EncodePlanInputs(entries)) + QStringLiteral(" WHERE `id`=") + SqlQuote(op.Id),
                   error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The input source could not be stored.")), error));
    return Done(op.Id, QString());
}

QStringList OperationReferences(const QString &planId, const QString &operationId)
{
    const QVector<TOperationRow> ops = LoadOperations(planId);
    // Positions are 1-based in LoadOperations order, matching the numbers in "OP-n" inputs. A
    // position of 0 means the id was not found.
    int position = 0;
    for (int i = 0; i < ops.size(); ++i)
        if (ops.at(i).Id == operationId.trimmed())
            position = i + 1;
    QStringList out;
    if (position == 0)
        return out;
    // Each other operation is listed at most once, by position, even if several of its inputs read
    // the target.
    for (int i = 0; i < ops.size(); ++i) {
        if (i + 1 == position)
            continue;
        for (const QString &entry : ops.at(i).Inputs.split(QLatin1Char(','))) {
            QString prefix, id;
            // Compares the id as text, so "OP-02" would not count as a reference to operation 2.
            if (SplitSource(entry, prefix, id) && prefix == QLatin1String("OP") && id == QString::number(position)) {
                out << QString::number(i + 1);
                break;
            }
        }
    }
    return out;
}

TPlanResult DeleteOperation(const QString &planId, const QString &operationId)
{
    const QVector<TOperationRow> ops = LoadOperations(planId);
    int position = 0;
    for (int i = 0; i < ops.size(); ++i)
        if (ops.at(i).Id == operationId.trimmed())
            position = i + 1;
    // Nothing is written when the operation is already gone.
    if (position == 0)
        return Failed(TranslateUiText(QStringLiteral("This operation no longer exists. Nothing was deleted.")));
    const QStringList refs = OperationReferences(planId, operationId);
    // The delete is refused while another operation still reads this one's result, so no "OP-n"
    // input is left pointing at a removed operation.
    if (!refs.isEmpty())
        return Failed(TranslateUiText(QStringLiteral("Operation %1 cannot be deleted: operation %2 uses its result "
                                                     "(OP-%1). Choose another source there first."))
                          .arg(QString::number(position), refs.join(QStringLiteral(", "))));
    const QString table = SqlIdent(PlanTableName(planId));
    // The deletion and all renumbering updates go into a single batch, so a failure changes
    // nothing.
    QStringList batch{QStringLiteral("DELETE FROM ") + table + QStringLiteral(" WHERE `id`=") + SqlQuote(ops.at(position - 1).Id)};
    // The later operations move up one place: positions, `ord` and the
    // "OP-n" inputs that name them stay in step.
    int newPosition = 0;
    for (int i = 0; i < ops.size(); ++i) {
        if (i + 1 == position)
            continue;
        const TOperationRow &op = ops.at(i);
        QStringList sets;
        // Only rows whose ord or inputs actually change get an UPDATE.
        if (op.Ord.trimmed() != QString::number(newPosition))
            sets << QStringLiteral("`ord`=") + SqlQuote(QString::number(newPosition));
        QStringList entries = op.Inputs.split(QLatin1Char(','));
        bool changed = false;
        for (QString &entry : entries) {
            QString prefix, id;
            bool ok = false;
            // Entries that are not "OP-" or have a non-numeric id leave ok false and are kept as
            // they are.
            const int n = SplitSource(entry, prefix, id) && prefix == QLatin1String("OP") ? id.toInt(&ok) : 0;
            // Only references to later operations shift down: "OP-3" becomes "OP-2" while "OP-1"
            // is unchanged. References to the deleted operation itself were refused above.
            if (ok && n > position) {
                entry = QStringLiteral("OP-") + QString::number(n - 1);
                changed = true;
            }
        }
        if (changed)
            sets << QStringLiteral("`inputs`=") + SqlQuote(EncodePlanInputs(entries));
        if (!sets.isEmpty())
            batch << QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QLatin1Char(','))
                         + QStringLiteral(" WHERE `id`=") + SqlQuote(op.Id);
        ++newPosition;
    }
    QString error;
    if (!DbExecBatch(batch, error))
        return Failed(WriteFailure(TranslateUiText(QStringLiteral("The operation could not be deleted. Nothing was changed.")), error));
    // Reports the deleted row's id.
    return Done(ops.at(position - 1).Id, TranslateUiText(QStringLiteral("Operation deleted")));
}

// ---- transformations -------------------------------------------------------------------------

QString PlanTransformationType(const QString &transformationId)
{
    const QString id = transformationId.trimmed();
    // An empty id or the kPlanNik placeholder counts as no transformation without a query.
    if (id.isEmpty() || id == kPlanNik)
        return QString();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`type`,'') FROM `transformations_all` WHERE `id`=") + SqlQuote(id)
                       + QStringLiteral(" LIMIT 1"));
    // The type is lowercased, so all type comparisons in this file use lowercase names.
    return rows.isEmpty() ? QString() : Cell(rows.first(), 0).trimmed().toLower();
}

QStringList PlanTransformationInputs(const QString &transformationId)
{
    const QString type = PlanTransformationType(transformationId);
    // A formula's inputs are its comma-separated `variables`, trimmed. For example "a, b" gives
    // "a" and "b", and a blank list gives none.
    if (type == QLatin1String("formula")) {
        dasa rows;
        DbSelect(rows, QStringLiteral("SELECT IFNULL(`variables`,'') FROM `transformations_formula` WHERE `id`=")
                           + SqlQuote(transformationId.trimmed()) + QStringLiteral(" LIMIT 1"));
        const QString vars = TableCell(rows, 0, 0);
        if (vars.trimmed().isEmpty())
            return {};
        QStringList names = vars.split(QLatin1Char(','));
        for (QString &n : names)
            n = n.trimmed();
        return names;
    }
    // Every other type has a fixed input list. An unknown or missing type has no inputs.
    if (type == QLatin1String("table"))
        return {QStringLiteral("x")};
    if (type == QLatin1String("gpldens"))
        return {QStringLiteral("Ti"), QStringLiteral("dens15C")};
    if (type == QLatin1String("openmeteotemp"))
        return {QStringLiteral("Latitudine"), QStringLiteral("Longitudine")};
    if (type == QLatin1String("fazagazpres"))
        return {QStringLiteral("ProdusGPL"), QStringLiteral("Temperatura")};
    if (type == QLatin1String("fazagazdens"))
        return {QStringLiteral("ProdusGPL"), QStringLiteral("PresiuneRelativaBar"), QStringLiteral("Temperatura")};
    return {};
}

int TransformationInputCount(const QString &transformationId)
{
    // This count sizes DecodePlanInputs and bounds SetOperationInput's index.
    return int(PlanTransformationInputs(transformationId).size());
}

QStringList DecodePlanInputs(const QString &text, int count)
{
    QStringList out;
    // The result always has exactly count entries, and blank entries mean the input has no source
    // yet.
    for (int i = 0; i < count; ++i)
        out << QString();
    const QString t = text.trimmed();
    // A placeholder or empty text gives all blank entries.
    if (count <= 0 || t.isEmpty() || t == kPlanNik)
        return out;
    const QStringList parts = text.split(QLatin1Char(','));
    // Extra stored entries beyond count are dropped. For example "FV-3,OP-1" with a count of 3
    // gives "FV-3", "OP-1" and "", and with a count of 1 gives only "FV-3".
    for (int i = 0; i < count && i < parts.size(); ++i)
        out[i] = parts.at(i).trimmed();
    return out;
}

// Blank entries are kept as empty slots between commas, so each input stays at its own index.
QString EncodePlanInputs(const QStringList &entries) { return entries.join(QLatin1Char(',')); }

// ---- drop-down items -------------------------------------------------------------------------

QString SourceItemId(const QString &item)
{
    const QStringList fields = item.split(SourceSeparator);
    // "Plan Result | 4 | Fuel" gives "4". Text with no separator gives an empty string.
    return fields.size() < 2 ? QString() : fields.at(1).trimmed();
}

QString encode_ValueSourceForDB(const QString &item)
{
    const QStringList fields = item.split(SourceSeparator);
    // An item with no id gives no code, so the caller can tell that nothing was chosen.
    if (fields.size() < 2 || fields.at(1).trimmed().isEmpty())
        return QString();
    for (const TSourceKind &k : kSourceKinds)
        if (fields.at(0) == QLatin1String(k.Label))
            return QLatin1String(k.Prefix) + QLatin1Char('-') + fields.at(1).trimmed();
    return QString();
}

QString decode_ValueSourceForDB(const QString &code)
{
    const QString c = code.trimmed();
    QString prefix, id;
    // Prefixes are uppercased by SplitSource, so "pr-4" and "PR-4" both give "Plan Result | 4".
    // The result has only the label and the id, so only SourceItemId can compare it with a full
    // item.
    if (c.isEmpty() || c == kPlanNik || !SplitSource(c, prefix, id))
        return QString();
    for (const TSourceKind &k : kSourceKinds)
        if (prefix == QLatin1String(k.Prefix))
            return QLatin1String(k.Label) + SourceSeparator + id;
    return QString();
}

QString construct_item_cb_selectVarSource_modbus(const QString &registerId)
{
    dasa reg;
    DbSelect(reg, QStringLiteral("SELECT IFNULL(`deviceId`,''),IFNULL(`designation`,''),IFNULL(`startAddress`,'') "
                                 "FROM `registers` WHERE `id`=")
                      + SqlQuote(registerId.trimmed()) + QStringLiteral(" LIMIT 1"));
    // An unknown register gives an empty item, which SourceItems' add skips.
    if (reg.isEmpty())
        return QString();
    dasa dev;
    DbSelect(dev, QStringLiteral("SELECT IFNULL(`comtype`,''),IFNULL(`ip`,''),IFNULL(`port`,''),IFNULL(`address`,'') "
                                 "FROM `net` WHERE `id`=")
                      + SqlQuote(Cell(reg.first(), 0).trimmed()) + QStringLiteral(" LIMIT 1"));
    // A field value whose device is gone cannot be read: not offered.
    if (dev.isEmpty())
        return QString();
    const dsa &d = dev.first();
    QStringList fields{QStringLiteral("Field Value"), registerId.trimmed(), Cell(reg.first(), 1),
                       QStringLiteral("start address ") + Cell(reg.first(), 2)};
    const QString comtype = Cell(d, 0).trimmed();
    // The connection fields depend on the device's comtype. Any other type adds no connection
    // fields, so the item then ends at the start address.
    if (comtype == QLatin1String("Modbus TCP"))
        fields << QStringLiteral("IP ") + Cell(d, 1) << QStringLiteral("Port ") + Cell(d, 2);
    else if (comtype == QLatin1String("Modbus RTU"))
        fields << QStringLiteral("Port ") + Cell(d, 2) << QStringLiteral("Slave ") + Cell(d, 3);
    return Item(fields);
}

QString construct_item_cb_selectVarSource_plan(const QString &planId, const QString &name)
{
    // Plan items carry only the id and name, without querying the plan.
    return Item({QStringLiteral("Plan Result"), planId.trimmed(), name});
}

QString construct_item_cb_selectVarSource_productDensity15(const QString &productId)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''),IFNULL(`product_type`,''),IFNULL(`density_15c`,'') "
                                  "FROM `products` WHERE `id`=")
                       + SqlQuote(productId.trimmed()) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return QString();
    const dsa &r = rows.first();
    // Fields: label, id, name, density, then product type.
    return Item({QStringLiteral("Measured Product 15C"), productId.trimmed(), Cell(r, 0),
                 QStringLiteral("dens15C ") + Cell(r, 2).trimmed() + QStringLiteral(" kg/m3"), Cell(r, 1)});
}

QString construct_item_cb_selectVarSource_gplProduct(const QString &productId)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''),IFNULL(`butane_percent`,''),IFNULL(`propane_percent`,''),"
                                  "TRIM(IFNULL(`composition_basis`,'')) FROM `products` WHERE `id`=")
                       + SqlQuote(productId.trimmed()) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return QString();
    const dsa &r = rows.first();
    // A blank composition basis is shown as "massic".
    const QString basis = Cell(r, 3).isEmpty() ? QStringLiteral("massic") : Cell(r, 3);
    return Item({QStringLiteral("Measured Product GPL"), productId.trimmed(), Cell(r, 0),
                 basis + QStringLiteral(" lichid"),
                 QStringLiteral("Butan ") + Cell(r, 1).trimmed() + QStringLiteral("% (n/i 50/50)"),
                 QStringLiteral("Propan ") + Cell(r, 2).trimmed() + QStringLiteral("%")});
}

QString construct_item_cb_selectVarSource_constant(const QString &transformationId)
{
    dasa rows;
    // Only formula transformations with no variables qualify. Any other id gives an empty item.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(f.`formula`,''),IFNULL(a.`name`,'') FROM `transformations_formula` f "
                                  "INNER JOIN `transformations_all` a ON CAST(a.`id` AS TEXT)=CAST(f.`id` AS TEXT) "
                                  "WHERE CAST(f.`id` AS TEXT)=")
                       + SqlQuote(transformationId.trimmed())
                       + QStringLiteral(" AND LOWER(TRIM(a.`type`))='formula' AND TRIM(IFNULL(f.`variables`,''))='' "
                                        "LIMIT 1"));
    if (rows.isEmpty())
        return QString();
    QString name = Cell(rows.first(), 1).trimmed();
    // An unnamed constant is labelled by its id.
    if (name.isEmpty())
        name = QStringLiteral("Constant #") + transformationId.trimmed();
    return Item({QStringLiteral("Constant Function"), transformationId.trimmed(), name,
                 QStringLiteral("Constant=") + Cell(rows.first(), 0)});
}

QStringList PlanTransformationItems()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`type`,''),IFNULL(`name`,'') FROM `transformations_all` "
                                  "ORDER BY CAST(`id` AS INTEGER) ASC, `id` ASC"));
    QStringList items;
    for (const dsa &r : rows) {
        const QString id = Cell(r, 0).trimmed();
        const QString type = Cell(r, 1).trimmed().toLower();
        QString description;
        if (type == QLatin1String("formula")) {
            dasa f;
            DbSelect(f, QStringLiteral("SELECT IFNULL(`variables`,''),IFNULL(`formula`,'') FROM `transformations_formula` "
                                       "WHERE `id`=")
                            + SqlQuote(id) + QStringLiteral(" LIMIT 1"));
            // A formula without variables is a constant: a source, not an operation.
            if (f.isEmpty() || Cell(f.first(), 0).trimmed().isEmpty())
                continue;
            description = QStringLiteral("F(") + Cell(f.first(), 0) + QStringLiteral(")=") + Cell(f.first(), 1);
        } else if (type == QLatin1String("table")) {
            dasa t;
            DbSelect(t, QStringLiteral("SELECT IFNULL(`table`,'') FROM `transformations_table` WHERE `id`=") + SqlQuote(id)
                            + QStringLiteral(" LIMIT 1"));
            // A table transformation without its `transformations_table` row is not offered.
            if (t.isEmpty())
                continue;
            description = Cell(t.first(), 0).trimmed();
            if (description.isEmpty())
                description = QStringLiteral("Table #") + id;
        } else if (type == QLatin1String("gpldens")) {
            description = QStringLiteral("calculDensNowGPL(Ti,dens15C)");
        } else if (type == QLatin1String("openmeteotemp")) {
            description = QStringLiteral("OpenMeteoTemp(Latitudine,Longitudine)");
        } else if (type == QLatin1String("fazagazpres")) {
            description = QStringLiteral("FazaGazPres(ProdusGPL,Temperatura)");
        } else if (type == QLatin1String("fazagazdens")) {
            description = QStringLiteral("FazaGazDens(ProdusGPL,PresiuneRelativaBar,Temperatura)");
        } else {
            continue;
        }
        QString name = Cell(r, 2).trimmed();
        if (name.isEmpty())
            name = QStringLiteral("Transformation #") + id;
        // A '|' inside the name would add fields and move the id out of the second field that
        // SourceItemId reads.
        name.replace(QLatin1Char('|'), QLatin1Char('/'));
        // Fields: name, id, lowercase type, description.
        items << Item({name, id, type, description});
    }
    return items;
}

bool IsGPLDensity15Input(const QString &type, const QString &inputName)
{
    // Expects the lowercase type from PlanTransformationType. The input name match ignores case
    // and spaces.
    return type == QLatin1String("gpldens") && inputName.trimmed().toLower() == QLatin1String("dens15c");
}

bool IsFazaGazProductInput(const QString &type, const QString &inputName)
{
    return (type == QLatin1String("fazagazpres") || type == QLatin1String("fazagazdens"))
           && inputName.trimmed().toLower() == QLatin1String("produsgpl");
}

QStringList SourceItems(const QString &type, const QString &inputName, int position, const QString &planId)
{
    QStringList items;
    // Drops the empty strings the construct_item_* functions return for missing rows.
    auto add = [&items](const QString &item) {
        if (!item.isEmpty())
            items << item;
    };
    dasa rows;
    // The dens15C input of "gpldens" lists only products whose 15C density parses as a number, and
    // nothing else.
    if (IsGPLDensity15Input(type, inputName)) {
        EnsureProductsSchema();
        DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`density_15c`,'') FROM `products` "
                                      "WHERE TRIM(IFNULL(`density_15c`,''))<>'' ORDER BY LOWER(`name`) ASC, `id` ASC"));
        for (const dsa &r : rows) {
            double v = 0.0;
            if (TryParseFloat(Cell(r, 1), v))
                add(construct_item_cb_selectVarSource_productDensity15(Cell(r, 0)));
        }
        return items;
    }
    if (IsFazaGazProductInput(type, inputName)) {
        EnsureProductsTable();
        DbSelect(rows, QStringLiteral("SELECT `id`,IFNULL(`butane_percent`,''),IFNULL(`propane_percent`,'') FROM `products` "
                                      "WHERE UPPER(TRIM(IFNULL(`product_type`,'')))='GPL' "
                                      "ORDER BY LOWER(`name`) ASC, `id` ASC"));
        for (const dsa &r : rows) {
            double butane = 0.0, propane = 0.0;
            // A GPL product is listed only when both percentages parse, neither is negative and
            // they are not both zero.
            if (TryParseFloat(Cell(r, 1), butane) && TryParseFloat(Cell(r, 2), propane) && butane >= 0.0
                && propane >= 0.0 && butane + propane > 0.0)
                add(construct_item_cb_selectVarSource_gplProduct(Cell(r, 0)));
        }
        return items;
    }
    // Offers operations 1 to position as results. With a position of 2 that is "Operation | 1" and
    // "Operation | 2"; a position of 0 offers none.
    for (int n = 1; n <= position; ++n)
        add(Item({QStringLiteral("Operation"), QString::number(n)}));
    DbSelect(rows, QStringLiteral("SELECT f.`id` FROM `transformations_formula` f INNER JOIN `transformations_all` a "
                                  "ON CAST(a.`id` AS TEXT)=CAST(f.`id` AS TEXT) WHERE LOWER(TRIM(a.`type`))='formula' "
                                  "AND TRIM(IFNULL(f.`variables`,''))='' ORDER BY CAST(f.`id` AS INTEGER) ASC, f.`id` ASC"));
    for (const dsa &r : rows)
        add(construct_item_cb_selectVarSource_constant(Cell(r, 0)));
    // Registers whose device is missing come back empty and are skipped.
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `registers` ORDER BY `id` ASC"));
    for (const dsa &r : rows)
        add(construct_item_cb_selectVarSource_modbus(Cell(r, 0)));
    // The current plan is never offered as a source for itself. Plans that read it are refused
    // later by CheckSourceForInput.
    for (const TPlanRow &plan : LoadPlans())
        if (plan.Id != planId.trimmed())
            add(construct_item_cb_selectVarSource_plan(plan.Id, plan.Name));
    return items;
}

QString CheckSourceForInput(const QString &type, const QString &inputName, const QString &code, const QString &planId)
{
    // Restricted inputs accept only their own product kind, whatever code the caller built.
    if (IsGPLDensity15Input(type, inputName) && !code.startsWith(QLatin1String("MPD15-")))
        return TranslateUiText(QStringLiteral("For calculDensNowGPL input dens15C you can select only a Measured Product with Density 15C."));
    if (IsFazaGazProductInput(type, inputName) && !code.startsWith(QLatin1String("MPGPL-")))
        return TranslateUiText(QStringLiteral("For gas phase GPL functions input ProdusGPL you can select only a GPL measured product."));
    QString prefix, id;
    // Refuses reading this plan itself, or any plan that already reads this plan directly or
    // through others. For example, while editing plan 5, "PR-3" is refused if plan 3 reads plan 5.
    if (SplitSource(code, prefix, id) && prefix == QLatin1String("PR")
        && (id == planId.trimmed() || PlanReadsPlan(id, planId))) {
        QString name;
        // The name lookup result is ignored, so a missing plan shows an empty name in the message.
        PlanNameById(id, name);
        return TranslateUiText(QStringLiteral("Plan \"%1\" reads the result of this plan: two plans cannot read "
                                              "each other's results."))
            .arg(name);
    }
    // An empty result means the source is accepted.
    return QString();
}
