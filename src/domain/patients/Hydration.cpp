/*
 * Builds a run of empty water days, adds water log amounts into them by date, and turns totals
 * into a percent of the target and into bar heights. emptyWaterDays supplies the dates that
 * addWaterLogs fills; a log whose date is not in the list adds nothing.
 */
#include "domain/patients/Hydration.h"

#include "core/AppError.h"
#include "domain/patients/DayNumbers.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <cmath>

namespace sapor {
namespace {

// Minimum bar height in percent for any day with water, however little.
constexpr double kMinimumVisibleBar = 4;

} // namespace

QList<WaterDay> emptyWaterDays(const QString& endDate, int days)
{
    const QDate end = QDate::fromString(endDate, Qt::ISODate);
    if (!end.isValid())
        throw AppError(QStringLiteral("Invalid water end date: %1").arg(endDate));
    if (days < 1)
        throw AppError(QStringLiteral("Invalid number of water days: %1").arg(days));
    const qint64 last = dayNumberOf(end);
    QList<WaterDay> result;
    result.reserve(days);
    // For example, days 3 with end day number 100 yields days 98, 99 and 100, oldest first.
    for (qint64 day = last - (days - 1); day <= last; ++day)
        result.append({dateTextOf(day), 0});
    return result;
}

void addWaterLogs(QList<WaterDay>& days, const QList<WaterLogEntry>& logs)
{
    // Mapping each date to its index lets each log find its day in one lookup; if a date repeats,
    // the later index wins.
    QHash<QString, qsizetype> indexOfDate;
    for (qsizetype i = 0; i < days.size(); ++i)
        indexOfDate.insert(days[i].date, i);
    for (const WaterLogEntry& log : logs) {
        if (log.undone || !log.loggedDate || !log.amountMl || !std::isfinite(*log.amountMl))
            continue;
        const auto index = indexOfDate.constFind(*log.loggedDate);
        // A log dated outside the built days is skipped.
        if (index != indexOfDate.cend())
            days[*index].totalMl += *log.amountMl;
    }
}

std::optional<int> waterPercent(double totalMl, std::optional<double> targetMl)
{
    if (!targetMl || !std::isfinite(*targetMl) || *targetMl <= 0)
        return std::nullopt;
    // For example, 1500 ml against a 2000 ml target gives 75, and 2500 ml gives 125.
    return int(std::round(totalMl / *targetMl * 100));
}

double waterBarHeight(double totalMl, double peakMl)
{
    // Clamping the peak to 1 ml avoids dividing by zero when no day has water.
    const double peak = std::max(peakMl, 1.0);
    // For example, 20 ml against a 1000 ml peak gives 2, which is raised to 4; 0 ml stays at 0.
    return std::max(totalMl / peak * 100, totalMl > 0 ? kMinimumVisibleBar : 0.0);
}

} // namespace sapor
