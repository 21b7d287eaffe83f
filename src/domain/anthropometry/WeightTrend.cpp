/*
 * Builds the weight chart data. weightTrendSeries keeps the records measured within the period
 * ending at now and sorts them by time. It then emits each weighing as a point, or averages them
 * into fixed-width buckets. weightBarHeights turns those points into bar fractions. periodDays and
 * trendPeriodKey map each period to its day count and its key.
 */
#include "domain/anthropometry/WeightTrend.h"

#include "core/TimeColumns.h"
#include "domain/anthropometry/BodyMetrics.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace sapor {

namespace {

constexpr qint64 dayMs = 86'400'000;
// More points than this are grouped into buckets.
constexpr int maxSinglePoints = 8;

struct Weighing
{
    qint64 atMs;
    double weightKg;
};

QString dayMonthLabel(qint64 ms)
{
    const QDate day = QDateTime::fromMSecsSinceEpoch(ms).toLocalTime().date();
    return QStringLiteral("%1/%2").arg(day.day()).arg(day.month());
}

} // namespace

int periodDays(TrendPeriod period)
{
    switch (period) {
    case TrendPeriod::oneMonth: return 30;
    case TrendPeriod::twoMonths: return 60;
    case TrendPeriod::threeMonths: return 90;
    case TrendPeriod::sixMonths: return 180;
    case TrendPeriod::oneYear: return 365;
    case TrendPeriod::twoYears: return 730;
    }
    // A value outside the enum falls back to three months.
    return 90;
}

QString trendPeriodKey(TrendPeriod period)
{
    switch (period) {
    case TrendPeriod::oneMonth: return QStringLiteral("oneMonth");
    case TrendPeriod::twoMonths: return QStringLiteral("twoMonths");
    case TrendPeriod::threeMonths: return QStringLiteral("threeMonths");
    case TrendPeriod::sixMonths: return QStringLiteral("sixMonths");
    case TrendPeriod::oneYear: return QStringLiteral("oneYear");
    case TrendPeriod::twoYears: return QStringLiteral("twoYears");
    }
    return QStringLiteral("threeMonths");
}

QList<WeightPoint> weightTrendSeries(const QList<MeasurementRecord>& measurements, int periodDays,
                                     const QDateTime& now)
{
    const qint64 end = now.toMSecsSinceEpoch();
    // The window includes both ends, start and now.
    const qint64 start = end - qint64(periodDays) * dayMs;
    std::vector<Weighing> kept;
    for (const MeasurementRecord& record : measurements) {
        const std::optional<qint64> at = msFromIso(record.measured_at);
        // Records are dropped when their time cannot be parsed or their weight is missing or not
        // finite.
        if (at && *at >= start && *at <= end && record.weight_kg && std::isfinite(*record.weight_kg))
            kept.push_back({*at, *record.weight_kg});
    }
    // The stable sort keeps records with equal times in their input order.
    std::stable_sort(kept.begin(), kept.end(), [](const Weighing& a, const Weighing& b) { return a.atMs < b.atMs; });

    QList<WeightPoint> points;
    if (kept.size() <= maxSinglePoints) {
        for (const Weighing& weighing : kept)
            points.append({dayMonthLabel(weighing.atMs), weighing.weightKg});
        return points;
    }
    // Buckets count from the window start. In a 90-day period, a weighing 10 days after start
    // lands in bucket 1 (10 ÷ 7, rounded down).
    const qint64 width = (periodDays > 90 ? 30 : 7) * dayMs;
    std::map<qint64, std::vector<Weighing>> buckets;
    for (const Weighing& weighing : kept)
        buckets[(weighing.atMs - start) / width].push_back(weighing);
    for (const auto& [index, bucket] : buckets) {
        double sum = 0;
        for (const Weighing& weighing : bucket)
            sum += weighing.weightKg;
        // Because kept is sorted, the label is the bucket's earliest day. The map iterates buckets
        // oldest first, and empty buckets produce no point.
        points.append({dayMonthLabel(bucket.front().atMs), roundTenth(sum / double(bucket.size()))});
    }
    return points;
}

QList<double> weightBarHeights(const QList<WeightPoint>& points)
{
    if (points.isEmpty())
        return {};
    const auto [lightest, heaviest] = std::minmax_element(
        points.begin(), points.end(), [](const WeightPoint& a, const WeightPoint& b) { return a.weightKg < b.weightKg; });
    const double range = heaviest->weightKg - lightest->weightKg;
    QList<double> heights;
    // The floor sits one range below the lightest weight. For weights 70 and 80 the floor is 60,
    // so the bars are 10/20 = 0.5 and 1. Equal weights give a range of 0 and take the all-1 branch
    // instead of dividing by zero.
    const double floor = lightest->weightKg - range;
    for (const WeightPoint& point : points)
        heights.append(range == 0 ? 1.0 : (point.weightKg - floor) / (heaviest->weightKg - floor));
    return heights;
}

} // namespace sapor
