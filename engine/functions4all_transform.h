#pragma once
// Formula and X/Y table transformations. Neither touches the database: the
// caller loads the table rows or the formula text and passes them in.
// Included by functions4all.h after dasa/dfa are declared.

#include <QString>
#include <QStringList>

#include <stdexcept>

// A cell of an X/Y table that does not read as a number.
class ETableCellError : public std::runtime_error {
public:
    explicit ETableCellError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
};

// Piecewise-linear lookup in rows sorted by x (cell 0 x, cell 1 y). Values
// outside the table pass through unchanged. Raises ETableCellError when a
// cell it has to read is not a number.
double TableLookup(const dasa &rows, double x);

// Evaluates `expression` with one variable per name (names compared without
// case, at most 255 characters each, none twice). False with the reason when
// the formula does not parse, a name is bad, or the result is not finite.
bool TryEvalFormula(const QString &expression, const QStringList &names, const dfa &values,
                    double &result, QString &error);
// True when the evaluator can read `expression` with these variable names:
// no syntax error, no unknown name or function, one result. What the formula
// gives at any inputs is not judged. False with the evaluator's message.
bool TryParseFormula(const QString &expression, const QStringList &names, QString &error);
// The same as TryEvalFormula, giving 0 for every failure (editor test runs).
double EvalFormula(const QString &expression, const QStringList &names, const dfa &values);
