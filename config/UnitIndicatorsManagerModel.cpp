/*
 * Reads and writes what the indicator manager window shows and edits. ManagedIndicatorRows fetches
 * indicators, plans, registers and devices in four tagged SELECTs run together. It matches them in
 * memory by hex-encoded keys and flattens them into twelve-column rows, which
 * LoadManagedIndicators turns into TManagedIndicator records and ManagedIndicatorCells into the
 * eleven grid cells under ManagerGridHeaders. The remaining functions read or change one
 * indicator: its value source, its visibility and its place in the display order, with single-row
 * updates going through UpdateOneIndicator so that a row deleted meanwhile is reported.
 * SourceIdExpr and SourceTypeExpr give these queries one shared reading of the stored source.
 */
#include "UnitIndicatorsManagerModel.h"

#include "UnitIndicatorSchema.h"
#include "UnitIndicatorStore.h"
#include "UnitUiLanguage.h"

#include <QHash>

namespace {

QString Q(const QString &v) { return SqlQuote(v); }

// The stored source id: the value source, else the register; older plan
// indicators kept their plan in `linked_calculations_plan`.
QString SourceIdExpr(const QString &prefix)
{
    // With prefix "i" the columns read as i.`value_source_id` and so on; an empty prefix gives
    // bare names for the one-table query in ReadIndicatorSource.
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char('.');
    QString fallback = p + QStringLiteral("`linked_registry`");
    // The column is checked on each call, so databases with and without `linked_calculations_plan`
    // both work; without it, a plan indicator with a blank `value_source_id` falls back to
    // `linked_registry`.
    if (ColumnExists(QStringLiteral("indicator"), QStringLiteral("linked_calculations_plan")))
        fallback = QStringLiteral("CASE WHEN LOWER(TRIM(IFNULL(") + p
                   + QStringLiteral("`value_source_type`,'')))='plan' THEN NULLIF(TRIM(") + p
                   + QStringLiteral("`linked_calculations_plan`),'') ELSE ") + p
                   + QStringLiteral("`linked_registry` END");
    // Example: a `value_source_id` of " 7 " gives "7"; a blank or NULL one falls through to the
    // fallback, and a NULL fallback gives "". The outer TRIM also strips the fallback.
    return QStringLiteral("TRIM(IFNULL(NULLIF(TRIM(") + p + QStringLiteral("`value_source_id`),''),IFNULL(") + fallback
           + QStringLiteral(",'')))");
}

QString SourceTypeExpr(const QString &prefix)
{
    const QString p = prefix.isEmpty() ? QString() : prefix + QLatin1Char('.');
    // A NULL or blank type reads as "registry"; case is left as stored, and NormalizedSourceType
    // settles it later.
    return QStringLiteral("IFNULL(NULLIF(TRIM(") + p + QStringLiteral("`value_source_type`),''),'registry')");
}

// A join key as the bytes SQLite compares: empty for NULL, which equals
// nothing, else "k" and the bytes in hex (a decoded text could make two
// different byte strings equal).
QString JoinKey(const QString &expr)
{
    // Example: "12" gives the key "k3132", and an empty text gives "k", which still matches
    // another empty text as = would.
    return QStringLiteral("CASE WHEN ") + expr + QStringLiteral(" IS NULL THEN '' ELSE 'k'||HEX(") + expr
           + QStringLiteral(") END");
}

using TRowsByKey = QHash<QString, QVector<const dsa *>>;

void AddByKey(TRowsByKey &rows, const QString &key, const dsa *row)
{
    // Empty keys, which come from NULL expressions, are never stored, so a NULL id matches
    // nothing, as in SQL.
    if (!key.isEmpty())
        rows[key] << row;
}

// The rows of a key; without any, one empty row (a left join's NULLs).
const QVector<const dsa *> &Matches(const TRowsByKey &rows, const QString &key)
{
    // The single nullptr makes the caller's nested loops run once with no match, so every pointer
    // taken from the result must be checked before use; the vector is static so that the returned
    // reference stays valid.
    static const QVector<const dsa *> none = {nullptr};
    const auto it = key.isEmpty() ? rows.cend() : rows.constFind(key);
    return it == rows.cend() ? none : *it;
}

bool WholeNumber(const QString &text, qlonglong &value)
{
    // Unlike IsIndicatorId, this accepts a sign and any value toLongLong can parse; an empty text
    // fails.
    const QString t = text.trimmed();
    bool ok = false;
    value = t.toLongLong(&ok, 10);
    return ok;
}

} // namespace

