#pragma once
// Peng-Robinson bubble point of a propane / n-butane / isobutane liquid.
// Pure computation; failures carry an untranslated catalog key.

#include <array>
#include <stdexcept>
#include <string>

class EGPLPRError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parameters at one temperature.
struct TGPLPRParameters {
    double T = 0;
    std::array<double, 3> a{};
    std::array<double, 3> b{};
    std::array<std::array<double, 3>, 3> aij{};
};

struct TGPLPRPhaseState {
    double Z = 0;
    double B = 0;
    double lnPhiMix = 0;
    std::array<double, 3> lnPhi{};
    int RootCount = 0;
};

struct TGPLPRResult {
    double PressureBar = 0;                 // absolute
    std::array<double, 3> VapourFractions{};
    double VapourZ = 0;
    double VapourMolarMass = 0;             // kg/mol
    double VapourDensity = 0;               // kg/m3
    double LiquidZ = 0;
    double Residual = 0;
};

// T in kelvin; composition: mole fractions propane, n-butane, isobutane.
// Raises EGPLPRError with a "gpl.pr.error.*" key.
void PRBubblePoint(TGPLPRResult &result, double T, const std::array<double, 3> &composition);

// Exposed for tests of the cubic: the admissible roots, ascending.
int SolvePRCubic(double A, double B, std::array<double, 3> &roots);
