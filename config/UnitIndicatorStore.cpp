/*
 * Builds and runs the SQL that creates and removes dashboard indicators. CreateIndicator checks
 * its source and reads the title and unit from `plans_all` or `registers`. It then inserts the
 * `indicator` row with fixed defaults and the next display order, then the `indicatorstatictext`
 * row keyed by the new id, and finally the history table; when the second insert fails, the first
 * row is deleted again. Deletion is split in two: IndicatorDeleteStatements turns ids into
 * statements and RunIndicatorDelete runs them as one batch, with DeleteIndicators and
 * DeleteIndicator chaining the two. Ids pass IsIndicatorId before they reach a delete, and text
 * values go through SqlQuote.
 */
#include "UnitIndicatorStore.h"

#include "UnitHistory.h"
#include "UnitIndicatorSchema.h"
#include "UnitUiLanguage.h"

namespace {

QString Q(const QString &v) { return SqlQuote(v); }

// An empty error means the insert gave no database text, as when it ran but returned an id that is
// not a whole number; the second message then stands in for it.
QString Failed(const QString &error)
{
    return TranslateUiText(QStringLiteral("The indicator could not be created: "))
           + (error.isEmpty()
                  ? TranslateUiText(QStringLiteral("The database did not return the identifier of the new record."))
                  : error);
}

} // namespace

// The 18-character cap keeps any all-digit id below 2^63-1 (about 9.22e18), so it always fits a
// qlonglong; a sign or an inner space is refused.
bool IsIndicatorId(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t.size() <= 18 && IsAllDigits(t);
}

// Each value is quoted on its own. An empty list gives an empty string, which would make an empty
// IN () clause, so IndicatorDeleteStatements returns before calling it with no ids.
QString SqlQuotedList(const QStringList &values)
{
    QStringList out;
    for (const QString &v : values)
        out << Q(v);
    return out.join(QLatin1Char(','));
}

QString NewIndicatorTemplate()
{
    return QStringLiteral("<p></p><p></p><p></p><p></p><p align='center'><font size='24'>#Name</font></p><p></p>"
                          "<p></p><p align='center'><font size='30'>#Value #Unit</font></p><p></p><p></p>");
}

// IFNULL turns an empty table into 0+10, so the first indicator gets 10; with orders 10, 20, 30
// the next is 40. A cell that does not parse, or a result of 0 or less, also falls back to 10.
qlonglong NextDisplayOrder()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(MAX(`display_order`),0)+10 FROM `indicator`"));
    bool ok = false;
    const qlonglong next = TableCell(rows, 0, 0).trimmed().toLongLong(&ok, 10);
    return ok && next > 0 ? next : 10;
}

