/*
 * Creates or extends tables of the application database and runs the ordered start-up steps. Each
 * Ensure routine creates its table when it is absent, then adds missing columns through
 * AddMissingColumns, which reads the current column set with TableColumnSet and adds nothing when
 * that read fails. The start-up steps live in one list, built on first use with the built-in steps
 * and grown by RegisterStartupSchemaStep. RunStartupSchema sorts a copy by order and registration
 * serial and runs it, stopping at the first thrown exception. The silent database calls used here
 * swallow their failures, so most routines report nothing.
 */
#include "UnitSchema.h"

#include "UnitGPLTableExtension.h"
#include "UnitHistory.h"
#include "UnitPR4179BCatalog.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <QFileInfo>

#include <algorithm>
#include <exception>
#include <vector>

QSet<QString> TableColumnSet(const QString &table, bool *readOk)
{
    dasa rows;
    QString error;
    const bool ok = DbTrySelectFile(rows, kAppDatabase,
                                    QStringLiteral("PRAGMA table_info(") + SqlIdent(table) + QStringLiteral(")"),
                                    error);
    if (readOk)
        *readOk = ok;
    QSet<QString> out;
    for (const dsa &r : rows)
        if (r.size() >= 2)
            out.insert(r.at(1).trimmed().toLower());
    return out;
}

void EnsureSchemaMigrationsTable()
{
    DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `schema_migrations` (`name` TEXT PRIMARY KEY, "
                          "`applied_at` TEXT DEFAULT CURRENT_TIMESTAMP)"));
}

bool SchemaMigrationApplied(const QString &name)
{
    dasa rows;
    // Matches the name exactly; a missing table or a failed read gives no rows and so false.
    DbSelect(rows, QStringLiteral("SELECT `name` FROM `schema_migrations` WHERE `name`=")
                       + SqlQuote(name) + QStringLiteral(" LIMIT 1"));
    return !rows.isEmpty();
}

namespace {

// Adds each listed column that the table lacks, in list order.
void AddMissingColumns(const QString &table, const QVector<QPair<QString, QString>> &columns)
{
    // A failed read adds nothing: an empty set from a busy file would otherwise send ALTERs for
    // columns the table already has.
    bool readOk = false;
    const QSet<QString> have = TableColumnSet(table, &readOk);
    if (!readOk)
        return;
    // The set is lower-cased, so a listed name matches a column in any case. SQLite adds a NOT
    // NULL column only with a non-NULL default, which each such entry carries.
    for (const auto &c : columns)
        if (!have.contains(c.first.toLower()))
            DbExec(QStringLiteral("ALTER TABLE ") + SqlIdent(table) + QStringLiteral(" ADD COLUMN ")
                   + SqlIdent(c.first) + QLatin1Char(' ') + c.second);
}

void EnsureBuiltinTransformation(const QString &type, const QString &name)
{
    // Makes sure the table exists and its blank names are filled before looking for the type.
    EnsureTransformationsTable();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `transformations_all` WHERE `type`=")
                       + SqlQuote(type) + QStringLiteral(" LIMIT 1"));
    // Any row of that exact type, whatever its name, stops the insert, so a renamed built-in row
    // is not added a second time.
    if (!rows.isEmpty())
        return;
    DbExec(QStringLiteral("INSERT INTO `transformations_all`(`type`,`name`) VALUES (") + SqlQuote(type)
           + QLatin1Char(',') + SqlQuote(name) + QLatin1Char(')'));
}

} // namespace

void EnsureEmailServersTable()
{
    // The column list after the CREATE brings an older table to the same columns; `id` and `name`
    // are taken as present.
    DbExec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS `email_servers` (`id` INTEGER PRIMARY KEY AUTOINCREMENT,"
        "`name` TEXT NOT NULL COLLATE NOCASE UNIQUE,`server_address` TEXT NOT NULL,"
        "`protocol` TEXT NOT NULL DEFAULT 'IMAP',`username` TEXT NOT NULL DEFAULT '',"
        "`password` TEXT NOT NULL DEFAULT '',`port` INTEGER NOT NULL DEFAULT 993,"
        "`security` TEXT NOT NULL DEFAULT 'SSL/TLS',`read_interval_minutes` INTEGER NOT NULL DEFAULT 5,"
        "`created_at` TEXT DEFAULT CURRENT_TIMESTAMP,`updated_at` TEXT DEFAULT '')"));
    // An added `created_at` defaults to the empty text: ADD COLUMN takes no
    // time default.
    AddMissingColumns(QStringLiteral("email_servers"),
                      {{QStringLiteral("server_address"), QStringLiteral("TEXT NOT NULL DEFAULT ''")},
                       {QStringLiteral("protocol"), QStringLiteral("TEXT NOT NULL DEFAULT 'IMAP'")},
                       {QStringLiteral("username"), QStringLiteral("TEXT NOT NULL DEFAULT ''")},
                       {QStringLiteral("password"), QStringLiteral("TEXT NOT NULL DEFAULT ''")},
                       {QStringLiteral("port"), QStringLiteral("INTEGER NOT NULL DEFAULT 993")},
                       {QStringLiteral("security"), QStringLiteral("TEXT NOT NULL DEFAULT 'SSL/TLS'")},
                       {QStringLiteral("read_interval_minutes"),
                        QStringLiteral("INTEGER NOT NULL DEFAULT 5")},
                       {QStringLiteral("created_at"), QStringLiteral("TEXT DEFAULT ''")},
                       {QStringLiteral("updated_at"), QStringLiteral("TEXT DEFAULT ''")}});
}

