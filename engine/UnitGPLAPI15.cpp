/*
 * Corrects light hydrocarbon liquid density for temperature by the reference-fluid method.
 * APILiquidDensity rounds its inputs and uses SolveRelativeDensity60 to turn the density at 15 °C
 * into a relative density at 60 °F. It then divides two ComputeCTL values so the correction is
 * referred to 15 °C. ComputeCTL blends the two tabulated reference fluids that bracket a relative
 * density, each given by a saturated-density correlation in reduced temperature. Every failure
 * throws EGPLAPI15Error with "gpl.api15.error." plus a short reason, and the result record keeps
 * whatever was filled in before the failing check.
 */
#include "UnitGPLAPI15.h"

#include "functions4all.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace {

// Reference temperatures in kelvin; kWater60F divides a density in kg/m3 to give a relative
// density at 60 °F.
constexpr double kT60F = 288.7055555555555;
constexpr double kT15C = 288.15;
constexpr double kWater60F = 999.016;

// rd60 is the bracketing key, ascending through kFluids; Tc bounds the reduced temperature, and
// rhoc with k1..k4 feed ReferenceSaturatedDensity.
struct ReferenceFluid {
    double rd60;
    double Tc;
    double Zc;
    double rhoc;
    double k1, k2, k3, k4;
};

// The twelve reference fluids, ascending relative density (index 0..11).
constexpr std::array<ReferenceFluid, 12> kFluids{{
    {0.325022, 298.11, 0.27998, 6.250, 2.54616855327, -0.058244177754, 0.803398090807, -0.745720314137}, // EE 68/32
    {0.355994, 305.33, 0.28220, 6.870, 1.89113042610, -0.370305782347, -0.544867288720, 0.337876634952}, // ethane
    {0.429277, 333.67, 0.28060, 5.615, 2.20970078464, -0.294253708172, -0.405754420098, 0.319443433421}, // EP 65/35
    {0.470381, 352.46, 0.27930, 5.110, 2.25341981320, -0.266542138024, -0.372756711655, 0.384734185665}, // EP 35/65
    {0.507025, 369.78, 0.27626, 5.000, 1.96568366933, -0.327662435541, -0.417979702538, 0.303271602831}, // propane
    {0.562827, 407.85, 0.28326, 3.860, 2.04748034410, -0.289734363425, -0.330345036434, 0.291757103132}, // i-butane
    {0.584127, 425.16, 0.27536, 3.920, 2.03734743118, -0.299059145695, -0.418883095671, 0.380367738748}, // n-butane
    {0.624285, 460.44, 0.27026, 3.247, 2.06541640707, -0.238366208840, -0.161440492247, 0.258681568613}, // i-pentane
    {0.631054, 469.65, 0.27235, 3.200, 2.11263474494, -0.261269413560, -0.291923445075, 0.308344290017}, // n-pentane
    {0.657167, 498.05, 0.26706, 2.727, 2.02382197871, -0.423550090067, -1.152810982570, 0.950139001678}, // i-hexane
    {0.664064, 507.35, 0.26762, 2.704, 2.17134547773, -0.232997313405, -0.267019794036, 0.378629524102}, // n-hexane
    {0.688039, 540.15, 0.26312, 2.315, 2.19773533433, -0.275056764147, -0.447144095029, 0.493770995799}, // n-heptane
}};

// The reason is appended to the prefix, so the key reaches callers through what().
[[noreturn]] void RaiseAPI15Error(const char *reason)
{
    throw EGPLAPI15Error(std::string("gpl.api15.error.") + reason);
}

// With tau = 1 - Tr, the density is rhoc scaled by a ratio of tau powers, so Tr = 1 gives exactly
// rhoc. A negative tau would make pow return NaN, hence the throw; !(Tr > 0) also rejects NaN.
double ReferenceSaturatedDensity(int i, double Tr)
{
    if (Tr > 1.0 || !(Tr > 0.0))
        RaiseAPI15Error("supercritical");
    const ReferenceFluid &f = kFluids[i];
    const double tau = 1.0 - Tr;
    return f.rhoc * (1.0 + (f.k1 * std::pow(tau, 0.35) + f.k3 * tau * tau + f.k4 * tau * tau * tau)
                               / (1.0 + f.k2 * std::pow(tau, 0.65)));
}

