/*
 * Finds the bubble point of a propane, n-butane and isobutane liquid with the Peng-Robinson
 * equation of state. PRBubblePoint normalises the composition, builds each component's a and b at
 * T, and starts from a Wilson pressure estimate. It then repeatedly calls SolveVapourComposition,
 * which fixes the vapour composition by successive substitution of fugacity ratios and returns the
 * log of their sum, and scales the pressure by that until it is near zero. EvaluatePhase mixes the
 * parameters with geometric-mean cross terms, picks a root from SolvePRCubic and yields ln
 * fugacity coefficients. Pressures are in bar and are converted to Pa inside the formulas, and
 * failures throw EGPLPRError with the key as given.
 */
#include "UnitGPLPengRobinson.h"

#include "functions4all.h"

#include <algorithm>
#include <cmath>

namespace {

// Gas constant in J/(mol K); with M in kg/mol, densities come out in kg/m3.
constexpr double kR = 8.31446261815324;
constexpr double kSqrt2 = 1.41421356237309504880;
constexpr double kPi = 3.14159265358979323846;

struct Component {
    double Tc;    // K
    double Pc;    // Pa
    double omega;
    double M;     // kg/mol
};

// Fixed order: propane, n-butane, isobutane.
constexpr std::array<Component, 3> kComponents{{
    {369.89, 4251200.0, 0.1521, 0.04409562},
    {425.125, 3796000.0, 0.200810094644, 0.0581222},
    {407.817, 3629000.0, 0.183531783208, 0.0581222},
}};

[[noreturn]] void RaisePRError(const char *key)
{
    throw EGPLPRError(key);
}

// T is in kelvin, limited to -10 ... 50 °C.
void CheckPRTemperature(double T)
{
    if (!std::isfinite(T) || T < 263.15 || T > 323.15)
        RaisePRError("gpl.pr.error.temperature_range");
}

// Checked on every outer round, so a pressure that drifts outside 0.01 ... 30 bar stops the
// search.
void CheckPRPressure(double P)
{
    if (!std::isfinite(P) || P < 0.01 || P > 30.0)
        RaisePRError("gpl.pr.error.pressure_range");
}

// Each fraction must lie in [0, 1] and the sum must be within 1e-8 of 1, so an all-zero input
// fails; the division only removes that small residue.
std::array<double, 3> NormalizeComposition(const std::array<double, 3> &x)
{
    double sum = 0;
    for (double v : x) {
        if (!std::isfinite(v) || v < 0.0 || v > 1.0)
            RaisePRError("gpl.pr.error.composition");
        sum += v;
    }
    if (std::fabs(sum - 1.0) > 1e-8)
        RaisePRError("gpl.pr.error.composition");
    std::array<double, 3> out{};
    for (int i = 0; i < 3; ++i)
        out[i] = x[i] / sum;
    return out;
}

// A zero sum arises only inside the iterations, so it is reported as a convergence failure.
void NormalizeFractions(std::array<double, 3> &y)
{
    const double sum = y[0] + y[1] + y[2];
    if (!std::isfinite(sum) || sum <= 0.0)
        RaisePRError("gpl.pr.error.convergence");
    for (double &v : y)
        v /= sum;
}

// alpha = (1 + kappa(1 - sqrt(T/Tc)))² makes a depend on T while b does not; aij is the plain
// geometric mean, with no interaction term.
TGPLPRParameters ComputePRParameters(double T)
{
    TGPLPRParameters p;
    p.T = T;
    for (int i = 0; i < 3; ++i) {
        const Component &c = kComponents[i];
        const double kappa = 0.37464 + 1.54226 * c.omega - 0.26992 * c.omega * c.omega;
        const double s = 1.0 + kappa * (1.0 - std::sqrt(T / c.Tc));
        const double alpha = s * s;
        p.a[i] = 0.45724 * (kR * c.Tc) * (kR * c.Tc) / c.Pc * alpha;
        p.b[i] = 0.646865191692322 * c.Tc / c.Pc;
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            p.aij[i][j] = std::sqrt(p.a[i] * p.a[j]);
    return p;
}

double SignedCubeRoot(double x)
{
    if (x == 0.0)
        return 0.0;
    if (x > 0.0)
        return std::exp(std::log(x) / 3.0);
    return -std::exp(std::log(-x) / 3.0);
}

// Pc in Pa divided by 1e5 gives bar; at T = Tc the estimate equals Pc in bar.
double WilsonVapourPressure(double T, int i)
{
    const Component &c = kComponents[i];
    return (c.Pc / 100000.0) * std::exp(5.373 * (1.0 + c.omega) * (1.0 - c.Tc / T));
}

TGPLPRPhaseState EvaluatePhase(const TGPLPRParameters &p, double P,
                               const std::array<double, 3> &x, bool vapour)
{
    double amix = 0, bmix = 0;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j)
            amix += x[i] * x[j] * p.aij[i][j];
        bmix += x[i] * p.b[i];
    }
    const double RT = kR * p.T;
    // A and B are dimensionless; P is turned from bar into Pa.
    const double A = P * 100000.0 * amix / (RT * RT);
    const double B = P * 100000.0 * bmix / RT;
    std::array<double, 3> roots{};
    const int n = SolvePRCubic(A, B, roots);
    TGPLPRPhaseState s;
    // The vapour takes the largest root and the liquid the smallest; with one root both phases get
    // the same Z.
    s.Z = vapour ? roots[n - 1] : roots[0];
    s.B = B;
    s.RootCount = n;
    const double Z = s.Z;
    // Both logarithms below need positive arguments.
    if (Z - B <= 0.0 || Z - (kSqrt2 - 1.0) * B <= 0.0)
        RaisePRError("gpl.pr.error.roots");
    const double logTerm = std::log((Z + (1.0 + kSqrt2) * B) / (Z - (kSqrt2 - 1.0) * B));
    const double lnZB = std::log(Z - B);
    s.lnPhiMix = 0;
    for (int j = 0; j < 3; ++j) {
        double sumA = 0;
        for (int k = 0; k < 3; ++k)
            sumA += x[k] * p.aij[j][k];
        const double bRatio = p.b[j] / bmix;
        const double v = (Z - 1.0) * bRatio - lnZB
                         - A / (2.0 * kSqrt2 * B) * (2.0 * sumA / amix - bRatio) * logTerm;
        if (!std::isfinite(v))
            RaisePRError("gpl.pr.error.convergence");
        s.lnPhi[j] = v;
        s.lnPhiMix += x[j] * v;
    }
    return s;
}

