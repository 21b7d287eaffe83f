/*
 * Computes the share of a set of patients who logged food in the current seven-day window, its
 * change in points against the seven days before, and one patient's weekly logging percent.
 * Windows are compared as yyyy-mm-dd text, which orders the same as the dates.
 */
#include "domain/patients/Adherence.h"

#include "domain/patients/DayNumbers.h"

#include <QSet>

#include <cmath>

namespace sapor {
namespace {

// Clients of the list with a log dated from..to (yyyy-mm-dd text, inclusive).
QSet<QString> clientsLoggedBetween(const QSet<QString>& clients, const QList<LoggedDay>& logs, const QString& from,
                                   const QString& to)
{
    // The result is a set, so a client counts once however many logs fall in the range.
    QSet<QString> logged;
    for (const LoggedDay& log : logs) {
        if (log.loggedDate && *log.loggedDate >= from && *log.loggedDate <= to && clients.contains(log.clientId))
            logged.insert(log.clientId);
    }
    return logged;
}

// Rounds half away from zero, so 2 of 3 gives 66.67, then 67. whole must not be zero, and each
// caller here passes a positive count.
int percentOf(qsizetype part, qsizetype whole)
{
    return int(std::round(double(part) / double(whole) * 100));
}

} // namespace

Adherence computeAdherence(const QStringList& clientIds, const QList<LoggedDay>& logs, qint64 today)
{
    // With no patients the result is the default: all zeros and no delta, and no division by zero.
    if (clientIds.isEmpty())
        return {};
    // Duplicate ids collapse, so the total counts each patient once.
    const QSet<QString> clients(clientIds.cbegin(), clientIds.cend());
    const qsizetype total = clients.size();
    // For today = 200, the current window is days 194 to 200 and the previous one days 187 to 193.
    const qsizetype current = clientsLoggedBetween(clients, logs, dateTextOf(today - (kLoggingWindowDays - 1)),
                                                   dateTextOf(today)).size();
    const qsizetype previous = clientsLoggedBetween(clients, logs, dateTextOf(today - kAdherenceLookbackDays),
                                                    dateTextOf(today - kLoggingWindowDays)).size();
    const int percent = percentOf(current, total);
    // The delta is in percentage points; for example, 67 now against 33 before gives 34.
    return {percent, int(current), int(total), percent - percentOf(previous, total)};
}

int weeklyLoggingPercent(int daysLogged7)
{
    // For example, 5 logged days of 7 gives 71.
    return percentOf(daysLogged7, kLoggingWindowDays);
}

} // namespace sapor