QStringList ManagerGridHeaders()
{
    // Eleven headers in the order of ManagedIndicatorCells; "ID" is left untranslated.
    return {TranslateUiText(QStringLiteral("Order")),    TranslateUiText(QStringLiteral("Visible")),
            QStringLiteral("ID"),                        TranslateUiText(QStringLiteral("Value source")),
            TranslateUiText(QStringLiteral("Type")),     TranslateUiText(QStringLiteral("Title")),
            TranslateUiText(QStringLiteral("Registry")), TranslateUiText(QStringLiteral("Device")),
            TranslateUiText(QStringLiteral("Measured value")), TranslateUiText(QStringLiteral("Data")),
            TranslateUiText(QStringLiteral("Unit"))};
}

QString NormalizedSourceType(const QString &text)
{
    // Any text other than the plan constant, empty text included, reads as registry.
    return text.trimmed().compare(kSourcePlan, Qt::CaseInsensitive) == 0 ? kSourcePlan : kSourceRegistry;
}

dasa ManagedIndicatorRows()
{
    EnsureIndicatorColumns();
    // The plan, register and device of each indicator are matched here, not
    // by joins in SQL: their keys are expressions no index serves, so a join
    // looked through every register for every indicator. The keys are still
    // made by SQLite, as the join compared them: the ids cast to text, the
    // indicator's texts trimmed of spaces.
    const QString sourceId = SourceIdExpr(QStringLiteral("i"));
    // Each SELECT starts with a tag column so that the rows can be told apart in one result list.
    // "i" rows carry visible (NULL read as "1"), id, type, source id, tile kind, title,
    // linked_registry and unit, with the two join keys at 9 and 10. "p" and "n" rows carry their
    // key at 1 and their name at 2; "r" rows carry their key at 1, their device key at 2, then
    // designation and data format.
    const QStringList statements = {
        QStringLiteral("SELECT 'i', TRIM(IFNULL(CAST(i.`visible` AS TEXT),'1')), i.`id`, ")
            + SourceTypeExpr(QStringLiteral("i")) + QStringLiteral(", ") + sourceId
            + QStringLiteral(", IFNULL(i.`tipindicator`,''), IFNULL(i.`titlu`,''), IFNULL(i.`linked_registry`,''), "
                             "IFNULL(i.`unit`,''), ")
            + JoinKey(sourceId) + QStringLiteral(", ") + JoinKey(QStringLiteral("TRIM(i.`linked_registry`)"))
            + QStringLiteral(" FROM `indicator` i ORDER BY ") + DisplayOrderSortKey(QStringLiteral("i"))
            + QStringLiteral(", i.`id` ASC"),
        QStringLiteral("SELECT 'p', ") + JoinKey(QStringLiteral("CAST(`id` AS TEXT)"))
            + QStringLiteral(", IFNULL(`name`,'') FROM `plans_all`"),
        QStringLiteral("SELECT 'r', ") + JoinKey(QStringLiteral("CAST(`id` AS TEXT)")) + QStringLiteral(", ")
            + JoinKey(QStringLiteral("TRIM(`deviceId`)"))
            + QStringLiteral(", IFNULL(`designation`,''), IFNULL(`dataFormat`,'') FROM `registers`"),
        QStringLiteral("SELECT 'n', ") + JoinKey(QStringLiteral("CAST(`id` AS TEXT)"))
            + QStringLiteral(", IFNULL(`name`,'') FROM `net`"),
    };
    dasa read;
    QString error;
    // A failed read gives an empty list, which the manager shows as no indicators; the error text
    // is not passed on.
    if (!DbTrySelectTogether(read, statements, error))
        return {};
    QVector<const dsa *> indicators;
    TRowsByKey plans, registers, devices;
    // The pointers taken here point into read, which stays alive until out is built; as_const
    // keeps the loop from detaching read. Rows with an unknown tag are skipped.
    for (const dsa &r : std::as_const(read)) {
        const QString tag = r.value(0);
        if (tag == QLatin1String("i"))
            indicators << &r;
        else if (tag == QLatin1String("p"))
            AddByKey(plans, r.value(1), &r);
        else if (tag == QLatin1String("r"))
            AddByKey(registers, r.value(1), &r);
        else if (tag == QLatin1String("n"))
            AddByKey(devices, r.value(1), &r);
    }
    // As the left joins gave them: one row for each plan, register and
    // device that match (an id stored twice gives the indicator twice), or
    // one row with empty texts where none does.
    dasa out;
    out.reserve(indicators.size());
    for (const dsa *i : std::as_const(indicators)) {
        // Plans are matched by the source-id key and registers by `linked_registry`, for every
        // indicator whatever its type; LoadManagedIndicators picks which fields to keep.
        const QVector<const dsa *> &ps = Matches(plans, i->value(9));
        const QVector<const dsa *> &rs = Matches(registers, i->value(10));
        // Example: two plans sharing the indicator's id and one matching register with one device
        // give 2×1×1 = 2 rows for that indicator.
        for (const dsa *p : ps)
            for (const dsa *r : rs) {
                // The device key comes from the register row, so an indicator with no matching
                // register also gets no device.
                const QVector<const dsa *> &ns = Matches(devices, r ? r->value(2) : QString());
                for (const dsa *n : ns)
                    out << dsa{i->value(1), i->value(2), i->value(3), i->value(4),
                               p ? p->value(2) : QString(), i->value(5), i->value(6), i->value(7),
                               n ? n->value(2) : QString(), r ? r->value(3) : QString(),
                               r ? r->value(4) : QString(), i->value(8)};
            }
    }
    return out;
}