void SolveVapourComposition(const TGPLPRParameters &p, double P, const std::array<double, 3> &x,
                            std::array<double, 3> &y, TGPLPRPhaseState &liquid,
                            TGPLPRPhaseState &vapourState, double &lnSum)
{
    // The liquid is evaluated once, since x and P stay fixed; y starts from the Wilson pressures
    // times x.
    liquid = EvaluatePhase(p, P, x, false);
    for (int i = 0; i < 3; ++i)
        y[i] = WilsonVapourPressure(p.T, i) * x[i];
    NormalizeFractions(y);
    for (int iter = 0; iter < 200; ++iter) {
        vapourState = EvaluatePhase(p, P, y, true);
        std::array<double, 3> k{};
        double sum = 0;
        for (int i = 0; i < 3; ++i) {
            // k[i] is x_i·φL_i/φV_i, and a component absent from the liquid contributes nothing.
            k[i] = x[i] != 0.0 ? std::exp(liquid.lnPhi[i] - vapourState.lnPhi[i]) * x[i] : 0.0;
            sum += k[i];
        }
        if (!std::isfinite(sum) || sum <= 0.0)
            RaisePRError("gpl.pr.error.convergence");
        double change = 0;
        for (int i = 0; i < 3; ++i) {
            const double ny = k[i] / sum;
            change = std::max(change, std::fabs(ny - y[i]));
            y[i] = ny;
        }
        if (change < 2e-12) {
            vapourState = EvaluatePhase(p, P, y, true);
            // Rejects a converged vapour whose Z is not clearly above the liquid's, which would
            // mean both phases are the same phase.
            if (vapourState.Z - liquid.Z < 1e-5 || vapourState.Z < 1.5 * liquid.Z)
                RaisePRError("gpl.pr.error.phase");
            // ln(sum) is zero at the bubble point, positive when P is too low.
            lnSum = std::log(sum);
            return;
        }
    }
    RaisePRError("gpl.pr.error.convergence");
}

} // namespace

