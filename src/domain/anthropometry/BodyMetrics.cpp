/*
 * Builds a summary of one measurement: weight, body fat, fat and lean mass, muscle, the skinfold
 * sum and waist. It also compares the newest measurement with the one taken nearest to a month
 * before it. metricSummary gets body fat, muscle and the skinfold sum from metricValuesOf and
 * derives the masses from them. bodyMetrics chooses the record to compare with, and difference
 * subtracts the two summaries field by field. The list must be newest first: index 0 is always the
 * current one and is never a candidate for comparison.
 */
#include "domain/anthropometry/BodyMetrics.h"

#include "core/TimeColumns.h"
#include "domain/patients/MetricTrend.h"

#include <cmath>
#include <cstdlib>

namespace sapor {

namespace {

using Number = std::optional<double>;

// Ten days in milliseconds (864,000,000). As the starting best distance, it means a candidate must
// lie strictly less than 10 days from the reference.
constexpr qint64 nearEnoughMs = 10LL * 86'400'000;

Number roundedDifference(const Number& current, const Number& previous)
{
    // Missing on either side gives missing. For example, 70.0 − 68.25 = 1.75, which roundTenth
    // makes 1.8.
    return current && previous ? Number(roundTenth(*current - *previous)) : std::nullopt;
}

MetricDiff difference(const MetricSummary& current, const MetricSummary& previous)
{
    MetricDiff diff;
    diff.weight_kg = roundedDifference(current.weight_kg, previous.weight_kg);
    diff.body_fat_pct = roundedDifference(current.body_fat_pct, previous.body_fat_pct);
    diff.fat_mass_kg = roundedDifference(current.fat_mass_kg, previous.fat_mass_kg);
    diff.lean_mass_kg = roundedDifference(current.lean_mass_kg, previous.lean_mass_kg);
    diff.muscle_mass_pct = roundedDifference(current.muscle_mass_pct, previous.muscle_mass_pct);
    diff.waist_cm = roundedDifference(current.waist_cm, previous.waist_cm);
    // Unlike the other differences, the skinfold sum is not rounded.
    if (current.sum_skinfolds && previous.sum_skinfolds)
        diff.sum_skinfolds = *current.sum_skinfolds - *previous.sum_skinfolds;
    return diff;
}

} // namespace

double roundTenth(double value)
{
    return std::floor(value * 10 + 0.5) / 10;
}

MetricSummary metricSummary(const MeasurementRecord& record)
{
    // The sample carries both the Kerr adipose and the single-equation body-fat percentages and
    // the six ISAK skinfolds; metricValuesOf chooses among them.
    const MetricValues values = metricValuesOf(TrendSample{
        record.client_id,
        record.adipose_mass_pct,
        record.body_fat_pct,
        record.muscle_mass_pct,
        {record.triceps_mm, record.subscapular_mm, record.supraespinal_mm, record.abdominal_mm, record.thigh_mm,
         record.calf_mm}});
    MetricSummary summary;
    summary.weight_kg = record.weight_kg;
    summary.body_fat_pct = values.bodyFat;
    summary.muscle_mass_pct = values.muscle;
    summary.sum_skinfolds = values.sumSkinfolds;
    summary.waist_cm = record.waist_cm;
    // A stored adipose mass wins. Otherwise fat mass is weight × body fat / 100, so 80 kg at 25 %
    // gives 20.0 kg.
    if (record.adipose_mass_kg)
        summary.fat_mass_kg = record.adipose_mass_kg;
    else if (record.weight_kg && values.bodyFat)
        summary.fat_mass_kg = roundTenth(*record.weight_kg * *values.bodyFat / 100);
    // Lean mass follows from whichever fat mass was chosen: 80 − 20.0 gives 60.0 kg.
    if (record.weight_kg && summary.fat_mass_kg)
        summary.lean_mass_kg = roundTenth(*record.weight_kg - *summary.fat_mass_kg);
    // Weight must be present here even though only the body-fat percentage enters the result.
    if (record.weight_kg && values.bodyFat)
        summary.lean_mass_pct = roundTenth(100 - *values.bodyFat);
    return summary;
}

BodyMetrics bodyMetrics(const QList<MeasurementRecord>& newestFirst, const QDateTime& now)
{
    BodyMetrics metrics;
    if (newestFirst.isEmpty())
        return metrics;
    metrics.current = metricSummary(newestFirst.first());

    // addMonths keeps the calendar day and clamps it to the month's end, so 31 March refers to the
    // last day of February.
    const qint64 reference = now.toLocalTime().addMonths(-1).toMSecsSinceEpoch();
    const MeasurementRecord* nearest = nullptr;
    qint64 nearestDistance = nearEnoughMs;
    // The loop starts at 1 to skip the current record, and records whose measured_at does not
    // parse are passed over. Because the comparison is strict, a tie keeps the earlier index,
    // which is the newer record.
    for (qsizetype index = 1; index < newestFirst.size(); ++index) {
        const std::optional<qint64> at = msFromIso(newestFirst[index].measured_at);
        if (!at)
            continue;
        const qint64 distance = std::llabs(*at - reference);
        if (distance < nearestDistance) {
            nearestDistance = distance;
            nearest = &newestFirst[index];
        }
    }
    // Without a record within 10 days, lastMonth and diff both stay empty.
    if (nearest) {
        metrics.lastMonth = metricSummary(*nearest);
        metrics.diff = difference(metrics.current, *metrics.lastMonth);
    }
    return metrics;
}

} // namespace sapor
