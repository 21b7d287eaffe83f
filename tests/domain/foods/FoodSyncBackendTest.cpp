// Custom foods deleted here reach the local backend, and the pull's offline slice of the
// catalogue, against the whole seeded USDA table.

#include "domain/foods/FoodStore.h"

#include "backend/AuthClient.h"
#include "backend/Await.h"
#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "core/SecretStore.h"
#include "core/Uuid.h"
#include "store/LocalWrite.h"
#include "store/StoreFixture.h"
#include "store/SyncBookkeeping.h"
#include "support/LocalBackend.h"
#include "sync/PushTables.h"
#include "sync/RowPush.h"
#include "sync/ServerPull.h"

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Fixture that runs against a live local backend. `http` holds the demo nutritionist's session
// once SetUp has run, and the app code under test uses it. `service` has its own transport and the
// service key, and the tests use it to seed, inspect and clean up server rows outside that
// session. The three string lists collect ids created on the server so that TearDown can remove
// them.
struct FoodSyncBackendTest : ::testing::Test
{
    LocalBackend backend = LocalBackend::fromEnvironment();
    NetworkTransport transport;
    BackendClient http{BackendSettings{QUrl(backend.baseUrl), backend.anonKey}, transport};
    NetworkTransport serviceTransport;
    BackendClient service{BackendSettings{QUrl(backend.baseUrl), backend.anonKey}, serviceTransport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    StoreFile store;
    SyncBookkeeping bookkeeping{store.local};
    // FoodStore shares the local database with the sync bookkeeping, so its writes and tombstones
    // are what `push()` later finds pending; its language is fixed to "en".
    FoodStore foods{store.local, http, [] { return QStringLiteral("en"); }};
    QString userId;
    QStringList serverPlans;
    QStringList serverLogs;
    QStringList serverFoods;

    void SetUp() override
    {
        // The key is set before sign-in because SetUp and TearDown both use `service` directly.
        service.setAccessToken(backend.serviceKey);
        // The account comes from the seed settings. If sign-in yields no user id, the ASSERT ends
        // the test before its body runs.
        userId = await(auth.signInWithPassword(seedSetting("SAPOR_DEMO_EMAIL"), seedSetting("SAPOR_DEMO_PASSWORD"))).user.id;
        ASSERT_FALSE(userId.isEmpty());
    }

    // Logs and plans are removed before foods, so a food is deleted only after the seeded rows
    // that name it.
    void TearDown() override
    {
        for (const QString& id : serverLogs)
            await(service.call(PostgrestQuery::remove("food_logs").eq("id", id).request()));
        for (const QString& id : serverPlans)
            await(service.call(PostgrestQuery::remove("meal_plans").eq("id", id).request()));
        for (const QString& id : serverFoods)
            await(service.call(PostgrestQuery::remove("foods").eq("id", id).request()));
    }

    // Each call builds a fresh RowPush over the standard push tables and waits until every row
    // that is pending at that moment has been tried once.
    void push()
    {
        RowPush rowPush(bookkeeping, http, pushTables(), {}, QStringLiteral("test-sync"));
        await(rowPush.pushPendingRows());
    }

    // The id is recorded before any push, so TearDown tries to remove it whether or not it ever
    // reached the server.
    QString addCustomFood(const QString& name)
    {
        CustomFood values;
        values.name = name;
        values.calories = 310;
        const QString id = foods.addFood(values, userId);
        serverFoods.append(id);
        return id;
    }

    // True when a service-key select by id returns at least one row.
    bool onServer(const QString& table, const QString& id)
    {
        return !await(service.call(PostgrestQuery::select(table, "id").eq("id", id).request())).toArray().isEmpty();
    }

    // A plan of the user on the server, written by another of their devices, with one item of the food.
    QString serverPlanUsing(const QString& foodId)
    {
        // Fresh ids are used on every run, so the seeded chain cannot collide with rows left by
        // earlier runs.
        const QString plan = newUuid();
        const QString day = newUuid();
        const QString meal = newUuid();
        const QString item = newUuid();
        serverPlans.append(plan);
        const auto insert = [this](const char* table, const QJsonObject& row) {
            await(service.call(PostgrestQuery::insert(QLatin1String(table), row).request()));
        };
        // Rows are inserted parent first (plan, day, meal, item), each naming the id of the row
        // before it.
        insert("meal_plans", {{"id", plan}, {"professional_id", userId}, {"name", "Other device's plan"}});
        insert("meal_plan_days", {{"id", day}, {"meal_plan_id", plan}, {"day_name", "Monday"}});
        insert("meals", {{"id", meal}, {"meal_plan_day_id", day}, {"meal_type", "lunch"}});
        insert("meal_items", {{"id", item}, {"meal_id", meal}, {"food_id", foodId}, {"quantity", 1}});
        return item;
    }

    // Reads the local pending_sync counter; the tests expect 0 once a push has been accepted and 1
    // while a change is still waiting.
    qint64 pending(const QString& id)
    {
        return store.db().queryValue("SELECT pending_sync FROM foods WHERE id = ?", {id}).toLongLong();
    }
};

} // namespace

