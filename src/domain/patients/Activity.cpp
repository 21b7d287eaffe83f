/*
 * Builds per-client activity snapshots from rows already read. activitySnapshots groups plan rows
 * by client and collects each client's distinct food-log day numbers inside the seven-day window
 * that ends today. planState then reduces one client's plans to whether any is active and a single
 * end date; planEndDay turns each end-date text into a day number. End dates that cannot be read
 * are gathered and returned, not dropped.
 */
#include "domain/patients/Activity.h"

#include "core/CalendarDays.h"
#include "domain/patients/DayNumbers.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>

namespace sapor {

std::optional<qint64> planEndDay(const QString& endDate)
{
    // Static, so each pattern is compiled once.
    static const QRegularExpression dateOnly(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}$)"));
    static const QRegularExpression dateAndTime(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}[T ]\d{2}:\d{2})"));
    // A text of the right shape but an impossible day fails QDate's check and gives nothing.
    if (dateOnly.match(endDate).hasMatch()) {
        const QDate date = QDate::fromString(endDate, Qt::ISODate);
        return date.isValid() ? std::optional(dayNumberOf(date)) : std::nullopt;
    }
    // The pattern has no end anchor, so seconds or a zone may follow the minutes;
    // calendarDayNumber reads the whole text.
    if (dateAndTime.match(endDate).hasMatch())
        return calendarDayNumber(endDate);
    return std::nullopt;
}

PlanState planState(const QList<PlanStateRow>& plansOfPatient)
{
    PlanState state;
    std::optional<qint64> latestEnd;
    bool openEnded = false;
    for (const PlanStateRow& plan : plansOfPatient) {
        if (!plan.isActive || plan.deleted)
            continue;
        state.hasActivePlan = true;
        // An open-ended plan still makes the patient active; the flag later overrides every dated
        // plan.
        if (!plan.endDate) {
            openEnded = true;
            continue;
        }
        const std::optional<qint64> end = planEndDay(*plan.endDate);
        // An unreadable end date neither ends the plan nor becomes the latest end; it is only
        // reported.
        if (!end) {
            state.unreadableEndDates.append(*plan.endDate);
            continue;
        }
        if (!latestEnd || *end > *latestEnd)
            latestEnd = end;
    }
    // For example, active plans ending on days 100 and 120 give day 120 as text; if a third active
    // plan is open-ended, no end date is given.
    if (!openEnded && latestEnd)
        state.endDate = dateTextOf(*latestEnd);
    return state;
}

ActivitySnapshots activitySnapshots(const QStringList& clientIds, const ActivityRows& rows, qint64 today)
{
    QHash<QString, QList<PlanStateRow>> plansOf;
    for (const PlanStateRow& plan : rows.plans)
        plansOf[plan.clientId].append(plan);
    QHash<QString, QSet<qint64>> recentDaysOf;
    for (const LoggedDay& log : rows.recentLogs) {
        // Logs without a date, or with an unreadable one, are skipped. For today = 200, days 194
        // to 200 count; day 193 and any later day are left out.
        const std::optional<qint64> day = log.loggedDate ? calendarDayNumber(*log.loggedDate) : std::nullopt;
        if (day && today - *day >= 0 && today - *day < kLoggingWindowDays)
            recentDaysOf[log.clientId].insert(*day);
    }

    ActivitySnapshots result;
    for (const QString& clientId : clientIds) {
        PlanState plan = planState(plansOf.value(clientId));
        // The ignored end dates of every client are pooled into one list.
        result.unreadableEndDates.append(plan.unreadableEndDates);
        ActivitySnapshot snapshot;
        // The contains checks keep the field empty for a client without a row, rather than setting
        // it to an empty string.
        if (rows.lastLogDate.contains(clientId))
            snapshot.lastLogDate = rows.lastLogDate.value(clientId);
        if (rows.lastMeasuredAt.contains(clientId))
            snapshot.lastMeasuredAt = rows.lastMeasuredAt.value(clientId);
        snapshot.hasActivePlan = plan.hasActivePlan;
        snapshot.planEndDate = plan.endDate;
        // A client with no logs in the window gets an empty set, so 0.
        snapshot.daysLogged7 = int(recentDaysOf.value(clientId).size());
        result.byClient.insert(clientId, snapshot);
    }
    return result;
}

} // namespace sapor
