/*
 * Validates one measurement set, then derives the basic indices, both BMR estimates, the chosen
 * formula's body-composition result and, when possible, the somatotype. Every plausibility check
 * runs before any computation, so a typo is reported under the basic formula key before a formula
 * can fail on it.
 */
#include "domain/anthropometry/Analyze.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/BasicIndices.h"
#include "domain/anthropometry/BodyFatFormulas.h"
#include "domain/anthropometry/Guards.h"
#include "domain/anthropometry/HeathCarter.h"
#include "domain/anthropometry/KerrFractionation.h"

namespace sapor {

namespace {

// Checks only the sites that hold a value; an absent measurement passes here and is left to the
// formula that needs it.
template <class Group, std::size_t N>
void requireGivenPositive(const Group& group, const std::array<Site<Group>, N>& sites, const QString& formula)
{
    for (const Site<Group>& site : sites) {
        if (const std::optional<double>& value = group.*site.member)
            requirePositive(*value, formula, site.name);
    }
}

void requirePlausible(const AnalysisInput& in)
{
    const QString basic = formulaKey(Formula::basic);
    requireWithin(in.ageYears, 0, maxAgeYears, basic, QLatin1String("ageYears"));
    requireWithin(in.weightKg, minWeightKg, maxWeightKg, basic, QLatin1String("weightKg"));
    requireWithin(in.heightCm, minHeightCm, maxHeightCm, basic, QLatin1String("heightCm"));
    if (in.sittingHeightCm)
        requirePositive(*in.sittingHeightCm, basic, QLatin1String("sittingHeightCm"));
    requireGivenPositive(in.diameters, diameterSites, basic);
    requireGivenPositive(in.perimeters, perimeterSites, basic);
    requireGivenPositive(in.skinfolds, skinfoldSites, basic);
}

Basics basicsOf(const AnalysisInput& in)
{
    Basics basics;
    basics.bmi = bodyMassIndex(in.weightKg, in.heightCm);
    basics.bsaM2 = bodySurfaceAreaDuBois(in.weightKg, in.heightCm);
    basics.ponderalIndex = ponderalIndex(in.weightKg, in.heightCm);
    // The ratio needs both girths; with either missing, whr stays empty.
    if (in.perimeters.waist && in.perimeters.hip)
        basics.whr = waistHipRatio(*in.perimeters.waist, *in.perimeters.hip);
    return basics;
}

// Only SomatotypeError, a missing input, is swallowed; range and other errors from the
// Heath-Carter code still propagate out of analyze.
std::optional<Somatotype> somatotypeIfComputable(const AnalysisInput& in)
{
    try {
        return heathCarterSomatotype(in);
    } catch (const SomatotypeError&) {
        return std::nullopt;
    }
}

} // namespace

AnalysisResult analyze(const AnalysisInput& input, Formula formula)
{
    requirePlausible(input);
    AnalysisResult result;
    result.basics = basicsOf(input);
    result.bmr = {harrisBenedictBmr(input.sex, input.weightKg, input.heightCm, input.ageYears), kleiberBmr(input.weightKg)};
    // kerr5 fills kerr5, a single-equation formula fills bodyFat, and basic fills neither.
    if (formula == Formula::kerr5)
        result.kerr5 = kerrFiveComponents(input);
    else if (isSingleEquation(formula))
        result.bodyFat = singleEquationBodyFat(formula, input);
    result.somatotype = somatotypeIfComputable(input);
    return result;
}

} // namespace sapor
