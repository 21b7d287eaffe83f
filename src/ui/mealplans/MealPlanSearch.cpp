/*
 * Turns each plan in the store's current state into a meal plan search entry, in the store's
 * order, with a route that opens that plan by id.
 */
#include "ui/mealplans/MealPlanSearch.h"

#include "domain/mealplans/MealPlanStore.h"

namespace sapor {

QList<SearchItem> mealPlanSearchItems(const MealPlanStore& plans)
{
    QList<SearchItem> items;
    for (const MealPlanSummary& plan : plans.state().mealPlans)
        items.append({plan.id, plan.name, plan.description.value_or(QString()), SearchItem::Category::MealPlans,
                      QStringLiteral("/meal-plans/") + plan.id});
    return items;
}

} // namespace sapor
