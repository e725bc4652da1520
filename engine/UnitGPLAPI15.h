#pragma once
// Temperature correction of light hydrocarbon liquids (API MPMS 11.2.4,
// reference-fluid method): density at 15 °C -> density at another temperature.
// Pure computation; failures carry an untranslated catalog key.

#include <stdexcept>

class EGPLAPI15Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct TGPLAPI15Result {
    double TemperatureC = 0;      // rounded to 0.05 °C
    double Density15 = 0;         // rounded to 0.1 kg/m3
    double RelativeDensity60 = 0; // at 60 °F / 60 °F
    double CTLUnrounded = 0;
    double CTL = 0;               // rounded to 5 decimals
    double Density = 0;           // kg/m3 at TemperatureC
};

// Raises EGPLAPI15Error("gpl.api15.error." + reason).
double APILiquidDensity(TGPLAPI15Result &result, double tempC, double density15);

// Exposed for tests and the density-table generator.
double RoundToStep(double x, double step);
double ComputeCTL(double rd60, double T);
double SolveRelativeDensity60(double x, double T);
