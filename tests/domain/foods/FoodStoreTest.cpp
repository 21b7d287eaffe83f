/*
 * Tests FoodStore with a local store fixture and a fake transport that answers the foods endpoint.
 * A search reads local rows and backend rows, merges them by id, and publishes capped, name-sorted
 * results through state() and the changed signal. The tests cover language columns, query
 * escaping, offline behaviour, malformed rows, and stale or cancelled searches. Custom foods are
 * added, edited and tombstoned in the local database with pending_sync set, and deletion is
 * refused while a meal plan item still refers to the food.
 */
#include "domain/foods/FoodStore.h"

#include "backend/BackendClient.h"
#include "support/FakeTransport.h"
#include "backend/Await.h"
#include "backend/ErrorRules.h"
#include "store/LocalWrite.h"
#include "store/StoreFixture.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

const QString kFoodsPath = QStringLiteral("rest/v1/foods");

// Builds a complete, public backend row with fixed nutrients; keys in extra replace or add to the
// defaults.
QJsonObject backendFood(const QString& id, const QString& name, const QJsonObject& extra = {})
{
    QJsonObject row{{"id", id},        {"name", name},        {"serving_size", 100}, {"serving_unit", "g"},
                    {"calories", 120}, {"protein", 10},       {"carbs", 5},          {"fat", 2},
                    {"is_public", true}, {"source", "usda"}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

// The "column=ilike.*text*" filters of a backend search request.
QStringList searchFilters(const HttpRequest& request)
{
    // Fully decoded values let a test compare typed characters as plain text. Only the ilike
    // filters are kept, so limit and order are left out.
    QStringList filters;
    for (const auto& [key, value] : QUrlQuery(request.url).queryItems(QUrl::FullyDecoded))
        if (value.startsWith(QLatin1String("ilike.")))
            filters.append(key + QLatin1Char('=') + value);
    return filters;
}

QStringList names(const QList<Food>& foods)
{
    QStringList list;
    for (const Food& food : foods)
        list.append(food.name);
    return list;
}

class FoodStoreTest : public ::testing::Test
{
protected:
    // The backend answers every search with `rows`, whatever it asks for.
    void backendAnswers(const QJsonArray& rows)
    {
        transport.on("GET", kFoodsPath, [rows](const HttpRequest&) { return jsonResponse(200, rows); });
    }

    StoreFile store;
    StoreBuilder build = store.build();
    FakeTransport transport;
    BackendClient backend{BackendSettings{QUrl("http://backend.test"), "anon-key"}, transport};
    QString language = QStringLiteral("en");
    // Searches read the language through this lambda each time, so a test changes it by assigning
    // the member.
    FoodStore foods{store.local, backend, [this] { return language; }};
};

} // namespace

TEST_F(FoodStoreTest, SpanishSearchFindsTheTranslatedNameLocallyAndAsksTheBackendForIt)
{
    // A regional tag still selects the Spanish name column.
    language = QStringLiteral("es-AR");
    build.food({{"name", "Chicken breast"}, {"name_es", "Pechuga de pollo"}});
    backendAnswers({});

    await(foods.searchFoods(QStringLiteral("pollo")));

    ASSERT_EQ(foods.state().searchResults.size(), 1);
    EXPECT_EQ(localizedFoodName(foods.state().searchResults.first(), language), "Pechuga de pollo");
    const QList<HttpRequest> reads = transport.requestsTo(kFoodsPath);
    ASSERT_EQ(reads.size(), 1);
    // There is one request, filtering only name_es, so a Spanish search does not also query the
    // base name.
    EXPECT_EQ(searchFilters(reads.first()), QStringList{"name_es=ilike.*pollo*"});
    EXPECT_FALSE(foods.state().isSearching);
    EXPECT_FALSE(foods.state().error);
}

TEST_F(FoodStoreTest, EnglishSearchReadsTheEnglishAndTheBaseNameAndTypedSyntaxStaysOneValue)
{
    backendAnswers({});
    // The comma, parenthesis and ampersand would each break a hand-built query string if they were
    // not encoded.
    const QString typed = QStringLiteral("a,b)&or=(id.eq.1");

    await(foods.searchFoods(typed));

    QStringList filters;
    for (const HttpRequest& read : transport.requestsTo(kFoodsPath)) {
        filters += searchFilters(read);
        const QUrlQuery query(read.url);
        // No separate "or" parameter appears, so the '&' stayed inside the filter value.
        EXPECT_FALSE(query.hasQueryItem(QStringLiteral("or")));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("limit")), QString::number(FOOD_RESULT_CAP));
        EXPECT_EQ(query.queryItemValue(QStringLiteral("order")), "name.asc");
    }
    // The collected filters are name_en and then name, each holding the typed text unchanged.
    EXPECT_EQ(filters, (QStringList{"name_en=ilike.*" + typed + "*", "name=ilike.*" + typed + "*"}));
}

