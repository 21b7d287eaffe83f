// Meal plans end to end against the local backend (Postgres + gateway): the builder and the store
// on a real mirror, the real sync engine, the server read back with the service role.
#include "../FakeSession.h"
#include "SyncTestSupport.h"

#include "backend/PostgrestQuery.h"
#include "core/Connectivity.h"
#include "core/KeyValueStore.h"
#include "domain/foods/FoodStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/patients/PatientStore.h"
#include "host/fakes/FakeHostServices.h"
#include "support/LocalBackend.h"
#include "support/TempDir.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"
#include "ui/mealplans/MealPlanBuilderScreen.h"
#include "ui/shell/Navigation.h"
#include "ui/shell/Routes.h"
#include "ui/shell/Toasts.h"
#include "ui/shell/UnsavedChangesGuard.h"
#include "ui/widgets/TextField.h"

#include <QCoreApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace sapor {
namespace {

using namespace test;

class MealPlanSyncTest : public ::testing::Test
{
protected:
    // client speaks as the demo user with the anon key through transport, which can fake an
    // outage. service has its own NetworkTransport and the service key, so reads and clean-up
    // reach the server even while client is offline.
    MealPlanSyncTest()
        : backendInfo(LocalBackend::fromEnvironment())
        , client(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, transport)
        , service(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, serviceTransport)
    {
        service.setAccessToken(backendInfo.serviceKey);
        installToasts(&toasts);
        router.setSignedIn(true);
    }
    ~MealPlanSyncTest() override { installToasts(nullptr); }

    void SetUp() override
    {
        // Signs the demo user in with the password grant, using credentials from the seed
        // settings.
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/token");
        request.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
        request.json = QJsonObject{{"email", seedSetting("SAPOR_DEMO_EMAIL")}, {"password", seedSetting("SAPOR_DEMO_PASSWORD")}};
        const QJsonObject session = QCoro::waitFor(client.call(request)).toObject();
        // Later requests of client carry this token; userId is the user the sync and the stores
        // work for.
        client.setAccessToken(session["access_token"].toString());
        userId = session["user"].toObject()["id"].toString();
        // An empty id means sign-in failed; a fatal failure in SetUp skips the test body.
        ASSERT_FALSE(userId.isEmpty());
        shellSession.set({.isLoading = false, .isAuthenticated = true, .profileLoaded = true, .userId = userId,
                          .displayName = QStringLiteral("Demo"), .role = QStringLiteral("nutritionist"),
                          .profileRevision = QStringLiteral("1")});
        // The engine writes into the same mirror the stores read, sends through client, and takes
        // the user id from the lambda; online and failures are handed in as well.
        sync = std::make_unique<SyncService>(SyncService::Dependencies{
            mirror.local, mirror.bookkeeping, client,
            [this]() -> QCoro::Task<std::optional<QString>> { co_return std::optional<QString>(userId); }, online,
            failures});
        cycle(); // the practice, its patients and the offline slice of the catalogue
    }

    void TearDown() override
    {
        // The screen is destroyed first. Then each plan recorded in createdPlans is deleted on the
        // server with the service client.
        builder.reset();
        for (const QString& id : createdPlans)
            QCoro::waitFor(service.call(PostgrestQuery::remove("meal_plans").eq("id", id).request()));
    }

    void cycle()
    {
        QCoro::waitFor(sync->syncOnce());
        // lastError is dereferenced only in the failure message, which gtest streams only when the
        // assertion fails. A failing ASSERT here returns from cycle alone, so the calling test
        // keeps running.
        ASSERT_FALSE(sync->engine().state().lastError) << sync->engine().state().lastError->toStdString();
    }

