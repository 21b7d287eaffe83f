/*
 * Reads from the database the four inputs of the activity snapshots for a list of clients. The
 * client ids go in as one text parameter built by idsParameter, which SQLite's json_each expands
 * into rows. readActivityRows builds that parameter once and reuses it for the reads of the last
 * log date, the last measurement and the plan rows. readLoggedDaysSince builds its own parameter
 * from the list.
 */
#include "domain/patients/ActivityReads.h"

#include "core/TimeColumns.h"
#include "domain/patients/DayNumbers.h"
#include "store/Database.h"
#include "store/RowValues.h"

namespace sapor {
namespace {

// One correlated lookup per client keeps each latest value an index probe.
QHash<QString, QString> readLastLogDates(Database& db, const QString& ids)
{
    // json_each yields one row per id, clients without logs included; their MAX is NULL, and a row
    // whose date reads as none is not inserted.
    QHash<QString, QString> result;
    const auto rows = db.query(QStringLiteral(
        "SELECT ids.value AS client_id, "
        "(SELECT MAX(logged_date) FROM food_logs WHERE client_id = ids.value) AS last_log_date "
        "FROM json_each(?) AS ids"), {ids});
    for (const Row& row : rows) {
        if (const auto date = textOrNone(row["last_log_date"]))
            result.insert(row["client_id"].toString(), *date);
    }
    return result;
}

QHash<QString, QString> readLastMeasuredAt(Database& db, const QString& ids)
{
    QHash<QString, QString> result;
    // Deleted measurements are excluded. measured_at is read as a number of seconds and turned
    // into ISO 8601 text by isoFromSeconds.
    const auto rows = db.query(QStringLiteral(
        "SELECT ids.value AS client_id, "
        "(SELECT MAX(measured_at) FROM anthropometry WHERE client_id = ids.value AND deleted_at IS NULL) "
        "AS last_measured_at FROM json_each(?) AS ids"), {ids});
    for (const Row& row : rows) {
        if (const auto seconds = numberOrNone(row["last_measured_at"]))
            result.insert(row["client_id"].toString(), isoFromSeconds(qint64(*seconds)));
    }
    return result;
}

QList<PlanStateRow> readPlanStates(Database& db, const QString& ids)
{
    QList<PlanStateRow> plans;
    // Inactive and deleted plans are read as well; planState does the filtering. A deleted_at
    // value that is present marks the row deleted.
    const auto rows = db.query(QStringLiteral(
        "SELECT client_id, is_active, deleted_at, end_date FROM meal_plans "
        "WHERE client_id IN (SELECT value FROM json_each(?))"), {ids});
    for (const Row& row : rows)
        plans.append({row["client_id"].toString(), row["is_active"].toLongLong() != 0,
                      isPresent(row["deleted_at"]), textOrNone(row["end_date"])});
    return plans;
}

} // namespace

QList<LoggedDay> readLoggedDaysSince(Database& db, const QStringList& clientIds, const QString& fromDate)
{
    QList<LoggedDay> days;
    // DISTINCT gives one row per client and day. yyyy-mm-dd text compares in date order, so >=
    // works on the text. There is no upper bound; activitySnapshots drops days after today.
    const auto rows = db.query(QStringLiteral(
        "SELECT DISTINCT client_id, logged_date FROM food_logs "
        "WHERE client_id IN (SELECT value FROM json_each(?)) AND logged_date >= ?"),
        {idsParameter(clientIds), fromDate});
    for (const Row& row : rows)
        days.append({row["client_id"].toString(), textOrNone(row["logged_date"])});
    return days;
}

ActivityRows readActivityRows(Database& db, const QStringList& clientIds, qint64 today)
{
    const QString ids = idsParameter(clientIds);
    // fromDate is six days before today, for example day 194 for today = 200, which matches the
    // window activitySnapshots keeps.
    return {readLastLogDates(db, ids),
            readLoggedDaysSince(db, clientIds, dateTextOf(today - (kLoggingWindowDays - 1))),
            readLastMeasuredAt(db, ids), readPlanStates(db, ids)};
}

} // namespace sapor