QVector<TManagedIndicator> LoadManagedIndicators()
{
    const dasa rows = ManagedIndicatorRows();
    QVector<TManagedIndicator> out;
    out.reserve(rows.size());
    for (const dsa &r : rows) {
        TManagedIndicator m;
        // Only an exact "0" shows as No; any other text, such as "2", shows as Yes.
        m.Visible = r.value(0) == QLatin1String("0") ? QStringLiteral("No") : QStringLiteral("Yes");
        m.Id = r.value(1).trimmed();
        m.SourceType = NormalizedSourceType(r.value(2));
        m.SourceId = r.value(3).trimmed();
        m.TipIndicator = r.value(5);
        m.Title = r.value(6);
        m.Unit = r.value(11);
        // A plan indicator leaves the register fields empty even when its `linked_registry`
        // matched a register, and a register indicator leaves PlanName empty.
        if (m.SourceType == kSourcePlan) {
            m.PlanName = r.value(4);
        } else {
            m.LinkedRegistry = r.value(7);
            m.Device = r.value(8);
            m.Designation = r.value(9);
            m.DataFormat = r.value(10);
        }
        out << m;
    }
    return out;
}

QString SourceDisplayText(const TManagedIndicator &m)
{
    // Only the register prefix is translated; "Plan " is shown as it stands, for example "Plan 4 |
    // " followed by the plan's name.
    if (m.SourceType == kSourcePlan)
        return QStringLiteral("Plan ") + m.SourceId + QStringLiteral(" | ") + m.PlanName;
    return TranslateUiText(QStringLiteral("Register ")) + m.SourceId;
}

QStringList ManagedIndicatorCells(const TManagedIndicator &m, int position)
{
    // position is the row's place as the caller counts it, not the stored `display_order`.
    return {QString::number(position), m.Visible, m.Id, SourceDisplayText(m), m.TipIndicator, m.Title,
            m.LinkedRegistry, m.Device, m.Designation, m.DataFormat, m.Unit};
}

