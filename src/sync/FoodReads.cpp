#include "sync/FoodReads.h"

#include "store/Database.h"
#include "sync/PatientChunks.h"
#include "sync/ServerIds.h"

#include <array>

namespace sapor {

namespace {

// USDA food groups by the first two digits of the NDB number (source_id): dairy and egg, spices
// and herbs, fats and oils, fruits, vegetables, nuts and seeds, fish and shellfish, legumes,
// cereal grains and pasta. Left out: baby, fast and restaurant foods, branded and prepared
// groups, and the meat groups, whose hundreds of cuts would fill the slice alone.
constexpr std::array kGenericFoodGroups = {"01", "02", "04", "09", "11", "12", "15", "16", "20"};

// The foods with translated names first, then generic foods by name.
BackendRequest offlineCatalogueSlice(int limit)
{
    // "like *" holds for every translated name: the foods named in the user's languages.
    QList<PostgrestQuery::Condition> wanted{{QStringLiteral("name_es"), QStringLiteral("like"), QStringLiteral("*")}};
    for (const char* group : kGenericFoodGroups)
        wanted.append({QStringLiteral("source_id"), QStringLiteral("like"), QLatin1String(group) + QLatin1Char('*')});
    return PostgrestQuery::select(QStringLiteral("foods"))
        .eq(QStringLiteral("is_public"), QStringLiteral("true"))
        .anyOf(wanted)
        .order(QStringLiteral("name_es"), true, PostgrestQuery::Nulls::Last)
        .order(QStringLiteral("name"))
        .order(QStringLiteral("id"))
        .limit(limit)
        .request();
}

} // namespace

PostgrestQuery ownFoodsQuery(const QString& userId)
{
    return PostgrestQuery::select(QStringLiteral("foods")).eq(QStringLiteral("created_by"), userId);
}

QStringList foodsUsedByPractice(Database& database, const QString& userId, const ServerIds& except)
{
    QStringList used;
    for (const Row& row : database.query(QStringLiteral("SELECT i.food_id FROM meal_items i JOIN meals m ON i.meal_id = m.id "
                                                        "JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                        "JOIN meal_plans p ON d.meal_plan_id = p.id "
                                                        "WHERE p.professional_id = ? AND i.food_id IS NOT NULL "
                                                        "UNION SELECT food_id FROM food_logs WHERE food_id IS NOT NULL "
                                                        "ORDER BY 1"),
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
    reads.append(offlineCatalogueSlice(publicLimit));
    return reads;
}

} // namespace sapor
