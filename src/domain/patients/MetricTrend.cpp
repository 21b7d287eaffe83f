/*
 * Derives body fat, muscle and skinfold-sum values from measurements and judges each change
 * between a client's newest and previous measurement as stable, better or worse. trendsByClient
 * picks each client's first two samples from a newest-first list. patientTrends extracts the three
 * values from both samples. metricTrend compares the values against a per-metric stability
 * threshold and whether rising is good for that metric.
 */
#include "domain/patients/MetricTrend.h"

#include <cmath>

namespace sapor {
namespace {

// Stored measurements carry decimals that binary arithmetic blurs: 16.4 - 15.9 is a hair
// under 0.5. A change that shows as the threshold counts as reaching it.
constexpr double kThresholdTolerance = 1e-9;

// A change smaller than 5 mm of skinfolds, or 0.5 of another metric, counts as stable.
double stableBelow(BodyMetric metric)
{
    return metric == BodyMetric::SumSkinfolds ? 5.0 : 0.5;
}

bool risingIsBetter(BodyMetric metric)
{
    // Only muscle improves by rising; body fat and the skinfold sum improve by falling.
    return metric == BodyMetric::Muscle;
}

} // namespace

MetricValues metricValuesOf(const TrendSample& sample)
{
    MetricValues values;
    // The adipose mass percentage wins whenever it is present, even if the body-fat percentage is
    // also set.
    values.bodyFat = sample.adiposeMassPct ? sample.adiposeMassPct : sample.bodyFatPct;
    values.muscle = sample.muscleMassPct;
    double sum = 0;
    for (const std::optional<double>& fold : sample.skinfoldsMm) {
        // One missing fold leaves sumSkinfolds unset instead of summing a partial set.
        if (!fold)
            return values;
        sum += *fold;
    }
    values.sumSkinfolds = sum;
    return values;
}

MetricTrend metricTrend(BodyMetric metric, std::optional<double> newest, std::optional<double> previous)
{
    MetricTrend trend{newest, std::nullopt, std::nullopt};
    // Without both values there is no delta and no verdict, only the newest value.
    if (!newest || !previous)
        return trend;
    const double delta = *newest - *previous;
    trend.delta = delta;
    // For example, body fat going from 15.9 to 16.4 gives a delta just under 0.5, which is not
    // below 0.5 minus the tolerance, so it is judged; as a rise in body fat, it is Worse.
    if (std::abs(delta) < stableBelow(metric) - kThresholdTolerance)
        trend.verdict = TrendVerdict::Stable;
    else
        trend.verdict = (delta > 0) == risingIsBetter(metric) ? TrendVerdict::Better : TrendVerdict::Worse;
    return trend;
}

PatientTrends patientTrends(const TrendSample& newest, const std::optional<TrendSample>& previous)
{
    const MetricValues now = metricValuesOf(newest);
    const MetricValues before = previous ? metricValuesOf(*previous) : MetricValues{};
    return {metricTrend(BodyMetric::BodyFat, now.bodyFat, before.bodyFat),
            metricTrend(BodyMetric::Muscle, now.muscle, before.muscle),
            metricTrend(BodyMetric::SumSkinfolds, now.sumSkinfolds, before.sumSkinfolds)};
}

QHash<QString, PatientTrends> trendsByClient(const QList<TrendSample>& newestFirst)
{
    // These pointers point into newestFirst, which outlives them because both hashes are local to
    // this call.
    QHash<QString, const TrendSample*> newestOf;
    QHash<QString, const TrendSample*> previousOf;
    for (const TrendSample& sample : newestFirst) {
        // A client's third and later samples are ignored.
        if (!newestOf.contains(sample.clientId))
            newestOf.insert(sample.clientId, &sample);
        else if (!previousOf.contains(sample.clientId))
            previousOf.insert(sample.clientId, &sample);
    }
    QHash<QString, PatientTrends> trends;
    for (auto it = newestOf.cbegin(); it != newestOf.cend(); ++it) {
        const TrendSample* previous = previousOf.value(it.key());
        // The previous sample is copied into an optional; a client seen only once gets values but
        // no deltas or verdicts.
        trends.insert(it.key(), patientTrends(*it.value(), previous ? std::optional(*previous) : std::nullopt));
    }
    return trends;
}

} // namespace sapor
