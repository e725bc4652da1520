/*
 * Supports changing the measured product of an indicator. It walks the indicator's plan and nested
 * plans to find which product data they need, and it lists or checks products that meet those
 * needs. It also builds the question and status texts for the change and stores it.
 * ReadIndicatorProductSource yields the source that both SourceProductNeeds and
 * StoreQuickProductChange take. Storing collects the indicator update plus one UPDATE for each
 * plan operation whose MPD15 or MPGPL sources name another product, and runs them as one batch.
 * Both plan walks keep a visited list, so plans that reference each other are read once.
 */
#include "UnitProductChange.h"

#include "UnitUiLanguage.h"

namespace {

// The id must already be checked as all digits, which every caller here does before building the
// table name.
QString PlanTable(const QString &planId) { return SqlIdent(QStringLiteral("plan_") + planId); }

// The operations of a plan in their order: [id, inputs].
dasa PlanOperations(const QString &planId)
{
    dasa rows;
    // A missing `ord` sorts as 0, and operations with the same `ord` sort by id.
    DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`inputs`,'') FROM ") + PlanTable(planId)
                       + QStringLiteral(" ORDER BY CAST(IFNULL(`ord`,'0') AS INTEGER) ASC, `id` ASC"));
    return rows;
}

bool IsEmptyInputs(const QString &inputs)
{
    const QString t = inputs.trimmed();
    // "nik" is the stored marker for no inputs, as in the plan engine.
    return t.isEmpty() || t == QLatin1String("nik");
}

} // namespace

// Splits "CODE-value" at the first dash, e.g. " mpgpl-7 " gives "MPGPL" and "7". A missing or
// leading dash returns false.
bool SplitPlanInputItem(const QString &item, QString &code, QString &value)
{
    const QString t = item.trimmed();
    const int dash = t.indexOf(QLatin1Char('-'));
    if (dash < 1)
        return false;
    code = t.left(dash).toUpper();
    value = t.mid(dash + 1).trimmed();
    return true;
}

// Only ever sets the flags to true, so callers reset them first. Invalid or already visited plan
// ids are skipped silently, which ends cycles.
void CollectPlanProductNeeds(const QString &planId, QStringList &visited, bool &needsDensity, bool &needsLpg)
{
    if (!IsAllDigits(planId) || visited.contains(planId))
        return;
    visited.append(planId);
    for (const dsa &op : PlanOperations(planId)) {
        const QString inputs = op.value(1).trimmed();
        if (IsEmptyInputs(inputs))
            continue;
        for (const QString &item : inputs.split(QLatin1Char(','))) {
            QString code, value;
            if (!SplitPlanInputItem(item, code, value))
                continue;
            // Only product sources and nested plans matter; FV, OP and CT sources need no product.
            if (code == QLatin1String("MPD15"))
                needsDensity = true;
            else if (code == QLatin1String("MPGPL"))
                needsLpg = true;
            else if (code == QLatin1String("PR"))
                CollectPlanProductNeeds(value, visited, needsDensity, needsLpg);
        }
    }
}

bool CheckProductForIndicator(const QString &productId, bool needsDensity, bool needsLpg, QString &error)
{
    error.clear();
    if (!IsAllDigits(productId)) {
        error = TranslateUiText(QStringLiteral("ID produs invalid."));
        return false;
    }
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''), IFNULL(`product_type`,''), IFNULL(`density_15c`,''), "
                                  "IFNULL(`butane_percent`,''), IFNULL(`propane_percent`,'') FROM `products` "
                                  "WHERE `id`=")
                       + SqlQuote(productId) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty()) {
        error = TranslateUiText(QStringLiteral("Produsul selectat nu mai exista in baza de date."));
        return false;
    }
    const dsa &row = rows.first();
    // If the name column is absent, the product is named "id N" instead.
    const QString name = row.size() > 0 ? row.at(0) : QStringLiteral("id ") + productId;
    const QString type = row.value(1).trimmed().toUpper();
    if (needsDensity) {
        double density = 0;
        // Density must parse and be positive; the negated test also refuses NaN.
        if (!TryParseFloat(row.value(2), density) || !(density > 0)) {
            error = TranslateUiText(QStringLiteral("Produsul \"")) + name
                    + TranslateUiText(QStringLiteral("\" nu are densitate valida la 15 C."));
            return false;
        }
    }
    // Without an LPG need, the product type is not checked at all.
    if (!needsLpg)
        return true;
    if (type != QLatin1String("GPL")) {
        error = TranslateUiText(QStringLiteral("Produsul \"")) + name
                + TranslateUiText(QStringLiteral("\" nu este de tip GPL."));
        return false;
    }
    double butane = 0, propane = 0;
    // The same composition rule as the plan engine: both percentages parse, neither is negative,
    // and the sum is positive.
    if (!TryParseFloat(row.value(3), butane) || !TryParseFloat(row.value(4), propane) || butane < 0
        || propane < 0 || !(butane + propane > 0)) {
        error = TranslateUiText(QStringLiteral("Produsul GPL \"")) + name
                + TranslateUiText(QStringLiteral("\" nu are compozitie butan/propan valida."));
        return false;
    }
    return true;
}

