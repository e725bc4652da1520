#pragma once
// Tables and columns the program creates or adds itself in "4511modbus.db3",
// and the start-up routine that brings the database up to date in a fixed
// order. Every routine is idempotent; database failures are silent except
// where a routine says otherwise.

// The indicator-list and products routines live in their own units; this
// header brings every schema routine in.
#include "UnitIndicatorSchema.h"
#include "UnitProductsSchema.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>

// Lower-cased names of the columns of a table of "4511modbus.db3"; empty when
// the table is missing or the read fails. `readOk` (when given) tells the two
// apart: a table that could not be read must not be taken as lacking columns.
QSet<QString> TableColumnSet(const QString &table, bool *readOk = nullptr);

// "CREATE TABLE IF NOT EXISTS `schema_migrations` ...": the record of one-time
// data changes by name.
void EnsureSchemaMigrationsTable();
bool SchemaMigrationApplied(const QString &name);

void EnsureEmailServersTable();
void EnsureUnitsTable();
void EnsureTransformationsTable();
void EnsureGplDensTransformation();
void EnsureOpenMeteoTempTransformation();
void EnsureFazaGazPresTransformation();
void EnsureFazaGazDensTransformation();

// ---- start-up -----------------------------------------------------------
// Order numbers of the start-up steps. Steps run by ascending order; steps of
// the same order run in the order they were registered.
namespace startup_order {
constexpr int Settings = 100;                // ini columns and settings state
constexpr int EmailServers = 200;
constexpr int Units = 300;
constexpr int Pr4179BCatalog = 400;          // reports its failure
constexpr int GplDensityQuarantine = 500;    // LPG density table quarantine and API 15 chain
constexpr int GplDensityApi15 = 510;         // hook: a separate API 15 step, if ever needed
constexpr int BuiltinTransformations = 600;
constexpr int AllHistoryTables = 700;        // history tables of all indicators
} // namespace startup_order

// Adds a step to the start-up routine. A step registered again under the same
// name replaces the earlier one (same place in the list if the order is the
// same). A step reports a failure by throwing std::exception; the start-up
// routine then stops. Call on the main thread before RunStartupSchema.
void RegisterStartupSchemaStep(int order, const QString &name, std::function<void()> step);
void UnregisterStartupSchemaStep(const QString &name);
// Names of the registered steps in the order they run (built-in ones
// included).
QStringList StartupSchemaStepNames();

// The database work of the main window's creation: checks that
// "4511modbus.db3" exists (it is never created), then runs every step in
// order: settings columns and values, e-mail servers, units, the PR 4179B
// catalog, the LPG density table migrations, the built-in transformations,
// the history tables. False with the text to show when the database is
// missing or a step failed; the steps after a failed one do not run.
bool RunStartupSchema(QString &error);