TEST_F(FoodSyncBackendTest, ADeletedCustomFoodIsDeletedOnTheServerAndLeavesTheMirror)
{
    const QString stew = addCustomFood(QStringLiteral("Test stew to delete"));
    push();
    ASSERT_TRUE(onServer("foods", stew));
    // Confirms the first push was accepted before the deletion, so the second push carries only
    // the tombstone.
    ASSERT_EQ(pending(stew), 0);

    ASSERT_EQ(foods.deleteFood(stew), FoodStore::Deletion::Deleted);
    push();
    EXPECT_FALSE(onServer("foods", stew));
    // After an accepted deletion no local row is left, not even a tombstone.
    EXPECT_FALSE(store.db().queryFirst("SELECT id FROM foods WHERE id = ?", {stew}));
}

TEST_F(FoodSyncBackendTest, TheServerKeepsAFoodAPlanItemUsesAndTheTombstoneWaits)
{
    const QString stew = addCustomFood(QStringLiteral("Test stew in a plan"));
    push();
    // The plan is written after the push and never pulled, so the local store sees no use of the
    // food and lets it be deleted.
    const QString item = serverPlanUsing(stew);

    // This device has not pulled the other device's plan yet, so it lets the food go.
    ASSERT_EQ(foods.deleteFood(stew), FoodStore::Deletion::Deleted);
    push();
    // The server keeps the food because the plan item still names it; the refused tombstone stays
    // pending.
    EXPECT_TRUE(onServer("foods", stew));
    EXPECT_TRUE(onServer("meal_items", item)) << "the plan keeps its item";
    EXPECT_EQ(pending(stew), 1) << "the tombstone is tried again next cycle";

    // The pull brings the plan and leaves the unsent deletion alone.
    await(ServerPull(store.local, http).pullServerRows(userId, WriteGate()));
    // The pull must bring in the new plan item but must not overwrite the local deleted_at or
    // pending flag of the food whose deletion was refused.
    EXPECT_TRUE(store.db().queryFirst("SELECT id FROM meal_items WHERE id = ?", {item}));
    EXPECT_FALSE(store.db().queryValue("SELECT deleted_at FROM foods WHERE id = ?", {stew}).isNull());
    EXPECT_EQ(pending(stew), 1);
}

TEST_F(FoodSyncBackendTest, AnotherNutritionistsFoodIsNotDeletedByThisUsersPush)
{
    const QJsonArray theirs =
        await(service.call(PostgrestQuery::select("foods").eq("source", "custom").neq("created_by", userId).limit(1).request()))
            .toArray();
    // The seed data must contain at least one custom food owned by someone else.
    ASSERT_EQ(theirs.size(), 1) << "the second nutritionist's seeded recipe";
    const QString id = theirs.first()["id"].toString();
    // The other user's food is written and tombstoned locally, so the push sends a deletion for a
    // row this user does not own.
    LocalWrite write(store.local);
    write.insert("foods", {{"id", id}, {"name", "Not mine"}, {"source", "custom"}, {"created_by", theirs.first()["created_by"].toString()},
                           {"is_public", 0}});
    ASSERT_TRUE(write.tombstone("foods", id));

    push();
    // The server row survives the push.
    EXPECT_TRUE(onServer("foods", id));
}