int SolvePRCubic(double A, double B, std::array<double, 3> &roots)
{
    const double c2 = B - 1.0;
    const double c1 = A - 3.0 * B * B - 2.0 * B;
    const double c0 = B * B * B + B * B - A * B;
    // The cubic is Z³ + c2·Z² + c1·Z + c0. D < 0 with Q < 0 means three real roots, found by the
    // trigonometric form; otherwise Cardano gives one.
    const double Q = (3.0 * c1 - c2 * c2) / 9.0;
    const double S = (9.0 * c2 * c1 - 27.0 * c0 - 2.0 * c2 * c2 * c2) / 54.0;
    const double D = S * S + Q * Q * Q;
    std::array<double, 3> cand{};
    int nc = 0;
    if (D < 0.0 && Q < 0.0) {
        // The clamp keeps acos defined when rounding pushes the ratio just outside [-1, 1].
        const double ratio = std::clamp(S / std::sqrt(-Q * Q * Q), -1.0, 1.0);
        const double theta = std::acos(ratio);
        for (int k = 0; k < 3; ++k)
            cand[nc++] = 2.0 * std::sqrt(-Q) * std::cos((theta + 2.0 * kPi * k) / 3.0) - c2 / 3.0;
    } else {
        const double sd = std::sqrt(std::max(D, 0.0));
        cand[nc++] = SignedCubeRoot(S + sd) + SignedCubeRoot(S - sd) - c2 / 3.0;
    }
    int n = 0;
    for (int k = 0; k < nc; ++k) {
        double z = cand[k];
        // Up to three Newton steps polish each candidate, and a step is dropped if it would leave
        // Z > B.
        for (int step = 0; step < 3; ++step) {
            const double f = ((z + c2) * z + c1) * z + c0;
            const double df = (3.0 * z + 2.0 * c2) * z + c1;
            if (std::fabs(df) < 1e-16)
                break;
            const double dz = f / df;
            if (!std::isfinite(dz))
                break;
            const double nz = z - dz;
            if (!(nz > B))
                break;
            z = nz;
        }
        // Only roots above B are kept, sorted ascending.
        if (std::isfinite(z) && z > B + 1e-13)
            roots[n++] = z;
    }
    if (n == 0)
        RaisePRError("gpl.pr.error.roots");
    std::sort(roots.begin(), roots.begin() + n);
    return n;
}

void PRBubblePoint(TGPLPRResult &result, double T, const std::array<double, 3> &composition)
{
    // Callers come from Qt work (formulas, tables): full speed from here on.
    ClearVectorState();
    CheckPRTemperature(T);
    const std::array<double, 3> x = NormalizeComposition(composition);
    const TGPLPRParameters p = ComputePRParameters(T);
    double P = 0;
    // The starting pressure is the mole-weighted sum of the Wilson estimates.
    for (int i = 0; i < 3; ++i)
        P += x[i] * WilsonVapourPressure(T, i);
    std::array<double, 3> y{};
    TGPLPRPhaseState liquid, vapour;
    bool found = false;
    for (int iter = 1; iter <= 120; ++iter) {
        CheckPRPressure(P);
        double lnSum = 0;
        SolveVapourComposition(p, P, x, y, liquid, vapour, lnSum);
        if (std::fabs(lnSum) < 2e-11) {
            found = true;
            break;
        }
        // The step is limited to a factor between about 0.74 and 1.35 per round.
        P *= std::exp(std::clamp(lnSum, -0.3, 0.3));
    }
    if (!found)
        RaisePRError("gpl.pr.error.convergence");

    // result is written only after convergence, so the residual check below throws with result
    // already filled.
    result = TGPLPRResult();
    result.PressureBar = P;
    result.VapourFractions = y;
    result.VapourZ = vapour.Z;
    double M = 0;
    for (int i = 0; i < 3; ++i)
        M += y[i] * kComponents[i].M;
    result.VapourMolarMass = M;
    result.VapourDensity = P * 100000.0 * M / (T * vapour.Z * kR);
    result.LiquidZ = liquid.Z;
    double residual = 0;
    // The residual is the largest mismatch of ln fugacity between the phases over the components
    // present.
    for (int i = 0; i < 3; ++i) {
        if (x[i] > 0.0)
            residual = std::max(residual, std::fabs(std::log(x[i]) + liquid.lnPhi[i]
                                                    - std::log(y[i]) - vapour.lnPhi[i]));
    }
    result.Residual = residual;
    if (residual > 1e-9)
        RaisePRError("gpl.pr.error.convergence");
}
