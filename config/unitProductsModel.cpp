/*
 * Checks and normalizes what the product editor holds before it is stored, and supplies the word
 * lists and number text the editor shows. ValidateProduct is the entry point: it rejects an empty
 * name or one another product already has, then needs only a positive density for non-GPL types.
 * GPL needs a density at 15 C, a butane, propane and other split summing to 100, and known liquid
 * and gas methods, with stricter composition, isobutane and pressure tolerance checks for
 * Peng-Robinson. Accepted numbers are rewritten through GeneralNumberText, so stored values share
 * one format.
 */
#include "unitProductsModel.h"

#include "UnitGPL.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"
#include "functions4all.h"

#include <cmath>
#include <exception>

namespace {

// ValidateProduct rejects any gas or liquid method other than these keys, and the word lists give
// them in this order.
const QString kGasPengRobinson = QStringLiteral("peng_robinson");
const QString kGasLegacy = QStringLiteral("legacy_ideal");
const QString kLiquidTable = QStringLiteral("legacy_table");
const QString kLiquidApi = QStringLiteral("api_15c");

// Normalizes and reads back the value; false for no number.
bool NumberOf(const QString &text, QString &normalized, double &value)
{
    if (!TryNormalizeNumber(text, normalized))
        return false;
    // The value is parsed from the original text, not the rewritten one; if either parse fails the
    // result is false.
    return TryParseFloat(text, value);
}

// NaN fails every comparison and infinities fail isfinite, so both count as out of range; both
// bounds are inclusive.
bool InRange(double v, double low, double high) { return std::isfinite(v) && v >= low && v <= high; }

// Lets a check set the message and return false in one statement.
bool Fail(QString &error, const QString &text)
{
    error = text;
    return false;
}

// True with the count of other products of that name; false when the table
// could not be read (a busy or broken file), which must not pass as "none".
bool CountSameName(const QString &name, const QString &currentId, int &count, QString &error)
{
    EnsureProductsTable();
    // SQLite's LOWER folds ASCII letters only: both sides fold alike, so an
    // exact duplicate is found whatever letters it holds.
    QString sql = QStringLiteral("SELECT COUNT(*) FROM `products` WHERE LOWER(TRIM(`name`))=LOWER(") + SqlQuote(name)
                  + QLatin1Char(')');
    // When editing, the product's own row is left out so that saving it unchanged is no duplicate;
    // a new product has an empty id and is compared with every row.
    if (!currentId.isEmpty())
        sql += QStringLiteral(" AND `id`<>") + SqlQuote(currentId);
    dasa rows;
    if (!DbTrySelectFile(rows, kAppDatabase, sql, error))
        return false;
    // A missing cell reads as "0".
    count = TableCell(rows, 0, 0, QStringLiteral("0")).toInt();
    return true;
}

} // namespace

QStringList ProductTypeWords()
{
    return {QStringLiteral("Solid"), QStringLiteral("Lichid"), QStringLiteral("GPL"), QStringLiteral("Gaz-Vapori")};
}

QStringList CompositionBasisWords()
{
    return {QStringLiteral("molar"), QStringLiteral("massic"), QStringLiteral("volumic")};
}

QStringList GasMethodWords() { return {kGasPengRobinson, kGasLegacy}; }

QStringList LiquidMethodWords() { return {kLiquidTable, kLiquidApi}; }

// 'g' with 15 significant digits: 0.1 stays "0.1" and 1e20 becomes exponent text, written with the
// locale's decimal sign.
QString GeneralNumberText(double value) { return NumberLocale().toString(value, 'g', 15); }

bool TryNormalizeNumber(const QString &text, QString &normalized)
{
    // Cleared first so that a failed parse leaves no stale text.
    normalized.clear();
    double v = 0;
    if (!TryParseFloat(text, v))
        return false;
    normalized = GeneralNumberText(v);
    return true;
}

// Case and surrounding spaces are ignored, so " gpl " counts.
bool IsGplType(const QString &productType) { return productType.trimmed().toUpper() == QLatin1String("GPL"); }

QString OtherPercentText(const QString &butane, const QString &propane)
{
    double b = 0, p = 0;
    if (!TryParseFloat(butane, b) || !TryParseFloat(propane, p))
        return QString();
    double other = 100.0 - b - p;
    // Float residue near zero is shown as 0 instead of tiny exponent text; butane 30 and propane
    // 65.5 give "4.5", and the result is empty when either is not a number.
    if (std::fabs(other) < 0.000001)
        other = 0;
    return GeneralNumberText(other);
}

QString CompositionBasisFor(const QString &stored)
{
    const QString t = stored.trimmed().toLower();
    // Empty text falls to massic; any unrecognised word, such as "mole", falls to molar.
    if (t.isEmpty() || t == QLatin1String("massic") || t == QLatin1String("masic") || t == QLatin1String("masice"))
        return QStringLiteral("massic");
    if (t == QLatin1String("volumic") || t == QLatin1String("volumice") || t == QLatin1String("vol"))
        return QStringLiteral("volumic");
    return QStringLiteral("molar");
}

