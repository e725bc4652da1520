#include "UnitProductsSchema.h"

#include "UnitSchema.h"
#include "functions4all.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <sys/stat.h>

namespace {

const QString kMassicBasisMigration = QStringLiteral("gpl_liquid_massic_basis_v1");

void FillMissingLpgBasis()
{
    DbExec(QStringLiteral("UPDATE `products` SET `composition_basis`='massic' WHERE "
                          "UPPER(TRIM(IFNULL(`product_type`,'')))='GPL' AND "
                          "TRIM(IFNULL(`composition_basis`,''))=''"));
}

// The table, its columns and the migration record are ensured once per
// database file and schema version: the LPG models ask for them on every
// call, and a dozen statements per value cost far more than the model.
QMutex g_ensuredLock;
QHash<QString, qint64> g_ensuredAt; // file (path and inode) -> schema version
// File (path) -> its stamp when a whole pass found nothing to do: until
// something commits to the file, there is nothing to do.
QHash<QString, QString> g_quietAt;

QString DatabaseKey()
{
    const QString path = QFileInfo(kAppDatabase).absoluteFilePath();
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return path + QLatin1Char(':') + QString::number(qulonglong(st.st_ino));
}

qint64 SchemaVersion()
{
    dasa rows;
    DbSelect(rows, QStringLiteral("PRAGMA schema_version"));
    bool ok = false;
    const qint64 v = TableCell(rows, 0, 0).toLongLong(&ok);
    return ok ? v : -1;
}

// Ensured before at this schema version, and the migration still recorded:
// one statement.
bool AlreadyEnsured(const QString &key)
{
    if (key.isEmpty())
        return false;
    qint64 known = -1;
    {
        QMutexLocker locker(&g_ensuredLock);
        known = g_ensuredAt.value(key, -1);
    }
    if (known < 0)
        return false;
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT (SELECT `schema_version` FROM pragma_schema_version), "
                                  "EXISTS(SELECT 1 FROM `schema_migrations` WHERE `name`=")
                       + SqlQuote(kMassicBasisMigration) + QStringLiteral(")"));
    return TableCell(rows, 0, 0) == QString::number(known) && TableCell(rows, 0, 1) == QLatin1String("1");
}

} // namespace

void EnsureProductsTable()
{
    const QString path = QFileInfo(kAppDatabase).absoluteFilePath();
    const QString before = DbFileStamp(kAppDatabase);
    if (!before.isEmpty()) {
        QMutexLocker locker(&g_ensuredLock);
        if (g_quietAt.value(path) == before)
            return;
    }
    const QString key = DatabaseKey();
    if (AlreadyEnsured(key)) {
        // Runs on every call that follows a change, so a lost update is made
        // good by the next one.
        FillMissingLpgBasis();
        // Nothing committed meanwhile, this pass included: quiet until the
        // next commit.
        if (!before.isEmpty() && DbFileStamp(kAppDatabase) == before) {
            QMutexLocker locker(&g_ensuredLock);
            g_quietAt.insert(path, before);
        }
        return;
    }
    // No `liquid_calc_method` here: the column step below adds it at once, so
    // old and new tables end alike.
    DbExec(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS `products` (`id` INTEGER PRIMARY KEY AUTOINCREMENT,"
        "`name` TEXT NOT NULL,`product_type` TEXT NOT NULL DEFAULT 'Solid',`density` TEXT DEFAULT '',"
        "`density_15c` TEXT DEFAULT '',`butane_percent` TEXT DEFAULT '',`propane_percent` TEXT DEFAULT '',"
        "`other_percent` TEXT DEFAULT '',`composition_basis` TEXT DEFAULT 'massic',"
        "`gas_calc_method` TEXT DEFAULT 'legacy_ideal',`butane_isobutane_percent` TEXT DEFAULT '',"
        "`gas_pressure_tolerance_percent` TEXT DEFAULT '5',`created_at` TEXT DEFAULT CURRENT_TIMESTAMP,"
        "`updated_at` TEXT DEFAULT '')"));
    static const struct {
        const char *name;
        const char *definition;
    } columns[] = {
        {"density_15c", "TEXT DEFAULT ''"},
        {"butane_percent", "TEXT DEFAULT ''"},
        {"propane_percent", "TEXT DEFAULT ''"},
        {"other_percent", "TEXT DEFAULT ''"},
        {"composition_basis", "TEXT DEFAULT 'massic'"},
        {"gas_calc_method", "TEXT DEFAULT 'legacy_ideal'"},
        {"liquid_calc_method", "TEXT DEFAULT 'legacy_table'"},
        {"butane_isobutane_percent", "TEXT DEFAULT ''"},
        {"gas_pressure_tolerance_percent", "TEXT DEFAULT '5'"},
        {"updated_at", "TEXT DEFAULT ''"},
    };
    bool readOk = false;
    const QSet<QString> have = TableColumnSet(QStringLiteral("products"), &readOk);
    for (const auto &c : columns) {
        const QString name = QString::fromLatin1(c.name);
        if (readOk && !have.contains(name))
            DbExec(QStringLiteral("ALTER TABLE `products` ADD COLUMN `") + name + QStringLiteral("` ")
                   + QString::fromLatin1(c.definition));
    }
    // Runs on every call, so a lost update is made good by the next one.
    FillMissingLpgBasis();
    EnsureSchemaMigrationsTable();
    if (!SchemaMigrationApplied(kMassicBasisMigration)) {
        FillMissingLpgBasis();
        DbExec(QStringLiteral("INSERT INTO `schema_migrations`(`name`,`applied_at`) VALUES(")
               + SqlQuote(kMassicBasisMigration) + QLatin1Char(',') + SqlQuote(NowSystemDateTimeText())
               + QLatin1Char(')'));
    }
    // Remembered only when everything is in place (a busy or read-only file
    // is tried again next time).
    const QSet<QString> now = TableColumnSet(QStringLiteral("products"), &readOk);
    bool complete = readOk && SchemaMigrationApplied(kMassicBasisMigration);
    for (const auto &c : columns)
        complete = complete && now.contains(QString::fromLatin1(c.name));
    const qint64 version = SchemaVersion();
    if (complete && !key.isEmpty() && version >= 0) {
        QMutexLocker locker(&g_ensuredLock);
        g_ensuredAt.insert(key, version);
    }
}

void EnsureProductsSchema()
{
    EnsureProductsTable();
    bool readOk = false;
    const QSet<QString> have = TableColumnSet(QStringLiteral("indicator"), &readOk);
    if (readOk && !have.contains(QStringLiteral("product_id")))
        DbExec(QStringLiteral("ALTER TABLE `indicator` ADD COLUMN `product_id` INTEGER"));
}