TCreateIndicatorResult CreateIndicator(const TNewIndicatorSource &source)
{
    TCreateIndicatorResult r;
    const QString type = source.IndicatorType.trimmed();
    // The tile kind is compared after trimming and case-sensitively, while the source type below
    // ignores case: "Plan" is a plan, but "Analog" is refused.
    if (type != QLatin1String("analog") && type != QLatin1String("text")) {
        r.Error = TranslateUiText(QStringLiteral("Choose the indicator type."));
        return r;
    }
    // Any Type other than "plan", an empty one included, counts as a register source.
    const bool plan = source.Type.trimmed().compare(QStringLiteral("plan"), Qt::CaseInsensitive) == 0;
    const QString sourceId = source.Id.trimmed();
    if (sourceId.isEmpty()) {
        r.Error = TranslateUiText(QStringLiteral("Select source type, source and indicator type first."));
        return r;
    }
    // The columns the manager and the dashboard read must exist first.
    EnsureIndicatorColumns();

    dasa rows;
    QString title, unit, linkedRegistry;
    // A plan gives only a title; unit and linkedRegistry stay empty, so a plan indicator is found
    // through `value_source_id` alone.
    if (plan) {
        DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,'') FROM `plans_all` WHERE `id`=") + Q(sourceId)
                           + QStringLiteral(" LIMIT 1"));
        title = rows.isEmpty() ? QStringLiteral("Calculation plan") : TableCell(rows, 0, 0);
    } else {
        DbSelect(rows, QStringLiteral("SELECT IFNULL(`designation`,''),IFNULL(`units`,'') FROM `registers` WHERE `id`=")
                           + Q(sourceId) + QStringLiteral(" LIMIT 1"));
        title = rows.isEmpty() ? QStringLiteral("New indicator") : TableCell(rows, 0, 0);
        unit = rows.isEmpty() ? QStringLiteral("---") : TableCell(rows, 0, 1);
        linkedRegistry = sourceId;
    }
    // rows holds the one lookup result from either branch; with AllowMissing the placeholders set
    // above go into the new row.
    if (rows.isEmpty() && !source.AllowMissing) {
        r.Error = plan ? TranslateUiText(QStringLiteral("The calculation plan no longer exists."))
                       : TranslateUiText(QStringLiteral("The field value no longer exists."));
        return r;
    }

    // columns and values are parallel lists of 31 entries each, paired by position in the loop
    // below. An entry added to one list and not the other shifts every later value into the wrong
    // column. Note that the tile kind goes into `tipindicator` and the `type` column gets "-".
    const QStringList columns = {
        QStringLiteral("tip"),          QStringLiteral("htmlindicatortext"), QStringLiteral("tipindicator"),
        QStringLiteral("backcolor"),    QStringLiteral("heightwidth"),       QStringLiteral("percentsize"),
        QStringLiteral("percentfont"),  QStringLiteral("percentcolor"),      QStringLiteral("knobcolor"),
        QStringLiteral("circlecolor"),  QStringLiteral("centercolor"),       QStringLiteral("centersize"),
        QStringLiteral("centerfont"),   QStringLiteral("titluposition"),     QStringLiteral("titlucolor"),
        QStringLiteral("titlusize"),    QStringLiteral("titlufont"),         QStringLiteral("text2"),
        QStringLiteral("text1"),        QStringLiteral("titlu"),             QStringLiteral("unit"),
        QStringLiteral("decimals"),     QStringLiteral("max"),               QStringLiteral("min"),
        QStringLiteral("datatype"),     QStringLiteral("registry_size"),     QStringLiteral("linked_registry"),
        QStringLiteral("linked_address"), QStringLiteral("type"),            QStringLiteral("value_source_type"),
        QStringLiteral("value_source_id")};
    const QStringList values = {
        QStringLiteral("-"),      NewIndicatorTemplate(),    type,
        QStringLiteral("clWhite"), QStringLiteral("300"),    QStringLiteral("25"),
        QStringLiteral("Arial"),  QStringLiteral("clGray"),  QStringLiteral("$00D1CE00"),
        QStringLiteral("$00D1CE00"), QStringLiteral("clBlack"), QStringLiteral("9"),
        QStringLiteral("Arial"),  QStringLiteral("cpTop"),   QStringLiteral("clGray"),
        QStringLiteral("14"),     QStringLiteral("default"), QString(),
        QString(),                title,                     unit,
        QStringLiteral("1"),      QStringLiteral("100"),     QStringLiteral("0"),
        QStringLiteral("-"),      QStringLiteral("-"),       linkedRegistry,
        QStringLiteral("-"),      QStringLiteral("-"),       plan ? QStringLiteral("plan") : QStringLiteral("registry"),
        sourceId};
    // Every value here goes through Q, so defaults such as "300" and "100" are stored as quoted
    // texts; only the two columns appended below are written bare.
    QStringList cols, vals;
    for (int i = 0; i < columns.size(); ++i) {
        cols << SqlIdent(columns.at(i));
        vals << Q(values.at(i));
    }
    // Numbers stored as numbers, as the dashboard sorts them.
    cols << QStringLiteral("`display_order`") << QStringLiteral("`visible`");
    // visible is 1, so a new indicator shows at once, placed after all others.
    vals << QString::number(NextDisplayOrder()) << QStringLiteral("1");

    QString id, error;
    // The new id must pass IsIndicatorId before the static-text row and the history table are
    // keyed by it.
    if (!DbInsertGetId(QStringLiteral("INSERT INTO `indicator`(") + cols.join(QLatin1Char(','))
                           + QStringLiteral(") VALUES(") + vals.join(QLatin1Char(',')) + QLatin1Char(')'),
                       id, error)
        || !IsIndicatorId(id)) {
        r.Error = Failed(error);
        return r;
    }
    // Trimmed once here so that the static-text row, the rollback delete, the history table and
    // r.Id all use the same text.
    id = id.trimmed();
    // Nine values for the nine style columns before `indicatorAlocat`. An analog tile gets
    // clBlack, Arial, size 18, no bold, italic, strike or underline, topMargin 196 and visible 1;
    // a text tile gets nine zeros.
    const QStringList statics = type == QLatin1String("analog")
                                    ? QStringList{QStringLiteral("clBlack"), QStringLiteral("Arial"),
                                                  QStringLiteral("18"), QStringLiteral("0"), QStringLiteral("0"),
                                                  QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("196"),
                                                  QStringLiteral("1")}
                                    : QStringList(9, QStringLiteral("0"));
    QStringList sv;
    for (const QString &v : statics)
        sv << Q(v);
    // The last value ties the caption row to its indicator through `indicatorAlocat`, which the
    // delete statements match after TRIM.
    sv << Q(id);
    if (!DbTryExec(QStringLiteral("INSERT INTO `indicatorstatictext`(`fontColor`,`fontName`,`fontSize`,`fsBold`,"
                                  "`fsItalic`,`fsStrike`,`fsUnder`,`topMargin`,`visible`,`indicatorAlocat`) VALUES(")
                       + sv.join(QLatin1Char(',')) + QLatin1Char(')'),
                   error)) {
        // Without its caption row the indicator is half made: take it back.
        QString ignored;
        // The rollback's own failure is dropped; the reported error stays the insert's.
        DbTryExec(QStringLiteral("DELETE FROM `indicator` WHERE `id` = ") + Q(id), ignored);
        r.Error = Failed(error);
        return r;
    }
    // Reached only after both rows exist, so an indicator that was taken back gets no history
    // table.
    EnsureHistoryTable(id);
    r.Ok = true;
    r.Id = id;
    return r;
}

