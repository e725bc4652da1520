#pragma once
// The stored form of calculation plans, as the plan engine reads it, and what
// the plan editor decides: `plans_all` (id, name), one `plan_<id>` table per
// plan with its operations (`id`, `ord`, `transformation`, `inputs`), the
// input-source codes (FV, PR, OP, MPD15, MPGPL, CT), the drop-down items the
// editor offers and the checks and writes of every change.
//
// Plans and operations are addressed by id, never by name or position: names
// are compared with `=` (ASCII case ignored), always quoted. Every write
// reports its failure; user-visible texts come back translated.

#include "functions4all.h"

#include <QString>
#include <QStringList>
#include <QVector>

// Field separator of the editor's drop-down items (the window sets " | ").
extern QString SourceSeparator;

// The marker of a value not chosen yet.
inline const QString kPlanNik = QStringLiteral("nik");

// "plan_<id>" of a checked plan id; empty when the id is not a whole number.
QString PlanTableName(const QString &planId);
// The statement that creates a plan's operations table.
QString PlanTableCreateSql(const QString &planId);

// ---- plans ---------------------------------------------------------------------------
struct TPlanRow {
    QString Id;
    QString Name;
};
QVector<TPlanRow> LoadPlans(); // in id order
// The stored name of a plan; false when the plan is gone.
bool PlanNameById(const QString &planId, QString &name);
// The id of the plan with this name (compared without ASCII case, after
// trimming); empty when there is none.
QString getPlanID(const QString &name);
// Another plan (not `exceptId`) already has this name.
bool PlanNameTaken(const QString &name, const QString &exceptId = QString());

struct TPlanResult {
    bool Ok = false;
    QString Id;      // the plan or operation written
    QString Message; // translated: the failure, or what was done
};
// Checks a name for a new or renamed plan: translated refusal, or empty.
QString CheckPlanName(const QString &name, const QString &exceptId = QString());
// Adds the `plans_all` row and the empty `plan_<id>` table; nothing is left
// behind when a step fails.
TPlanResult CreatePlan(const QString &name);
TPlanResult RenamePlan(const QString &planId, const QString &name);

// What reads a plan: other plans with a "PR-<id>" input and indicators that
// show it. Entries are "<id> | <name or title>".
struct TPlanUsers {
    QStringList Plans;
    QStringList Indicators;
};
TPlanUsers PlanUsers(const QString &planId);
// Drops the plan's table and row in one transaction. The message names what
// was deleted and what used the plan.
TPlanResult DeletePlan(const QString &planId);
// True when plan `planId` reads plan `otherId` through its inputs, at any
// depth (a "PR-" chain).
bool PlanReadsPlan(const QString &planId, const QString &otherId);

// ---- operations ------------------------------------------------------------------------
struct TOperationRow {
    QString Id;
    QString Ord;
    QString Transformation;
    QString Inputs;
};
// In the order the engine runs them: numeric `ord`, then `id`.
QVector<TOperationRow> LoadOperations(const QString &planId);
bool LoadOperation(const QString &planId, const QString &operationId, TOperationRow &row);
// A new operation at the end: `ord` = its position, transformation and
// inputs "nik". Id of the new row.
TPlanResult AddOperation(const QString &planId);
// Sets the transformation and resets the inputs to "nik".
TPlanResult SetOperationTransformation(const QString &planId, const QString &operationId,
                                       const QString &transformationId);
// Stores the source code of input `inputIndex` (0-based) of the operation's
// transformation, keeping the other entries.
TPlanResult SetOperationInput(const QString &planId, const QString &operationId, int inputIndex,
                              const QString &code);
// Positions (1-based) of the operations that take operation `operationId`'s
// result ("OP-<its position>").
QStringList OperationReferences(const QString &planId, const QString &operationId);
// Deletes an operation no other operation reads. The later operations move
// up one position: their `ord` and the "OP-n" inputs that name them are
// renumbered in the same transaction, so every input keeps its operation.
TPlanResult DeleteOperation(const QString &planId, const QString &operationId);

// ---- transformations -------------------------------------------------------------------
// Trimmed, lower-cased `type`; empty when there is no such row.
QString PlanTransformationType(const QString &transformationId);
// Input names of a transformation, in order (formula variables, "x", the
// built-ins' fixed names); empty for none or an unknown type.
QStringList PlanTransformationInputs(const QString &transformationId);
int TransformationInputCount(const QString &transformationId);
QStringList DecodePlanInputs(const QString &text, int count);
QString EncodePlanInputs(const QStringList &entries);

// ---- drop-down items -------------------------------------------------------------------
QString SourceItemId(const QString &item);
// "FV-12" from "Field Value | 12 | ..."; empty for an item that is no source.
QString encode_ValueSourceForDB(const QString &item);
// "Field Value | 12" from "FV-12"; empty for "", "nik" and unknown prefixes.
QString decode_ValueSourceForDB(const QString &code);

QString construct_item_cb_selectVarSource_modbus(const QString &registerId);
QString construct_item_cb_selectVarSource_plan(const QString &planId, const QString &name);
QString construct_item_cb_selectVarSource_productDensity15(const QString &productId);
QString construct_item_cb_selectVarSource_gplProduct(const QString &productId);
QString construct_item_cb_selectVarSource_constant(const QString &transformationId);

// Transformations an operation may apply (constants are sources, not
// operations), as "name | id | type | description".
QStringList PlanTransformationItems();
// Sources offered for input `inputName` of a transformation of type `type`
// in the operation at 0-based `position` of plan `planId`.
QStringList SourceItems(const QString &type, const QString &inputName, int position, const QString &planId);

bool IsGPLDensity15Input(const QString &type, const QString &inputName);
bool IsFazaGazProductInput(const QString &type, const QString &inputName);
// Whether a source code may feed this input of an operation of plan
// `planId`: a translated refusal, or empty. A plan result that reads this
// plan is refused (the plans would read each other).
QString CheckSourceForInput(const QString &type, const QString &inputName, const QString &code,
                            const QString &planId);