bool ValidateProduct(const TProductInput &in, const QString &currentId, TProductValues &out, QString &error)
{
    // out is reset first and is complete only when true is returned; a failing step may leave
    // earlier fields filled.
    out = TProductValues();
    error.clear();
    const QString name = in.Name.trimmed();
    if (name.isEmpty())
        return Fail(error, TranslateUiText(QStringLiteral("Completeaza Nume Produs.")));
    int same = 0;
    QString readError;
    if (!CountSameName(name, currentId, same, readError))
        return Fail(error, TranslateUiText(QStringLiteral("The product names could not be read: ")) + readError);
    if (same != 0)
        return Fail(error, TranslateUiText(QStringLiteral("Exista deja un produs cu acest nume.")));

    double v = 0;
    if (!IsGplType(in.Type)) {
        // Non-GPL products need only a density; !(v > 0) also rejects NaN, and only out.Density is
        // filled.
        if (!NumberOf(in.Density, out.Density, v) || !(v > 0))
            return Fail(error, TranslateUiText(QStringLiteral("Completeaza densitatea (kg/m3) cu o valoare numerica pozitiva.")));
        return true;
    }

    double d15 = 0, butane = 0, propane = 0, other = 0;
    if (!NumberOf(in.Density15, out.Density15, d15) || !(d15 > 0) || !std::isfinite(d15))
        return Fail(error, TranslateUiText(QStringLiteral("Pentru GPL completeaza densitatea la 15 C (kg/m3) cu o valoare numerica pozitiva.")));
    if (!NumberOf(in.Butane, out.Butane, butane) || !InRange(butane, 0, 100))
        return Fail(error, TranslateUiText(QStringLiteral("Pentru GPL completeaza procentul de butan intre 0 si 100.")));
    if (!NumberOf(in.Propane, out.Propane, propane) || !InRange(propane, 0, 100))
        return Fail(error, TranslateUiText(QStringLiteral("Pentru GPL completeaza procentul de propan intre 0 si 100.")));
    if (!NumberOf(in.Other, out.Other, other) || !InRange(other, 0, 100))
        return Fail(error, TranslateUiText(QStringLiteral("Pentru GPL, alte fractii este calculat automat. Verifica procentele de butan si propan; "
                              "suma lor nu poate depasi 100%.")));
    const double sum = butane + propane + other;
    // Allows 0.1 percentage points: 60 + 39.95 + 0 = 99.95 passes, while 60 + 39.8 + 0 = 99.8
    // fails.
    if (std::fabs(sum - 100.0) > 0.1)
        return Fail(error, TranslateUiText(QStringLiteral("Pentru GPL suma procentelor butan + propan + alte fractii "
                                                          "trebuie sa fie 100%. Suma curenta: "))
                               + GeneralNumberText(sum) + QStringLiteral("%."));

    // For GPL the density at 15 C is stored as the product density as well.
    out.Density = out.Density15;
    out.Basis = in.Basis;
    out.GasMethod = in.GasMethod;
    out.LiquidMethod = in.LiquidMethod;
    if (in.LiquidMethod != kLiquidTable && in.LiquidMethod != kLiquidApi)
        return Fail(error, TranslateUiText(QStringLiteral("gpl.liquid.error.method")));
    if (in.LiquidMethod == kLiquidApi) {
        // The method must accept the density at 15 C; its own text says why not.
        try {
            (void)LiquidDensity(15.0, d15, kLiquidApi);
        } catch (const std::exception &e) {
            // The exception's own text becomes the message, without translation.
            return Fail(error, QString::fromUtf8(e.what()));
        }
    }
    out.Isobutane = in.Isobutane.trimmed();
    out.Tolerance = in.Tolerance.trimmed();
    if (in.GasMethod != kGasPengRobinson && in.GasMethod != kGasLegacy)
        return Fail(error, TranslateUiText(QStringLiteral("gpl.gas.validation.method")));
    // The legacy gas method ends here, so basis, isobutane and tolerance keep their trimmed text
    // unchecked.
    if (in.GasMethod == kGasLegacy)
        return true;

    if (in.Basis == QLatin1String("volumic"))
        return Fail(error, TranslateUiText(QStringLiteral("gpl.gas.validation.basis")));
    // Stricter than the 0.1 sum check: other must be zero and butane + propane must be 100 within
    // 1e-6, so 60 + 39.95 passes above but fails here.
    if (!std::isfinite(butane) || !std::isfinite(propane) || !std::isfinite(other) || std::fabs(other) > 0.000001
        || std::fabs(butane + propane - 100.0) > 0.000001)
        return Fail(error, TranslateUiText(QStringLiteral("gpl.gas.validation.other")));
    // Isobutane is required whenever there is butane, and checked whenever it is entered even
    // without butane.
    if (butane > 0 || !out.Isobutane.isEmpty()) {
        double iso = 0;
        QString isoText;
        if (!NumberOf(out.Isobutane, isoText, iso) || !InRange(iso, 0, 100))
            return Fail(error, TranslateUiText(QStringLiteral("gpl.gas.validation.isobutane")));
        out.Isobutane = isoText;
    }
    double tolerance = 0;
    QString toleranceText;
    // Peng-Robinson requires a tolerance from 0 to 25 inclusive, stored in normalized form.
    if (!NumberOf(out.Tolerance, toleranceText, tolerance) || !InRange(tolerance, 0, 25))
        return Fail(error, TranslateUiText(QStringLiteral("gpl.gas.validation.pressure_tolerance")));
    out.Tolerance = toleranceText;
    return true;
}
