/*
 * Totals a day's food log nutrients, both overall and per meal type, and sets those totals against
 * the active plan's targets with a percentage per nutrient from targetPercent.
 */
#include "domain/patients/Intake.h"

#include <algorithm>

namespace sapor {
namespace {

void add(Nutrients& sum, const FoodLogNutrients& log)
{
    // A missing value adds nothing instead of making the sum unknown.
    sum.calories += log.calories.value_or(0);
    sum.protein += log.protein.value_or(0);
    sum.carbs += log.carbs.value_or(0);
    sum.fat += log.fat.value_or(0);
}

NutrientProgress progress(double total, std::optional<double> target)
{
    return {total, target, targetPercent(total, target)};
}

} // namespace

DailySummary summarizeDay(const QList<FoodLogNutrients>& logs)
{
    DailySummary summary;
    for (const FoodLogNutrients& log : logs) {
        add(summary.totals, log);
        // A linear search over the meal entries keeps them in order of first appearance, which a
        // hash would not.
        auto meal = std::find_if(summary.mealBreakdown.begin(), summary.mealBreakdown.end(),
                                 [&](const MealTotals& m) { return m.mealType == log.mealType; });
        if (meal == summary.mealBreakdown.end())
            meal = summary.mealBreakdown.insert(summary.mealBreakdown.end(), MealTotals{log.mealType, {}});
        add(meal->totals, log);
    }
    return summary;
}

IntakeAgainstPlan intakeAgainstPlan(const Nutrients& totals, const PlanTargets& targets)
{
    // Each nutrient pairs its total with the matching target, so an unset target gives a progress
    // with no target.
    return {progress(totals.calories, targets.calories), progress(totals.protein, targets.protein),
            progress(totals.carbs, targets.carbs), progress(totals.fat, targets.fat)};
}

} // namespace sapor