// RD on the straight line through (v1, rd1) and (v2, rd2), at value x.
double LinearInterpolateRd(double v1, double v2, double rd1, double rd2, double x)
{
    return rd1 + (rd2 - rd1) * (x - v1) / (v2 - v1);
}

} // namespace

// n = round(1/step), so step 0.05 gives 20; the small term lets values a hair below an exact half
// round up. For example 12.345 gives a = 246.9, then floor(247.4) = 247, then 247/20 = 12.35; the
// sign is restored afterwards, so -12.345 gives -12.35.
double RoundToStep(double x, double step)
{
    const double n = std::round(1.0 / step);
    const double a = x * n;
    const double mag = std::fabs(a);
    const double r = std::floor(mag + 0.5 + std::max(mag, 1.0) * 4e-15) / n;
    return a < 0 ? -r : r;
}

double ComputeCTL(double rd60, double T)
{
    // Records i-1 and i bracket rd60 (0-based records, i = 1..11).
    int i = 1;
    // The loop stops at the first record whose rd60 is not below the input, or at 11. For example
    // rd60 = 0.52 gives i = 5 (propane / i-butane) and delta ≈ 0.2325; inputs beyond either end
    // use the end pair with delta outside 0..1.
    while (i < 11 && rd60 > kFluids[i].rd60)
        ++i;
    const ReferenceFluid &f1 = kFluids[i - 1];
    const ReferenceFluid &f2 = kFluids[i];
    const double delta = (rd60 - f1.rd60) / (f2.rd60 - f1.rd60);
    const double Tc = f1.Tc + delta * (f2.Tc - f1.Tc);
    const double Tr = T / Tc;
    if (Tr > 1.0)
        RaiseAPI15Error("supercritical");
    // With delta = 0 the blend gives r1, and with delta = 1 it gives h·r2.
    const double h = (f1.Zc * f1.rhoc) / (f2.Zc * f2.rhoc);
    const double Tr60 = kT60F / Tc;
    auto scaled = [&](double tr) {
        const double r1 = ReferenceSaturatedDensity(i - 1, tr);
        const double r2 = ReferenceSaturatedDensity(i, tr);
        return r1 / (1.0 + delta * (r1 / (h * r2) - 1.0));
    };
    // Ratio of the blended density at T to the one at 60 °F, both at the same interpolated Tc.
    const double ctl = scaled(Tr) / scaled(Tr60);
    if (!std::isfinite(ctl) || ctl <= 0.0)
        RaiseAPI15Error("result");
    return ctl;
}

