/*
 * Computes properties of GPL products: gas pressure and gas density, either from an ideal-gas
 * Raoult model with ranged Antoine equations or from a Peng-Robinson bubble point, and liquid
 * density, either from the `GPLdenstemp` table or from an API routine. The products table supplies
 * each product's composition and chosen method, and every entry point reads the method before it
 * reads the composition. Every failure leaves as std::runtime_error, carrying a translated key or
 * a fixed text. The density table is read once per database file stamp and number locale into a
 * shared snapshot under a mutex. Each lookup then checks only the header and its bracketing rows,
 * with the same messages a full read would give.
 */
#include "UnitGPL.h"

#include "UnitGPLAPI15.h"
#include "UnitGPLPengRobinson.h"
#include "UnitProductsSchema.h"
#include "UnitUiLanguage.h"

#include <QHash>
#include <QMutex>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>

namespace {

// Used only by LegacyGasDensity's ideal-gas formula.
constexpr double kGasConstant = 8.314462618; // J/(mol K), legacy model

// Every error in this file leaves through here as std::runtime_error, the text converted with
// toStdString.
[[noreturn]] void RaiseText(const QString &text)
{
    throw std::runtime_error(text.toStdString());
}

// The key goes through TranslateUiText, so the message follows the interface language.
[[noreturn]] void RaiseKey(const char *key)
{
    RaiseText(TranslateUiText(QString::fromLatin1(key)));
}

// Default float-to-text form: general format, up to 15 significant digits.
QString GeneralText(double value)
{
    // NumberLocale sets the decimal mark, so message numbers match the program's number format
    // rather than the C locale.
    return NumberLocale().toString(value, 'g', 15);
}

// Sets product names and basis words apart in messages.
QString Dq(const QString &text)
{
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Cell i of a row read as a finite number; false when missing or unreadable.
bool ParsePercentCell(const dsa &row, int index, double &value)
{
    // A negative or past-the-end index counts as a missing cell, not as an error of its own.
    if (index < 0 || index >= row.size())
        return false;
    double v = 0;
    // Infinity and NaN are refused here, so the 0..100 range checks that follow never see them.
    if (!TryParseFloat(row.at(index), v) || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

// Fills tolerancePercent from the product even for callers that ignore it. PRBubblePoint gets the
// temperature in kelvin. EGPLPRError is raised again as a translated runtime_error, so callers
// handle only one exception type.
TGPLPRResult PrBubblePointForProduct(const QString &productId, double tempC,
                                     double &tolerancePercent)
{
    std::array<double, 3> x{};
    ReadPrComposition(productId, x, tolerancePercent);
    TGPLPRResult result;
    try {
        PRBubblePoint(result, tempC + 273.15, x);
    } catch (const EGPLPRError &e) {
        RaiseText(TranslateUiText(QString::fromUtf8(e.what())));
    }
    return result;
}

// One kelvin interval [low, high] of an Antoine fit; A, B, C feed AntoineVapourPressure.
struct AntoineRange {
    double low;
    double high;
    double A, B, C;
};

// The first range is closed at both ends, each further one open below.
template <size_t N>
double RangedVapourPressure(double T, const AntoineRange (&ranges)[N], const char *component)
{
    for (size_t i = 0; i < N; ++i) {
        const AntoineRange &r = ranges[i];
        // At a shared boundary the lower range wins. For propane, T = 231.41 uses the first row,
        // because the second row is open below.
        const bool inside = (i == 0 ? T >= r.low : T > r.low) && T <= r.high;
        if (inside)
            return AntoineVapourPressure(T, r.A, r.B, r.C);
    }
    // Reached only when no range holds T; the message gives the temperature back in deg C.
    RaiseText(QStringLiteral("FazaGazPres: temperatura este in afara domeniului Antoine pentru ")
              + QString::fromLatin1(component) + QStringLiteral(": ") + GeneralText(T - 273.15)
              + QStringLiteral(" deg C."));
}

// Each table is sorted and contiguous, each high equal to the next low, so every temperature from
// the first low to the last high lands in exactly one range.
const AntoineRange kPropane[] = {
    {166.02, 231.41, 4.01158, 834.26, -22.763},
    {231.41, 320.7, 3.98292, 819.296, -24.417},
    {320.7, 360.8, 4.53678, 1149.36, 24.906},
};
const AntoineRange kNButane[] = {
    {135.42, 195.11, 4.70812, 1200.475, -13.013},
    {195.11, 272.81, 3.85002, 909.65, -36.146},
    {272.81, 425.0, 4.35576, 1175.581, -2.071},
};
const AntoineRange kIsobutane[] = {
    {188.06, 261.54, 3.94417, 912.141, -29.808},
    {261.54, 408.12, 4.3281, 1132.108, 0.918},
};

} // namespace

// Replaces %1, %2, ... in the translated text with args in order; a mark that is absent is
// skipped. Example: "x %1 y %2" with {"a","b"} gives "x a y b".
QString GplFormatKey(const char *key, const QStringList &args)
{
    QString text = TranslateUiText(QString::fromLatin1(key));
    for (int i = 0; i < args.size(); ++i) {
        const QString mark = QLatin1Char('%') + QString::number(i + 1);
        if (text.contains(mark))
            text.replace(mark, args.at(i));
    }
    return text;
}

// ---- composition and method choice ------------------------------------------

QString NormalizeBasis(const QString &text)
{
    // Only ASCII A-Z is lowered, and a blank text means massic. An unknown word comes back trimmed
    // and lowered so callers can quote it in their rejection. Example: "  Masa " gives "masa",
    // then "massic".
    QString t = text.trimmed();
    for (QChar &ch : t) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + 32);
    }
    if (t.isEmpty())
        return QStringLiteral("massic");
    static const QStringList molar{"molar", "molara", "molare", "mol"};
    static const QStringList massic{"massic", "masic", "masica", "masice", "masa", "mass"};
    static const QStringList volumic{"volumic", "volumica", "volumice", "volum", "volume", "vol"};
    if (molar.contains(t))
        return QStringLiteral("molar");
    if (massic.contains(t))
        return QStringLiteral("massic");
    if (volumic.contains(t))
        return QStringLiteral("volumic");
    return t;
}

// The legacy model's composition is mole fractions of propane, n-butane and isobutane summing to
// 1, with the butane percent split evenly between the two isomers. Example, molar basis, butane 40
// and propane 60: n = i = 20 and p = 60, sum 100, so 0.6, 0.2 and 0.2.
void ReadGplComposition(const QString &productId, const QString &prefix, double &propane,
                        double &nButane, double &isoButane)
{
    EnsureProductsTable();
    if (productId.trimmed().isEmpty())
        RaiseText(prefix + QStringLiteral(": produs GPL neselectat."));
    dasa rows;
    // IFNULL turns NULL cells into empty text, so a missing percent reaches the parse messages
    // below; a blank basis becomes massic already in SQL.
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`name`,''), IFNULL(`product_type`,''), "
                                  "IFNULL(`butane_percent`,''), IFNULL(`propane_percent`,''), "
                                  "IFNULL(NULLIF(TRIM(`composition_basis`),''),'massic') "
                                  "FROM `products` WHERE `id`=")
                       + SqlQuote(productId) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty())
        RaiseText(prefix + QStringLiteral(": produsul cu ID ") + productId
                  + QStringLiteral(" nu a fost gasit."));
    const QString name = TableCell(rows, 0, 0);
    // The type check ignores case and surrounding spaces.
    if (TableCell(rows, 0, 1).trimmed().toUpper() != QLatin1String("GPL"))
        RaiseText(prefix + QStringLiteral(": produsul ") + Dq(name)
                  + QStringLiteral(" nu este de tip GPL."));
    double butane = 0, prop = 0;
    if (!TryParseFloat(TableCell(rows, 0, 2), butane))
        RaiseText(prefix + QStringLiteral(": procent butan invalid pentru produsul ") + Dq(name)
                  + QStringLiteral("."));
    if (!TryParseFloat(TableCell(rows, 0, 3), prop))
        RaiseText(prefix + QStringLiteral(": procent propan invalid pentru produsul ") + Dq(name)
                  + QStringLiteral("."));
    // The percentages need not add to 100, because the fractions are divided by their sum below.
    if (butane < 0 || prop < 0)
        RaiseText(prefix + QStringLiteral(": procentele de butan si propan trebuie sa fie pozitive."));
    const QString basis = NormalizeBasis(TableCell(rows, 0, 4));
    double p = 0, n = 0, i = 0;
    // Molar and volumic percents are both taken as mole proportions; only massic ones are divided
    // by molar masses.
    if (basis == QLatin1String("molar") || basis == QLatin1String("volumic")) {
        n = i = butane * 0.5;
        p = prop;
    } else if (basis == QLatin1String("massic")) {
        n = i = butane * 0.5 / kGplButaneMolarMass;
        p = prop / kGplPropaneMolarMass;
    } else {
        RaiseText(prefix + QStringLiteral(": baza compozitiei ") + Dq(basis)
                  + QStringLiteral(" nu este suportata. Foloseste molar, massic sau volumic."));
    }
    const double sum = p + n + i;
    // The negated comparison catches both a zero sum and NaN.
    if (!(sum > 0))
        RaiseText(prefix + QStringLiteral(": suma butan + propan este zero pentru produsul ")
                  + Dq(name) + QStringLiteral("."));
    propane = p / sum;
    nButane = n / sum;
    isoButane = i / sum;
}

