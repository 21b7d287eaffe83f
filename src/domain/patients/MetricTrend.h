#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace sapor {

// The body metrics whose change the screens judge.
enum class BodyMetric { Weight, BodyFat, SumSkinfolds, Muscle, LeanMass };

enum class TrendVerdict { Stable, Better, Worse };

// One metric of a patient's newest measurement and its change since the one before.
struct MetricTrend
{
    std::optional<double> value;
    std::optional<double> delta;
    std::optional<TrendVerdict> verdict;
    bool operator==(const MetricTrend&) const = default;
};

struct PatientTrends
{
    MetricTrend bodyFat;
    MetricTrend muscle;
    MetricTrend sumSkinfolds;
    bool operator==(const PatientTrends&) const = default;
};

// The columns of one measurement that the trends read.
struct TrendSample
{
    QString clientId;
    std::optional<double> adiposeMassPct;
    std::optional<double> bodyFatPct;
    std::optional<double> muscleMassPct;
    // triceps, subscapular, supraespinal, abdominal, front thigh, medial calf
    std::array<std::optional<double>, 6> skinfoldsMm;
};

struct MetricValues
{
    std::optional<double> bodyFat;
    std::optional<double> muscle;
    std::optional<double> sumSkinfolds;
};

// Body fat is the adipose mass percentage when known, else the body-fat percentage; the
// skinfold sum needs all six folds.
MetricValues metricValuesOf(const TrendSample& sample);

// The trend of BodyFat, Muscle or SumSkinfolds between two values of that metric.
MetricTrend metricTrend(BodyMetric metric, std::optional<double> newest, std::optional<double> previous);

PatientTrends patientTrends(const TrendSample& newest, const std::optional<TrendSample>& previous);

// The trends of every client in the samples, which come newest first; a client's first two
// samples are its newest and previous measurement.
QHash<QString, PatientTrends> trendsByClient(const QList<TrendSample>& newestFirst);

} // namespace sapor
