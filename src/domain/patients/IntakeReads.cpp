#include "domain/patients/IntakeReads.h"

#include "domain/patients/RowValues.h"
#include "store/Database.h"

namespace sapor {

QList<FoodLogNutrients> readDayFoodLogs(Database& db, const QString& clientId, const QString& date)
{
    QList<FoodLogNutrients> logs;
    const auto rows = db.query(QStringLiteral(
        "SELECT meal_type, calories, protein, carbs, fat FROM food_logs "
        "WHERE client_id = ? AND logged_date = ? ORDER BY logged_at, id"), {clientId, date});
    for (const Row& row : rows)
        logs.append({row["meal_type"].toString(), numberOrNone(row["calories"]), numberOrNone(row["protein"]),
                     numberOrNone(row["carbs"]), numberOrNone(row["fat"])});
    return logs;
}

std::optional<ActivePlanTargets> readActivePlanTargets(Database& db, const QString& clientId)
{
    const auto row = db.queryFirst(QStringLiteral(
        "SELECT target_calories, target_protein, target_carbs, target_fat, water_target_ml FROM meal_plans "
        "WHERE client_id = ? AND is_active = 1 AND deleted_at IS NULL ORDER BY updated_at DESC, id LIMIT 1"),
        {clientId});
    if (!row)
        return std::nullopt;
    return ActivePlanTargets{{numberOrNone((*row)["target_calories"]), numberOrNone((*row)["target_protein"]),
                              numberOrNone((*row)["target_carbs"]), numberOrNone((*row)["target_fat"])},
                             numberOrNone((*row)["water_target_ml"])};
}

QList<WaterLogEntry> readWaterLogs(Database& db, const QString& clientId, const QString& firstDate,
                                   const QString& lastDate)
{
    QList<WaterLogEntry> logs;
    const auto rows = db.query(QStringLiteral(
        "SELECT logged_date, amount_ml, deleted_at FROM water_logs "
        "WHERE client_id = ? AND deleted_at IS NULL AND logged_date BETWEEN ? AND ?"),
        {clientId, firstDate, lastDate});
    for (const Row& row : rows)
        logs.append({textOrNone(row["logged_date"]), numberOrNone(row["amount_ml"]),
                     isPresent(row["deleted_at"])});
    return logs;
}

} // namespace sapor