// The Peng-Robinson composition, checked more strictly than the legacy one. Butane, propane and
// other must each be in 0..100, other must be zero, and butane plus propane must be 100 within
// 1e-6. The basis may be only molar or massic, and the isomer column gives the percent of butane
// that is isobutane. Example, molar, butane 30, propane 70, share 40: p 70, n 18, i 12, so 0.70,
// 0.18, 0.12.
void ReadPrComposition(const QString &productId, std::array<double, 3> &fractions,
                       double &tolerancePercent)
{
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`product_type`,''), IFNULL(`butane_percent`,''), "
                                  "IFNULL(`propane_percent`,''), IFNULL(`composition_basis`,''), "
                                  "IFNULL(`butane_isobutane_percent`,''), IFNULL(`other_percent`,''), "
                                  "IFNULL(`gas_pressure_tolerance_percent`,'') "
                                  "FROM `products` WHERE `id`=")
                       + SqlQuote(productId) + QStringLiteral(" LIMIT 1"));
    // All seven selected columns must be present, or the row counts as no product.
    if (rows.isEmpty() || rows.at(0).size() != 7)
        RaiseKey("gpl.pr.error.product");
    const dsa &row = rows.at(0);
    if (row.at(0).trimmed().toUpper() != QLatin1String("GPL"))
        RaiseKey("gpl.pr.error.product");
    double butane = 0, propane = 0, other = 0;
    if (!ParsePercentCell(row, 1, butane) || !ParsePercentCell(row, 2, propane)
        || !ParsePercentCell(row, 5, other))
        RaiseKey("gpl.pr.error.composition");
    for (double v : {butane, propane, other}) {
        if (v < 0 || v > 100)
            RaiseKey("gpl.pr.error.composition");
    }
    if (std::fabs(other) > 1e-6)
        RaiseKey("gpl.pr.error.other_components");
    if (std::fabs(butane + propane - 100.0) > 1e-6)
        RaiseKey("gpl.pr.error.composition");
    const QString basis = NormalizeBasis(row.at(3));
    if (basis != QLatin1String("molar") && basis != QLatin1String("massic"))
        RaiseKey("gpl.pr.error.basis");
    // share stays 0 when there is no butane, so the isomer column may then be blank.
    double share = 0;
    if (butane > 0) {
        if (row.at(4).trimmed().isEmpty())
            RaiseKey("gpl.pr.error.isomer_split");
        if (!ParsePercentCell(row, 4, share))
            RaiseKey("gpl.pr.error.composition");
        if (share < 0 || share > 100)
            RaiseKey("gpl.pr.error.isomer_split");
    }
    double tolerance = 0;
    // The tolerance must parse: an empty cell fails, as does a value outside 0..25.
    if (!TryParseFloat(row.at(6), tolerance) || !std::isfinite(tolerance) || tolerance < 0
        || tolerance > 25)
        RaiseKey("gpl.pr.error.pressure_tolerance");
    double p = propane;
    double n = butane * (1.0 - share / 100.0);
    double i = butane * share / 100.0;
    if (basis == QLatin1String("massic")) {
        p /= kGplPropaneMolarMass;
        n /= kGplButaneMolarMass;
        i /= kGplButaneMolarMass;
    }
    const double sum = p + n + i;
    if (!(sum > 0))
        RaiseKey("gpl.pr.error.composition");
    fractions = {p / sum, n / sum, i / sum};
    tolerancePercent = tolerance;
}

