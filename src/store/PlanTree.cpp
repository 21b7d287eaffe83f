#include "store/PlanTree.h"

namespace sapor {

const QList<PlanDescendants>& planDescendantsOf(const QString& table)
{
    static const QList<PlanDescendants> ofPlan = {
        {QStringLiteral("meal_items"),
         QStringLiteral("SELECT i.id FROM meal_items i JOIN meals m ON i.meal_id = m.id JOIN meal_plan_days d "
                        "ON m.meal_plan_day_id = d.id WHERE d.meal_plan_id = ?")},
        {QStringLiteral("meals"), QStringLiteral("SELECT m.id FROM meals m JOIN meal_plan_days d ON m.meal_plan_day_id = "
                                                 "d.id WHERE d.meal_plan_id = ?")},
        {QStringLiteral("meal_plan_days"), QStringLiteral("SELECT id FROM meal_plan_days WHERE meal_plan_id = ?")}};
    static const QList<PlanDescendants> ofDay = {
        {QStringLiteral("meal_items"), QStringLiteral("SELECT i.id FROM meal_items i JOIN meals m ON i.meal_id = m.id "
                                                      "WHERE m.meal_plan_day_id = ?")},
        {QStringLiteral("meals"), QStringLiteral("SELECT id FROM meals WHERE meal_plan_day_id = ?")}};
    static const QList<PlanDescendants> ofMeal = {
        {QStringLiteral("meal_items"), QStringLiteral("SELECT id FROM meal_items WHERE meal_id = ?")}};
    static const QList<PlanDescendants> none;
    if (table == QLatin1String("meal_plans"))
        return ofPlan;
    if (table == QLatin1String("meal_plan_days"))
        return ofDay;
    if (table == QLatin1String("meals"))
        return ofMeal;
    return none;
}

} // namespace sapor
