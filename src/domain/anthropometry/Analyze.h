#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

namespace sapor {

// Plausible bounds of a person's body mass, stature and age; figures outside them are typos.
inline constexpr double minWeightKg = 2;
inline constexpr double maxWeightKg = 650;
inline constexpr double minHeightCm = 40;
inline constexpr double maxHeightCm = 275;
inline constexpr double maxAgeYears = 130;

// Turns one set of measurements into the derived values of the chosen formula. Throws an
// AnthropometryError: AnthropometryRangeError for an implausible input (age, body mass or
// stature outside the bounds above, a given measurement that is not a positive finite number)
// or an impossible result, and the formula's own errors. The somatotype is left out when it
// cannot be computed. Pure.
AnalysisResult analyze(const AnalysisInput& input, Formula formula);

} // namespace sapor
