#pragma once
// LPG (GPL) calculations of the plan engine: product composition and method
// choice, the legacy vapour model, the liquid density table and the dispatch
// to the Peng-Robinson and API MPMS 11.2.4 models.
//
// Every failure leaves these routines as std::runtime_error whose what() is
// the UTF-8 text to show (QString::fromUtf8(e.what())): the legacy model's
// Romanian texts as they stand, the other ones already translated.

#include <QString>

#include <QVector>

#include <array>

#include "functions4all.h"

// A whole `GPLdenstemp` content: row 0 the header row, column 0 the temperature.
using TGPLTable = QVector<QVector<double>>;

// Standard atmosphere, for gauge <-> absolute pressure (bar).
inline constexpr double kGplStandardAtmosphereBar = 1.01325;
// Molar masses (g/mol) used to turn mass percentages into mole amounts.
inline constexpr double kGplPropaneMolarMass = 44.09562;
inline constexpr double kGplButaneMolarMass = 58.1222;

// "fazagazpres" yields an absolute pressure while "fazagazdens" takes a gauge
// one: a plan that feeds the first into the second converts with this.
inline double GaugeFromAbsoluteBar(double absoluteBar)
{
    return absoluteBar - kGplStandardAtmosphereBar;
}

// The translated text of a catalog key with its %1, %2 ... filled in; a text
// without placeholders (a key without translation) is given as it is.
QString GplFormatKey(const char *key, const QStringList &args);

// ---- composition and method choice ----------------------------------------
QString NormalizeBasis(const QString &text);
// Legacy composition: mole fractions propane, n-butane, isobutane. Messages
// begin with the prefix ("FazaGazPres" or "FazaGazDens").
void ReadGplComposition(const QString &productId, const QString &prefix, double &propane,
                        double &nButane, double &isoButane);
// Peng-Robinson composition (propane, n-butane, isobutane) and tolerance (%).
void ReadPrComposition(const QString &productId, std::array<double, 3> &fractions,
                       double &tolerancePercent);
// "legacy_ideal" or "peng_robinson".
QString GetGasCalcMethod(const QString &productId);
// "legacy_table" or "api_15c".
QString GetLiquidCalcMethod(const QString &productId);

// ---- the three entry points of the plan engine -----------------------------
// "fazagazpres": absolute equilibrium pressure in bar.
double GasPressure(const QString &productId, double tempC);
// "fazagazdens": vapour density in kg/m3; relPressureBar is a gauge pressure.
double GasDensity(const QString &productId, double relPressureBar, double tempC);
// "gpldens" with a product: method "legacy_table" or "api_15c" (exact).
double LiquidDensity(double tempC, double density15, const QString &method);
// "gpldens" without a product: the table `GPLdenstemp`.
double GplTableDensity(double tempC, double density15);

// ---- legacy vapour model (Antoine, Raoult, ideal gas) ----------------------
double AntoineVapourPressure(double T, double A, double B, double C);
// T in kelvin; bar. Outside every range: the "FazaGazPres: ..." message.
double PropaneVapourPressure(double T);
double NButaneVapourPressure(double T);
double IsobutaneVapourPressure(double T);
void GplBubblePoint(const QString &productId, const QString &prefix, double tempC,
                    double &pressureBar, double &yPropane, double &yNButane,
                    double &yIsobutane, double &vapourMolarMass);
double LegacyGasPressure(const QString &productId, double tempC);
double LegacyGasDensity(const QString &productId, double relPressureBar, double tempC);

// ---- liquid density table helpers -------------------------------------------
double TableCellNumber(const dasa &table, int row, int col, const QString &label);
void ReorderExtendedColumns(dasa &table);
double LinearInterpolate(double x1, double x2, double y1, double y2, double x);
bool IsBetween(double x, double a, double b);
bool IsPositiveFinite(double x);
