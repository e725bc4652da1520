#pragma once
// The transformation store: `transformations_all` with its detail tables
// `transformations_formula` and `transformations_table`, and one data table
// `transform_table_<name>` per table transformation (columns `x`, `y`, both
// text, numbers written with "." as the decimal point).
//
// Ids are compared as text (CAST(`id` AS TEXT)=) and every value reaches SQL
// through SqlQuote; a data table's name is always built by
// TransformTableIdent. Every change of a save or delete runs in one
// transaction, so the read cycle sees a transformation before or after it,
// never half-written. Nothing here shows a window; texts returned as errors
// are translated and ready for a message box.

#include "functions4all.h"

#include <QString>
#include <QStringList>
#include <QVector>

// ---- queries -----------------------------------------------------------------------
// First cell of the first row as an integer; 0 when there is none.
qint64 QueryInteger(const QString &sql);
// `transform_table_<name>` quoted as an identifier (backticks doubled).
QString TransformTableIdent(const QString &tableName);
// True when the data table of `tableName` exists.
bool TransformTableExists(const QString &tableName);
// Exactly one `transformations_all` row with this id and type, and exactly
// one detail row of that type. Only "formula" and "table" can be allocated.
bool IsTransformationAllocated(const QString &id, const QString &type);
// Highest numeric id + 1: the number of the default names "Formula_N",
// "Table_N".
qint64 NextTransformationNumber();
// Types offered for creation, in `transformations_types` order.
QStringList LoadCreatableTypes();

// ---- schema ------------------------------------------------------------------------
// The unique indexes on the detail ids and the table names, each created only
// while its column holds no duplicates (duplicates are left as they are).
void EnsureTransformationIndexes();
// Everything the editor needs before it lists: `transformations_all`, the
// indexes and the four built-in rows.
void EnsureTransformationStore();

// ---- the list ----------------------------------------------------------------------
// One listed transformation. `Type` is the English type word the list shows
// ("Formula", "Constant", "Table", "Incomplete", "GPL Density", ...);
// `Description` the English description.
struct TTransformationRow {
    QString Id;
    QString Name;
    QString Type;
    QString Description;
    QString StoredType; // lower-cased, trimmed `type`
    QString Variables;  // formula: the stored variables text
    QString Formula;
    QString Table;      // table: the data table's suffix
};
QVector<TTransformationRow> LoadTransformationList();

// Built-in types: the signature the editor shows (variable names, formula
// line and the result's label). False for any other type word.
struct TBuiltinSignature {
    QStringList Variables;
    QString Formula;
    QString ResultLabel;
};
bool BuiltinSignature(const QString &typeWord, TBuiltinSignature &signature);

// ---- plans -------------------------------------------------------------------------
// Calculation plans ("id | name") whose operations apply the transformation
// or take it as a constant function input ("CT-<id>").
QStringList PlansUsingTransformation(const QString &id);

// ---- saving and deleting -----------------------------------------------------------
struct TStoreResult {
    bool Ok = false;
    QString Id;    // the transformation saved
    QString Error; // translated
};

// A formula or constant as the formula rules left it: trimmed name,
// variables joined by "," (empty for a constant), one formula line.
struct TFormulaDefinition {
    QString Name;
    QString Variables;
    QString Formula;
};
TStoreResult CreateFormulaTransformation(const TFormulaDefinition &formula);
// Saves to transformation `id` (the one that was opened), which must still be
// a formula.
TStoreResult UpdateFormulaTransformation(const QString &id, const TFormulaDefinition &formula);
// Stored variables of formula `id` ("" when it has none or is missing).
QString StoredFormulaVariables(const QString &id);

// X/Y pairs as stored: numbers with "." as the decimal point.
struct TXYPair {
    QString X;
    QString Y;
};
// Name rules of a table: not empty, no "|", no backtick (the engine strips
// backticks from table names and could never read such a table). Empty when
// the name is acceptable, else the translated reason.
QString CheckTableName(const QString &name);
// True when another table transformation (not `exceptId`) has this name, or
// a data table of that name exists for any other reason.
bool TableNameTaken(const QString &name, const QString &exceptId = QString());
// Creates a table transformation; refuses bad names, taken names and fewer
// than two pairs. A creation that fails half-way is removed again.
TStoreResult CreateTableTransformation(const QString &name, const QVector<TXYPair> &pairs);
// Replaces the pairs of table transformation `id` and renames it (and its
// data table) when the name changed other than in letter case.
TStoreResult UpdateTableTransformation(const QString &id, const QString &name, const QVector<TXYPair> &pairs);
// The stored table name of `id` and its pairs in stored order. False when the
// transformation has no table row.
bool LoadTablePairs(const QString &id, QString &tableName, QVector<TXYPair> &pairs);

// Removes a transformation, its detail row and (for a table) its data table
// in one transaction. False with the translated reason; nothing changed then.
bool DeleteTransformationCascade(const QString &id, QString &error);
// Undo of a creation that did not complete: removes whatever exists of it.
void DeleteTransformation(const QString &id, const QString &type, const QString &tableName);

// ---- trying a transformation -----------------------------------------------------
// Parses test inputs typed as numbers separated by ";" (either decimal
// separator). False with the translated reason.
bool ParseTestInputs(const QString &text, dfa &values, QString &error);
// Evaluates stored transformation `id` on `inputs` through the plan engine's
// own dispatch. The LPG models take whole product ids only (3.6 is refused,
// not rounded). False with the reason (the engine's text).
bool solveTransformation(const QString &id, const dfa &inputs, double &value, QString &error);
