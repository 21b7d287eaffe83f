#include "sync/FoodReads.h"

#include "store/Database.h"
#include "sync/PatientChunks.h"
#include "sync/ServerIds.h"

namespace sapor {

PostgrestQuery ownFoodsQuery(const QString& userId)
{
    return PostgrestQuery::select(QStringLiteral("foods")).eq(QStringLiteral("created_by"), userId);
}

QStringList foodsUsedByPlans(Database& database, const QString& userId, const ServerIds& except)
{
    QStringList used;
    for (const Row& row : database.query(QStringLiteral("SELECT DISTINCT i.food_id FROM meal_items i JOIN meals m ON i.meal_id = m.id "
                                                        "JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                        "JOIN meal_plans p ON d.meal_plan_id = p.id "
                                                        "WHERE p.professional_id = ? AND i.food_id IS NOT NULL ORDER BY i.food_id"),
                                         {userId})) {
        const QString foodId = row.value(QStringLiteral("food_id")).toString();
        if (!except.contains(foodId))
            used.append(foodId);
    }
    return used;
}

QList<BackendRequest> catalogueFoodReads(const QStringList& usedFoodIds, int chunkSize, int publicLimit)
{
    QList<BackendRequest> reads;
    for (const QStringList& chunk : chunksOf(usedFoodIds, chunkSize))
        reads.append(PostgrestQuery::select(QStringLiteral("foods")).in(QStringLiteral("id"), chunk).request());
    reads.append(PostgrestQuery::select(QStringLiteral("foods"))
                     .eq(QStringLiteral("is_public"), QStringLiteral("true"))
                     .order(QStringLiteral("name"))
                     .order(QStringLiteral("id"))
                     .limit(publicLimit)
                     .request());
    return reads;
}

} // namespace sapor
