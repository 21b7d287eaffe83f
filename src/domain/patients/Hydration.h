#pragma once

#include <QList>
#include <QString>
#include <optional>

namespace sapor {

// A water_logs row as the totals read it.
struct WaterLogEntry
{
    std::optional<QString> loggedDate;
    std::optional<double> amountMl;
    bool undone = false;  // deleted_at set: the patient took the entry back
};

struct WaterDay
{
    QString date;  // yyyy-mm-dd
    double totalMl = 0;
    bool operator==(const WaterDay&) const = default;
};

// The `days` calendar days ending on endDate (yyyy-mm-dd), oldest first, each at 0 ml. Throws
// AppError for an end date that is not a calendar date or a count below 1.
QList<WaterDay> emptyWaterDays(const QString& endDate, int days);

// Adds each log to its day; undone logs, logs without a date or outside the days and amounts
// that are not finite count for nothing.
void addWaterLogs(QList<WaterDay>& days, const QList<WaterLogEntry>& logs);

// round(total / target × 100), above 100 when exceeded; nothing without a positive target.
std::optional<int> waterPercent(double totalMl, std::optional<double> targetMl);

// Height of a day's bar in percent of the bar area (peak at least 1 ml): a visible sliver for
// any water at all.
double waterBarHeight(double totalMl, double peakMl);

} // namespace sapor
