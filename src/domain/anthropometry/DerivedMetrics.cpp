/*
 * Fills the indices of one measurement. A stored figure above 0 is preferred; otherwise BMI and
 * body surface area are computed from weight and height, and the waist-hip ratio from waist and
 * hip, with the BMI band and WHR risk added alongside their values.
 */
#include "domain/anthropometry/DerivedMetrics.h"

#include "domain/anthropometry/BasicIndices.h"

#include <cmath>

namespace sapor {

namespace {

using Number = std::optional<double>;

bool positive(const Number& value)
{
    // NaN, infinities, zero and negatives all count as absent, so a stored 0 falls back to
    // computation.
    return value && std::isfinite(*value) && *value > 0;
}

// The stored figure when above 0, else the one computed from the two inputs when both are.
Number storedOrComputed(const Number& stored, const Number& a, const Number& b, double (*compute)(double, double))
{
    if (positive(stored))
        return stored;
    if (positive(a) && positive(b))
        return compute(*a, *b);
    return std::nullopt;
}

} // namespace

DerivedMetrics derivedMetrics(const MeasurementRecord& record, std::optional<Sex> patientSex)
{
    DerivedMetrics metrics;
    metrics.bmi = storedOrComputed(record.bmi, record.weight_kg, record.height_cm, bodyMassIndex);
    if (metrics.bmi)
        metrics.bmiBand = bmiBand(*metrics.bmi);
    metrics.bsaM2 = storedOrComputed(record.bsa_m2, record.weight_kg, record.height_cm, bodySurfaceAreaDuBois);
    metrics.whr = storedOrComputed(record.whr, record.waist_cm, record.hip_cm, waistHipRatio);
    // The risk needs the sex as well as the ratio; without the sex it stays empty.
    if (metrics.whr && patientSex)
        metrics.whrRisk = waistHipRisk(*metrics.whr, *patientSex);
    // BMR is taken only as stored; nothing computes it here.
    if (positive(record.bmr_kcal))
        metrics.bmrKcal = record.bmr_kcal;
    return metrics;
}

} // namespace sapor
