/*
 * Checks a formula or constant transformation before it is saved and builds what is to be stored.
 * Variable lines are cleaned first. Each kept name must occur as a whole word in the formula's
 * first line, and the formula must then pass TryParseFormula with those names. With no variables,
 * the first line must be a single number, which is stored in the table's number format. Any
 * failure returns a translated message that starts with the common "Cannot save" prefix.
 */
#include "unitTransformationsFormula.h"

#include "UnitUiLanguage.h"
#include "unitTransformationsTable.h"

namespace {

// ASCII letters, digits and underscore only, so any other character, accented letters included,
// ends a name.
bool IsNameChar(QChar c)
{
    const ushort u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

} // namespace

QStringList CleanVariableLines(const QStringList &lines)
{
    QStringList kept;
    for (const QString &line : lines) {
        const QString name = line.trimmed();
        if (name.isEmpty() || !IsLettersOnly(name))
            continue;
        // The first spelling is kept: " x " followed by "X" gives just "x".
        if (kept.contains(name, Qt::CaseInsensitive))
            continue;
        kept << name;
    }
    return kept;
}

bool FormulaUsesVariable(const QString &formula, const QString &name)
{
    if (name.isEmpty())
        return false;
    const int n = int(formula.size());
    int i = 0;
    // Walks the formula as runs of name characters. In "max(a,b)" the runs are "max", "a" and "b",
    // so "x" is not found and "a" is.
    while (i < n) {
        if (!IsNameChar(formula.at(i))) {
            ++i;
            continue;
        }
        int j = i;
        while (j < n && IsNameChar(formula.at(j)))
            ++j;
        // A number with an exponent ("2e5") is no name.
        if (!formula.at(i).isDigit() && formula.mid(i, j - i).compare(name, Qt::CaseInsensitive) == 0)
            return true;
        i = j;
    }
    return false;
}

TFormulaCheck CheckFormulaForSave(const TFormulaInput &input)
{
    TFormulaCheck r;
    // Returns a copy of `r`, so a failure carries whatever Variables and Definition were set
    // before the failing check.
    auto fail = [&r](const QString &error) {
        r.Ok = false;
        r.Error = TranslateUiText(QStringLiteral("Cannot save, please check formula. ")) + error;
        return r;
    };
    const QString name = input.Name.trimmed();
    if (name.isEmpty())
        return fail(TranslateUiText(QStringLiteral("Transformation name is empty.")));
    if (name.contains(QLatin1Char('|')))
        return fail(TranslateUiText(QStringLiteral("Transformation name cannot contain the \"|\" character.")));
    QString first = input.FormulaText;
    // Only the text before the first newline counts; later lines are ignored without any error.
    first = first.section(QLatin1Char('\n'), 0, 0);
    const QString formula = first.trimmed();
    if (formula.isEmpty())
        return fail(TranslateUiText(QStringLiteral("Formula is empty.")));

    const QStringList vars = CleanVariableLines(input.VariableLines);
    // Set before the variable checks, so the cleaned names are also returned when a later check
    // fails.
    r.Variables = vars;
    r.Definition.Name = name;
    if (!vars.isEmpty()) {
        QStringList unused;
        for (const QString &v : vars)
            if (!FormulaUsesVariable(formula, v))
                unused << TranslateUiText(QStringLiteral("Variable \"")) + v + TranslateUiText(QStringLiteral("\" is not used in formula."));
        if (!unused.isEmpty())
            return fail(unused.join(QLatin1Char('\n')));
        // Refused only when the evaluator cannot read it; what it gives at
        // some inputs (x/(a-b) with a = b, sqrt of a negative) is the plan's
        // run-time business, reported there as a read error.
        QString error;
        if (!TryParseFormula(formula, vars, error))
            return fail(error);
        r.Definition.Variables = vars.join(QLatin1Char(','));
        r.Definition.Formula = formula;
    } else {
        double v = 0.0;
        if (!TryParseFloat(formula, v))
            return fail(TranslateUiText(QStringLiteral("A formula without input variables must contain one numeric constant.")));
        r.Definition.Variables.clear();
        // The constant is rewritten in the table number format, so the stored text can differ from
        // what was typed.
        r.Definition.Formula = TableNumberText(v);
    }
    r.Ok = true;
    r.Error.clear();
    return r;
}