// A NULL or blank column means legacy_ideal; the value is compared lowered, and any word other
// than the two known ones raises.
QString GetGasCalcMethod(const QString &productId)
{
    EnsureProductsTable();
    if (productId.trimmed().isEmpty())
        RaiseKey("gpl.pr.error.product");
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`gas_calc_method`,'legacy_ideal') FROM `products` "
                                  "WHERE `id`=")
                       + SqlQuote(productId) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty() || rows.at(0).isEmpty())
        RaiseKey("gpl.pr.error.product");
    QString method = rows.at(0).at(0).trimmed().toLower();
    if (method.isEmpty())
        method = QStringLiteral("legacy_ideal");
    if (method != QLatin1String("legacy_ideal") && method != QLatin1String("peng_robinson"))
        RaiseKey("gpl.pr.error.method");
    return method;
}

// Same rule for the liquid method, defaulting to legacy_table; LiquidDensity expects exactly the
// two words returned here.
QString GetLiquidCalcMethod(const QString &productId)
{
    EnsureProductsTable();
    dasa rows;
    DbSelect(rows, QStringLiteral("SELECT IFNULL(`liquid_calc_method`,'legacy_table') FROM `products` "
                                  "WHERE `id`=")
                       + SqlQuote(productId) + QStringLiteral(" LIMIT 1"));
    if (rows.isEmpty() || rows.at(0).isEmpty())
        RaiseKey("gpl.liquid.error.product");
    QString method = rows.at(0).at(0).trimmed().toLower();
    if (method.isEmpty())
        method = QStringLiteral("legacy_table");
    if (method != QLatin1String("legacy_table") && method != QLatin1String("api_15c"))
        RaiseKey("gpl.liquid.error.method");
    return method;
}

