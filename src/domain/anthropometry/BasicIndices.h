#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

#include <QString>

namespace sapor {

// Each index fails with AnthropometryRangeError when an input is not a positive finite number.
double bodyMassIndex(double weightKg, double heightCm);
double bodySurfaceAreaDuBois(double weightKg, double heightCm); // m²
double ponderalIndex(double weightKg, double heightCm);         // cm/kg^⅓
double waistHipRatio(double waistCm, double hipCm);

// "underweight", "normal", "overweight" or "obese".
QString bmiBand(double bmi);
// "low", "moderate" or "high".
QString waistHipRisk(double whr, Sex sex);

// kcal/day; A in years.
double harrisBenedictBmr(Sex sex, double weightKg, double heightCm, double ageYears);
double kleiberBmr(double weightKg);

} // namespace sapor
