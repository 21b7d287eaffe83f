/*
 * Runs the SQL reads behind the patient intake views against the local database: a day's food log
 * nutrients, a day's food log items with food names, the active plan's targets, and water logs
 * over a date range. Each read turns rows into plain structs through numberOrNone and textOrNone.
 * Day reads match logged_date exactly as yyyy-mm-dd text and order rows by logged_at, then id.
 */
#include "domain/patients/IntakeReads.h"

#include "core/TimeColumns.h"
#include "domain/foods/Food.h"
#include "store/Database.h"
#include "store/RowValues.h"

namespace sapor {

QList<FoodLogNutrients> readDayFoodLogs(Database& db, const QString& clientId, const QString& date)
{
    QList<FoodLogNutrients> logs;
    // Ordering by logged_at and then id keeps logs with the same timestamp in a fixed order, which
    // in turn fixes the meal order that summarizeDay produces.
    const auto rows = db.query(QStringLiteral(
        "SELECT meal_type, calories, protein, carbs, fat FROM food_logs "
        "WHERE client_id = ? AND logged_date = ? ORDER BY logged_at, id"), {clientId, date});
    for (const Row& row : rows)
        logs.append({row["meal_type"].toString(), numberOrNone(row["calories"]), numberOrNone(row["protein"]),
                     numberOrNone(row["carbs"]), numberOrNone(row["fat"])});
    return logs;
}

QList<DailyLogItem> readDailyLogItems(Database& db, const QString& clientId, const QString& date,
                                      const QString& language)
{
    QList<DailyLogItem> items;
    // The LEFT JOIN keeps logs whose food is missing from foods; for those logs, every f column
    // comes back NULL.
    const auto rows = db.query(QStringLiteral(
        "SELECT l.id, l.client_id, l.food_id, l.meal_type, l.quantity, l.calories, l.protein, l.carbs, l.fat, "
        "l.logged_at, l.logged_date, l.serving_size, l.serving_unit, l.fiber, l.source, l.notes, "
        "f.id AS food_row, f.serving_size AS food_serving_size, f.serving_unit AS food_serving_unit, "
        "f.name AS food_name, f.name_en, f.name_es, f.name_it "
        "FROM food_logs l LEFT JOIN foods f ON f.id = l.food_id "
        "WHERE l.client_id = ? AND l.logged_date = ? ORDER BY l.logged_at, l.id"), {clientId, date});
    for (const Row& row : rows) {
        DailyLogItem item;
        item.id = row["id"].toString();
        item.client_id = row["client_id"].toString();
        item.food_id = textOrNone(row["food_id"]);
        item.meal_type = row["meal_type"].toString();
        // quantity is not optional in DailyLogItem, so a missing quantity becomes 0.
        item.quantity = numberOrNone(row["quantity"]).value_or(0);
        item.calories = numberOrNone(row["calories"]);
        item.protein = numberOrNone(row["protein"]);
        item.carbs = numberOrNone(row["carbs"]);
        item.fat = numberOrNone(row["fat"]);
        // logged_at is stored as a count of seconds and is turned into ISO 8601 text here.
        item.logged_at = isoFromSeconds(row["logged_at"].toLongLong());
        item.logged_date = textOrNone(row["logged_date"]);
        item.serving_size = numberOrNone(row["serving_size"]);
        // The log's own serving size wins; the food's fills in only when the log has none.
        if (!item.serving_size)
            item.serving_size = numberOrNone(row["food_serving_size"]);
        item.serving_unit = textOrNone(row["serving_unit"]);
        // The serving unit falls back the same way, independently of the size, so size and unit
        // may come from different sources.
        if (!item.serving_unit)
            item.serving_unit = textOrNone(row["food_serving_unit"]);
        item.fiber = numberOrNone(row["fiber"]);
        item.source = textOrNone(row["source"]);
        item.notes = textOrNone(row["notes"]);
        // food_row, not food_id, shows whether the join matched, so a log pointing at a food
        // absent locally gets no food_name.
        if (isPresent(row["food_row"])) {
            FoodSummary food;
            food.name = row["food_name"].toString();
            food.name_en = textOrNone(row["name_en"]);
            food.name_es = textOrNone(row["name_es"]);
            food.name_it = textOrNone(row["name_it"]);
            // The name for the interface language is chosen by localizedFoodName from the base and
            // translated names.
            item.food_name = localizedFoodName(food, language);
        }
        items.append(item);
    }
    return items;
}

std::optional<ActivePlanTargets> readActivePlanTargets(Database& db, const QString& clientId)
{
    // Several active plans may match; the most recently updated wins, with id breaking ties so the
    // choice is fixed.
    const auto row = db.queryFirst(QStringLiteral(
        "SELECT target_calories, target_protein, target_carbs, target_fat, water_target_ml FROM meal_plans "
        "WHERE client_id = ? AND is_active = 1 AND deleted_at IS NULL ORDER BY updated_at DESC, id LIMIT 1"),
        {clientId});
    // No row means no active plan, which differs from a plan whose targets are all unset.
    if (!row)
        return std::nullopt;
    // The four daily targets go into PlanTargets, and the water target goes into its own field.
    return ActivePlanTargets{{numberOrNone((*row)["target_calories"]), numberOrNone((*row)["target_protein"]),
                              numberOrNone((*row)["target_carbs"]), numberOrNone((*row)["target_fat"])},
                             numberOrNone((*row)["water_target_ml"])};
}

QList<WaterLogEntry> readWaterLogs(Database& db, const QString& clientId, const QString& firstDate,
                                   const QString& lastDate)
{
    QList<WaterLogEntry> logs;
    // BETWEEN includes both ends, and yyyy-mm-dd text sorts in the same order as the dates it
    // writes.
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