// Points every MPD15 and MPGPL source at `productId` and collects nested plan ids for the caller.
// `count` grows by one per changed source and is never reset here. Returns true only if something
// changed; for example, "MPD15-3, OP-1" with product 5 changes one item to "MPD15-5".
bool RewriteProductInputs(const QString &inputs, const QString &productId, QString &rewritten, int &count,
                          QStringList &nestedPlans)
{
    rewritten.clear();
    if (IsEmptyInputs(inputs))
        return false;
    QStringList items = inputs.trimmed().split(QLatin1Char(','));
    bool changed = false;
    // Items are trimmed in place, so a rewritten list is rejoined from trimmed items. Items
    // without a dash are kept unchanged.
    for (QString &item : items) {
        item = item.trimmed();
        QString code, value;
        if (!SplitPlanInputItem(item, code, value))
            continue;
        if (code == QLatin1String("MPD15") || code == QLatin1String("MPGPL")) {
            if (value != productId) {
                item = code + QLatin1Char('-') + productId;
                ++count;
                changed = true;
            }
        } else if (code == QLatin1String("PR")) {
            nestedPlans.append(value);
        }
    }
    if (changed)
        rewritten = JoinComma(items);
    return changed;
}

bool CollectPlanProductInputUpdates(const QString &planId, const QString &productId, QStringList &visited,
                                    QStringList &statements, int &count, QString &error)
{
    // Unlike the needs walk, an invalid plan id anywhere in the chain fails the whole change.
    if (!IsAllDigits(planId)) {
        error = TranslateUiText(QStringLiteral("Plan de calcul invalid: ")) + planId;
        return false;
    }
    if (visited.contains(planId))
        return true;
    visited.append(planId);
    for (const dsa &op : PlanOperations(planId)) {
        QString rewritten;
        QStringList nested;
        const bool changed = RewriteProductInputs(op.value(1), productId, rewritten, count, nested);
        // Nested plans are handled before this operation's own UPDATE is added, so inner plans'
        // statements come first.
        for (const QString &inner : nested)
            if (!CollectPlanProductInputUpdates(inner, productId, visited, statements, count, error))
                return false;
        if (changed)
            statements << QStringLiteral("UPDATE ") + PlanTable(planId) + QStringLiteral(" SET `inputs`=")
                              + SqlQuote(rewritten) + QStringLiteral(" WHERE `id`=") + SqlQuote(op.value(0));
    }
    return true;
}

bool ReadIndicatorProductSource(const QString &indicatorId, TIndicatorProductSource &source)
{
    dasa rows;
    // An empty source type counts as 'registry', and an empty source id falls back to
    // `linked_registry`.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`product_id`,''), IFNULL(NULLIF(TRIM(`value_source_type`),''),"
                                  "'registry'), IFNULL(NULLIF(TRIM(`value_source_id`),''),`linked_registry`), "
                                  "IFNULL(`titlu`,'') FROM `indicator` WHERE `id`=")
                       + SqlQuote(indicatorId) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    source.ProductId = rows.first().value(0).trimmed();
    source.SourceType = rows.first().value(1).trimmed().toLower();
    source.SourceId = rows.first().value(2).trimmed();
    source.Title = rows.first().value(3);
    return true;
}

void SourceProductNeeds(const TIndicatorProductSource &source, bool &needsDensity, bool &needsLpg)
{
    needsDensity = needsLpg = false;
    // Only plan sources with an all-digit id need product data; every other source needs none.
    if (source.SourceType == QLatin1String("plan") && IsAllDigits(source.SourceId)) {
        QStringList visited;
        CollectPlanProductNeeds(source.SourceId, visited, needsDensity, needsLpg);
    }
}

