#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

#include <vector>

namespace sapor {

using SkinfoldMember = std::optional<double> Skinfolds::*;

// The skinfolds a single-equation formula sums, in the order it checks them; empty for basic
// and kerr5.
std::vector<SkinfoldMember> bodyFatSites(Formula formula, Sex sex);

// Body fat % from body density (Siri).
double siriBodyFatPct(double density);

struct DurninWomersleyCoefficients
{
    double c;
    double m;
};

// The row for the age (lower ≤ age < upper); AnthropometryAgeError below 16.
DurninWomersleyCoefficients durninWomersleyCoefficients(Sex sex, double ageYears);

// The body fat of a single-equation formula: AnthropometryFormulaError naming the first missing
// site, AnthropometryRangeError for a sum that is not positive or a result outside 1–75 %,
// AnthropometryAgeError for Durnin-Womersley under 16.
BodyFat singleEquationBodyFat(Formula formula, const AnalysisInput& input);

} // namespace sapor
