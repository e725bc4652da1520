/*
 * Replaces the content of `GPLdenstemp` through a chain of migrations. Each migration first checks
 * that the table's shape and every stored value equal its expected old content. It then refuses to
 * run if the table has a trigger, copies the table into a backup, adds any new REAL columns and
 * rewrites every row from the new content. It also writes audit rows for new or changed values,
 * reads the table back against the new content and writes a marker in `schema_migrations`. All of
 * this happens inside one TGplMigrationConnection transaction, which commits only at its end. At
 * start-up the quarantine migration runs before this chain, and any exception is caught there, so
 * a failure never stops the start.
 */
#include "UnitGPLTableExtension.h"

#include "UnitGPLTableIntegrity.h"
#include "UnitSchema.h"
#include "UnitUiLanguage.h"

#include <QFileInfo>
#include <QSqlRecord>
#include <QVariant>

#include <stdexcept>

namespace {

// The key is translated before it is thrown, so the text that ApplyGPLDensityTableMigration
// catches and wraps is already user-facing.
[[noreturn]] void RaiseKey(const char *key)
{
    throw std::runtime_error(TranslateUiText(QString::fromLatin1(key)).toStdString());
}

// The width comes from row 0, the header row. An empty table gives 0, and callers treat any width
// below 2 as no content.
int ContentWidth(const TGPLTable &content)
{
    return content.isEmpty() ? 0 : content.at(0).size();
}

// Exactly old's shape and values; the rows read are kept for the audit.
bool GplTableMatches(TGplMigrationConnection &conn, const TGPLTable &old, TGPLTable &read)
{
    // The column names and types are checked before any value, so a table with an extra, renamed
    // or non-REAL column never matches, even when its values would.
    const int width = ContentWidth(old);
    if (!GplTableHasPlainShape(conn, width))
        return false;
    read.clear();
    // Rows are read in rowid order, so the r-th stored row is compared with row r of the old
    // content.
    QSqlQuery q = conn.Exec(QStringLiteral("SELECT * FROM `GPLdenstemp` ORDER BY rowid"));
    while (q.next()) {
        const int r = read.size();
        // A stored row beyond the expected count, or a row of another width, fails at once without
        // reading further.
        if (r >= old.size() || q.record().count() != width || old.at(r).size() != width)
            return false;
        QVector<double> row(width);
        for (int c = 0; c < width; ++c) {
            const QVariant v = q.value(c);
            bool ok = false;
            // NULL cells and text that does not convert count as mismatches, not as 0; the 0.0
            // only keeps d defined. The comparison is exact, so a value rounded to fewer digits
            // than expected does not match.
            const double d = v.isNull() ? 0.0 : v.toDouble(&ok);
            if (v.isNull() || !ok || d != old.at(r).at(c))
                return false;
            row[c] = d;
        }
        read.append(row);
    }
    // Fewer stored rows than expected also fails. On false, `read` holds only a prefix, and the
    // caller does not use it.
    return read.size() == old.size();
}

// This is the same exact comparison as GplTableMatches, run after the rewrite. Any difference
// raises an error, so the migration rolls back instead of committing a table that does not hold
// newContent.
void VerifyGplTableContent(TGplMigrationConnection &conn, const TGPLTable &content)
{
    const int width = ContentWidth(content);
    QSqlQuery q = conn.Exec(QStringLiteral("SELECT * FROM `GPLdenstemp` ORDER BY rowid"));
    int r = 0;
    while (q.next()) {
        if (r >= content.size() || q.record().count() != width || content.at(r).size() != width)
            RaiseKey("gpl.density.error.table_verification");
        for (int c = 0; c < width; ++c) {
            const QVariant v = q.value(c);
            bool ok = false;
            const double d = v.isNull() ? 0.0 : v.toDouble(&ok);
            if (v.isNull() || !ok || d != content.at(r).at(c))
                RaiseKey("gpl.density.error.table_verification");
        }
        ++r;
    }
    if (r != content.size())
        RaiseKey("gpl.density.error.table_verification");
}

} // namespace

// Each entry pairs a marker name with its backup table name. They run in this order, and each can
// apply only to the content the previous one leaves. With empty contents,
// ApplyGPLDensityTableMigration returns before opening the database.
QVector<TGplTableMigration> GplApi15Migrations()
{
    // Old and new contents left empty on purpose (see the header).
    return {
        {QStringLiteral("gpl_density_extension_api15_20261028_v1"),
         QStringLiteral("GPLdenstemp_before_api15_20261028"), {}, {}},
        {QStringLiteral("gpl_density_domain_api15_20261028_v1"),
         QStringLiteral("GPLdenstemp_before_density_api15_20261028"), {}, {}},
        {QStringLiteral("gpl_density_gap_repair_api15_20261028_v1"),
         QStringLiteral("GPLdenstemp_before_gap_repair_api15_20261028"), {}, {}},
        {QStringLiteral("gpl_density_local365_api15_20261028_v1"),
         QStringLiteral("GPLdenstemp_before_local365_api15_20261028"), {}, {}},
        {QStringLiteral("gpl_density_local365_neighbors_api15_20261028_v1"),
         QStringLiteral("GPLdenstemp_before_local365_neighbors_api15_20261028"), {}, {}},
    };
}