TEST_F(FoodStoreTest, MergesByIdWithLocalRowsWinningSortsByNameAndKeepsTheCap)
{
    // The local row and the first backend row share an id but differ in name.
    const QString shared = build.food({{"name", "Oats, local copy"}});
    QJsonArray rows{backendFood(shared, "Oats, server copy")};
    for (int i = 1; i <= 70; ++i)
        rows.append(backendFood(QStringLiteral("server-%1").arg(i), QStringLiteral("Oats %1").arg(i)));
    backendAnswers(rows);

    await(foods.searchFoods(QStringLiteral("oats")));

    const QList<Food>& results = foods.state().searchResults;
    // After merging there are 71 distinct candidates (70 from the backend plus the shared one),
    // cut to the cap after sorting.
    ASSERT_EQ(results.size(), FOOD_RESULT_CAP);
    // Numeric collation: "Oats 2" before "Oats 10".
    EXPECT_EQ(results.at(0).name, "Oats 1");
    EXPECT_EQ(results.at(1).name, "Oats 2");
    EXPECT_EQ(results.last().name, "Oats 50");
    // The server copy of the shared id never appears, because the local copy won the merge.
    for (const Food& food : results)
        EXPECT_NE(food.name, "Oats, server copy");

    // Called directly with the same id in both lists, mergeFoodResults keeps the entry from the
    // second list.
    const QList<Food> merged = mergeFoodResults({*foodFromJson(backendFood(shared, "Oats, server copy"))},
                                                {*foodFromJson(backendFood(shared, "Oats, local copy"))}, "en");
    EXPECT_EQ(names(merged), QStringList{"Oats, local copy"});
}

TEST_F(FoodStoreTest, OfflineKeepsLocalMatchesWithoutErrorAndReportsWhenNothingWasFound)
{
    build.food({{"name", "Greek yogurt"}});
    transport.setOffline(true);

    // While offline, a search with local matches succeeds without setting an error.
    await(foods.searchFoods(QStringLiteral("yogurt")));
    EXPECT_EQ(names(foods.state().searchResults), QStringList{"Greek yogurt"});
    EXPECT_FALSE(foods.state().error);

    // With no local match, the network failure is rethrown to the caller and also recorded in the
    // state.
    EXPECT_THROW(await(foods.searchFoods(QStringLiteral("quinoa"))), NetworkError);
    // The generic text, not the transport's message.
    EXPECT_EQ(foods.state().error, friendlyErrorMessage(QStringLiteral("fetch failed")));
    EXPECT_EQ(names(foods.state().searchResults), QStringList{"Greek yogurt"}) << "the last results stay";
    EXPECT_FALSE(foods.state().isSearching);
}

TEST_F(FoodStoreTest, ABackendRowThatIsNotAFoodIsSkipped)
{
    // A row without a name and a bare string are dropped, while a row whose calories are not
    // numeric is kept.
    backendAnswers({backendFood("ok", "Rice"), QJsonObject{{"id", "no-name"}}, QJsonValue("text"),
                    backendFood("odd", "Rice, odd", {{"calories", "lots"}})});

    await(foods.searchFoods(QStringLiteral("rice")));

    EXPECT_EQ(names(foods.state().searchResults), (QStringList{"Rice", "Rice, odd"}));
    // The non-numeric calories read as 0.
    EXPECT_EQ(foods.state().searchResults.last().calories, 0);
}

