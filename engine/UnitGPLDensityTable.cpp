#include "UnitGPLDensityTable.h"

#include "UnitGPLAPI15.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QVariant>

#include <cmath>

namespace {

constexpr double kWater60F = 999.016;
constexpr double kT15C = 288.15;
// Relative densities at 60 °F that the method accepts.
constexpr double kRdLow = 0.34995;
constexpr double kRdHigh = 0.68805;
constexpr double kDensity15Low = 351.7;
constexpr double kDensity15High = 687.8;

// Density at T (kg/m3) of the fluid with relative density rd at 60 °F; the
// density at 15 °C is the same expression at 15 °C. NaN when supercritical.
double DensityAt(double rd, double T)
{
    try {
        return kWater60F * rd * ComputeCTL(rd, T);
    } catch (const EGPLAPI15Error &) {
        return std::nan("");
    }
}

// The method's own unrounded path from a density at 15 °C to one at tempC:
// its relative density solver, then the CTL ratio. NaN where it fails.
double MethodDensityAt(double tempC, double density15)
{
    try {
        const double rd = SolveRelativeDensity60(density15 / kWater60F, kT15C);
        return density15 * ComputeCTL(rd, tempC + 273.15) / ComputeCTL(rd, kT15C);
    } catch (const EGPLAPI15Error &) {
        return std::nan("");
    }
}

// The relative density solver stops at a tolerance of its own; refine the
// estimate against the method itself so both agree at the grid points.
double PolishWithMethod(double tempC, double densityAtT, double estimate)
{
    auto reaches = [&](double d15) {
        const double d = MethodDensityAt(tempC, d15);
        return std::isfinite(d) && d >= densityAtT;
    };
    double lo = estimate - 0.05, hi = estimate + 0.05;
    if (reaches(lo) || !reaches(hi))
        return estimate;
    for (int i = 0; i < 60 && hi - lo > 1e-12; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (reaches(mid))
            hi = mid;
        else
            lo = mid;
    }
    const double a = MethodDensityAt(tempC, lo), b = MethodDensityAt(tempC, hi);
    return std::fabs(a - densityAtT) < std::fabs(b - densityAtT) ? lo : hi;
}

} // namespace

QVector<double> GplFinalHeaders()
{
    QVector<double> h;
    for (int v = 450; v <= 595; v += 5)
        h << v;
    for (int v = 195; v <= 445; v += 5)
        h << v;
    for (int v = 600; v <= 740; v += 5)
        h << v;
    return h;
}

double Api15InverseDensity15(double tempC, double densityAtT)
{
    const double T = tempC + 273.15;
    // The density at T rises with the relative density; a supercritical
    // (too light) fluid counts as below.
    auto reaches = [&](double rd) {
        const double d = DensityAt(rd, T);
        return std::isfinite(d) && d >= densityAtT;
    };
    double lo = kRdLow, hi = kRdHigh;
    if (!reaches(hi) || reaches(lo))
        return 0.0;
    for (int i = 0; i < 200 && hi - lo > 1e-15; ++i) {
        const double mid = 0.5 * (lo + hi);
        if (reaches(mid))
            hi = mid;
        else
            lo = mid;
    }
    const double rd = hi;
    if (!(std::fabs(DensityAt(rd, T) - densityAtT) < 1e-6))
        return 0.0;
    // Divide by the method's own CTL (a ratio to 15 °C), so that the 15 °C
    // row holds the headers exactly.
    const double ctl = DensityAt(rd, T) / DensityAt(rd, kT15C);
    double d15 = densityAtT / ctl;
    if (tempC != 15.0)
        d15 = PolishWithMethod(tempC, densityAtT, d15);
    if (!std::isfinite(d15) || d15 < kDensity15Low || d15 > kDensity15High)
        return 0.0;
    try {
        TGPLAPI15Result check;
        APILiquidDensity(check, tempC, d15);
    } catch (const EGPLAPI15Error &) {
        return 0.0;
    }
    return d15;
}

TGPLTable BuildApi15GplTable()
{
    const QVector<double> headers = GplFinalHeaders();
    TGPLTable table;
    table.reserve(280);
    QVector<double> header;
    header << 99.0 << headers;
    table << header;
    for (int k = 0; k < 279; ++k) {
        const double t = -46.0 + 0.5 * k;
        QVector<double> row;
        row.reserve(headers.size() + 1);
        row << t;
        for (double h : headers)
            row << Api15InverseDensity15(t, h);
        table << row;
    }
    return table;
}

bool GenerateGplDensityTable(QSqlDatabase &db, QString &error)
{
    const TGPLTable table = BuildApi15GplTable();
    const int width = table.at(0).size();
    QStringList columns, definitions, params;
    for (int c = 0; c < width; ++c) {
        const QString name = c == 0 ? QStringLiteral("temp") : QStringLiteral("c%1").arg(c);
        columns << SqlIdent(name);
        definitions << SqlIdent(name) + QStringLiteral(" REAL");
        params << QStringLiteral(":p%1").arg(c);
    }
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("DROP TABLE IF EXISTS `GPLdenstemp`"))
        || !q.exec(QStringLiteral("CREATE TABLE `GPLdenstemp` (") + definitions.join(QLatin1Char(','))
                   + QLatin1Char(')'))) {
        error = q.lastError().text();
        return false;
    }
    if (!q.prepare(QStringLiteral("INSERT INTO `GPLdenstemp`(") + columns.join(QLatin1Char(','))
                   + QStringLiteral(") VALUES(") + params.join(QLatin1Char(',')) + QLatin1Char(')'))) {
        error = q.lastError().text();
        return false;
    }
    for (const QVector<double> &row : table) {
        for (int c = 0; c < width; ++c)
            q.bindValue(c, row.at(c));
        if (!q.exec()) {
            error = q.lastError().text();
            return false;
        }
    }
    return true;
}