    MealPlanBuilderScreen& open(std::optional<QString> planId, std::optional<QString> patient = std::nullopt)
    {
        // The old screen is destroyed before the new one is made, so only one builder exists at a
        // time.
        builder.reset();
        builder = std::make_unique<MealPlanBuilderScreen>(
            BuilderServices{{plans, patients, shellSession, navigation, toasts}, foods, drafts, guard,
                            [this] { return downloads.path(); }},
            std::move(planId), std::move(patient));
        // click() only presses visible buttons, so the screen is shown at a large size.
        builder->resize(1280, 1400);
        builder->show();
        settle();
        return *builder;
    }

    void click(const std::function<bool(const QPushButton*)>& which)
    {
        // Presses the first visible, enabled button that the predicate accepts, in findChildren
        // order, then settles. A predicate that matches several buttons gets the first one.
        for (QPushButton* button : builder->findChildren<QPushButton*>()) {
            if (button->isVisible() && button->isEnabled() && which(button)) {
                QTest::mouseClick(button, Qt::LeftButton);
                settle();
                return;
            }
        }
        ADD_FAILURE() << "no such button";
    }

    void typeQuantity(const QString& itemId, const QString& text)
    {
        // Quantity fields are found by the object name "quantity:" followed by the item id.
        auto* field = builder->findChild<QLineEdit*>(QStringLiteral("quantity:") + itemId);
        ASSERT_NE(field, nullptr) << itemId.toStdString();
        // Selecting all first makes the typed text replace the current quantity instead of being
        // appended to it.
        field->selectAll();
        QTest::keyClicks(field, text);
    }

    // An active patient of the demo practice.
    QString activePatient()
    {
        // Reads the patients the mirror already holds for the user; returns an empty id when none
        // is active.
        patients.loadPatients(userId);
        for (const PatientEntry& entry : patients.state().patients)
            if (entry.status == QLatin1String("active"))
                return entry.client_id;
        return {};
    }

    QJsonObject serverTree(const QString& planId)
    {
        // One embedded select returns the plan with its days, meals and items nested. An empty
        // object means the plan row is absent, as after a pushed deletion.
        const QJsonArray rows = QCoro::waitFor(service.call(
            PostgrestQuery::select("meal_plans", "*,meal_plan_days(*,meals(*,meal_items(*)))").eq("id", planId).request()))
                                    .toArray();
        return rows.isEmpty() ? QJsonObject() : rows.first().toObject();
    }

    void serverUpdate(const QString& table, const QString& id, const QJsonObject& values)
    {
        QCoro::waitFor(service.call(PostgrestQuery::update(table, values).eq("id", id).request()));
    }

    int mirrorCount(const QString& sql, const QVariantList& params = {})
    {
        return mirror.db().queryValue(sql, params).toInt();
    }

    // Rows of the plan's tree in the mirror, tombstones included: plan, days, meals, items.
    int mirrorTreeRows(const QString& planId)
    {
        // Rows are linked by id alone, without filtering on deleted_at, so soft-deleted rows count
        // too. A plan of two days, each with one meal of two items, gives 1 + 2 + 2 + 4 = 9.
        return mirrorCount(QStringLiteral("SELECT (SELECT COUNT(*) FROM meal_plans WHERE id = ?1)"
                                          " + (SELECT COUNT(*) FROM meal_plan_days WHERE meal_plan_id = ?1)"
                                          " + (SELECT COUNT(*) FROM meals WHERE meal_plan_day_id IN"
                                          "    (SELECT id FROM meal_plan_days WHERE meal_plan_id = ?1))"
                                          " + (SELECT COUNT(*) FROM meal_items WHERE meal_id IN (SELECT m.id FROM meals m"
                                          "    JOIN meal_plan_days d ON m.meal_plan_day_id = d.id WHERE d.meal_plan_id = ?1))"),
                           {planId});
    }

    // A read of the plans: the full read's pages, or the change read of the plans table.
    static bool readsPlans(const HttpRequest& request)
    {
        // Full reads are GETs on meal_plans. Change reads call the sync_changed_rows function,
        // whose JSON body names the table in p_table.
        if (request.method == "GET")
            return tableOf(request) == QLatin1String("meal_plans");
        return request.url.path().endsWith(QLatin1String("/rpc/sync_changed_rows"))
            && QJsonDocument::fromJson(request.body)["p_table"].toString() == QLatin1String("meal_plans");
    }