TEST_F(FoodStoreTest, OnlyTheNewestSearchPublishesWhateverOrderTheAnswersArriveIn)
{
    transport.on("GET", kFoodsPath, [](const HttpRequest& request) {
        // "*chi*" does not occur inside "*chic*", so each query gets its own answer.
        const bool older = QUrlQuery(request.url).toString(QUrl::FullyDecoded).contains(QLatin1String("*chi*"));
        return jsonResponse(200, QJsonArray{backendFood(older ? "chi" : "chic", older ? "Chili" : "Chickpeas")});
    });
    transport.setLatencyMs(80);
    // The older search waits 80 ms and the newer one 10 ms, so the answers arrive newest first.
    QCoro::Task<void> older = foods.searchFoods(QStringLiteral("chi"));
    transport.setLatencyMs(10);
    QCoro::Task<void> newer = foods.searchFoods(QStringLiteral("chic"));

    int publications = 0;
    // Counts any publication of the older search's result, which must never happen.
    QObject::connect(&foods, &FoodStore::changed, [&] {
        if (foods.state().searchResults.size() == 1 && foods.state().searchResults.first().name == "Chili")
            ++publications;
    });
    await(std::move(newer));
    EXPECT_EQ(names(foods.state().searchResults), QStringList{"Chickpeas"});
    EXPECT_FALSE(foods.state().isSearching);
    // Awaiting the older search lets its late answer arrive, and that answer is discarded.
    await(std::move(older));
    EXPECT_EQ(names(foods.state().searchResults), QStringList{"Chickpeas"});
    EXPECT_EQ(publications, 0);

    // A cancelled search publishes nothing either and leaves the results shown.
    transport.setLatencyMs(20);
    QCoro::Task<void> cancelled = foods.searchFoods(QStringLiteral("chi"));
    // cancelSearch clears isSearching at once, before the request has finished.
    foods.cancelSearch();
    EXPECT_FALSE(foods.state().isSearching);
    await(std::move(cancelled));
    EXPECT_EQ(names(foods.state().searchResults), QStringList{"Chickpeas"});
    EXPECT_FALSE(foods.state().isSearching);
}

TEST_F(FoodStoreTest, ASearchOutlivingItsStoreTouchesNothing)
{
    backendAnswers({backendFood("1", "Rice")});
    transport.setLatencyMs(20);
    auto shortLived = std::make_unique<FoodStore>(store.local, backend, [] { return QStringLiteral("en"); });
    QCoro::Task<void> search = shortLived->searchFoods(QStringLiteral("rice"));
    // The store is destroyed while its request is still in flight. Awaiting the task afterwards
    // must finish without touching the store, and the test passes by not crashing.
    shortLived.reset();
    await(std::move(search));
}

TEST_F(FoodStoreTest, ACustomFoodIsPendingPrivateAndListedAfterTheNextLoad)
{
    build.food({{"name", "Apple"}});
    foods.loadFoods();
    ASSERT_EQ(foods.state().foods.size(), 1);

    CustomFood stew;
    stew.name = QStringLiteral("Grandma's stew");
    stew.serving_size = 250;
    stew.serving_unit = QStringLiteral("portion");
    stew.calories = 410;
    stew.fiber = 6.5;
    const QString id = foods.addFood(stew, QStringLiteral("nutritionist-1"));
    // addFood writes the row but does not reload the list.
    EXPECT_EQ(foods.state().foods.size(), 1) << "callers reload";
    EXPECT_FALSE(foods.state().isLoading);

    foods.loadFoods();
    ASSERT_EQ(names(foods.state().foods), (QStringList{"Apple", "Grandma's stew"}));
    const Food& created = foods.state().foods.last();
    EXPECT_EQ(created.id, id);
    // A custom food is private, marked custom and owned by the given user, and its unset optional
    // nutrients stay empty.
    EXPECT_FALSE(created.is_public);
    EXPECT_EQ(created.source, "custom");
    EXPECT_EQ(created.created_by, "nutritionist-1");
    EXPECT_EQ(created.serving_unit, "portion");
    EXPECT_EQ(created.fiber, 6.5);
    EXPECT_FALSE(created.brand);
    EXPECT_FALSE(created.sugar);
    // pending_sync = 1 marks the row as a local change.
    EXPECT_EQ(store.db().queryValue("SELECT pending_sync FROM foods WHERE id = ?", {id}).toInt(), 1);
}

TEST_F(FoodStoreTest, OnlyCustomFoodsAreEdited)
{
    const QString catalogue = build.food({{"name", "Apple"}, {"calories", 52}});
    CustomFood values;
    values.name = QStringLiteral("Soup");
    const QString custom = foods.addFood(values, QStringLiteral("nutritionist-1"));
    // Clearing pending_sync first shows that the edit below sets it again.
    store.db().execute("UPDATE foods SET pending_sync = 0 WHERE id = ?", {custom});

    values.name = QStringLiteral("Lentil soup");
    values.brand = QStringLiteral("Home");
    EXPECT_TRUE(foods.updateFood(custom, values));
    // Catalogue and unknown ids are refused; the catalogue row keeps its calories and stays
    // unflagged.
    EXPECT_FALSE(foods.updateFood(catalogue, values));
    EXPECT_FALSE(foods.updateFood(QStringLiteral("missing"), values));

    foods.loadFoods();
    EXPECT_EQ(names(foods.state().foods), (QStringList{"Apple", "Lentil soup"}));
    EXPECT_EQ(foods.state().foods.first().calories, 52);
    EXPECT_EQ(store.db().queryValue("SELECT pending_sync FROM foods WHERE id = ?", {custom}).toInt(), 1);
    EXPECT_EQ(store.db().queryValue("SELECT pending_sync FROM foods WHERE id = ?", {catalogue}).toInt(), 0);
}

