#include "MealPlanExportFixture.h"

#include "domain/mealplans/MealPlanTree.h"
#include "i18n/Translator.h"

#include <algorithm>

namespace sapor::test {
namespace {

template <std::size_t N>
bool isKnown(const std::array<const char*, N>& keys, const QString& value)
{
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return value == QLatin1String(key); });
}

} // namespace

const QList<TableFood>& tableFoods()
{
    // Rows of sr28_foods.csv (description, energy_kcal, protein_g, carbohydrate_g, fat_g) and
    // a usual portion.
    static const QList<TableFood> foods = {
        {"Cereals, oats, regular and quick, not fortified, dry", {379, 13.15, 67.70, 6.52}, 40},          // 08120
        {"Bananas, raw", {89, 1.09, 22.84, 0.33}, 120},                                                     // 09040
        {"Yogurt, Greek, plain, nonfat", {59, 10.19, 3.60, 0.39}, 170},                                     // 01256
        {"Nuts, almonds", {579, 21.15, 21.55, 49.93}, 30},                                                 // 12061
        {"Chicken, broilers or fryers, breast, meat only, cooked, roasted", {165, 31.02, 0.00, 3.57}, 150}, // 05064
        {"Rice, white, long-grain, regular, enriched, cooked", {130, 2.69, 28.17, 0.28}, 150},              // 20045
        {"Broccoli, raw", {34, 2.82, 6.64, 0.37}, 100},                                                     // 11090
        {"Oil, olive, salad or cooking", {884, 0.00, 0.00, 100.00}, 10},                                   // 04053
        {"Fish, salmon, Atlantic, farmed, cooked, dry heat", {206, 22.10, 0.00, 12.35}, 125},               // 15237
        {"Lentils, mature seeds, cooked, boiled, without salt", {116, 9.02, 20.13, 0.38}, 150},             // 16070
        {"Apples, raw, with skin", {52, 0.26, 13.81, 0.17}, 180},                                           // 09003
        {"Bread, whole-wheat, commercially prepared", {252, 12.45, 42.71, 3.50}, 60},                      // 18075
        {"Egg, whole, cooked, hard-boiled", {155, 12.58, 1.12, 10.61}, 50},                                // 01129
        {"Tomatoes, red, ripe, raw, year round average", {18, 0.88, 3.89, 0.20}, 120},                      // 11529
        {"Quinoa, cooked", {120, 4.40, 21.30, 1.92}, 150},                                                  // 20137
        {"Milk, whole, 3.25% milkfat, with added vitamin D", {61, 3.15, 4.80, 3.25}, 250},                  // 01077
        {"Carrots, raw", {41, 0.93, 9.58, 0.24}, 80},                                                      // 11124
    };
    return foods;
}

QString dayLabel(const Translator& translator, const QString& dayName)
{
    return isKnown(DAY_NAMES, dayName) ? translator.translate(QStringLiteral("days.") + dayName) : dayName;
}

QString mealTypeLabel(const Translator& translator, const QString& mealType)
{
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

    int next = 0;
    for (int d = 0; d < days; ++d) {
        MealPlanExportDay day{DAY_NAMES[d % DAY_NAMES.size()], {}};
        for (int m = 0; m < mealsPerDay; ++m) {
            const QString type = MEAL_TYPES[m % MEAL_TYPES.size()];
            MealPlanExportMeal meal{type, mealTypeLabel(translator, type), {}};
            for (int i = 0; i < itemsPerMeal; ++i, ++next) {
                const TableFood& food = tableFoods()[next % tableFoods().size()];
                const double quantity = food.portionGrams;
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
    input.content.localizeDay = [&translator](const QString& dayName) { return dayLabel(translator, dayName); };
    return input;
}

} // namespace sapor::test