void EnsureUnitsTable()
{
    const QString kgm3 = QStringLiteral("kg/m3");
    DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `units` (`id` TEXT, `unit` TEXT)"));
    dasa rows;
    // Looks for kg/m3 ignoring case and surrounding blanks, with a NULL unit read as empty.
    DbSelect(rows, QStringLiteral("SELECT `id` FROM `units` WHERE LOWER(TRIM(IFNULL(`unit`,'')))="
                                  "LOWER(TRIM(")
                       + SqlQuote(kgm3) + QStringLiteral(")) LIMIT 1"));
    if (!rows.isEmpty())
        return;
    // Ids are text: each is cast to an integer (a non-numeric one counts as 0) and the largest
    // plus one is used, e.g. ids "1", "7" and "x" give 8.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(MAX(CAST(`id` AS INTEGER)),0)+1 FROM `units`"));
    bool ok = false;
    qlonglong n = TableCell(rows, 0, 0).trimmed().toLongLong(&ok, 10);
    // An empty or unreadable result gives id 1.
    if (!ok)
        n = 1;
    DbExec(QStringLiteral("INSERT INTO `units`(`id`,`unit`) VALUES(") + SqlQuote(QString::number(n))
           + QLatin1Char(',') + SqlQuote(kgm3) + QLatin1Char(')'));
}

void EnsureTransformationsTable()
{
    DbExec(QStringLiteral("CREATE TABLE IF NOT EXISTS `transformations_all` (`id` INTEGER PRIMARY KEY "
                          "AUTOINCREMENT,`type` TEXT NOT NULL DEFAULT '',`name` TEXT NOT NULL DEFAULT '')"));
    // Adds `name` to an older table, then names each row whose name is blank, matching ids as
    // text. A formula row becomes "T-C"+id when its variables are blank, else "T-F"+id (id 12
    // gives "T-C12" or "T-F12"). A table row takes its trimmed table name, else "T-T"+id. The four
    // built-in types take their fixed names; any other type gets "Transformation "+id. The first
    // arg() fills %1 to %9 and the second fills the remaining %10 to %14.
    AddMissingColumns(QStringLiteral("transformations_all"),
                      {{QStringLiteral("name"), QStringLiteral("TEXT NOT NULL DEFAULT ''")}});
    // Blank names get one by type: formulas without variables are constants.
    DbExec(QStringLiteral(
               "UPDATE `transformations_all` SET `name`=CASE LOWER(TRIM(IFNULL(`type`,''))) "
               "WHEN %1 THEN CASE WHEN TRIM(IFNULL((SELECT f.`variables` FROM `transformations_formula` f "
               "WHERE CAST(f.`id` AS TEXT)=CAST(`transformations_all`.`id` AS TEXT) LIMIT 1),''))='' "
               "THEN %2||CAST(`id` AS TEXT) ELSE %3||CAST(`id` AS TEXT) END "
               "WHEN %4 THEN COALESCE(NULLIF(TRIM((SELECT t.`table` FROM `transformations_table` t "
               "WHERE CAST(t.`id` AS TEXT)=CAST(`transformations_all`.`id` AS TEXT) LIMIT 1)),''),"
               "%5||CAST(`id` AS TEXT)) "
               "WHEN %6 THEN %7 WHEN %8 THEN %9 WHEN %10 THEN %11 WHEN %12 THEN %13 "
               "ELSE %14||CAST(`id` AS TEXT) END WHERE TRIM(IFNULL(`name`,''))=''")
               .arg(SqlQuote(QStringLiteral("formula")), SqlQuote(QStringLiteral("T-C")),
                    SqlQuote(QStringLiteral("T-F")), SqlQuote(QStringLiteral("table")),
                    SqlQuote(QStringLiteral("T-T")), SqlQuote(QStringLiteral("gpldens")),
                    SqlQuote(QStringLiteral("calculDensNowGPL")),
                    SqlQuote(QStringLiteral("openmeteotemp")), SqlQuote(QStringLiteral("OpenMeteoTemp")))
               .arg(SqlQuote(QStringLiteral("fazagazpres")), SqlQuote(QStringLiteral("FazaGazPres")),
                    SqlQuote(QStringLiteral("fazagazdens")), SqlQuote(QStringLiteral("FazaGazDens")),
                    SqlQuote(QStringLiteral("Transformation "))));
}

void EnsureGplDensTransformation()
{
    EnsureBuiltinTransformation(QStringLiteral("gpldens"), QStringLiteral("calculDensNowGPL"));
}

