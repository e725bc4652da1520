/*
 * Reads and writes measured products in the `products` table and links them to indicators through
 * `indicator`.`product_id`. ListProducts and ReadProduct share one column list and one
 * row-to-record mapping, so both give the same substitutes for missing values. SaveProduct inserts
 * or updates depending on whether an id is given; when it updates, it checks afterwards that the
 * row still exists. DeleteProduct and SetIndicatorProduct keep indicators from pointing at a
 * product that is gone: the first clears those indicators before it deletes the product, and the
 * second refuses a product that no longer exists.
 */
#include "unitProductsStore.h"

#include "UnitIndicatorSchema.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"
#include "unitInstrumentsModel.h"

namespace {

// The columns after the name and type, with the substitutes of the lists.
const char *const kDetailColumns =
    "IFNULL(`density`,''), IFNULL(`density_15c`,''), IFNULL(`butane_percent`,''), IFNULL(`propane_percent`,''), "
    "IFNULL(`other_percent`,''), IFNULL(NULLIF(TRIM(`composition_basis`),''),'massic'), "
    "IFNULL(NULLIF(TRIM(`gas_calc_method`),''),'legacy_ideal'), IFNULL(`butane_isobutane_percent`,''), "
    "IFNULL(`gas_pressure_tolerance_percent`,'5'), IFNULL(NULLIF(TRIM(`liquid_calc_method`),''),'legacy_table')";

// Fills the record from a row whose first column is `from`.
TProductRecord RecordOf(const dsa &row, int from)
{
    TProductRecord r;
    // The order of this array is the column order of the query, so adding a column means adding it
    // in both places at the same position; with `from` = 1 the liquid method is read from column
    // 12.
    QString *fields[] = {&r.Name,  &r.Type,  &r.Density, &r.Density15, &r.Butane,    &r.Propane,  &r.Other,
                         &r.Basis, &r.GasMethod, &r.Isobutane, &r.Tolerance, &r.LiquidMethod};
    int c = from;
    for (QString *f : fields)
        *f = row.value(c++);
    return r;
}

bool ProductExists(const QString &id)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT COUNT(*) FROM `products` WHERE `id`=") + SqlQuote(id));
    // An empty result also reads as "0" through the default, so a failed count means the product
    // does not exist.
    return TableCell(rows, 0, 0, QStringLiteral("0")) != QLatin1String("0");
}

// An indicator's product as stored, whether the column holds a number or text.
QString ProductIdMatch(const QString &id)
{
    // Both sides are trimmed and compared as text, so a stored 7, "7" or " 7 " all match the id
    // "7".
    return QStringLiteral("TRIM(IFNULL(`product_id`,''))=") + SqlQuote(id.trimmed());
}

} // namespace

QVector<TProductRecord> ListProducts()
{
    // Unlike ReadProduct and ProductChoiceItems, which only ensure the table, this ensures the
    // whole products schema.
    EnsureProductsSchema();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`name`,''), IFNULL(`product_type`,''), ")
                       + QString::fromLatin1(kDetailColumns)
                       + QStringLiteral(" FROM `products` ORDER BY LOWER(`name`) ASC, `id` ASC"));
    QVector<TProductRecord> out;
    for (const dsa &row : rows) {
        // Column 0 holds the id, so the record fields start at column 1.
        TProductRecord r = RecordOf(row, 1);
        r.Id = row.value(0);
        out.append(r);
    }
    return out;
}

bool ReadProduct(const QString &id, TProductRecord &record)
{
    // The record is reset first, so on any false return the caller holds an empty record, not the
    // previous one.
    record = TProductRecord();
    if (id.trimmed().isEmpty())
        return false;
    EnsureProductsTable();
    dasa rows;
    // A missing type reads as "Solid" here, while ListProducts leaves it empty; the editor
    // therefore always has a type selected.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''), IFNULL(`product_type`,'Solid'), ")
                       + QString::fromLatin1(kDetailColumns) + QStringLiteral(" FROM `products` WHERE `id`=")
                       + SqlQuote(id.trimmed()) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        return false;
    record = RecordOf(rows.first(), 0);
    // The id is taken from the argument, trimmed, because this query does not select it.
    record.Id = id.trimmed();
    return true;
}