TEST_F(FoodStoreTest, ALocalFailureSetsTheErrorAndReachesTheCaller)
{
    // Dropping the table makes every local read and write fail.
    store.db().execute("DROP TABLE foods");
    EXPECT_THROW(foods.loadFoods(), DatabaseError);
    EXPECT_TRUE(foods.state().error);
    // isLoading is cleared even though loading threw.
    EXPECT_FALSE(foods.state().isLoading);
    EXPECT_THROW(foods.addFood(CustomFood{QStringLiteral("Soup")}, QStringLiteral("n-1")), std::exception);

    // reset clears the stored error.
    foods.reset();
    EXPECT_FALSE(foods.state().error);
}

TEST_F(FoodStoreTest, ADeletedCustomFoodIsATombstoneHiddenFromTheListAndBothSearchStages)
{
    const QString catalogue = build.food({{"name", "Stew, canned"}});
    const QString stew = foods.addFood(CustomFood{QStringLiteral("Grandma's stew")}, QStringLiteral("nutritionist-1"));
    // The custom food is marked as already synced, so the delete must flag it again.
    store.db().execute("UPDATE foods SET pending_sync = 0, synced_at = 5 WHERE id = ?", {stew});
    // The backend still has the food until the push deletes it there.
    backendAnswers({backendFood(stew, "Grandma's stew"), backendFood(catalogue, "Stew, canned")});

    EXPECT_EQ(foods.deleteFood(stew), FoodStore::Deletion::Deleted);
    EXPECT_FALSE(foods.state().isLoading);
    // Deletion keeps the row as a tombstone, with deleted_at set and pending_sync raised.
    const Row row = *store.db().queryFirst("SELECT pending_sync, deleted_at FROM foods WHERE id = ?", {stew});
    EXPECT_EQ(row["pending_sync"].toInt(), 1);
    EXPECT_FALSE(row["deleted_at"].isNull());

    foods.loadFoods();
    EXPECT_EQ(names(foods.state().foods), QStringList{"Stew, canned"});
    await(foods.searchFoods(QStringLiteral("stew")));
    // The backend answer still contains the deleted food, yet it is not shown.
    EXPECT_EQ(names(foods.state().searchResults), QStringList{"Stew, canned"});

    // Nothing else is deleted: a catalogue food, an unknown id, the same food twice.
    for (const QString& id : {catalogue, QStringLiteral("missing"), stew})
        EXPECT_EQ(foods.deleteFood(id), FoodStore::Deletion::NotFound) << id.toStdString();
    // A tombstoned food can no longer be edited.
    EXPECT_FALSE(foods.updateFood(stew, CustomFood{QStringLiteral("Revived")}));
    EXPECT_EQ(store.db().queryValue("SELECT count(*) FROM foods WHERE deleted_at IS NOT NULL").toInt(), 1);
}

TEST_F(FoodStoreTest, AFoodAMealPlanStillUsesIsKeptUntilThePlanLetsGoOfIt)
{
    const QString stew = foods.addFood(CustomFood{QStringLiteral("Grandma's stew")}, QStringLiteral("nutritionist-1"));
    const PlanTree week = build.planTree({{"name", "Week B"}});
    const PlanTree other = build.planTree({{"name", "Week A"}});
    build.planTree({{"name", "Unrelated"}});
    // Points one item of each of two plans at the stew; the third plan stays unrelated.
    store.db().execute("UPDATE meal_items SET food_id = ? WHERE id IN (?, ?)", {stew, week.itemIds.first(), other.itemIds.last()});

    // The expected order, Week A before Week B, is alphabetical and the reverse of the order in
    // which the plans were created.
    EXPECT_EQ(foods.mealPlansUsingFood(stew), (QStringList{"Week A", "Week B"}));
    EXPECT_EQ(foods.deleteFood(stew), FoodStore::Deletion::InUse);
    // A food still in use is left untouched, without a tombstone.
    EXPECT_TRUE(store.db().queryValue("SELECT deleted_at FROM foods WHERE id = ?", {stew}).isNull());

    // Deleting the item, or the whole plan, lets go of the food.
    LocalWrite write(store.local);
    ASSERT_TRUE(write.tombstone("meal_items", week.itemIds.first()));
    ASSERT_TRUE(write.tombstone("meal_plans", other.planId));
    // Tombstoned items, and the items of a tombstoned plan, no longer count as uses.
    EXPECT_TRUE(foods.mealPlansUsingFood(stew).isEmpty());
    EXPECT_EQ(foods.deleteFood(stew), FoodStore::Deletion::Deleted);
}
