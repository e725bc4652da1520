#include "functions4all.h"

#include <muParserBase.h>

#include <QHash>

#include <charconv>
#include <cmath>
#include <set>
#include <vector>

// ---- X/Y table -------------------------------------------------------------

namespace {

double CellNumber(const dasa &rows, int row, int col)
{
    const QString text = TableCell(rows, row, col);
    double v = 0.0;
    if (!TryParseFloat(text, v))
        throw ETableCellError(QStringLiteral("\"%1\" is not a valid floating point value").arg(text));
    return v;
}

} // namespace

double TableLookup(const dasa &rows, double x)
{
    const int n = rows.size();
    if (n == 0 || rows.first().size() < 2)
        return x;
    double result = x;
    if (CellNumber(rows, 0, 0) > x)
        result = x;
    if (CellNumber(rows, n - 1, 0) < x)
        result = x;
    for (int i = 0; i < n; ++i)
        if (CellNumber(rows, i, 0) == x)
            result = CellNumber(rows, i, 1);
    for (int i = 1; i < n; ++i) {
        const double x0 = CellNumber(rows, i - 1, 0);
        const double x1 = CellNumber(rows, i, 0);
        if (x0 < x && x < x1) {
            const double y0 = CellNumber(rows, i - 1, 1);
            const double y1 = CellNumber(rows, i, 1);
            result = y0 + (x - x0) / (x1 - x0) * (y1 - y0);
        }
    }
    return result;
}

// ---- formulas ----------------------------------------------------------------

