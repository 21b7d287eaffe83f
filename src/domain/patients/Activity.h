#pragma once

#include "domain/patients/Adherence.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sapor {

// What a patient did lately, from which the attention reasons follow.
struct ActivitySnapshot
{
    std::optional<QString> lastLogDate;     // yyyy-mm-dd of the latest food log
    std::optional<QString> lastMeasuredAt;  // ISO 8601 of the latest measurement
    bool hasActivePlan = false;
    std::optional<QString> planEndDate;     // yyyy-mm-dd; none when open-ended or without a plan
    int daysLogged7 = 0;                    // distinct days with a food log, today and six before
    bool operator==(const ActivitySnapshot&) const = default;
};

// A meal_plans row as the plan state reads it.
struct PlanStateRow
{
    QString clientId;
    bool isActive = false;
    bool deleted = false;
    std::optional<QString> endDate;
};

struct PlanState
{
    bool hasActivePlan = false;
    std::optional<QString> endDate;
    QStringList unreadableEndDates;  // end dates of active plans that were ignored
};

// An end date is a calendar date yyyy-mm-dd, or a date and time ("T" or a space, then hh:mm)
// giving its local calendar day. Anything else reads as nothing.
std::optional<qint64> planEndDay(const QString& endDate);

// Active plans are set active and not deleted; any open-ended one makes the patient's plan
// open-ended, else the latest readable end date counts (none when no end date can be read).
PlanState planState(const QList<PlanStateRow>& plansOfPatient);

// The rows the snapshots are made of, read from the mirror.
struct ActivityRows
{
    QHash<QString, QString> lastLogDate;     // by client id
    QList<LoggedDay> recentLogs;             // food logs of the last seven days
    QHash<QString, QString> lastMeasuredAt;  // by client id, ISO 8601
    QList<PlanStateRow> plans;
};

struct ActivitySnapshots
{
    QHash<QString, ActivitySnapshot> byClient;
    QStringList unreadableEndDates;
};

ActivitySnapshots activitySnapshots(const QStringList& clientIds, const ActivityRows& rows, qint64 today);

} // namespace sapor
