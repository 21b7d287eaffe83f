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

#include <QJsonArray>

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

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
    FoodStore foods{store.local, http, [] { return QStringLiteral("en"); }};
    QString userId;
    QStringList serverPlans;
    QStringList serverFoods;

    void SetUp() override
    {
        service.setAccessToken(backend.serviceKey);
        userId = await(auth.signInWithPassword(seedSetting("SAPOR_DEMO_EMAIL"), seedSetting("SAPOR_DEMO_PASSWORD"))).user.id;
        ASSERT_FALSE(userId.isEmpty());
    }

    void TearDown() override
    {
        for (const QString& id : serverPlans)
            await(service.call(PostgrestQuery::remove("meal_plans").eq("id", id).request()));
        for (const QString& id : serverFoods)
            await(service.call(PostgrestQuery::remove("foods").eq("id", id).request()));
    }

    void push()
    {
        RowPush rowPush(bookkeeping, http, pushTables(), {}, QStringLiteral("test-sync"));
        await(rowPush.pushPendingRows());
    }

    QString addCustomFood(const QString& name)
    {
        CustomFood values;
        values.name = name;
        values.calories = 310;
        const QString id = foods.addFood(values, userId);
        serverFoods.append(id);
        return id;
    }

    bool onServer(const QString& table, const QString& id)
    {
        return !await(service.call(PostgrestQuery::select(table, "id").eq("id", id).request())).toArray().isEmpty();
    }

    // A plan of the user on the server, written by another of their devices, with one item of the food.
    QString serverPlanUsing(const QString& foodId)
    {
        const QString plan = newUuid();
        const QString day = newUuid();
        const QString meal = newUuid();
        const QString item = newUuid();
        serverPlans.append(plan);
        const auto insert = [this](const char* table, const QJsonObject& row) {
            await(service.call(PostgrestQuery::insert(QLatin1String(table), row).request()));
        };
        insert("meal_plans", {{"id", plan}, {"professional_id", userId}, {"name", "Other device's plan"}});
        insert("meal_plan_days", {{"id", day}, {"meal_plan_id", plan}, {"day_name", "Monday"}});
        insert("meals", {{"id", meal}, {"meal_plan_day_id", day}, {"meal_type", "lunch"}});
        insert("meal_items", {{"id", item}, {"meal_id", meal}, {"food_id", foodId}, {"quantity", 1}});
        return item;
    }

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
    ASSERT_EQ(pending(stew), 0);

    ASSERT_EQ(foods.deleteFood(stew), FoodStore::Deletion::Deleted);
    push();
    EXPECT_FALSE(onServer("foods", stew));
    EXPECT_FALSE(store.db().queryFirst("SELECT id FROM foods WHERE id = ?", {stew}));
}

TEST_F(FoodSyncBackendTest, TheServerKeepsAFoodAPlanItemUsesAndTheTombstoneWaits)
{
    const QString stew = addCustomFood(QStringLiteral("Test stew in a plan"));
    push();
    const QString item = serverPlanUsing(stew);

    // This device has not pulled the other device's plan yet, so it lets the food go.
    ASSERT_EQ(foods.deleteFood(stew), FoodStore::Deletion::Deleted);
    push();
    EXPECT_TRUE(onServer("foods", stew));
    EXPECT_TRUE(onServer("meal_items", item)) << "the plan keeps its item";
    EXPECT_EQ(pending(stew), 1) << "the tombstone is tried again next cycle";
}

TEST_F(FoodSyncBackendTest, AnotherNutritionistsFoodIsNotDeletedByThisUsersPush)
{
    const QJsonArray theirs =
        await(service.call(PostgrestQuery::select("foods").eq("source", "custom").neq("created_by", userId).limit(1).request()))
            .toArray();
    ASSERT_EQ(theirs.size(), 1) << "the second nutritionist's seeded recipe";
    const QString id = theirs.first()["id"].toString();
    LocalWrite write(store.local);
    write.insert("foods", {{"id", id}, {"name", "Not mine"}, {"source", "custom"}, {"created_by", theirs.first()["created_by"].toString()},
                           {"is_public", 0}});
    ASSERT_TRUE(write.tombstone("foods", id));

    push();
    EXPECT_TRUE(onServer("foods", id));
}