// The pull caches a slice of the 8,789 catalogue foods for offline use: it must hold what the
// practice works with and open on generic foods, not on restaurant items.
TEST_F(FoodSyncBackendTest, TheOfflineSliceHoldsThePracticesFoodsThenTranslatedAndGenericCatalogueFoods)
{
    // A patient logged a restaurant meal, far outside any slice of the catalogue.
    const QJsonArray patients = await(service.call(
        PostgrestQuery::select("professional_clients", "client_id").eq("professional_id", userId).eq("status", "active").limit(1).request()))
                                    .toArray();
    // One food whose source_id begins with "36", which the test treats as a restaurant item.
    const QJsonArray restaurant =
        await(service.call(PostgrestQuery::select("foods", "id").like("source_id", "36*").order("name", false).limit(1).request())).toArray();
    // The seed must give the user an active patient and such a food, or the rest of the test has
    // nothing to check.
    ASSERT_EQ(patients.size(), 1);
    ASSERT_EQ(restaurant.size(), 1);
    const QString restaurantFood = restaurant.first()["id"].toString();
    const QString log = newUuid();
    await(service.call(PostgrestQuery::insert("food_logs", QJsonObject{{"id", log},
                                                                       {"client_id", patients.first()["client_id"]},
                                                                       {"food_id", restaurantFood},
                                                                       {"meal_type", "lunch"},
                                                                       {"quantity", 1}})
                           .request()));
    // Recorded so TearDown removes the log before any food cleanup.
    serverLogs.append(log);

    await(ServerPull(store.local, http).pullServerRows(userId, WriteGate()));
    Database& db = store.db();
    // Every food id named locally by a patient's log or a plan item; the checks below use it to
    // require those foods and to exempt them from the unwanted groups.
    const QString usedIds = QStringLiteral("SELECT food_id FROM food_logs WHERE food_id IS NOT NULL "
                                           "UNION SELECT food_id FROM meal_items WHERE food_id IS NOT NULL");

    ASSERT_TRUE(db.queryFirst("SELECT id FROM food_logs WHERE id = ?", {log}));
    // The restaurant food is cached only because a log names it.
    EXPECT_TRUE(db.queryFirst("SELECT id FROM foods WHERE id = ?", {restaurantFood}));
    // Counts the referenced ids that have no local foods row. 0 means every food a log or plan
    // names was pulled.
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM (" + usedIds + ") u WHERE NOT EXISTS (SELECT 1 FROM foods f WHERE f.id = u.food_id)").toInt(), 0)
        << "every food a plan or a patient's log names";

    // Counts public server foods with a Spanish name, using the "*" pattern of the query builder.
    const int translated = await(service.call(PostgrestQuery::select("foods", "id").eq("is_public", "true").like("name_es", "*").request()))
                               .toArray()
                               .size();
    ASSERT_GT(translated, 0);
    // Equal counts mean every translated public food is in the offline slice.
    EXPECT_EQ(db.queryValue("SELECT count(*) FROM foods WHERE is_public = 1 AND name_es IS NOT NULL").toInt(), translated);

    // Public foods in the "03", "21" and "36" groups may be cached only when a log or plan names
    // them.
    const QList<Row> unwanted = db.query("SELECT name FROM foods WHERE is_public = 1 AND substr(source_id, 1, 2) IN ('03', '21', '36') "
                                         "AND id NOT IN (" + usedIds + ")");
    EXPECT_TRUE(unwanted.isEmpty()) << unwanted.size() << " baby, fast or restaurant foods, e.g. "
                                    << (unwanted.isEmpty() ? "" : unwanted.first()["name"].toString().toStdString());
    // The preferred foods alone (translated, or in the listed groups) must number at least the
    // cache limit, so those foods fill the slice.
    EXPECT_GE(db.queryValue("SELECT count(*) FROM foods WHERE is_public = 1 AND (name_es IS NOT NULL OR substr(source_id, 1, 2) "
                            "IN ('01', '02', '04', '09', '11', '12', '15', '16', '20'))")
                  .toInt(),
              ServerPull::FOOD_CACHE_LIMIT)
        << "the slice is full";

    // The first 20 foods shown must hold no entry of the restaurant name checked below; `mid`
    // returns fewer when the list is shorter.
    foods.loadFoods();
    for (const Food& food : foods.state().foods.mid(0, 20))
        EXPECT_FALSE(food.name.contains(QLatin1String("APPLEBEE'S"))) << food.name.toStdString();
}
