#include "UnitProductsSchema.h"

#include "UnitSchema.h"
#include "functions4all.h"

namespace {

const QString kMassicBasisMigration = QStringLiteral("gpl_liquid_massic_basis_v1");

void FillMissingLpgBasis()
{
    DbExec(QStringLiteral("UPDATE `products` SET `composition_basis`='massic' WHERE "
                          "UPPER(TRIM(IFNULL(`product_type`,'')))='GPL' AND "
                          "TRIM(IFNULL(`composition_basis`,''))=''"));
}

} // namespace

void EnsureProductsTable()
{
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
}

void EnsureProductsSchema()
{
    EnsureProductsTable();
    bool readOk = false;
    const QSet<QString> have = TableColumnSet(QStringLiteral("indicator"), &readOk);
    if (readOk && !have.contains(QStringLiteral("product_id")))
        DbExec(QStringLiteral("ALTER TABLE `indicator` ADD COLUMN `product_id` INTEGER"));
}