// ---- entry points --------------------------------------------------------------

double GasPressure(const QString &productId, double tempC)
{
    // The legacy path reads the product row again inside GplBubblePoint, after this method read.
    if (GetGasCalcMethod(productId) == QLatin1String("legacy_ideal"))
        return LegacyGasPressure(productId, tempC);
    double tolerance = 0;
    return PrBubblePointForProduct(productId, tempC, tolerance).PressureBar;
}

// On the Peng-Robinson path the measured pressure only checks the model. Relative bar plus the
// standard atmosphere must match the bubble pressure at tempC within the product's tolerance
// percent, and the result is the model's vapour density. Example: absolute 8.0 against 8.2 is a
// 2.44% deviation, which raises with tolerance 2 and passes with 3.
double GasDensity(const QString &productId, double relPressureBar, double tempC)
{
    if (GetGasCalcMethod(productId) == QLatin1String("legacy_ideal"))
        return LegacyGasDensity(productId, relPressureBar, tempC);
    if (!std::isfinite(relPressureBar))
        RaiseKey("gpl.pr.error.measured_pressure");
    const double absolute = relPressureBar + kGplStandardAtmosphereBar;
    if (!(absolute > 0))
        RaiseKey("gpl.pr.error.measured_pressure");
    double tolerance = 0;
    const TGPLPRResult r = PrBubblePointForProduct(productId, tempC, tolerance);
    const double deviation = std::fabs(absolute - r.PressureBar) * 100.0 / r.PressureBar;
    // The 1e-8 slack lets a deviation equal to the tolerance pass despite rounding.
    if (deviation > tolerance + 1e-8) {
        const QLocale loc = NumberLocale();
        RaiseText(GplFormatKey("gpl.pr.error.pressure_mismatch",
                            {loc.toString(absolute, 'f', 4), loc.toString(r.PressureBar, 'f', 4),
                             loc.toString(tolerance, 'g', 12)}));
    }
    return r.VapourDensity;
}

// method is compared exactly, so callers pass GetLiquidCalcMethod's lowered word. API errors come
// back as translated runtime_error texts.
double LiquidDensity(double tempC, double density15, const QString &method)
{
    if (method == QLatin1String("legacy_table"))
        return GplTableDensity(tempC, density15);
    if (method == QLatin1String("api_15c")) {
        TGPLAPI15Result result;
        try {
            return APILiquidDensity(result, tempC, density15);
        } catch (const EGPLAPI15Error &e) {
            RaiseText(TranslateUiText(QString::fromUtf8(e.what())));
        }
    }
    // Reached only for an unknown method word; the catch above never falls through, since
    // RaiseText does not return.
    RaiseKey("gpl.liquid.error.method");
}

// ---- legacy vapour model ----------------------------------------------------------

double AntoineVapourPressure(double T, double A, double B, double C)
{
    // log10 of the pressure is A - B/(T + C), with T in kelvin.
    return std::pow(10.0, A - B / (T + C));
}

double PropaneVapourPressure(double T)
{
    return RangedVapourPressure(T, kPropane, "propan");
}

double NButaneVapourPressure(double T)
{
    return RangedVapourPressure(T, kNButane, "n-butan");
}

double IsobutaneVapourPressure(double T)
{
    return RangedVapourPressure(T, kIsobutane, "i-butan");
}

// Raoult's law. P is the sum of x_i·Psat_i, and each y_i is x_i·Psat_i / P. Components below 1e-12
// are skipped, so their Antoine ranges are never checked: pure propane still works at temperatures
// outside the butane ranges.
void GplBubblePoint(const QString &productId, const QString &prefix, double tempC,
                    double &pressureBar, double &yPropane, double &yNButane,
                    double &yIsobutane, double &vapourMolarMass)
{
    // Checked before the kelvin conversion, so T is always above zero.
    if (tempC <= -273.15)
        RaiseText(prefix + QStringLiteral(": temperatura trebuie sa fie mai mare de -273.15 deg C."));
    double x[3] = {0, 0, 0};
    ReadGplComposition(productId, prefix, x[0], x[1], x[2]);
    const double T = tempC + 273.15;
    double (*const vapour[3])(double) = {PropaneVapourPressure, NButaneVapourPressure,
                                         IsobutaneVapourPressure};
    double psat[3] = {0, 0, 0};
    bool evaluated[3] = {false, false, false};
    double P = 0;
    for (int i = 0; i < 3; ++i) {
        if (x[i] > 1e-12) {
            psat[i] = vapour[i](T);
            evaluated[i] = true;
            P += x[i] * psat[i];
        }
    }
    if (P <= 0)
        RaiseText(prefix + QStringLiteral(": presiunea de echilibru GPL calculata este zero."));
    double y[3] = {0, 0, 0};
    for (int i = 0; i < 3; ++i)
        y[i] = evaluated[i] && psat[i] > 0 ? x[i] * psat[i] / P : 0.0;
    pressureBar = P;
    yPropane = y[0];
    yNButane = y[1];
    yIsobutane = y[2];
    // Both butane isomers use kGplButaneMolarMass. The division by 1000 gives the molar-mass form
    // that LegacyGasDensity multiplies in.
    vapourMolarMass = (kGplPropaneMolarMass * y[0] + kGplButaneMolarMass * y[1]
                       + kGplButaneMolarMass * y[2]) / 1000.0;
}