QStringList LoadSourceItems(const QString &sourceType)
{
    QStringList items;
    // The type is matched exactly after trimming, unlike NormalizedSourceType; any other type
    // gives an empty list. Each item begins with the id and " | ".
    const QString type = sourceType.trimmed();
    dasa rows;
    if (type == kSourcePlan) {
        DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`name`,'') FROM `plans_all` ORDER BY `name` ASC, `id` ASC"));
        for (const dsa &r : rows)
            items << r.value(0) + QStringLiteral(" | ") + r.value(1);
    } else if (type == kSourceRegistry) {
        // The device join compares the cast id with the trimmed `deviceId`, as
        // ManagedIndicatorRows' keys do; a register with no device gets an empty device name.
        DbSelect(rows, QStringLiteral("SELECT r.`id`, IFNULL(n.`name`,''), IFNULL(r.`designation`,''), "
                                      "IFNULL(r.`startAddress`,''), IFNULL(r.`regToRead`,''), IFNULL(r.`dataFormat`,''), "
                                      "IFNULL(r.`units`,'') FROM `registers` r LEFT JOIN `net` n ON "
                                      "CAST(n.`id` AS TEXT)=TRIM(r.`deviceId`) "
                                      "ORDER BY n.`name` ASC, r.`designation` ASC, r.`id` ASC"));
        for (const dsa &r : rows)
            items << r.value(0) + QStringLiteral(" | ") + r.value(1) + QStringLiteral(" | ") + r.value(2)
                         + QStringLiteral(" | start ") + r.value(3) + QStringLiteral(" | len ") + r.value(4)
                         + QStringLiteral(" | ") + r.value(5) + QStringLiteral(" | ") + r.value(6);
    }
    return items;
}

bool ReadIndicatorSource(const QString &indicatorId, QString &sourceType, QString &sourceId)
{
    // Both outputs are cleared first, so they are empty whenever false is returned, whether for a
    // blank id or for no such row.
    sourceType.clear();
    sourceId.clear();
    const QString id = indicatorId.trimmed();
    if (id.isEmpty())
        return false;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT ") + SourceTypeExpr(QString()) + QStringLiteral(", ") + SourceIdExpr(QString())
                       + QStringLiteral(" FROM `indicator` WHERE `id`=") + Q(id) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    sourceType = NormalizedSourceType(TableCell(rows, 0, 0));
    sourceId = TableCell(rows, 0, 1).trimmed();
    return true;
}

bool SourceSelectionDiffers(const QString &storedType, const QString &storedId, const QString &selectedType,
                            const QString &selectedId)
{
    // While the type or the id is still blank, the selection never counts as a change.
    if (selectedType.trimmed().isEmpty() || selectedId.trimmed().isEmpty())
        return false;
    // Types are compared after normalising and ids after trimming, case-sensitively; a stored " 5"
    // and a selected "5" are the same.
    return NormalizedSourceType(selectedType) != NormalizedSourceType(storedType)
           || selectedId.trimmed() != storedId.trimmed();
}

bool ApplyIndicatorSource(const QString &indicatorId, const QString &sourceType, const QString &sourceId,
                          QString &error)
{
    const QString id = indicatorId.trimmed(), source = sourceId.trimmed();
    if (id.isEmpty() || source.isEmpty()) {
        error = TranslateUiText(QStringLiteral("Select a value source first."));
        return false;
    }
    // `linked_registry` follows the source: it holds the register id for a register source and is
    // cleared for a plan, so the register match in ManagedIndicatorRows finds nothing for a plan.
    const bool plan = NormalizedSourceType(sourceType) == kSourcePlan;
    const QString sql = QStringLiteral("UPDATE `indicator` SET `value_source_type`=")
                        + Q(plan ? kSourcePlan : kSourceRegistry) + QStringLiteral(", `value_source_id`=") + Q(source)
                        + QStringLiteral(", `linked_registry`=") + Q(plan ? QString() : source)
                        + QStringLiteral(" WHERE `id`=") + Q(id);
    return UpdateOneIndicator(sql, error);
}