    static void settle()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    // A synced plan of two days with a meal of two items each, made through the store.
    QString syncedPlan()
    {
        // Foods are loaded first. The loop takes index d * 2 + i, which is foods 0 and 1 for day 0
        // and foods 2 and 3 for day 1, so the catalogue must hold at least four.
        foods.loadFoods();
        const QString planId = plans.createMealPlan({userId, std::nullopt, QStringLiteral("Synced plan")});
        // Recorded at once, so TearDown removes the plan even if a later step fails.
        createdPlans.append(planId);
        for (int d = 0; d < 2; ++d) {
            const QString day = plans.addDay(planId, d == 0 ? QStringLiteral("monday") : QStringLiteral("tuesday"), d);
            const QString meal = plans.addMeal({day, QStringLiteral("lunch"), std::nullopt, 0});
            for (int i = 0; i < 2; ++i) {
                const Food& food = foods.state().foods.at(d * 2 + i);
                // Each item copies the food's serving and nutrient values, at quantity 100.
                plans.addMealItem({meal, food.id, 100, i, food.serving_size, food.serving_unit, food.calories,
                                   food.protein, food.carbs, food.fat});
            }
        }
        // Pushes the new tree, so the plan starts out synced.
        cycle();
        return planId;
    }

    LocalBackend backendInfo;
    NetworkTransport network;
    // setOffline and afterReply act on this wrapper; while online, requests still go out over
    // network.
    FakeTransport transport{&network}; // the real network, with an outage on cue
    BackendClient client;
    NetworkTransport serviceTransport;
    BackendClient service;
    Mirror mirror;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    std::unique_ptr<SyncService> sync;
    QString userId;
    QStringList createdPlans;

