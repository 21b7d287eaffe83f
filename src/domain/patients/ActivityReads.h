#pragma once

#include "domain/patients/Activity.h"
#include "domain/patients/Adherence.h"

#include <QStringList>

namespace sapor {

class Database;

// Distinct (client, day) pairs of the clients' food logs dated fromDate (yyyy-mm-dd) or later.
QList<LoggedDay> readLoggedDaysSince(Database& db, const QStringList& clientIds, const QString& fromDate);

// The four reads behind the activity snapshots of the clients, relative to today.
ActivityRows readActivityRows(Database& db, const QStringList& clientIds, qint64 today);

} // namespace sapor
