#pragma once

#include "domain/patients/Hydration.h"
#include "domain/patients/Intake.h"

#include <optional>

namespace sapor {

class Database;

// The nutrients of the client's food logs of one day (yyyy-mm-dd), in the order logged.
QList<FoodLogNutrients> readDayFoodLogs(Database& db, const QString& clientId, const QString& date);

// The client's food logs of one day (yyyy-mm-dd) in the order logged, with their foods' names
// in the language.
QList<DailyLogItem> readDailyLogItems(Database& db, const QString& clientId, const QString& date,
                                      const QString& language);

struct ActivePlanTargets
{
    PlanTargets daily;
    std::optional<double> waterTargetMl;
};

// The targets of the client's active plan, or nothing when the client has none.
std::optional<ActivePlanTargets> readActivePlanTargets(Database& db, const QString& clientId);

// The client's water logs that are not undone, dated firstDate to lastDate (yyyy-mm-dd).
QList<WaterLogEntry> readWaterLogs(Database& db, const QString& clientId, const QString& firstDate,
                                   const QString& lastDate);

} // namespace sapor