    // The stores and the shell objects come after mirror and the other members they are built
    // from, as declaration order requires.
    MealPlanStore plans{mirror.local};
    PatientStore patients{mirror.local};
    FoodStore foods{mirror.local, client, [] { return QStringLiteral("en"); }};
    MemoryKeyValueStore drafts;
    TempDir downloads;
    testing::FakeSession shellSession;
    Router router;
    fakes::FakeWindowControl window;
    UnsavedChangesGuard guard{window};
    Navigation navigation{router, guard};
    Toasts toasts;
    std::unique_ptr<MealPlanBuilderScreen> builder;
};

TEST_F(MealPlanSyncTest, APlanBuiltOfflineReachesTheServerWholeOnceTheBackendIsBack)
{
    const QString patient = activePatient();
    ASSERT_FALSE(patient.isEmpty());
    foods.loadFoods();
    ASSERT_GE(foods.state().foods.size(), 4);
    // From here on, every request of client fails, so the save below only writes to the mirror.
    transport.setOffline(true);

    open(std::nullopt, patient);
    // The first text field of the builder takes the plan name; the server check below expects it
    // back.
    QTest::keyClicks(builder->findChildren<TextField*>().at(0)->input(), "Offline week");
    for (int d = 0; d < 2; ++d) {
        // Each round adds a day and a meal, then puts two foods into meal 0 with addFoodToMeal,
        // giving two days, two meals and four items.
        click([](const QPushButton* button) { return button->accessibleName() == "Add Day"; });
        click([](const QPushButton* button) { return button->text() == "Add Meal"; });
        for (int i = 0; i < 2; ++i)
            builder->addFoodToMeal(0, foods.state().foods.at(d * 2 + i));
    }
    // The comma form "1,5" must be stored as 1.5, which is checked after the push.
    typeQuantity(builder->form().days[1].meals[0].items[1].id, "1,5");
    ASSERT_TRUE(builder->save());
    // A successful save navigates to a route whose planId parameter holds the new id.
    const QString planId = router.current().params.value(QStringLiteral("planId"));
    ASSERT_FALSE(planId.isEmpty());
    createdPlans.append(planId);
    EXPECT_EQ(mirrorCount("SELECT COUNT(*) FROM meal_items WHERE pending_sync = 1"), 4);

    // Every request of the cycle fails; nothing is lost and everything stays pending.
    QCoro::waitFor(sync->syncOnce());
    // syncOnce is called directly instead of cycle, because this cycle is meant to fail. All nine
    // rows stay in the mirror and the server has none.
    EXPECT_EQ(mirrorTreeRows(planId), 1 + 2 + 2 + 4);
    EXPECT_EQ(mirrorCount("SELECT COUNT(*) FROM meal_items WHERE pending_sync = 1"), 4);
    EXPECT_TRUE(serverTree(planId).isEmpty());

    transport.setOffline(false);
    // With the network back, one cycle must push the whole tree without error.
    cycle();

    const QJsonObject server = serverTree(planId);
    ASSERT_FALSE(server.isEmpty());
    EXPECT_EQ(server["name"].toString(), "Offline week");
    EXPECT_EQ(server["client_id"].toString(), patient);
    const QJsonArray days = server["meal_plan_days"].toArray();
    ASSERT_EQ(days.size(), 2);
    int items = 0;
    for (const QJsonValue& day : days)
        for (const QJsonValue& meal : day["meals"].toArray())
            for (const QJsonValue& item : meal["meal_items"].toArray()) {
                ++items;
                const std::optional<Row> local = mirror.row(QStringLiteral("meal_items"), item["id"].toString());
                ASSERT_TRUE(local);
                // Each server item must match its mirror row in quantity and calories.
                EXPECT_EQ(item["quantity"].toDouble(), local->value("quantity").toDouble());
                EXPECT_EQ(item["calories"].toDouble(), local->value("calories").toDouble());
            }
    EXPECT_EQ(items, 4);
    EXPECT_EQ(mirrorCount("SELECT COUNT(*) FROM meal_items WHERE quantity = 1.5"), 1);
    // Nothing is left pending once the push has gone through.
    EXPECT_EQ(mirrorCount("SELECT COUNT(*) FROM meal_plans WHERE pending_sync = 1")
                  + mirrorCount("SELECT COUNT(*) FROM meal_items WHERE pending_sync = 1"),
              0);
}

TEST_F(MealPlanSyncTest, AChangeMadeOnTheServerIsPulledAndShownInTheBuilder)
{
    const QString planId = syncedPlan();
    const QJsonObject tree = serverTree(planId);
    // The server's day order is not relied on; the day named tuesday is picked by name.
    const QJsonObject tuesday = tree["meal_plan_days"].toArray().at(0)["day_name"] == "tuesday"
        ? tree["meal_plan_days"].toArray().at(0).toObject()
        : tree["meal_plan_days"].toArray().at(1).toObject();
    const QJsonObject item = tuesday["meals"].toArray().at(0)["meal_items"].toArray().at(0).toObject();
    // Changes made on the server with the service client: a new name and calorie target, a new
    // quantity for one of tuesday's items, and the tuesday day deleted.
    serverUpdate(QStringLiteral("meal_plans"), planId, {{"name", "Renamed on the phone"}, {"target_calories", 1900}});
    serverUpdate(QStringLiteral("meal_items"), item["id"].toString(), {{"quantity", 250}});
    QCoro::waitFor(service.call(PostgrestQuery::remove("meal_plan_days").eq("id", tuesday["id"].toString()).request()));

    // The pull must bring in all three changes. The builder opened afterwards shows the renamed
    // plan with only monday, and the deleted day is gone from the mirror too.
    cycle();
    open(planId);

    EXPECT_EQ(builder->form().name, "Renamed on the phone");
    EXPECT_EQ(builder->form().targetCalories, "1900");
    ASSERT_EQ(builder->form().days.size(), 1);
    EXPECT_EQ(builder->form().days[0].day_name, "monday");
    EXPECT_EQ(mirrorCount("SELECT COUNT(*) FROM meal_plan_days WHERE meal_plan_id = ?", {planId}), 1);
    // Data pulled from the server must not mark the form as having unsaved edits.
    EXPECT_FALSE(builder->isUnsaved());
}

TEST_F(MealPlanSyncTest, AnEditSavedInTheBuilderWhileAPullMergesIsKeptAndPushedNext)
{
    const QString planId = syncedPlan();
    open(planId);
    // A copy of the first item, taken before the pull changes it.
    const DraftItem item = builder->form().days[0].meals[0].items[0];
    // The server's own change to the same item comes with the pull.
    serverUpdate(QStringLiteral("meal_items"), item.id, {{"quantity", 999}});

    bool edited = false;
    // Runs once, after the reply to the first plans read arrives and before its merge is written.
    // It expands the lunch meal through its toggle, types a new quantity and saves.
    transport.afterReply = [&](const HttpRequest& request) {
        if (edited || !readsPlans(request))
            return;
        edited = true; // the page is read; its merge has not written it yet
        click([](const QPushButton* toggle) { return toggle->accessibleName() == "Lunch"; });
        typeQuantity(item.id, "321");
        EXPECT_TRUE(builder->save());
    };
    cycle();
    // Clears the hook so later cycles are not intercepted.
    transport.afterReply = {};
    ASSERT_TRUE(edited);

    const std::optional<Row> local = mirror.row(QStringLiteral("meal_items"), item.id);
    // The local edit wins over the server's 999, stays pending, and the open builder shows it.
    EXPECT_EQ(local->value("quantity").toDouble(), 321);
    EXPECT_EQ(local->value("pending_sync").toInt(), 1);
    EXPECT_EQ(builder->form().days[0].meals[0].items[0].quantity, "321");

    // The next cycle pushes the edit: the pending flag clears and the server holds 321.
    cycle();
    EXPECT_EQ(mirror.row(QStringLiteral("meal_items"), item.id)->value("pending_sync").toInt(), 0);
    const QJsonObject server = serverTree(planId);
    bool found = false;
    for (const QJsonValue& day : server["meal_plan_days"].toArray())
        for (const QJsonValue& meal : day["meals"].toArray())
            for (const QJsonValue& row : meal["meal_items"].toArray())
                if (row["id"].toString() == item.id) {
                    found = true;
                    EXPECT_EQ(row["quantity"].toDouble(), 321);
                }
    EXPECT_TRUE(found);
    // Reopening from the mirror shows 321 as well.
    open(planId);
    EXPECT_EQ(builder->form().days[0].meals[0].items[0].quantity, "321");
}

TEST_F(MealPlanSyncTest, ADeletedPlansTombstonesArePushedAndThenVanishLocally)
{
    const QString planId = syncedPlan();
    ASSERT_FALSE(serverTree(planId).isEmpty());

    // The deletion is soft: all nine rows stay, marked deleted and pending, and the plan drops out
    // of the list.
    plans.deleteMealPlan(planId);
    EXPECT_EQ(mirrorTreeRows(planId), 1 + 2 + 2 + 4);
    EXPECT_EQ(mirrorCount("SELECT COUNT(*) FROM meal_items WHERE deleted_at IS NOT NULL AND pending_sync = 1"), 4);
    plans.loadMealPlans(userId);
    for (const MealPlanSummary& plan : plans.state().mealPlans)
        EXPECT_NE(plan.id, planId);

    // After the push, the server has no plan and the tombstones are gone from the mirror.
    cycle();

    EXPECT_TRUE(serverTree(planId).isEmpty());
    EXPECT_EQ(mirrorTreeRows(planId), 0);
}

} // namespace
} // namespace sapor