double LegacyGasPressure(const QString &productId, double tempC)
{
    double p = 0, y1 = 0, y2 = 0, y3 = 0, m = 0;
    // The prefix names the caller in every message GplBubblePoint and ReadGplComposition raise.
    GplBubblePoint(productId, QStringLiteral("FazaGazPres"), tempC, p, y1, y2, y3, m);
    return p;
}

// Ideal gas: density = P·M / (R·T), with the measured absolute bar times 100000 as P. The bubble
// point supplies only the vapour molar mass, not the pressure.
double LegacyGasDensity(const QString &productId, double relPressureBar, double tempC)
{
    const double absolute = relPressureBar + kGplStandardAtmosphereBar;
    if (!(absolute > 0))
        RaiseText(QStringLiteral("FazaGazDens: presiunea relativa duce la o presiune absoluta "
                                 "invalida. Presiunea relativa este asteptata in bar(g)."));
    double p = 0, y1 = 0, y2 = 0, y3 = 0, m = 0;
    GplBubblePoint(productId, QStringLiteral("FazaGazDens"), tempC, p, y1, y2, y3, m);
    return absolute * 100000.0 * m / (kGasConstant * (tempC + 273.15));
}

// ---- liquid density table -----------------------------------------------------------

// TableCellNumber with the label made only when it is needed: the lookup
// reads hundreds of cells per call.
template <typename Label>
static double CellNumber(const dasa &table, int row, int col, Label label)
{
    // Stored REAL values come as C-format text; that is tried first (its
    // result is the one TryParseFloat gives such a text).
    static const QLocale c = [] {
        // Group separators are refused, so "1,234" never reads as 1234 on this fast path. Any text
        // it rejects goes to TableCellNumber, which builds its label only then.
        QLocale l = QLocale::c();
        l.setNumberOptions(QLocale::RejectGroupSeparator | QLocale::OmitGroupSeparator);
        return l;
    }();
    // Out-of-range indices also fall through to TableCellNumber, which raises the table-shape key.
    if (row >= 0 && row < table.size() && col >= 0 && col < table.at(row).size()) {
        bool ok = false;
        const double v = c.toDouble(table.at(row).at(col), &ok);
        if (ok && std::isfinite(v))
            return v;
    }
    return TableCellNumber(table, row, col, label());
}

// Equal x values return y1 instead of dividing by zero; x outside [x1, x2] extrapolates. Example:
// (10, 500) to (20, 520) at x = 15 gives 510.
double LinearInterpolate(double x1, double x2, double y1, double y2, double x)
{
    if (std::fabs(x1 - x2) <= 1e-12)
        return y1;
    return y1 + (y2 - y1) * ((x - x1) / (x2 - x1));
}

// Inclusive, with a and b in either order.
bool IsBetween(double x, double a, double b)
{
    return (x >= a && x <= b) || (x >= b && x <= a);
}

bool IsPositiveFinite(double x)
{
    return std::isfinite(x) && x > 0;
}

double TableCellNumber(const dasa &table, int row, int col, const QString &label)
{
    if (row < 0 || row >= table.size() || col < 0 || col >= table.at(row).size())
        RaiseKey("gpl.density.error.table_shape");
    double v = 0;
    if (!TryParseFloat(table.at(row).at(col), v) || !std::isfinite(v))
        RaiseText(GplFormatKey("gpl.density.error.table_number", {label}));
    return v;
}