void EnsureOpenMeteoTempTransformation()
{
    EnsureBuiltinTransformation(QStringLiteral("openmeteotemp"), QStringLiteral("OpenMeteoTemp"));
}

void EnsureFazaGazPresTransformation()
{
    EnsureBuiltinTransformation(QStringLiteral("fazagazpres"), QStringLiteral("FazaGazPres"));
}

void EnsureFazaGazDensTransformation()
{
    EnsureBuiltinTransformation(QStringLiteral("fazagazdens"), QStringLiteral("FazaGazDens"));
}

// ---- start-up ------------------------------------------------------------------

namespace {

// Order sets a step's rank, serial (from g_stepSerial) breaks ties in registration order, and name
// identifies the step for replacement and removal; a step with an empty run is skipped.
struct StartupStep {
    int order;
    quint64 serial;
    QString name;
    std::function<void()> run;
};

quint64 g_stepSerial = 0;

std::vector<StartupStep> &Steps()
{
    // Built once, on the first call from any routine here, with the built-in steps given serials
    // in list order.
    static std::vector<StartupStep> steps = [] {
        std::vector<StartupStep> s;
        auto add = [&s](int order, const char *name, std::function<void()> run) {
            s.push_back({order, ++g_stepSerial, QString::fromLatin1(name), std::move(run)});
        };
        add(startup_order::Settings, "settings", [] {
            // Each settings reader also adds its `ini` column when it is missing.
            ReadServiceModeAuto();
            ReadOpenMeteoInterval();
            ReadUpdateUrl();
        });
        add(startup_order::EmailServers, "email-servers", EnsureEmailServersTable);
        add(startup_order::Units, "units", EnsureUnitsTable);
        add(startup_order::Pr4179BCatalog, "pr-4179b-catalog", InstallPr4179BCatalog);
        // Same name as RegisterGplDensityMigrationSteps uses, so registering
        // it again only replaces this step. It never throws: a failed
        // migration is shown once and the start goes on.
        add(startup_order::GplDensityQuarantine, "gpl-density-table",
            [] { RunGPLDensityTableMigrationsAtStartup(kAppDatabase); });
        // Each call inserts its built-in row only when no row of that type exists.
        add(startup_order::BuiltinTransformations, "builtin-transformations", [] {
            EnsureGplDensTransformation();
            EnsureOpenMeteoTempTransformation();
            EnsureFazaGazPresTransformation();
            EnsureFazaGazDensTransformation();
        });
        add(startup_order::AllHistoryTables, "history-tables", [] { EnsureAllHistoryTablesSoon(); });
        return s;
    }();
    return steps;
}

std::vector<StartupStep> OrderedSteps()
{
    // Sorts a copy, so a step that registers or removes steps while RunStartupSchema runs changes
    // the list but not the pass already under way.
    std::vector<StartupStep> out = Steps();
    std::stable_sort(out.begin(), out.end(), [](const StartupStep &a, const StartupStep &b) {
        return a.order != b.order ? a.order < b.order : a.serial < b.serial;
    });
    return out;
}

} // namespace

// Only the first step of that name is considered. With the same order, only the callable is
// swapped and the step keeps its serial and place. With another order, the old step is removed and
// the new one is appended with a fresh serial, so it runs after the steps already registered at
// that order. A new name is simply appended.
void RegisterStartupSchemaStep(int order, const QString &name, std::function<void()> step)
{
    auto &steps = Steps();
    for (auto it = steps.begin(); it != steps.end(); ++it) {
        if (it->name != name)
            continue;
        if (it->order == order) {
            it->run = std::move(step);
            return;
        }
        steps.erase(it);
        break;
    }
    steps.push_back({order, ++g_stepSerial, name, std::move(step)});
}

void UnregisterStartupSchemaStep(const QString &name)
{
    auto &steps = Steps();
    // Removes every step of that name, built-in ones included; an unknown name does nothing.
    steps.erase(std::remove_if(steps.begin(), steps.end(),
                               [&name](const StartupStep &s) { return s.name == name; }),
                steps.end());
}

QStringList StartupSchemaStepNames()
{
    QStringList names;
    for (const StartupStep &s : OrderedSteps())
        names << s.name;
    return names;
}

bool RunStartupSchema(QString &error)
{
    error.clear();
    // The configuration is the user's: a missing file is reported, and no
    // step may run and leave an empty database behind.
    if (!QFileInfo(kAppDatabase).isFile()) {
        error = TranslateUiText(QStringLiteral("Application database not found: ")) + kAppDatabase;
        return false;
    }
    // Steps run in sorted order; a step without a callable is passed over.
    for (const StartupStep &s : OrderedSteps()) {
        if (!s.run)
            continue;
        try {
            s.run();
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            // An exception with a blank message is reported by the step's name instead.
            if (error.trimmed().isEmpty())
                error = TranslateUiText(QStringLiteral("Database start-up step failed: ")) + s.name;
            return false;
        } catch (...) {
            error = TranslateUiText(QStringLiteral("Database start-up step failed: ")) + s.name;
            return false;
        }
    }
    return true;
}