void RunGPLDensityAPI15Migrations(const QString &dbFile)
{
    RunGPLDensityAPI15Migrations(dbFile, GplApi15Migrations());
}

void RunGPLDensityAPI15Migrations(const QString &dbFile, const QVector<TGplTableMigration> &chain)
{
    // There is no try here: an exception leaves the loop, so later migrations are not attempted,
    // while those already committed stay committed.
    for (const TGplTableMigration &m : chain)
        ApplyGPLDensityTableMigration(dbFile, m.name, m.backupTable, m.oldContent, m.newContent);
}

void ApplyGPLDensityTableMigration(const QString &dbFile, const QString &migrationName,
                                   const QString &backupTable, const TGPLTable &oldContent,
                                   const TGPLTable &newContent)
{
    // A missing file is not created, because the call returns before any connection is opened.
    if (!QFileInfo::exists(dbFile))
        return;
    // Without contents nothing can match.
    if (ContentWidth(oldContent) < 2 || ContentWidth(newContent) < 2)
        return;
    // The connection is destroyed before the handler runs, and its destructor rolls back the
    // uncommitted transaction.
    try {
        TGplMigrationConnection conn(dbFile);
        if (!conn.TableExists(QStringLiteral("GPLdenstemp")))
            return;
        // A marker that is already present means this migration has run. Without a
        // `schema_migrations` table, the content check alone decides.
        if (conn.TableExists(QStringLiteral("schema_migrations"))) {
            QSqlQuery q = conn.Exec(QStringLiteral("SELECT 1 FROM schema_migrations WHERE name=:name"),
                                    {{QStringLiteral("name"), migrationName}});
            if (q.next())
                return;
        }
        TGPLTable oldRead;
        // A table that differs anywhere from oldContent is left alone without error. On a match,
        // oldRead keeps the stored values for the audit.
        if (!GplTableMatches(conn, oldContent, oldRead))
            return;
        {
            // A trigger would fire on the DELETE and INSERTs below, so it aborts the migration
            // with an error instead of a silent skip.
            QSqlQuery q = conn.Exec(QStringLiteral(
                "SELECT 1 FROM sqlite_master WHERE type='trigger' AND tbl_name='GPLdenstemp'"));
            if (q.next())
                RaiseKey("gpl.density.error.table_custom_trigger");
        }
        // The backup keeps each row's rowid as original_rowid. Without IF NOT EXISTS, a backup
        // name that is already taken makes this fail, and the migration rolls back.
        conn.Exec(QStringLiteral("CREATE TABLE %1 AS SELECT rowid AS original_rowid,* FROM `GPLdenstemp` ORDER BY rowid")
                      .arg(SqlIdent(backupTable)));
        conn.Exec(QStringLiteral(
            "CREATE TABLE IF NOT EXISTS gpl_density_extension_audit (migration_name TEXT NOT NULL,"
            "temperature_c REAL NOT NULL,column_name TEXT NOT NULL,old_value REAL,new_value REAL NOT NULL,"
            "origin TEXT NOT NULL,applied_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,"
            "PRIMARY KEY(migration_name,temperature_c,column_name))"));
        const int oldWidth = ContentWidth(oldContent);
        const int newWidth = ContentWidth(newContent);
        // Columns are only added. For example, with oldWidth 3 and newWidth 5, c3 and c4 are
        // added; a narrower new content adds nothing.
        for (int c = oldWidth; c < newWidth; ++c)
            conn.Exec(QStringLiteral("ALTER TABLE `GPLdenstemp` ADD COLUMN %1 REAL").arg(SqlIdent(GplColumnName(c))));
        QStringList columns, params;
        for (int c = 0; c < newWidth; ++c) {
            columns << SqlIdent(GplColumnName(c));
            params << QStringLiteral(":p%1").arg(c);
        }
        // All rows are deleted and reinserted in newContent order. The rowid order then follows
        // that content, which is the order the verification and the next migration's match compare
        // against.
        conn.Exec(QStringLiteral("DELETE FROM `GPLdenstemp`"));
        const QString insert = QStringLiteral("INSERT INTO `GPLdenstemp`(") + columns.join(QLatin1Char(','))
                               + QStringLiteral(") VALUES(") + params.join(QLatin1Char(',')) + QLatin1Char(')');
        const QString audit = QStringLiteral(
            "INSERT INTO gpl_density_extension_audit (migration_name,temperature_c,column_name,old_value,"
            "new_value,origin) VALUES(:migration,:temperature,:column_name,:old_value,:new_value,:origin)");
        for (int j = 0; j < newContent.size(); ++j) {
            const QVector<double> &row = newContent.at(j);
            // Every row must have the header's width. A ragged row raises an error and rolls
            // everything back.
            if (row.size() != newWidth)
                RaiseKey("gpl.density.error.table_verification");
            QVariantMap values;
            for (int c = 0; c < newWidth; ++c)
                values.insert(QStringLiteral("p%1").arg(c), row.at(c));
            QSqlQuery q = conn.Exec(insert, values);
            if (q.numRowsAffected() != 1)
                RaiseKey("gpl.density.error.table_verification");
            if (j == 0)
                continue; // the header row is not audited
            // The old row is found by its temperature in column 0, not by position, so rows that
            // are inserted or moved still pair with their old values. The search starts at 1 to
            // skip the header, and only the first match is used.
            const QVector<double> *oldRow = nullptr;
            for (int k = 1; k < oldRead.size(); ++k) {
                if (oldRead.at(k).at(0) == row.at(0)) {
                    oldRow = &oldRead.at(k);
                    break;
                }
            }
            for (int c = 1; c < newWidth; ++c) {
                // A column beyond the old width has no old value, even when the temperature
                // matched.
                const bool hasOld = oldRow && c < oldWidth;
                const double newValue = row.at(c);
                // With an old value, only a change is audited. Without one, only a value above 0
                // is audited, since 0 and NaN mean empty. For example, a new row with c4 = 0
                // writes nothing, while an old 512.3 becoming 512.4 writes one row holding both.
                if (hasOld ? oldRow->at(c) == newValue : !(newValue > 0))
                    continue;
                // The audit key (migration, temperature, column) makes a repeated temperature in
                // newContent fail on its second audit row, which rolls the migration back. A
                // missing old value is bound as a typed NULL.
                conn.Exec(audit, {{QStringLiteral("migration"), migrationName},
                                  {QStringLiteral("temperature"), row.at(0)},
                                  {QStringLiteral("column_name"), GplColumnName(c)},
                                  {QStringLiteral("old_value"),
                                   hasOld ? QVariant(oldRow->at(c)) : QVariant(QMetaType(QMetaType::Double))},
                                  {QStringLiteral("new_value"), newValue},
                                  {QStringLiteral("origin"), kGplExtensionOrigin}});
            }
        }
        VerifyGplTableContent(conn, newContent);
        conn.Exec(QStringLiteral("CREATE TABLE IF NOT EXISTS schema_migrations (name TEXT PRIMARY KEY,"
                                 "applied_at TEXT DEFAULT CURRENT_TIMESTAMP)"));
        conn.Exec(QStringLiteral("INSERT INTO schema_migrations(name) VALUES(:name)"),
                  {{QStringLiteral("name"), migrationName}});
        // The changes, the audit rows and the marker all become visible together at this commit,
        // or none of them do.
        conn.Commit();
    } catch (const std::exception &e) {
        throw std::runtime_error(
            GplFormatKey("gpl.density.error.table_extension", {QString::fromUtf8(e.what())}).toStdString());
    }
}

