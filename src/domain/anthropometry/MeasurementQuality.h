#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

namespace sapor {

// The smallest change of a sum of skinfolds that a measurer with this technical error of
// measurement (TEM, mm per site) can tell from noise at 95 % confidence; nothing unless the TEM
// is a positive finite number and there is at least one site.
std::optional<double> smallestRealChangeMm(double temMm, int siteCount);

// True when a change of a sum of skinfolds is smaller than that smallest real change; nothing
// when it cannot be told.
std::optional<bool> isWithinMeasurementError(double changeMm, double temMm, int siteCount);

// Who the sample a single-equation method was derived from were.
enum class DerivationPopulation { general, athletes, bodybuilders };

struct DerivationSample
{
    double minAgeYears;
    double maxAgeYears;
    DerivationPopulation population;
};

// The derivation sample of a single-equation method for a sex; nothing for basic and kerr5.
std::optional<DerivationSample> derivationSample(Formula formula, Sex sex);

struct DerivationMismatch
{
    bool ageOutside = false;       // the age lies outside the sample's age range
    bool specialPopulation = false; // the sample was a sporting population, not the general one
    DerivationSample sample;
};

// What a measurer should be warned of when a method is used for this patient; nothing when
// the method fits (or is not a single-equation method).
std::optional<DerivationMismatch> derivationMismatch(Formula formula, Sex sex, double ageYears);

} // namespace sapor