// Acts only on tables wider than 31 columns whose headers 1..30 equal 445 + 5·j exactly. Any other
// table is left as it is, so a mismatch never raises. Columns 1..n are then sorted by header,
// column 0 stays first, and every row must have the header row's width.
void ReorderExtendedColumns(dasa &table)
{
    if (table.isEmpty() || table.at(0).size() <= 31)
        return;
    for (int j = 1; j <= 30; ++j) {
        // An unreadable header among the first thirty raises here with its cell label.
        const double h = CellNumber(table, 0, j, [j] { return QStringLiteral("GPLdenstemp[0,%1]").arg(j); });
        if (h != 445.0 + 5.0 * j)
            return;
    }
    const int n = table.at(0).size() - 1;
    QVector<double> headers(n + 1);
    for (int j = 1; j <= n; ++j)
        headers[j] = CellNumber(table, 0, j, [j] { return QStringLiteral("GPLdenstemp[0,%1]").arg(j); });
    // Stable insertion sort of the column positions by header.
    QVector<int> order;
    order.reserve(n);
    for (int j = 1; j <= n; ++j) {
        int k = order.size();
        // k moves left only past strictly larger headers, so equal headers keep their order.
        // Example: headers 450, 455, ... plus a column 32 of 452.5 give the order 1, 32, 2, ...
        while (k > 0 && headers[order[k - 1]] > headers[j])
            --k;
        order.insert(k, j);
    }
    const int width = table.at(0).size();
    for (dsa &row : table) {
        if (row.size() != width)
            RaiseKey("gpl.density.error.table_shape");
        dsa rebuilt;
        rebuilt.reserve(width);
        rebuilt.append(row.at(0));
        for (int j : order)
            rebuilt.append(row.at(j));
        row = rebuilt;
    }
}

// Finds the bracketing data rows of tempC (step 7 of the lookup) in rows
// 1 ... n-1 of temps; false when there are none.
static bool BracketRows(const QVector<double> &temps, double tempC, int &lower, int &upper)
{
    const int rows = temps.size();
    for (int r = 1; r < rows; ++r) {
        // An exact match uses one row, so lower equals upper.
        if (tempC == temps[r]) {
            lower = upper = r;
            return true;
        }
        // Relies on ascending temperatures; row 0 is the header and is skipped. Example:
        // temperatures -20, -10, 0 in rows 1..3 give rows 1 and 2 for -15, and row 3 alone for 0.
        if (r < rows - 1 && temps[r] < tempC && tempC < temps[r + 1]) {
            lower = r;
            upper = r + 1;
            return true;
        }
    }
    return false;
}

namespace {

// Reads column 1 of the index (column 0 is rowid); temps[0] stays 0 for the header row. Values
// must rise strictly, or table_order is raised.
QVector<double> StrictTemperatures(const dasa &index)
{
    const int rows = index.size();
    QVector<double> temps(rows, 0.0);
    for (int k = 1; k < rows; ++k) {
        temps[k] = CellNumber(index, k, 1, [k] { return QStringLiteral("GPLdenstemp[%1,0]").arg(k); });
        if (k > 1 && !(temps[k] > temps[k - 1]))
            RaiseKey("gpl.density.error.table_order");
    }
    return temps;
}

// The table as last read, shared by every thread until the file changes:
// the lookup needs it on every call, but it changes only when a migration or
// an editor writes. Kept are the texts as read and the outcome of each step
// that depends on them alone, so every check and message of a call is the
// same as on a fresh read (a step that failed is simply run again, and
// raises its message then).
struct TGplTableRead {
    dasa index;                     // rowid, temp
    QHash<qlonglong, dsa> rowsById; // every column, as SELECT * gives them
    QVector<double> looseTemps;     // the bracketing pass
    // False as soon as a temperature fails to parse or fails to rise; lookups then fetch only the
    // header row.
    bool looseUsable = false;
    bool strictDone = false;        // the checking pass ran through
    QVector<double> strictTemps;
    // The rows with the extended columns in order, and each cell as the
    // checks read it (NaN where the check raises).
    bool reordered = false;
    QHash<qlonglong, dsa> reorderedById;
    QHash<qlonglong, QVector<double>> numbersById;
};

void ReadGplTable(TGplTableRead &read)
{
    // Both reads order by rowid, so row k of index and the k-th kept row describe the same rowid.
    DbSelect(read.index, QStringLiteral("SELECT rowid,`temp` FROM `GPLdenstemp` ORDER BY rowid"));
    dasa all;
    DbSelect(all, QStringLiteral("SELECT rowid,* FROM `GPLdenstemp` ORDER BY rowid"));
    QVector<qlonglong> ids;
    dasa rows;
    for (const dsa &row : std::as_const(all)) {
        bool ok = false;
        const qlonglong id = row.value(0).toLongLong(&ok);
        // A row whose rowid is not an integer is left out of every map.
        if (!ok)
            continue;
        ids << id;
        // mid(1) drops the rowid, leaving the columns exactly as SELECT * gives them.
        rows << row.mid(1);
        read.rowsById.insert(id, rows.last());
    }
    const int n = read.index.size();
    read.looseTemps = QVector<double>(n, 0.0);
    read.looseUsable = true;
    for (int k = 1; k < n && read.looseUsable; ++k) {
        double t = 0;
        // The first data row has nothing before it to compare with.
        read.looseUsable = TryParseFloat(TableCell(read.index, k, 1), t) && std::isfinite(t)
                           && (k == 1 || t > read.looseTemps[k - 1]);
        read.looseTemps[k] = t;
    }
    // A failed strict pass is swallowed and strictDone stays false. Each lookup then runs
    // StrictTemperatures itself and raises there.
    try {
        if (n >= 2) {
            read.strictTemps = StrictTemperatures(read.index);
            read.strictDone = true;
        }
    } catch (const std::exception &) {
    }
    // The header is the first row by rowid, as in every call's own read, so
    // ordering the columns of the whole table orders each call's rows alike.
    try {
        ReorderExtendedColumns(rows);
        read.reordered = true;
    } catch (const std::exception &) {
        // With reordered false, each lookup reorders its own rows and raises the same error on
        // them.
        return;
    }
    for (int i = 0; i < rows.size(); ++i) {
        QVector<double> numbers(rows.at(i).size(), std::numeric_limits<double>::quiet_NaN());
        for (int j = 1; j < numbers.size(); ++j) {
            try {
                // The label is never shown: a failing cell stays NaN, and the lookup reads it
                // again with its real label.
                numbers[j] = CellNumber(rows, i, j, [] { return QString(); });
            } catch (const std::exception &) {
            }
        }
        read.reorderedById.insert(ids.at(i), rows.at(i));
        read.numbersById.insert(ids.at(i), numbers);
    }
}

// The cache key is the file stamp plus the locale name and decimal mark. An empty stamp never
// matches, so every call then reads again. The mutex is held through the read, so concurrent
// callers wait for one read instead of each doing their own.
std::shared_ptr<const TGplTableRead> GplTableSnapshot()
{
    static QMutex lock;
    static QString keptStamp;
    static std::shared_ptr<const TGplTableRead> kept;
    // The parsing of the kept texts follows the number format as well.
    const QLocale numbers = NumberLocale();
    const QString file = DbFileStamp(kAppDatabase);
    const QString stamp = file.isEmpty() ? QString()
                                         : file + QLatin1Char('|') + numbers.name() + QLatin1Char('|')
                                               + numbers.decimalPoint();
    QMutexLocker locker(&lock);
    if (kept && !stamp.isEmpty() && stamp == keptStamp)
        return kept;
    auto read = std::make_shared<TGplTableRead>();
    ReadGplTable(*read);
    // Taken before the read: a commit during it moves the stamp, and the
    // next call reads again.
    keptStamp = stamp;
    kept = read;
    // Callers keep their own shared_ptr, so a later replacement of kept does not pull the table
    // out from under a running lookup.
    return read;
}

} // namespace

