/*
 * Builds meal-plan export inputs from the food table, and gives the labels the tests expect for
 * day names and meal types. tablePlan cycles through DAY_NAMES, MEAL_TYPES and tableFoods by index
 * modulo their sizes. It scales each food's per-100 g values to its usual portion with
 * computeItemNutrients. It then takes the columns, the targets line and the day labelling from the
 * translator.
 */
#include "MealPlanExportFixture.h"

#include "domain/mealplans/MealPlanTree.h"
#include "i18n/Translator.h"

#include <algorithm>

namespace sapor::test {
namespace {

template <std::size_t N>
bool isKnown(const std::array<const char*, N>& keys, const QString& value)
{
    // The array is compared entry by entry. The template over N lets the same check serve both
    // arrays.
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return value == QLatin1String(key); });
}

} // namespace

QString dayLabel(const Translator& translator, const QString& dayName)
{
    // Only a stored name found in DAY_NAMES is looked up as "days." plus the name. Any other text,
    // such as a day the user named, is shown unchanged.
    return isKnown(DAY_NAMES, dayName) ? translator.translate(QStringLiteral("days.") + dayName) : dayName;
}

QString mealTypeLabel(const Translator& translator, const QString& mealType)
{
    // An unknown meal type is returned as stored.
    return isKnown(MEAL_TYPES, mealType) ? translator.translate(QStringLiteral("mealTypes.") + mealType) : mealType;
}

MealPlanExportInput tablePlan(const Translator& translator, int days, int mealsPerDay, int itemsPerMeal)
{
    MealPlanExportInput input;
    MealPlanExportPlan& plan = input.plan;
    plan.name = QStringLiteral("Week 1 — Mediterranean");
    plan.target_calories = 1800;
    plan.target_protein = 120;
    plan.target_carbs = 200;
    plan.target_fat = 60;

    // The food index runs across the whole plan, so foods keep cycling through the table instead
    // of restarting at every meal. With 3 items per meal, the second meal starts at food 3.
    int next = 0;
    for (int d = 0; d < days; ++d) {
        // Past the end of DAY_NAMES, the names wrap around.
        MealPlanExportDay day{DAY_NAMES[d % DAY_NAMES.size()], {}};
        for (int m = 0; m < mealsPerDay; ++m) {
            const QString type = MEAL_TYPES[m % MEAL_TYPES.size()];
            MealPlanExportMeal meal{type, mealTypeLabel(translator, type), {}};
            for (int i = 0; i < itemsPerMeal; ++i, ++next) {
                const TableFood& food = tableFoods()[next % tableFoods().size()];
                const double quantity = food.portionGrams;
                // The 100 is the reference amount of the per100g values, so a 150 g portion gets
                // 1.5 times each value.
                const Nutrients n = computeItemNutrients(food.per100g, quantity, 100);
                meal.items << MealPlanExportItem{food.name, quantity, QStringLiteral("g"), n.calories, n.protein,
                                                 n.carbs, n.fat};
            }
            day.meals << meal;
        }
        plan.meal_plan_days << day;
    }

    input.content.patientName = QStringLiteral("Lucía Fernández");
    input.content.columns = mealPlanPdfColumns(translator);
    input.content.targetsLine = mealPlanPdfTargetsLine(translator, plan);
    // The lambda keeps a reference to the translator, so the translator must stay alive for as
    // long as the returned input is used.
    input.content.localizeDay = [&translator](const QString& dayName) { return dayLabel(translator, dayName); };
    return input;
}

} // namespace sapor::test
