#pragma once

#include "domain/anthropometry/MeasurementRecord.h"

#include <QDateTime>
#include <QList>
#include <array>

namespace sapor {

// The spans the weight trend offers, shortest first.
enum class TrendPeriod { oneMonth, twoMonths, threeMonths, sixMonths, oneYear, twoYears };

inline constexpr std::array<TrendPeriod, 6> trendPeriods{TrendPeriod::oneMonth,  TrendPeriod::twoMonths,
                                                         TrendPeriod::threeMonths, TrendPeriod::sixMonths,
                                                         TrendPeriod::oneYear,   TrendPeriod::twoYears};
inline constexpr TrendPeriod defaultTrendPeriod = TrendPeriod::threeMonths;

int periodDays(TrendPeriod period);
// "oneMonth", "twoMonths"...
QString trendPeriodKey(TrendPeriod period);

struct WeightPoint
{
    QString label; // "D/M" in local time
    double weightKg = 0;
    bool operator==(const WeightPoint&) const = default;
};

// The weights measured in the `periodDays` before `now`, oldest first: one point per measurement
// when there are eight or fewer, else the mean of each non-empty bucket (30 days wide above 90
// days, 7 days otherwise) rounded to 0.1, labelled with its earliest measurement's day.
QList<WeightPoint> weightTrendSeries(const QList<MeasurementRecord>& measurements, int periodDays,
                                     const QDateTime& now);

// The fraction of the chart height of each bar: the floor lies one range below the lightest
// weight, so the lightest bar keeps half the height of the heaviest; all 1 for equal weights.
QList<double> weightBarHeights(const QList<WeightPoint>& points);

} // namespace sapor