double GplTableDensity(double tempC, double density15)
{
    if (!std::isfinite(tempC))
        RaiseKey("gpl.density.error.temperature");
    if (!IsPositiveFinite(density15))
        RaiseKey("gpl.density.error.reference_density");
    // Of the table only what the lookup uses is parsed: all temperatures,
    // then the header row and the one or two bracketing rows. Checks and
    // results are those of the whole-table read.
    const std::shared_ptr<const TGplTableRead> snapshot = GplTableSnapshot();
    const TGplTableRead &read = *snapshot;
    const dasa &index = read.index;
    // At least the header and one data row are needed.
    if (index.size() < 2)
        RaiseKey("gpl.density.error.table_missing");
    const int rows = index.size();
    QVector<double> temps = read.looseTemps;
    const bool tempsUsable = read.looseUsable;
    int lower = -1, upper = -1;
    // The loose bracket only chooses which rows to take; the strict pass below decides whether
    // they stand.
    if (tempsUsable)
        BracketRows(temps, tempC, lower, upper);
    // Always the header's rowid; both bracket rowids only when a bracket was found.
    QStringList wanted{TableCell(index, 0, 0)};
    if (lower > 0)
        wanted << TableCell(index, lower, 0) << TableCell(index, upper, 0);
    for (const QString &id : wanted) {
        bool ok = false;
        id.toLongLong(&ok);
        if (!ok)
            RaiseKey("gpl.density.error.table_missing");
    }
    // As "SELECT * ... WHERE rowid IN (wanted) ORDER BY rowid" gives them.
    QVector<qlonglong> ids;
    for (const QString &id : wanted)
        ids << id.toLongLong();
    // Sorting and dropping duplicates mirror ORDER BY rowid. An exact match yields one data row,
    // and the header stays first because index is ordered by rowid.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    dasa table;
    QVector<const QVector<double> *> numbers;
    for (qlonglong id : std::as_const(ids)) {
        const auto &rowsById = read.reordered ? read.reorderedById : read.rowsById;
        const auto it = rowsById.constFind(id);
        // A missing row is skipped here and caught by the row-count check further down.
        if (it == rowsById.constEnd())
            continue;
        table << it.value();
        if (read.reordered)
            numbers << &read.numbersById.constFind(id).value();
    }
    // Same ordering as the full read: the header row is the same, so the same columns move or the
    // same error is raised.
    if (!read.reordered)
        ReorderExtendedColumns(table);
    // A cell as the checks read it: from the kept reading when it parsed,
    // otherwise read here (which raises the cell's message).
    auto number = [&](int at, int col, auto label) {
        // Kept numbers exist only for a reordered snapshot; otherwise, or for a NaN cell, the text
        // is parsed here with its label.
        if (at < numbers.size() && col < numbers.at(at)->size()) {
            const double v = numbers.at(at)->at(col);
            if (!std::isnan(v))
                return v;
        }
        return CellNumber(table, at, col, label);
    };
    if (table.isEmpty() || table.at(0).size() < 2)
        RaiseKey("gpl.density.error.table_missing");

    const int width = table.at(0).size();
    QVector<double> headers(width, 0.0);
    // Headers must be positive and rise strictly from left to right.
    for (int j = 1; j < width; ++j) {
        auto label = [j] { return QStringLiteral("GPLdenstemp[0,%1]").arg(j); };
        headers[j] = number(0, j, label);
        if (!(headers[j] > 0))
            RaiseText(GplFormatKey("gpl.density.error.table_number", {label()}));
        if (j > 1 && !(headers[j] > headers[j - 1]))
            RaiseKey("gpl.density.error.table_order");
    }
    temps = read.strictDone ? read.strictTemps : StrictTemperatures(index);
    auto rangeError = [&]() {
        RaiseText(GplFormatKey("gpl.density.error.temperature_range", {GeneralText(tempC)}));
    };
    // Temperatures outside the first and last data rows are refused before bracketing.
    if (tempC < temps[1] || tempC > temps[rows - 1])
        rangeError();
    if (!BracketRows(temps, tempC, lower, upper))
        rangeError();
    // The rows read: the header, then lower and upper (one row when equal).
    if (table.size() != (lower == upper ? 2 : 3))
        RaiseKey("gpl.density.error.table_shape");

    // Only the bracketing rows are validated.
    QVector<QVector<double>> cells(2, QVector<double>(width, 0.0));
    for (int r = lower; r <= upper; ++r) {
        QVector<double> &line = cells[r - lower];
        double previous = 0;
        bool havePrevious = false;
        // Table row 1 holds the lower row and row 2 the upper one; when they are equal only row 1
        // is read.
        const int at = 1 + (r - lower);
        if (table.at(at).size() != width)
            RaiseKey("gpl.density.error.table_shape");
        for (int j = 1; j < width; ++j) {
            const double v = number(at, j, [r, j] { return QStringLiteral("GPLdenstemp[%1,%2]").arg(r).arg(j); });
            if (v < 0)
                RaiseKey("gpl.density.error.table_negative");
            if (v > 0) {
                if (havePrevious && !(v > previous))
                    RaiseKey("gpl.density.error.table_order");
                previous = v;
                havePrevious = true;
            }
            line[j] = v;
        }
    }
    QVector<double> R(width, 0.0);
    double previousR = 0;
    bool havePreviousR = false;
    for (int j = 1; j < width; ++j) {
        const double a = cells[0][j];
        // With lower equal to upper this is the same row as a.
        const double b = cells[upper - lower][j];
        if (!(a > 0) || !(b > 0))
            continue; // a zero cell: no value in this column
        // A column's value must not fall from the lower temperature to the upper one.
        if (lower != upper && a > b)
            RaiseKey("gpl.density.error.table_temperature_order");
        // Example: temperatures -10 and 0, values 500 and 510, tempC -5 give 505.
        const double v = lower == upper ? a : LinearInterpolate(temps[lower], temps[upper], a, b, tempC);
        if (!IsPositiveFinite(v))
            RaiseText(GplFormatKey("gpl.density.error.table_number", {QStringLiteral("GPLdenstemp[Ti,%1]").arg(j)}));
        // The interpolated values of the used columns must also rise strictly across the columns.
        if (havePreviousR && !(v > previousR))
            RaiseKey("gpl.density.error.table_order");
        previousR = v;
        havePreviousR = true;
        R[j] = v;
    }
    // An empty column resets previous, so an interpolation never spans a gap in the columns.
    int previous = -1;
    for (int j = 1; j < width; ++j) {
        if (!(R[j] > 0)) {
            previous = -1;
            continue;
        }
        if (density15 == R[j])
            return headers[j];
        if (previous >= 0 && IsBetween(density15, R[previous], R[j]))
            return LinearInterpolate(R[previous], R[j], headers[previous], headers[j], density15);
        previous = j;
    }
    // Reached when density15 lies outside every run of adjacent filled columns.
    RaiseText(GplFormatKey("gpl.density.error.density_range", {GeneralText(density15), GeneralText(tempC)}));
}