QVector<TProductChoice> ListCompatibleProducts(bool needsDensity, bool needsLpg)
{
    QVector<TProductChoice> out;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`name`,''), IFNULL(`product_type`,'') FROM `products` "
                                  "ORDER BY LOWER(`name`) ASC, `id` ASC"));
    for (const dsa &row : rows) {
        const QString id = row.value(0);
        QString error;
        // Each listed product is read a second time by the check; products that fail it are left
        // out.
        if (!CheckProductForIndicator(id, needsDensity, needsLpg, error))
            continue;
        const QString name = row.size() > 1 ? row.at(1) : QStringLiteral("id ") + id;
        // Label is "id | name", plus " | type" when a type is set.
        QString text = id + QStringLiteral(" | ") + name;
        if (!row.value(2).trimmed().isEmpty())
            text += QStringLiteral(" | ") + row.value(2);
        out.append({id, text});
    }
    return out;
}

QString ProductNameForId(const QString &productId)
{
    dasa rows;
    // A NULL name falls back to "id N", as does a missing row.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,") + SqlQuote(QStringLiteral("id ") + productId)
                       + QStringLiteral(") FROM `products` WHERE `id`=") + SqlQuote(productId)
                       + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty() || rows.first().isEmpty())
        return QStringLiteral("id ") + productId;
    return rows.first().first();
}

int CountOtherPlanIndicators(const QString &indicatorId, const QString &planId)
{
    dasa rows;
    // The source type is trimmed and compared in lower case, but the source id must match exactly.
    // An unparsable count gives 0.
    DbSelect(rows, QStringLiteral("SELECT COUNT(*) FROM `indicator` WHERE `id`<>") + SqlQuote(indicatorId)
                       + QStringLiteral(" AND LOWER(TRIM(IFNULL(`value_source_type`,'')))='plan' AND "
                                        "IFNULL(`value_source_id`,'')=")
                       + SqlQuote(planId));
    bool ok = false;
    const int n = TableCell(rows, 0, 0).trimmed().toInt(&ok);
    return ok ? n : 0;
}

QString QuickProductQuestion(const QString &title, const QString &oldName, const QString &newName,
                             bool planSource, int otherIndicators)
{
    const QString crlf = QStringLiteral("\r\n");
    // One pass over the placeholders: a name holding "%2" stays as it is.
    QString q = TranslateUiText(QStringLiteral("Schimbi produsul masurat pentru indicatorul \"%1\" din \"%2\" in \"%3\"?"))
                    .arg(title, oldName, newName);
    // The plan note appears only for plan sources, and the warning about other indicators only
    // when there is at least one.
    if (planSource) {
        q += crlf + crlf
             + TranslateUiText(QStringLiteral("Vor fi actualizate si sursele de produs din planul de calcul din amonte."));
        if (otherIndicators > 0)
            q += crlf
                 + TranslateUiText(QStringLiteral("Atentie: planul este folosit si de alte %1 indicator(oare)."))
                       .arg(otherIndicators);
    }
    return q;
}

QString QuickProductStatus(const QString &newName, const QString &indicatorId, int count)
{
    return TranslateUiText(
               QStringLiteral("Produs schimbat la \"%1\" pentru indicator %2 | surse produs actualizate: %3"))
        .arg(newName, indicatorId, QString::number(count));
}

bool StoreQuickProductChange(const QString &indicatorId, const QString &productId,
                             const TIndicatorProductSource &source, int &count, QString &error)
{
    count = 0;
    error.clear();
    QStringList statements = {QStringLiteral("UPDATE `indicator` SET `product_id`=") + SqlQuote(productId)
                              + QStringLiteral(" WHERE `id`=") + SqlQuote(indicatorId)};
    if (source.SourceType == QLatin1String("plan") && IsAllDigits(source.SourceId)) {
        QStringList visited;
        // A failed plan walk returns before anything is executed, so the indicator keeps its old
        // product.
        if (!CollectPlanProductInputUpdates(source.SourceId, productId, visited, statements, count, error))
            return false;
    }
    // The indicator update and all plan rewrites go to DbExecBatch together. On failure, no
    // changed sources are reported.
    if (!DbExecBatch(statements, error)) {
        count = 0;
        return false;
    }
    return true;
}