bool SetIndicatorVisible(const QString &indicatorId, bool visible, QString &error)
{
    // A blank id matches no row and comes back as "The indicator no longer exists."
    return UpdateOneIndicator(QStringLiteral("UPDATE `indicator` SET `visible`=") + (visible ? QStringLiteral("1") : QStringLiteral("0"))
                                  + QStringLiteral(" WHERE `id`=") + Q(indicatorId.trimmed()),
                              error);
}

bool ReadDisplayOrder(const QString &indicatorId, qlonglong &order)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`display_order`,'') FROM `indicator` WHERE `id`=")
                       + Q(indicatorId.trimmed()) + QStringLiteral(" LIMIT 1"));
    // False when the row is missing or its order is empty or not a whole number; a failed parse
    // sets order to 0, and a missing row leaves it as it was.
    return !rows.isEmpty() && WholeNumber(TableCell(rows, 0, 0), order);
}

TMoveStatus SwapIndicatorOrder(const QString &indicatorId, const QString &otherId, QString &error)
{
    EnsureIndicatorColumns();
    const QString a = indicatorId.trimmed(), b = otherId.trimmed();
    qlonglong oa = 0, ob = 0;
    dasa rows;
    // Every row is read in the order DisplayOrderSortKey gives, with ties broken by id, so the
    // swap and the renumbering act on the order as it is shown.
    DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`display_order`,'') FROM `indicator` ORDER BY ")
                       + DisplayOrderSortKey() + QStringLiteral(", `id` ASC"));
    int ia = -1, ib = -1;
    for (int i = 0; i < rows.size(); ++i) {
        const QString id = rows.at(i).value(0).trimmed();
        if (id == a)
            ia = i;
        else if (id == b)
            ib = i;
    }
    if (a.isEmpty() || b.isEmpty() || ia < 0 || ib < 0) {
        error = TranslateUiText(QStringLiteral("The indicator no longer exists."));
        return TMoveStatus::Missing;
    }
    // Both orders are parsed only to check them; their values are not used after this.
    if (!WholeNumber(rows.at(ia).value(1), oa) || !WholeNumber(rows.at(ib).value(1), ob)) {
        error = TranslateUiText(QStringLiteral("Cannot move indicator: invalid display_order values in database."));
        return TMoveStatus::InvalidOrder;
    }
    // Swapping places in the list rather than the two stored numbers: two
    // indicators that share a number still change places.
    rows.swapItemsAt(ia, ib);
    QStringList updates;
    qlonglong want = 0;
    // Renumbers the whole list as 10, 20, 30 and so on, and writes only rows whose stored number
    // differs. Example: A and B both at 10, swapped, give B 10 (skipped) and A 20, so one update.
    for (const dsa &r : std::as_const(rows)) {
        want += 10;
        qlonglong have = 0;
        if (WholeNumber(r.value(1), have) && have == want)
            continue;
        updates << QStringLiteral("UPDATE `indicator` SET `display_order`=") + QString::number(want)
                       + QStringLiteral(" WHERE `id`=") + Q(r.value(0));
    }
    // An empty update list means nothing had to change, and counts as moved.
    if (updates.isEmpty() || DbExecBatch(updates, error))
        return TMoveStatus::Moved;
    return TMoveStatus::Failed;
}

TIndicatorEditorInputs IndicatorEditorInputsForManager(const QString &indicatorId, const QString &indicatorType,
                                                       const QString &registryId)
{
    TIndicatorEditorInputs in;
    // Each input is trimmed before it goes to the editor, and EditMode is set on every call from
    // the manager.
    in.Id = indicatorId.trimmed();
    in.Type = indicatorType.trimmed();
    in.RegistryId = registryId.trimmed();
    in.EditMode = true;
    return in;
}