namespace {

constexpr int kMaxNameLength = 255;

double FnCos(double v) { return std::cos(v); }
double FnSin(double v) { return std::sin(v); }
double FnArctan(double v) { return std::atan(v); }
double FnAbs(double v) { return std::fabs(v); }
double FnSqr(double v) { return v * v; }
double FnSqrt(double v) { return std::sqrt(v); }
double FnExp(double v) { return std::exp(v); }
double FnLn(double v) { return std::log(v); }
double FnLog(double v) { return std::log10(v); }
double FnInt(double v) { return std::trunc(v); }
double FnFrac(double v) { return v - std::trunc(v); }
double FnTrunc(double v) { return std::trunc(v); }
// Half-way values go to the even neighbour, as the platform's Round does.
double FnRound(double v)
{
    const double r = std::round(v);
    if (std::fabs(v - std::trunc(v)) == 0.5)
        return 2.0 * std::round(v / 2.0);
    return r;
}
double FnNeg(double v) { return -v; }
double FnPos(double v) { return v; }

// Decimal literals with a point, independent of any locale. The library
// passes the text from the current position on.
int ReadNumber(const mu::char_type *expr, int *pos, mu::value_type *value)
{
    const char *start = expr;
    const char *p = start;
    bool digits = false;
    while (*p >= '0' && *p <= '9') {
        ++p;
        digits = true;
    }
    if (*p == '.') {
        ++p;
        while (*p >= '0' && *p <= '9') {
            ++p;
            digits = true;
        }
    }
    if (!digits)
        return 0;
    if (*p == 'e' || *p == 'E') {
        const char *q = p + 1;
        if (*q == '+' || *q == '-')
            ++q;
        if (*q >= '0' && *q <= '9') {
            while (*q >= '0' && *q <= '9')
                ++q;
            p = q;
        }
    }
    double v = 0.0;
    const auto res = std::from_chars(start, p, v, std::chars_format::general);
    if (res.ec != std::errc() || res.ptr != p)
        return 0;
    *value = v;
    *pos += static_cast<int>(p - start);
    return 1;
}

// The evaluator with the mathematical functions of the formulas and nothing
// else: no constants, no other functions of the library's default parser.
class TFormulaParser : public mu::ParserBase {
public:
    TFormulaParser()
    {
        AddValIdent(ReadNumber);
        InitCharSets();
        InitFun();
        InitConst();
        InitOprt();
    }

protected:
    void InitCharSets() override
    {
        DefineNameChars("0123456789_abcdefghijklmnopqrstuvwxyz");
        DefineOprtChars("+-*^/?<>=!&|");
        DefineInfixOprtChars("+-");
    }
    void InitFun() override
    {
        DefineFun("cos", FnCos);
        DefineFun("sin", FnSin);
        DefineFun("arctan", FnArctan);
        DefineFun("abs", FnAbs);
        DefineFun("sqr", FnSqr);
        DefineFun("sqrt", FnSqrt);
        DefineFun("exp", FnExp);
        DefineFun("ln", FnLn);
        DefineFun("log", FnLog);
        DefineFun("frac", FnFrac);
        DefineFun("int", FnInt);
        DefineFun("round", FnRound);
        DefineFun("trunc", FnTrunc);
    }
    void InitConst() override {}
    void InitOprt() override
    {
        DefineInfixOprt("-", FnNeg);
        DefineInfixOprt("+", FnPos);
    }
};

// The library refuses identifiers longer than its own limit; names up to
// kMaxNameLength are kept usable by giving the longer ones a short alias that
// does not occur in the formula. `lowered` is the formula in lower case.
QString AliasLongNames(const QString &lowered, QStringList &names)
{
    QHash<QString, QString> alias;
    for (QString &name : names) {
        if (name.size() <= mu::MaxLenIdentifier)
            continue;
        QString a;
        int n = alias.size();
        do
            a = QStringLiteral("_long%1").arg(n++);
        while (lowered.contains(a) || names.contains(a));
        alias.insert(name, a);
        name = a;
    }
    if (alias.isEmpty())
        return lowered;
    auto isNameChar = [](QChar c) {
        return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_')
               || (c >= QLatin1Char('0') && c <= QLatin1Char('9'));
    };
    QString out;
    int i = 0;
    const int len = lowered.size();
    while (i < len) {
        const QChar c = lowered.at(i);
        if ((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_')) {
            int j = i;
            while (j < len && isNameChar(lowered.at(j)))
                ++j;
            const QString word = lowered.mid(i, j - i);
            out += alias.value(word, word);
            i = j;
        } else if (c.isDigit() || c == QLatin1Char('.')) {
            // A number literal, its exponent letter included.
            int j = i;
            while (j < len && (lowered.at(j).isDigit() || lowered.at(j) == QLatin1Char('.')))
                ++j;
            if (j < len && lowered.at(j) == QLatin1Char('e')) {
                int k = j + 1;
                if (k < len && (lowered.at(k) == QLatin1Char('+') || lowered.at(k) == QLatin1Char('-')))
                    ++k;
                if (k < len && lowered.at(k).isDigit()) {
                    while (k < len && lowered.at(k).isDigit())
                        ++k;
                    j = k;
                }
            }
            out += lowered.mid(i, j - i);
            i = j;
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

} // namespace

namespace {

// Parses `expression` with one variable per name and evaluates it once at
// `values`. With `finiteOnly` a result that is not finite is a failure; a
// parse check takes any result, since what a formula gives depends on its
// inputs (x/(a-b) is fine until a equals b).
bool EvalFormulaChecked(const QString &expression, const QStringList &names, const dfa &values, bool finiteOnly,
                        double &result, QString &error)
{
    result = 0.0;
    error.clear();
    if (names.size() != values.size()) {
        error = QStringLiteral("The formula has %1 variable(s) but %2 value(s) were given.")
                    .arg(names.size())
                    .arg(values.size());
        return false;
    }
    // Identifiers are compared without case: formula and names go in lower case.
    std::set<QString> seen;
    for (const QString &name : names) {
        const QString key = name.toLower();
        if (name.size() > kMaxNameLength) {
            error = QStringLiteral("Variable name \"%1\" is longer than %2 characters.")
                        .arg(name)
                        .arg(kMaxNameLength);
            return false;
        }
        if (!seen.insert(key).second) {
            error = QStringLiteral("Variable \"%1\" is defined twice.").arg(name);
            return false;
        }
    }
    try {
        QStringList lowerNames;
        for (const QString &name : names)
            lowerNames.append(name.toLower());
        const QString text = AliasLongNames(expression.toLower(), lowerNames);
        TFormulaParser parser;
        // The library folds constant sub-expressions ahead of time, and its
        // folding of && and || casts the operands to int: undefined for 1e10,
        // and 0.5&&1 would give 0 while x&&1 with x = 0.5 gives 1. Without
        // folding every operator works on the doubles as they are: a value
        // other than 0 is true, whether it is written or a variable's.
        parser.EnableOptimizer(false);
        std::vector<double> store(values.begin(), values.end());
        for (int i = 0; i < lowerNames.size(); ++i)
            parser.DefineVar(lowerNames.at(i).toStdString(), &store[static_cast<size_t>(i)]);
        parser.SetExpr(text.toStdString());
        const double v = parser.Eval();
        if (parser.GetNumResults() != 1) {
            error = QStringLiteral("The formula must give exactly one value.");
            return false;
        }
        if (finiteOnly && !std::isfinite(v)) {
            error = QStringLiteral("The formula result is not a finite number.");
            return false;
        }
        result = v;
        return true;
    } catch (const mu::ParserError &e) {
        error = QStringLiteral("Formula error: ") + QString::fromStdString(e.GetMsg()).trimmed();
    } catch (const std::exception &e) {
        error = QStringLiteral("Formula error: ") + QString::fromUtf8(e.what()).trimmed();
    }
    if (!error.endsWith(QLatin1Char('.')))
        error += QLatin1Char('.');
    return false;
}

} // namespace

bool TryEvalFormula(const QString &expression, const QStringList &names, const dfa &values,
                    double &result, QString &error)
{
    return EvalFormulaChecked(expression, names, values, true, result, error);
}

bool TryParseFormula(const QString &expression, const QStringList &names, QString &error)
{
    double ignored = 0.0;
    return EvalFormulaChecked(expression, names, dfa(names.size(), 1.0), false, ignored, error);
}

double EvalFormula(const QString &expression, const QStringList &names, const dfa &values)
{
    double v = 0.0;
    QString error;
    return TryEvalFormula(expression, names, values, v, error) ? v : 0.0;
}
