#pragma once
// The save rules of a formula or constant transformation, apart from the
// window: which variable lines count, whether the formula uses them, and
// whether the engine's own formula evaluator can read it.

#include "unitTransformationsStore.h"

#include <QString>
#include <QStringList>

// Variable lines as the formula will use them: each trimmed, lines that are
// empty or not letters only (A-Z, a-z) dropped, and of names equal without
// case (the evaluator compares them so) only the first kept.
QStringList CleanVariableLines(const QStringList &lines);

// True when `name` occurs in the formula as a whole name, compared without
// case ("x" is not used by "max(a,b)").
bool FormulaUsesVariable(const QString &formula, const QString &name);

// What the formula page holds at a save.
struct TFormulaInput {
    QString Name;              // as typed
    QString FormulaText;       // the memo's text; only its first line counts
    QStringList VariableLines; // the memo's lines, as typed
};

struct TFormulaCheck {
    bool Ok = false;
    QString Error;          // translated, for the message box
    TFormulaDefinition Definition; // what to store when Ok
    QStringList Variables;  // the cleaned variable names
};

// The checks in order: name (not empty, no "|"), formula (a first line that
// is not blank), then with variables: every variable used as a whole name
// (all unused ones named) and the formula read by the evaluator, refused with
// its message for a syntax error, an unknown name or function or more than
// one result (never for what it gives at some inputs); without variables:
// one number (either decimal separator), stored in general format with ".".
TFormulaCheck CheckFormulaForSave(const TFormulaInput &input);
