/*
 * Builds a test database seeded with the rows of tableFoods and lets tests grow meal plans of a
 * chosen shape through MealPlanStore. Tests can then count rows or mark everything synced. The
 * constructor records food ids in table order, and plan() relies on that order to pair each item
 * with its food.
 */
#include "PlanFixture.h"

#include "core/SyncTables.h"
#include "domain/mealplans/MealPlanTree.h"
#include "store/Database.h"

namespace sapor::test {

PlanFixture::PlanFixture()
{
    // Each food is stored per 100 g with the table's values, so foodId(i) and tableFoods()[i]
    // describe the same food.
    StoreBuilder rows = m_file.build();
    for (const TableFood& food : tableFoods()) {
        m_foodIds.append(rows.food({{"name", food.name},
                                    {"serving_size", 100},
                                    {"serving_unit", "g"},
                                    {"calories", food.per100g.calories},
                                    {"protein", food.per100g.protein},
                                    {"carbs", food.per100g.carbs},
                                    {"fat", food.per100g.fat},
                                    {"source_id", food.ndbNumber},
                                    {"is_public", 1}}));
    }
}

QString PlanFixture::plan(const NewMealPlan& values, const PlanShape& shape)
{
    const QString planId = m_store.createMealPlan(values);
    // Items are counted across the whole plan, not per meal, so the foods run on in sequence. The
    // default 2×2×2 shape uses foods 0 to 7, and past the table's end the index wraps around.
    int next = 0;
    for (int d = 0; d < shape.days; ++d) {
        const QString dayId = m_store.addDay(planId, DAY_NAMES[d % DAY_NAMES.size()], d);
        for (int m = 0; m < shape.mealsPerDay; ++m) {
            const QString mealId = m_store.addMeal({dayId, MEAL_TYPES[m % MEAL_TYPES.size()], std::nullopt, m});
            for (int i = 0; i < shape.itemsPerMeal; ++i, ++next) {
                const int index = next % tableFoods().size();
                const TableFood& food = tableFoods().at(index);
                // Scales the portion against the 100 g basis: 40 g of oats gives 379 × 0.4 = 151.6
                // → 152 kcal and 13.15 × 0.4 = 5.26 → 5.3 g protein.
                const Nutrients n = computeItemNutrients(food.per100g, food.portionGrams, 100);
                m_store.addMealItem({mealId, m_foodIds.at(index), food.portionGrams, i, 100, QStringLiteral("g"),
                                     n.calories, n.protein, n.carbs, n.fat});
            }
        }
    }
    return planId;
}

QString PlanFixture::plan(const QString& name, const std::optional<QString>& clientId, const PlanShape& shape)
{
    NewMealPlan values;
    values.professional_id = kNutritionist;
    values.client_id = clientId;
    values.name = name;
    return plan(values, shape);
}

int PlanFixture::count(const QString& table, const QString& where, const QVariantList& params)
{
    // Table names cannot be bound as parameters and are formatted into the SQL, so the name first
    // goes through assertSyncTable. The condition is formatted in as well, with its values bound
    // from params.
    assertSyncTable(table);
    return db().queryValue(QStringLiteral("SELECT count(*) FROM %1 WHERE %2").arg(table, where), params).toInt();
}

void PlanFixture::markAllSynced()
{
    // Sets synced_at to 1 on all four plan tables, whatever the clock reads.
    for (const QString table : {"meal_plans", "meal_plan_days", "meals", "meal_items"})
        db().execute(QStringLiteral("UPDATE %1 SET pending_sync = 0, synced_at = 1").arg(table));
}

} // namespace sapor::test
