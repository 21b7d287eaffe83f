#pragma once

#include "domain/anthropometry/MeasurementRecord.h"

#include <QDateTime>
#include <QList>

namespace sapor {

// floor(x × 10 + 0.5) / 10: halves go up, also below zero (−0.25 becomes −0.2).
double roundTenth(double value);

// The body metrics of one measurement; each is missing when its inputs are.
struct MetricSummary
{
    using Number = std::optional<double>;
    Number weight_kg;
    Number body_fat_pct;   // the Kerr adipose percentage, else the single-equation body fat
    Number fat_mass_kg;
    Number lean_mass_kg;
    Number lean_mass_pct;
    Number muscle_mass_pct;
    Number sum_skinfolds;  // the six ISAK sites
    Number waist_cm;
    bool operator==(const MetricSummary&) const = default;
};

// The change of the newest measurement against the one of about a month before.
struct MetricDiff
{
    using Number = std::optional<double>;
    Number weight_kg, body_fat_pct, fat_mass_kg, lean_mass_kg, muscle_mass_pct, sum_skinfolds, waist_cm;
    bool operator==(const MetricDiff&) const = default;
};

struct BodyMetrics
{
    MetricSummary current;                // all missing without a measurement
    std::optional<MetricSummary> lastMonth;
    std::optional<MetricDiff> diff;       // only with lastMonth
    bool operator==(const BodyMetrics&) const = default;
};

MetricSummary metricSummary(const MeasurementRecord& record);

// The newest measurement against the other one nearest to one calendar month before `now`
// (local time), when that one lies less than 10 days from it.
BodyMetrics bodyMetrics(const QList<MeasurementRecord>& newestFirst, const QDateTime& now);

} // namespace sapor
