#pragma once

#include "domain/patients/MetricTrend.h"

#include <QStringList>

namespace sapor {

class Database;

// The newest two measurements of each client that are not marked deleted, newest first.
QList<TrendSample> readTrendSamples(Database& db, const QStringList& clientIds);

} // namespace sapor
