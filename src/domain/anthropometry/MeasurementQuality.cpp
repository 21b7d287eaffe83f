#include "domain/anthropometry/MeasurementQuality.h"

#include <QtGlobal>
#include <cmath>

namespace sapor {

namespace {

// 1.96 × √2: two measurements, each off by one TEM, differ by more than this many TEMs only
// 5 % of the time when nothing changed (ISAK's smallest real change).
constexpr double realChangeFactor = 2.77;

} // namespace

std::optional<double> smallestRealChangeMm(double temMm, int siteCount)
{
    if (!std::isfinite(temMm) || temMm <= 0 || siteCount < 1)
        return std::nullopt;
    // The sites' errors are independent, so the error of their sum grows with √n, not n.
    return realChangeFactor * temMm * std::sqrt(double(siteCount));
}

std::optional<bool> isWithinMeasurementError(double changeMm, double temMm, int siteCount)
{
    const std::optional<double> threshold = smallestRealChangeMm(temMm, siteCount);
    if (!threshold || !std::isfinite(changeMm))
        return std::nullopt;
    return std::abs(changeMm) < *threshold;
}

// The samples as the equations' papers describe them: Jackson and Pollock's men were 18 to 61
// years old, Jackson, Pollock and Ward's women 18 to 55, Durnin and Womersley's adults 16 to 72.
// Faulkner's and Yuhasz's equations come from young adult athletes and physical-education
// students; Parrillo's from bodybuilders, without a published validation sample (adult ages
// assumed).
std::optional<DerivationSample> derivationSample(Formula formula, Sex sex)
{
    using P = DerivationPopulation;
    switch (formula) {
    case Formula::faulkner:
    case Formula::yuhasz6:
        return DerivationSample{18, 30, P::athletes};
    case Formula::durninWomersley: return DerivationSample{16, 72, P::general};
    case Formula::jacksonPollock3:
    case Formula::jacksonPollock7:
        return sex == Sex::male ? DerivationSample{18, 61, P::general} : DerivationSample{18, 55, P::general};
    case Formula::parrillo: return DerivationSample{18, 60, P::bodybuilders};
    case Formula::basic:
    case Formula::kerr5:
        return std::nullopt;
    }
    Q_UNREACHABLE();
}

std::optional<DerivationMismatch> derivationMismatch(Formula formula, Sex sex, double ageYears)
{
    const std::optional<DerivationSample> sample = derivationSample(formula, sex);
    if (!sample)
        return std::nullopt;
    DerivationMismatch mismatch;
    mismatch.sample = *sample;
    // The sample's ages are whole years at last birthday: 61 covers everyone under 62.
    mismatch.ageOutside = ageYears < sample->minAgeYears || ageYears >= sample->maxAgeYears + 1;
    mismatch.specialPopulation = sample->population != DerivationPopulation::general;
    if (!mismatch.ageOutside && !mismatch.specialPopulation)
        return std::nullopt;
    return mismatch;
}

} // namespace sapor