bool RunGPLDensityTableMigrationsAtStartup(const QString &dbFile)
{
    return RunGPLDensityTableMigrationsAtStartup(dbFile, ShippedGplTable(), GplApi15Migrations());
}

bool RunGPLDensityTableMigrationsAtStartup(const QString &dbFile, const TGPLTable &shipped,
                                           const QVector<TGplTableMigration> &chain)
{
    // A failed migration must not keep the program from starting: it is
    // rolled back, reported once, and the later migrations are skipped.
    try {
        // The quarantine runs first because the chain expects the table it leaves. Its exception
        // skips the chain, since both run under the one try.
        RunGPLDensityQuarantineMigration(dbFile, shipped);
        RunGPLDensityAPI15Migrations(dbFile, chain);
        return true;
    } catch (const std::exception &e) {
        OneLineMess(QString::fromUtf8(e.what()));
        return false;
    }
}

// The lambda discards the boolean result, because the failure has already been shown through
// OneLineMess.
void RegisterGplDensityMigrationSteps()
{
    // One step for both: the API 15 chain needs the quarantined table, so it
    // does not run after a failed quarantine, and the user hears of it once.
    RegisterStartupSchemaStep(startup_order::GplDensityQuarantine, QStringLiteral("gpl-density-table"),
                              [] { RunGPLDensityTableMigrationsAtStartup(kAppDatabase); });
}
