#pragma once
// Calculation plans at run time: the value of a plan indicator computed from
// the plan's ordered operations (formula, X/Y table, LPG models, outdoor
// temperature) and their inputs (field values, earlier operations, other
// plans, measured products, constant functions). Runs on the read-cycle
// worker; every lookup opens its own database connection and nothing is
// written. Failures come back as English texts, never as exceptions.

#include "functions4all.h"

// Deepest nesting of plans: a chain of nine plans, the outermost included.
inline constexpr int kPlanMaxDepth = 8;

// The read cycle's entry for plan indicators: [value text, percent text] of
// row `row` of IndicatorRows (`rows`) and IndicatorConfigs (`configs`).
dsa readAndScalePlanValue(const dasa &configs, const dasa &rows, int row);

bool CalculatePlanValue(const QString &planId, double &value, QString &error);
bool CalculatePlanValueInternal(const QString &planId, int depth, double &value, QString &error);

// One transformation applied to its inputs. `productId` is the measured
// product of a "gpldens" operation, empty when it has none.
bool SolveTransformationRuntime(const QString &transformationId, const dfa &inputs, double &value,
                                QString &error, const QString &productId = QString());

// The input readers.
bool ReadRawRegisterValueById(const QString &registerId, double &value, QString &error);
bool ReadProductDensity15ById(const QString &productId, double &value, QString &error);
bool ReadGPLProductIdAsValue(const QString &productId, double &value, QString &error);

// [value text, percent text] of a computed value for indicator row `row`:
// the decimals pattern ("0".."3") or the general number format, a blank and
// the unit when there is one; ["Read Error", "0"] for a row out of range.
dsa FormatIndicatorValue(const dasa &rows, int row, double value);