double SolveRelativeDensity60(double x, double T)
{
    // v[k] is each reference fluid's density at T relative to water at 60 °F. A fluid above its Tc
    // gets -rd60, so it always sorts below any positive target x.
    std::array<double, 12> v{};
    for (int k = 0; k < 12; ++k) {
        const ReferenceFluid &f = kFluids[k];
        if (T > f.Tc)
            v[k] = -f.rd60;
        else
            v[k] = f.rd60 * ReferenceSaturatedDensity(k, T / f.Tc)
                   / ReferenceSaturatedDensity(k, kT60F / f.Tc);
    }
    int j = 1;
    // j becomes the first record with v[j] > x, or 11; a target above v[11] fails the check below.
    while (j < 11 && x >= v[j])
        ++j;
    double hiRd = kFluids[j].rd60, hiV = v[j];
    if (hiV < x)
        RaiseAPI15Error("density");
    double loRd = kFluids[j - 1].rd60, loV = v[j - 1];
    // When the lower fluid is supercritical, the lower bound is moved to the rd60 whose
    // interpolated Tc equals T, floored at 0.35.
    if (T > kFluids[j - 1].Tc) {
        const ReferenceFluid &a = kFluids[j - 1];
        const ReferenceFluid &b = kFluids[j];
        loRd = std::max(0.35, a.rd60 + (b.rd60 - a.rd60) * (T - a.Tc) / (b.Tc - a.Tc));
        loV = loRd * ComputeCTL(loRd, T);
    }
    if (loV > x)
        RaiseAPI15Error("density");

    for (int iter = 0; iter < 10; ++iter) {
        // Clamping keeps the trial point strictly inside the bracket even when x sits at one end.
        const double w = std::clamp((x - loV) / (hiV - loV), 0.001, 0.999);
        const double m = loRd + (hiRd - loRd) * w;
        const double f = m * ComputeCTL(m, T);
        if (loV <= x && x <= f && m - loRd < 1e-8)
            return m;
        if (f <= x && x <= hiV && hiRd - m < 1e-8)
            return m;
        // q, t, r and u fit rd as a quadratic in v through the lower end, the trial point and the
        // upper end; cand evaluates that quadratic at x.
        const double q = (hiV - loV) / (f - loV);
        const double t = ((hiRd - loRd) - (m - loRd) * q)
                         / ((hiV * hiV - loV * loV) - (f * f - loV * loV) * q);
        const double r = ((hiRd - loRd) - t * (hiV * hiV - loV * loV)) / (hiV - loV);
        const double u = loRd - r * loV - t * loV * loV;
        double cand = r * x + t * x * x + u;
        if (cand < loRd)
            cand = LinearInterpolateRd(loV, f, loRd, m, x);
        else if (cand > hiRd)
            cand = LinearInterpolateRd(f, hiV, m, hiRd, x);
        if (!std::isfinite(cand))
            RaiseAPI15Error("convergence");
        const double n = cand * ComputeCTL(cand, T);
        if (std::fabs(n - x) < 1e-8)
            return cand;
        // The candidate replaces the end on its own side, and the trial point tightens the
        // opposite end when it lies beyond x.
        if (x >= n) {
            if (f > x) {
                hiRd = m;
                hiV = f;
            }
            loRd = cand;
            loV = n;
        } else {
            if (f < x) {
                loRd = m;
                loV = f;
            }
            hiRd = cand;
            hiV = n;
        }
    }
    RaiseAPI15Error("convergence");
}

double APILiquidDensity(TGPLAPI15Result &result, double tempC, double density15)
{
    // Callers come from Qt work (formulas, tables): full speed from here on.
    ClearVectorState();
    result = TGPLAPI15Result();
    // Raw inputs are checked on wide ranges, then the rounded ones on narrow ranges. For example
    // 93.02 rounds to 93.0 and passes, while 93.03 rounds to 93.05 and fails.
    if (!std::isfinite(tempC) || !std::isfinite(density15))
        RaiseAPI15Error("input");
    if (tempC < -47.0 || tempC > 94.0)
        RaiseAPI15Error("temperature");
    if (density15 < 350.0 || density15 > 689.0)
        RaiseAPI15Error("density");
    result.TemperatureC = RoundToStep(tempC, 0.05);
    result.Density15 = RoundToStep(density15, 0.1);
    if (result.TemperatureC < -46.0 || result.TemperatureC > 93.0)
        RaiseAPI15Error("temperature");
    if (result.Density15 < 351.7 || result.Density15 > 687.8)
        RaiseAPI15Error("density");
    result.RelativeDensity60 = SolveRelativeDensity60(result.Density15 / kWater60F, kT15C);
    if (result.RelativeDensity60 < 0.34995 || result.RelativeDensity60 >= 0.68805)
        RaiseAPI15Error("reference_density");
    // The unrounded ratio is kept, but Density uses the CTL rounded to 5 decimals times the
    // rounded Density15. For example 510.0 × 0.97123 = 495.3273, which is not rounded further.
    result.CTLUnrounded = ComputeCTL(result.RelativeDensity60, result.TemperatureC + 273.15)
                          / ComputeCTL(result.RelativeDensity60, kT15C);
    if (!std::isfinite(result.CTLUnrounded) || result.CTLUnrounded <= 0.0)
        RaiseAPI15Error("result");
    result.CTL = RoundToStep(result.CTLUnrounded, 1e-5);
    result.Density = result.Density15 * result.CTL;
    return result.Density;
}