QStringList ProductChoiceItems()
{
    EnsureProductsTable();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id`, IFNULL(`name`,''), IFNULL(`product_type`,'') FROM `products` "
                                  "ORDER BY LOWER(`name`) ASC, `id` ASC"));
    QStringList items;
    for (const dsa &row : rows)
        items << row.value(0) + QStringLiteral(" | ") + row.value(1) + QStringLiteral(" | ") + row.value(2);
    return items;
}

QVector<TIndicatorAssignment> ListIndicatorAssignments(TAssignmentRows which, const QString &id)
{
    EnsureProductsSchema();
    // The value source id, or the linked registry when that id is blank. The same expression joins
    // both registers and plans, and row.value(3) later decides which join's name is used.
    const QString source = QStringLiteral("IFNULL(NULLIF(TRIM(i.`value_source_id`),''),i.`linked_registry`)");
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT i.`id`, IFNULL(i.`titlu`,''), IFNULL(i.`tipindicator`,''), "
                                  "IFNULL(NULLIF(TRIM(i.`value_source_type`),''),'registry'), ")
                       + source
                       + QStringLiteral(", IFNULL(r.`designation`,''), IFNULL(pl.`name`,''), IFNULL(p.`name`,''), "
                                        "IFNULL(i.`product_id`,'') FROM `indicator` i LEFT JOIN `registers` r ON r.`id`=")
                       + source + QStringLiteral(" LEFT JOIN `plans_all` pl ON pl.`id`=") + source
                       + QStringLiteral(" LEFT JOIN `products` p ON p.`id`=i.`product_id`")
                       + (which == TAssignmentRows::OfIndicator ? QStringLiteral(" WHERE i.`id`=") + SqlQuote(id)
                          : which == TAssignmentRows::OfProduct ? QStringLiteral(" WHERE p.`id`=") + SqlQuote(id)
                                                                : QString())
                       + QStringLiteral(" ORDER BY ")
                       + DisplayOrderSortKey(QStringLiteral("i")) + QStringLiteral(", i.`id` ASC"));
    QVector<TIndicatorAssignment> out;
    for (const dsa &row : rows) {
        TIndicatorAssignment a;
        a.Id = row.value(0);
        a.Title = row.value(1);
        a.Type = row.value(2);
        const QString sourceId = row.value(4).trimmed();
        // Any source type other than "plan", including the default "registry", is shown as a
        // register with its designation. Only the "Register " prefix is translated.
        if (row.value(3).trimmed().toLower() == QLatin1String("plan"))
            a.Source = QStringLiteral("Plan ") + sourceId + QStringLiteral(" | ") + row.value(6);
        else
            a.Source = TranslateUiText(QStringLiteral("Register ")) + sourceId + QStringLiteral(" | ") + row.value(5);
        a.ProductName = row.value(7);
        a.ProductId = row.value(8).trimmed();
        out.append(a);
    }
    return out;
}

bool SaveProduct(const QString &name, const QString &type, const TProductValues &v, QString &id, QString &error)
{
    error.clear();
    EnsureProductsTable();
    const bool gpl = IsGplType(type);
    // For types other than GPL, every LPG column is written as the quoted empty text, whatever the
    // editor held; density is written for all types.
    auto lpg = [gpl](const QString &text) { return SqlQuote(gpl ? text : QString()); };
    const QString now = SqlQuote(NowSystemDateTimeText());
    const QString n = SqlQuote(name.trimmed());
    // An empty `id` means a new product: the insert returns the new id through `id`. Otherwise the
    // row with that id is updated.
    if (id.trimmed().isEmpty()) {
        const QString sql =
            QStringLiteral("INSERT INTO `products`(`name`,`product_type`,`density`,`density_15c`,`butane_percent`,"
                           "`propane_percent`,`other_percent`,`composition_basis`,`gas_calc_method`,"
                           "`butane_isobutane_percent`,`gas_pressure_tolerance_percent`,`liquid_calc_method`,"
                           "`created_at`,`updated_at`) VALUES(")
            + QStringList{n,
                          SqlQuote(type),
                          SqlQuote(v.Density),
                          lpg(v.Density15),
                          lpg(v.Butane),
                          lpg(v.Propane),
                          lpg(v.Other),
                          lpg(v.Basis),
                          lpg(v.GasMethod),
                          lpg(v.Isobutane),
                          lpg(v.Tolerance),
                          lpg(v.LiquidMethod),
                          now,
                          now}
                  .join(QLatin1Char(','))
            + QLatin1Char(')');
        QString newId, dbError;
        // An insert that reports success but returns no id is also treated as a failure, so `id`
        // stays empty.
        if (!DbInsertGetId(sql, newId, dbError) || newId.isEmpty()) {
            error = TranslateUiText(QStringLiteral("The product could not be saved: ")) + dbError;
            return false;
        }
        // `id` is only set after a successful insert, so a caller that saves again updates this
        // row instead of inserting a second one.
        id = newId;
        return true;
    }
    const QString sql = QStringLiteral("UPDATE `products` SET `name`=") + n + QStringLiteral(", `product_type`=")
                        + SqlQuote(type) + QStringLiteral(", `density`=") + SqlQuote(v.Density)
                        + QStringLiteral(", `density_15c`=") + lpg(v.Density15) + QStringLiteral(", `butane_percent`=")
                        + lpg(v.Butane) + QStringLiteral(", `propane_percent`=") + lpg(v.Propane)
                        + QStringLiteral(", `other_percent`=") + lpg(v.Other) + QStringLiteral(", `composition_basis`=")
                        + lpg(v.Basis) + QStringLiteral(", `gas_calc_method`=") + lpg(v.GasMethod)
                        + QStringLiteral(", `liquid_calc_method`=") + lpg(v.LiquidMethod)
                        + QStringLiteral(", `butane_isobutane_percent`=") + lpg(v.Isobutane)
                        + QStringLiteral(", `gas_pressure_tolerance_percent`=") + lpg(v.Tolerance)
                        + QStringLiteral(", `updated_at`=") + now + QStringLiteral(" WHERE `id`=")
                        + SqlQuote(id.trimmed());
    QString dbError;
    // An UPDATE that matches no row still succeeds, which is why the existence check below is
    // needed.
    if (!DbTryExec(sql, dbError)) {
        error = TranslateUiText(QStringLiteral("The product could not be saved: ")) + dbError;
        return false;
    }
    // A product deleted meanwhile takes no update: nothing was written.
    if (!ProductExists(id.trimmed())) {
        error = TranslateUiText(QStringLiteral("The product could not be saved: it no longer exists."));
        return false;
    }
    return true;
}

TProductUsage ProductUsage(const QString &id)
{
    TProductUsage u;
    EnsureProductsSchema();
    dasa rows;
    // Uses the same trimmed text match as DeleteProduct, so the count is exactly the set of
    // indicators that deletion would clear.
    DbSelect(rows, QStringLiteral("SELECT COUNT(*) FROM `indicator` WHERE ") + ProductIdMatch(id));
    u.Indicators = TableCell(rows, 0, 0, QStringLiteral("0")).toInt();
    // Plans are found by their inputs that read this product under the MPD15 and MPGPL prefixes.
    u.Plans = PlansUsingInputs({QStringLiteral("MPD15"), QStringLiteral("MPGPL")}, {id.trimmed()});
    return u;
}

bool DeleteProduct(const QString &id, QString &error)
{
    error.clear();
    EnsureProductsSchema();
    QString dbError;
    // Indicators are cleared before the product row is removed, and both statements go in one
    // batch; a failure is reported with the database's reason.
    if (!DbExecBatch({QStringLiteral("UPDATE `indicator` SET `product_id`=NULL WHERE ") + ProductIdMatch(id),
                      QStringLiteral("DELETE FROM `products` WHERE `id`=") + SqlQuote(id.trimmed())},
                     dbError)) {
        error = TranslateUiText(QStringLiteral("The product could not be deleted: ")) + dbError;
        return false;
    }
    return true;
}

bool SetIndicatorProduct(const QString &indicatorId, const QString &productId, QString &error)
{
    error.clear();
    EnsureProductsSchema();
    // An empty or blank product id clears the link with SQL NULL rather than an empty text.
    const QString value = productId.trimmed().isEmpty() ? QStringLiteral("NULL") : SqlQuote(productId.trimmed());
    // An indicator never points at a product that is gone.
    if (!productId.trimmed().isEmpty() && !ProductExists(productId.trimmed())) {
        error = TranslateUiText(QStringLiteral("The product no longer exists."));
        return false;
    }
    QString dbError;
    // Only the indicator's product is changed; its other columns are left as they are.
    if (!UpdateOneIndicator(QStringLiteral("UPDATE `indicator` SET `product_id`=") + value + QStringLiteral(" WHERE `id`=")
                                + SqlQuote(indicatorId.trimmed()),
                            dbError)) {
        error = TranslateUiText(QStringLiteral("The indicator could not be changed: ")) + dbError;
        return false;
    }
    return true;
}
