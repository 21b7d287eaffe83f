/*
 * Reads meal plans from the local database into the summary and detail types, skipping every row
 * with a deleted_at value. readMealPlanDetail reads the plan, then its days, meals and items with
 * one query per level, each child query taking the ids found at the level above. Foods come from
 * the local catalogue in one more query. The rows are then nested bottom-up: items grouped by
 * meal, meals by day, days into the plan.
 */
#include "domain/mealplans/MealPlanReads.h"

#include "core/TimeColumns.h"
#include "store/RowValues.h"
#include "store/Database.h"

#include <QHash>
#include <QStringList>

namespace sapor {
namespace {

// Shared by the list and detail queries so rows from both go through summaryFromRow.
const QString kPlanColumns = QStringLiteral(
    "id, professional_id, client_id, name, description, target_calories, target_protein, target_carbs, target_fat, "
    "water_target_ml, end_date, is_active, created_at, updated_at");

// Truncates toward zero through the int cast, so 1999.7 becomes 1999; a null column stays empty.
std::optional<int> integerOrNone(const QVariant& value)
{
    const std::optional<double> number = numberOrNone(value);
    return number ? std::optional(int(*number)) : std::nullopt;
}

MealPlanSummary summaryFromRow(const Row& row)
{
    MealPlanSummary plan;
    plan.id = row.value(QStringLiteral("id")).toString();
    plan.professional_id = row.value(QStringLiteral("professional_id")).toString();
    plan.client_id = textOrNone(row.value(QStringLiteral("client_id")));
    plan.name = row.value(QStringLiteral("name")).toString();
    plan.description = textOrNone(row.value(QStringLiteral("description")));
    plan.target_calories = numberOrNone(row.value(QStringLiteral("target_calories")));
    plan.target_protein = numberOrNone(row.value(QStringLiteral("target_protein")));
    plan.target_carbs = numberOrNone(row.value(QStringLiteral("target_carbs")));
    plan.target_fat = numberOrNone(row.value(QStringLiteral("target_fat")));
    plan.water_target_ml = integerOrNone(row.value(QStringLiteral("water_target_ml")));
    plan.end_date = textOrNone(row.value(QStringLiteral("end_date")));
    // Stored as an integer flag; any nonzero value reads as active.
    plan.is_active = row.value(QStringLiteral("is_active")).toInt() != 0;
    // Timestamps are stored as epoch seconds and exposed as ISO text.
    plan.created_at = isoFromSeconds(row.value(QStringLiteral("created_at")).toLongLong());
    plan.updated_at = isoFromSeconds(row.value(QStringLiteral("updated_at")).toLongLong());
    return plan;
}

QStringList idsOf(const QList<Row>& rows)
{
    QStringList ids;
    for (const Row& row : rows)
        ids.append(row.value(QStringLiteral("id")).toString());
    return ids;
}

QHash<QString, FoodSummary> readFoods(Database& db, const QStringList& foodIds)
{
    QHash<QString, FoodSummary> foods;
    // An empty id list returns at once without a query.
    if (foodIds.isEmpty())
        return foods;
    // All ids go in as one bound parameter that SQLite's json_each expands, so the statement text
    // does not grow with the number of ids. Ids absent from the catalogue get no entry.
    for (const Row& row : db.query(QStringLiteral("SELECT %1 FROM foods WHERE id IN (SELECT value FROM json_each(?))")
                                       .arg(FOOD_COLUMNS),
                                   {idsParameter(foodIds)})) {
        const Food food = foodFromRow(row);
        foods.insert(food.id, food);
    }
    return foods;
}

} // namespace

QList<MealPlanSummary> readMealPlanSummaries(Database& db, const QString& professionalId, bool templatesOnly)
{
    QString sql = QStringLiteral("SELECT %1 FROM meal_plans WHERE professional_id = ? AND deleted_at IS NULL")
                      .arg(kPlanColumns);
    if (templatesOnly)
        sql += QStringLiteral(" AND client_id IS NULL");
    // rowid breaks ties between plans created in the same second, the later insert first.
    sql += QStringLiteral(" ORDER BY created_at DESC, rowid DESC");
    QList<MealPlanSummary> plans;
    for (const Row& row : db.query(sql, {professionalId}))
        plans.append(summaryFromRow(row));
    return plans;
}

std::optional<MealPlanDetail> readMealPlanDetail(Database& db, const QString& planId)
{
    const std::optional<Row> planRow = db.queryFirst(
        QStringLiteral("SELECT %1 FROM meal_plans WHERE id = ? AND deleted_at IS NULL").arg(kPlanColumns), {planId});
    if (!planRow)
        return std::nullopt;
    MealPlanDetail plan;
    // Fills the MealPlanSummary part of the detail with the same row conversion the list uses.
    static_cast<MealPlanSummary&>(plan) = summaryFromRow(*planRow);

    const QList<Row> dayRows = db.query(
        QStringLiteral("SELECT id, day_name, \"order\" FROM meal_plan_days WHERE meal_plan_id = ? AND deleted_at IS "
                       "NULL ORDER BY \"order\", rowid"),
        {planId});
    // Meals of deleted days are never fetched, because the day ids come from the filtered day
    // query; items of deleted meals are cut off the same way.
    const QList<Row> mealRows = db.query(
        QStringLiteral("SELECT id, meal_plan_day_id, meal_type, notes, \"order\" FROM meals WHERE meal_plan_day_id IN "
                       "(SELECT value FROM json_each(?)) AND deleted_at IS NULL ORDER BY \"order\", rowid"),
        {idsParameter(idsOf(dayRows))});
    const QList<Row> itemRows = db.query(
        QStringLiteral("SELECT id, meal_id, food_id, quantity, serving_size, serving_unit, calories, protein, carbs, "
                       "fat, \"order\" FROM meal_items WHERE meal_id IN (SELECT value FROM json_each(?)) AND "
                       "deleted_at IS NULL ORDER BY \"order\", rowid"),
        {idsParameter(idsOf(mealRows))});

    QStringList foodIds;
    for (const Row& row : itemRows)
        foodIds.append(row.value(QStringLiteral("food_id")).toString());
    // Several items may share a food; duplicates are removed before the catalogue query.
    foodIds.removeDuplicates();
    const QHash<QString, FoodSummary> foods = readFoods(db, foodIds);

    QHash<QString, QList<MealItem>> itemsByMeal;
    for (const Row& row : itemRows) {
        MealItem item;
        item.id = row.value(QStringLiteral("id")).toString();
        item.meal_id = row.value(QStringLiteral("meal_id")).toString();
        item.food_id = row.value(QStringLiteral("food_id")).toString();
        // Null quantity, size and nutrient columns read as 0 rather than as empty.
        item.quantity = numberOrNone(row.value(QStringLiteral("quantity"))).value_or(0);
        item.serving_size = numberOrNone(row.value(QStringLiteral("serving_size"))).value_or(0);
        item.serving_unit = row.value(QStringLiteral("serving_unit")).toString();
        item.calories = numberOrNone(row.value(QStringLiteral("calories"))).value_or(0);
        item.protein = numberOrNone(row.value(QStringLiteral("protein"))).value_or(0);
        item.carbs = numberOrNone(row.value(QStringLiteral("carbs"))).value_or(0);
        item.fat = numberOrNone(row.value(QStringLiteral("fat"))).value_or(0);
        item.order = row.value(QStringLiteral("order")).toInt();
        // A food missing from the local catalogue leaves item.food unset, but the item is still
        // kept.
        if (foods.contains(item.food_id))
            item.food = foods.value(item.food_id);
        // Appending in query order keeps each group ordered by "order", then rowid.
        itemsByMeal[item.meal_id].append(item);
    }
    QHash<QString, QList<Meal>> mealsByDay;
    for (const Row& row : mealRows) {
        Meal meal;
        meal.id = row.value(QStringLiteral("id")).toString();
        meal.meal_plan_day_id = row.value(QStringLiteral("meal_plan_day_id")).toString();
        meal.meal_type = row.value(QStringLiteral("meal_type")).toString();
        meal.notes = textOrNone(row.value(QStringLiteral("notes")));
        meal.order = row.value(QStringLiteral("order")).toInt();
        meal.meal_items = itemsByMeal.value(meal.id);
        mealsByDay[meal.meal_plan_day_id].append(meal);
    }
    for (const Row& row : dayRows) {
        MealPlanDay day;
        day.id = row.value(QStringLiteral("id")).toString();
        // Taken from the argument, as the day query selects no plan id column.
        day.meal_plan_id = planId;
        day.day_name = row.value(QStringLiteral("day_name")).toString();
        day.order = row.value(QStringLiteral("order")).toInt();
        day.meals = mealsByDay.value(day.id);
        plan.meal_plan_days.append(day);
    }
    return plan;
}

std::optional<FoodSummary> readFoodSummary(Database& db, const QString& foodId)
{
    const QHash<QString, FoodSummary> foods = readFoods(db, {foodId});
    // Empty when the food is not in the local catalogue.
    return foods.contains(foodId) ? std::optional(foods.value(foodId)) : std::nullopt;
}

} // namespace sapor
