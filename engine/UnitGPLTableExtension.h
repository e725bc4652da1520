#pragma once
// One-time migrations that replace the content of `GPLdenstemp` by larger,
// corrected tables (API MPMS 11.2.4). Each applies only while the table holds
// exactly the content the previous one leaves, and keeps a backup table, one
// audit row per new or changed value and a `schema_migrations` marker, all in
// one transaction.

#include "UnitGPL.h"

struct TGplTableMigration {
    QString name;        // marker in schema_migrations
    QString backupTable;
    TGPLTable oldContent;
    TGPLTable newContent;
};

inline const QString kGplExtensionOrigin = QStringLiteral("api_mpms_11.2.4_2019_r2024_inverse_unrounded");

// The five migrations in the order they run. Our shipped database carries
// their final content already and we hold none of the intermediate ones, so
// the contents are empty and the migrations never apply to it.
QVector<TGplTableMigration> GplApi15Migrations();

// Runs GplApi15Migrations().
void RunGPLDensityAPI15Migrations(const QString &dbFile);
// Applies the chain in order; the first failure raises and ends the chain.
void RunGPLDensityAPI15Migrations(const QString &dbFile, const QVector<TGplTableMigration> &chain);
// One migration. Raises std::runtime_error with the translated, wrapped
// "gpl.density.error.table_extension" text; the database is left unchanged.
void ApplyGPLDensityTableMigration(const QString &dbFile, const QString &migrationName,
                                   const QString &backupTable, const TGPLTable &oldContent,
                                   const TGPLTable &newContent);

// Start-up step: the quarantine, then the API 15 migrations, on dbFile. A
// failure is rolled back, shown once through OneLineMess, and the start goes
// on with the table as it was. False when a migration failed.
bool RunGPLDensityTableMigrationsAtStartup(const QString &dbFile);
// The same with the expected contents as parameters.
bool RunGPLDensityTableMigrationsAtStartup(const QString &dbFile, const TGPLTable &shipped,
                                           const QVector<TGplTableMigration> &chain);

// Registers RunGPLDensityTableMigrationsAtStartup on "4511modbus.db3" as the
// start-up schema step "gpl-density-table"; it never throws, so a failure
// never stops the start. Call on the main thread before RunStartupSchema.
void RegisterGplDensityMigrationSteps();