// The id is checked here too, so a blank or non-numeric id gets the missing-field message rather
// than CreateIndicator's "select first" one; AllowMissing stays false, so a deleted register is
// refused as well.
TCreateIndicatorResult CreateIndicatorFromFieldValue(const QString &registryId, const QString &indicatorType)
{
    TNewIndicatorSource source;
    source.Type = QStringLiteral("registry");
    source.Id = registryId;
    source.IndicatorType = indicatorType;
    if (!IsIndicatorId(registryId)) {
        TCreateIndicatorResult r;
        r.Error = TranslateUiText(QStringLiteral("The field value no longer exists."));
        return r;
    }
    return CreateIndicator(source);
}

// Ids that are not whole numbers are dropped without notice; when none is left, no statement is
// made, which DeleteIndicators reports as nothing selected.
QStringList IndicatorDeleteStatements(const QStringList &indicatorIds)
{
    QStringList ids;
    for (const QString &id : indicatorIds)
        if (IsIndicatorId(id))
            ids << id.trimmed();
    if (ids.isEmpty())
        return {};
    const QString list = SqlQuotedList(ids);
    QStringList out;
    // PR scaling belongs to its field value; it goes with the indicator only
    // when that field value is already gone (nothing else can use it then).
    if (TableExists(QStringLiteral("pr_display_sources")))
        out << QStringLiteral("DELETE FROM `pr_display_sources` WHERE `registry_id` IN (SELECT "
                              "CAST(TRIM(`linked_registry`) AS INTEGER) FROM `indicator` WHERE `id` IN (")
                   + list
                   + QStringLiteral(")) AND `registry_id` NOT IN (SELECT CAST(`id` AS INTEGER) FROM `registers`)");
    // The static-text rows are matched after TRIM, as the id was quoted into `indicatorAlocat` by
    // CreateIndicator.
    out << QStringLiteral("DELETE FROM `indicatorstatictext` WHERE TRIM(`indicatorAlocat`) IN (") + list
               + QLatin1Char(')')
        << QStringLiteral("DELETE FROM `indicator` WHERE `id` IN (") + list + QLatin1Char(')');
    return out;
}

TDeleteResult RunIndicatorDelete(const QStringList &configuration, const QStringList &indicatorIds)
{
    TDeleteResult result;
    // IndicatorIds lists the whole-number ids passed in; it is filled from the arguments, not from
    // what the statements matched.
    for (const QString &id : indicatorIds)
        if (IsIndicatorId(id))
            result.IndicatorIds << id.trimmed();
    QString error;
    // An empty configuration skips the batch and reports success.
    if (!configuration.isEmpty() && !DbExecBatch(configuration, error)) {
        result.Error = TranslateUiText(QStringLiteral("Nothing was deleted: ")) + error;
        return result;
    }
    // The history tables and history settings stay: they are the site's
    // record, and an id is never given to another indicator.
    result.ConfigurationDeleted = true;
    result.Ok = true;
    return result;
}

TDeleteResult DeleteIndicators(const QStringList &indicatorIds)
{
    const QStringList statements = IndicatorDeleteStatements(indicatorIds);
    if (statements.isEmpty()) {
        TDeleteResult r;
        r.Error = TranslateUiText(QStringLiteral("Nothing was deleted: ")) + TranslateUiText(QStringLiteral("no indicator is selected."));
        return r;
    }
    return RunIndicatorDelete(statements, indicatorIds);
}

bool UpdateOneIndicator(const QString &sql, QString &error)
{
    int changed = 0;
    // changed is the number of rows the statement touched; 0 means its WHERE matched nothing.
    if (!DbTryExecChanged(sql, changed, error))
        return false;
    if (changed == 0) {
        error = TranslateUiText(QStringLiteral("The indicator no longer exists."));
        return false;
    }
    return true;
}

bool DeleteIndicator(const QString &indicatorId, QString &error)
{
    // An invalid or blank id fails with the "no indicator is selected" message; the result is
    // ConfigurationDeleted, which RunIndicatorDelete sets together with Ok.
    const TDeleteResult r = DeleteIndicators({indicatorId});
    error = r.Error;
    return r.ConfigurationDeleted;
}
