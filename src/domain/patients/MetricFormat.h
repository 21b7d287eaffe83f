#pragma once

#include <QString>
#include <optional>

namespace sapor {

enum class MetricKind { Weight, Percent, Mass, SkinfoldSum, Bmi };

int metricDecimals(MetricKind kind);

// "—" for a missing or non-finite value; otherwise rounded half away from zero and written with
// exactly that many decimals in the language's locale, without digit grouping.
QString formatFixed(std::optional<double> value, int decimals, const QString& language);
// The same with a leading "+" when the rounded value is above 0.
QString formatSigned(std::optional<double> value, int decimals, const QString& language);

QString formatMetric(std::optional<double> value, MetricKind kind, const QString& language);
QString formatMetricSigned(std::optional<double> value, MetricKind kind, const QString& language);

enum class TrendDirection { Up, Down, Flat };

// Nothing without a finite delta; flat when marked stable or when the delta rounds to 0.
std::optional<TrendDirection> trendDirection(std::optional<double> delta, MetricKind kind, bool stable);
// "↑", "↓" or "→".
QString trendArrow(TrendDirection direction);

} // namespace sapor
