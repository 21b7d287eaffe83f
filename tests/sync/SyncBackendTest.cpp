// Sync against the local backend (Postgres + gateway): real SQLSTATEs, real row-level security.
#include "SyncTestSupport.h"

#include "backend/PostgrestQuery.h"
#include "core/Connectivity.h"
#include "core/Uuid.h"
#include "store/LocalWrite.h"
#include "support/LocalBackend.h"
#include "sync/RowPush.h"
#include "sync/SyncService.h"

#include <QCoroTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Runs against a live backend described by the environment. client sends through a FakeTransport
// wrapping a real network transport, so tests can watch, refuse, hang or intercept its requests.
// service has its own transport and the service key, and is used to read server rows and to delete
// what a test created.
class SyncBackendTest : public ::testing::Test
{
protected:
    // Both clients get the same base URL and anon key. Only service then gets the service key as
    // its access token; client gets the user's token in signIn.
    SyncBackendTest()
        : backendInfo(LocalBackend::fromEnvironment()),
          client(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, transport),
          service(BackendSettings{QUrl(backendInfo.baseUrl), backendInfo.anonKey}, serviceTransport)
    {
        service.setAccessToken(backendInfo.serviceKey);
    }

    void SetUp() override
    {
        // Sign-in must happen before the SyncService is built, so the client already carries a
        // token. The ASSERT stops the test when no user id came back.
        signIn();
        ASSERT_FALSE(userId.isEmpty());
        // Each cycle asks the Auth API for the user through currentUser. online starts true, and
        // failures collects the push failures some tests check.
        sync = std::make_unique<SyncService>(SyncService::Dependencies{
            mirror.local, mirror.bookkeeping, client, [this] { return currentUser(); }, online, failures});
    }

    // A password grant of the demo nutritionist; the client then carries the access token.
    void signIn()
    {
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/token");
        request.query = {{QStringLiteral("grant_type"), QStringLiteral("password")}};
        request.json = QJsonObject{{"email", seedSetting("SAPOR_DEMO_EMAIL")}, {"password", seedSetting("SAPOR_DEMO_PASSWORD")}};
        // waitFor blocks until the reply arrives. A field missing from the reply reads as an empty
        // string, which the ASSERT in SetUp then catches for the user id.
        const QJsonObject session = QCoro::waitFor(client.call(request)).toObject();
        client.setAccessToken(session["access_token"].toString());
        userId = session["user"].toObject()["id"].toString();
    }

    // The user behind the token, as the Auth API tells it.
    QCoro::Task<std::optional<QString>> currentUser()
    {
        BackendRequest request;
        request.path = QStringLiteral("auth/v1/user");
        const QJsonValue user = co_await client.call(request);
        // The optional always holds a value here, possibly an empty string when the reply has no
        // id.
        co_return user["id"].toString();
    }

    void TearDown() override
    {
        // Only the plans and foods recorded by the test are removed from the server. Days, meals
        // and items are not deleted one by one.
        for (const QString& id : createdPlans)
            QCoro::waitFor(service.call(PostgrestQuery::remove("meal_plans").eq("id", id).request()));
        for (const QString& id : createdFoods)
            QCoro::waitFor(service.call(PostgrestQuery::remove("foods").eq("id", id).request()));
    }

    // A full cycle; fails the test when the cycle failed.
    void cycle()
    {
        QCoro::waitFor(sync->syncOnce());
        // The streamed message is evaluated only when the assertion fails, that is, when lastError
        // holds a value, so dereferencing it is then valid.
        ASSERT_FALSE(sync->engine().state().lastError) << sync->engine().state().lastError->toStdString();
    }

    // Only the push, as one cycle runs it.
    void pushOnly()
    {
        // Pushes alone, outside the engine, with no user check and no pull. This lets tests count
        // one attempt per call.
        RowPush push(mirror.bookkeeping, client, pushTables(), {}, SyncService::LABEL);
        QCoro::waitFor(push.pushPendingRows());
    }

    QJsonArray serverRows(const QString& table, const QString& id)
    {
        return QCoro::waitFor(service.call(PostgrestQuery::select(table).eq("id", id).request())).toArray();
    }

    // A pending plan with one day, one meal and the given items (id -> extra columns).
    QString addPlan(const QMap<QString, QVariantMap>& items, const QString& owner = {})
    {
        // Fresh ids on every call keep repeated runs against the same server apart. Only the plan
        // id is kept for TearDown.
        const QString plan = newUuid();
        const QString day = newUuid();
        const QString meal = newUuid();
        createdPlans.append(plan);
        // The owner defaults to the signed-in user. A different owner makes the server's row-level
        // security refuse the plan.
        mirror.insert("meal_plans", planRow(plan, owner.isEmpty() ? userId : owner));
        mirror.insert("meal_plan_days", {{"id", day}, {"meal_plan_id", plan}, {"day_name", "Monday"}, {"pending_sync", 1}});
        mirror.insert("meals", {{"id", meal}, {"meal_plan_day_id", day}, {"meal_type", "lunch"}, {"pending_sync", 1}});
        for (auto it = items.constBegin(); it != items.constEnd(); ++it) {
            QVariantMap extra = it.value();
            // Items that name no food get the shared public food looked up on the server.
            if (!extra.contains("food_id"))
                extra.insert("food_id", publicFood());
            mirror.insert("meal_items", mealItemRow(it.key(), meal, extra));
        }
        return plan;
    }

    QString publicFood()
    {
        // Looked up once with the service client, then reused for the rest of the test.
        if (m_publicFood.isEmpty())
            m_publicFood = QCoro::waitFor(service.call(PostgrestQuery::select("foods", "id").eq("is_public", "true").limit(1).request()))
                               .toArray()
                               .first()["id"]
                               .toString();
        return m_publicFood;
    }

    // Dereferences the row, so the row must still exist in the mirror.
    int pending(const QString& table, const QString& id) { return mirror.row(table, id)->value("pending_sync").toInt(); }

    LocalBackend backendInfo;
    NetworkTransport network;
    FakeTransport transport{&network};
    BackendClient client;
    NetworkTransport serviceTransport;
    BackendClient service;
    Mirror mirror;
    ManualOnlineStatus online{true};
    PushFailureList failures;
    std::unique_ptr<SyncService> sync;
    QString userId;
    QStringList createdPlans;
    QStringList createdFoods;

private:
    QString m_publicFood;
};

TEST_F(SyncBackendTest, ACycleMirrorsThePracticeAndCarriesAPlanTreeThereAndAway)
{
    const QString item = newUuid();
    const QString plan = addPlan({{item, {}}});

    // One cycle pushes the new plan tree and pulls the practice's data into the mirror.
    cycle();

    EXPECT_EQ(serverRows("meal_items", item).size(), 1);
    EXPECT_EQ(pending("meal_plans", plan), 0);
    EXPECT_EQ(pending("meal_items", item), 0);
    EXPECT_GE(mirror.count("professional_clients"), 16); // the seeded relations
    EXPECT_GT(mirror.count("profiles"), 1);
    EXPECT_GT(mirror.count("food_logs"), 0);
    EXPECT_GT(mirror.count("anthropometry"), 0);
    EXPECT_GT(mirror.count("foods"), 0);
    EXPECT_TRUE(failures.entries().isEmpty());

    // Deleted locally: tombstones go plan first, and the four tables end empty of it.
    const QString tombstone = QStringLiteral("UPDATE %1 SET deleted_at = 1, pending_sync = 1 WHERE %2");
    // Each statement sets deleted_at and pending_sync. Meals are matched through their day's plan,
    // and the item through its own id.
    mirror.db().execute(tombstone.arg("meal_plans", "id = ?"), {plan});
    mirror.db().execute(tombstone.arg("meal_plan_days", "meal_plan_id = ?"), {plan});
    mirror.db().execute(tombstone.arg("meals", "meal_plan_day_id IN (SELECT id FROM meal_plan_days WHERE meal_plan_id = ?)"), {plan});
    mirror.db().execute(tombstone.arg("meal_items", "id = ?"), {item});
    cycle();

    EXPECT_TRUE(serverRows("meal_plans", plan).isEmpty());
    // Once the tombstones are pushed, the local rows are gone, not just marked.
    EXPECT_FALSE(mirror.row("meal_plans", plan));
    EXPECT_FALSE(mirror.row("meal_items", item));
}

TEST_F(SyncBackendTest, ADataExceptionFailsOnlyItsRowAndIsDeadLetteredAtTen)
{
    const QString good1 = newUuid();
    const QString bad = newUuid();
    const QString good2 = newUuid();
    // The non-numeric quantity makes the server reject that item only. Its two siblings in the
    // same push still go through.
    addPlan({{good1, {}}, {bad, {{"quantity", "a lot"}}}, {good2, {}}});

    pushOnly();

    EXPECT_EQ(pending("meal_items", good1), 0);
    EXPECT_EQ(pending("meal_items", good2), 0);
    EXPECT_EQ(pending("meal_items", bad), 1);
    // A data exception counts one attempt per push.
    EXPECT_EQ(mirror.attempts("meal_items", bad), 1);
    // Nine more pushes bring the count to ten, where the row is dead-lettered.
    for (int i = 2; i <= 10; ++i)
        pushOnly();
    EXPECT_TRUE(mirror.isDead("meal_items", bad));
    const qsizetype sent = transport.requests.size();
    pushOnly();
    EXPECT_EQ(transport.requests.size(), sent); // nothing left to send
}

TEST_F(SyncBackendTest, ARowLevelSecurityRefusalIsDeadLetteredAtFive)
{
    // A plan claiming another nutritionist as its owner.
    const QString foreign = addPlan({}, QStringLiteral("00000000-0000-4000-8000-000000000001"));
    // A refused plan counts one attempt per push, so it is still live after four pushes and dead
    // after the fifth.
    for (int i = 1; i <= 4; ++i) {
        pushOnly();
        ASSERT_EQ(mirror.attempts("meal_plans", foreign), i);
    }
    EXPECT_FALSE(mirror.isDead("meal_plans", foreign));
    pushOnly();
    EXPECT_TRUE(mirror.isDead("meal_plans", foreign));
}

TEST_F(SyncBackendTest, AnItemWaitingForItsFoodIsNotCountedAndGoesNextCycle)
{
    const QString food = newUuid();
    createdFoods.append(food);
    // A custom, non-public food that has not been pushed yet, so the server does not know it when
    // the item goes first.
    mirror.insert("foods", {{"id", food}, {"name", "Grandma's stew"}, {"source", "custom"}, {"created_by", userId},
                            {"is_public", 0}, {"pending_sync", 1}});
    const QString item = newUuid();
    addPlan({{item, {{"food_id", food}}}});

    pushOnly(); // items go before foods: the first try meets a missing food
    EXPECT_EQ(pending("meal_items", item), 1);
    // A missing food does not count as an attempt, so such an item can wait any number of pushes
    // without being dead-lettered.
    EXPECT_EQ(mirror.attempts("meal_items", item), 0);
    // The food is pushed in the same pass, after the item has already failed.
    EXPECT_EQ(pending("foods", food), 0);

    pushOnly();
    EXPECT_EQ(pending("meal_items", item), 0);
}

TEST_F(SyncBackendTest, AnEditDuringTheUpsertStaysPendingAndGoesNextCycle)
{
    const QString plan = addPlan({});
    // beforeSend runs just before the upsert leaves, so the local row changes while its push is in
    // flight.
    transport.beforeSend = [&](const HttpRequest& request) {
        if (request.method == "POST" && tableOf(request) == "meal_plans")
            mirror.db().execute("UPDATE meal_plans SET name = 'Renamed in flight' WHERE id = ?", {plan});
    };
    pushOnly();
    transport.beforeSend = {};
    // The edit came after the row was read for the push, so the row stays pending instead of the
    // newer name being marked as sent.
    EXPECT_EQ(pending("meal_plans", plan), 1);

    pushOnly();
    EXPECT_EQ(pending("meal_plans", plan), 0);
    EXPECT_EQ(serverRows("meal_plans", plan).first()["name"].toString(), "Renamed in flight");
}

TEST_F(SyncBackendTest, TheBackendDyingMidPushLosesNothing)
{
    const QString item = newUuid();
    const QString plan = addPlan({{item, {}}});
    // The user check and the first upsert get through.
    transport.refuse([sent = 0](const HttpRequest&) mutable { return ++sent > 2; });
    // Called directly rather than through cycle(), because this cycle is expected to fail.
    QCoro::waitFor(sync->syncOnce());
    EXPECT_EQ(pending("meal_items", item), 1);
    // Refused requests count as an outage, not as row failures, so nothing is dead-lettered.
    EXPECT_EQ(mirror.count("sync_dead_letters"), 0);

    transport.refuse({});
    cycle();
    EXPECT_EQ(pending("meal_plans", plan), 0);
    EXPECT_EQ(pending("meal_items", item), 0);
    EXPECT_EQ(serverRows("meal_items", item).size(), 1);
}

TEST_F(SyncBackendTest, AStopRightAfterTheServerAcceptedAnUpsertPushesItAgainAsOneCopy)
{
    const QString plan = addPlan({});
    // The process "dies" once the server has the row: nothing more is written locally.
    WriteGate gate;
    // The gated store wraps the bookkeeping. Once the gate closes after the first reply, the
    // clearing of pending_sync never happens locally.
    GatedLocalStore store(mirror.bookkeeping, gate);
    transport.afterReply = [&](const HttpRequest&) { gate.close(); };
    RowPush push(store, client, pushTables(), {}, SyncService::LABEL);
    QCoro::waitFor(push.pushPendingRows());
    transport.afterReply = {};
    EXPECT_EQ(serverRows("meal_plans", plan).size(), 1);
    EXPECT_EQ(pending("meal_plans", plan), 1);

    pushOnly();
    EXPECT_EQ(pending("meal_plans", plan), 0);
    // The row goes out again under the same id and the server still holds a single copy.
    EXPECT_EQ(serverRows("meal_plans", plan).size(), 1);
}

TEST_F(SyncBackendTest, AQueuedGoalSurvivesThePullUntilItIsReplayed)
{
    // A first cycle fills professional_clients in the mirror so that a relation can be picked.
    cycle();
    const Row relation = *mirror.db().queryFirst(
        "SELECT id, client_id, goal FROM professional_clients WHERE status = 'active' AND gym_id IS NULL LIMIT 1");
    const QString patient = relation.value("client_id").toString();
    // Trace: "gain" becomes "lose", and anything else, an empty goal included, becomes "gain", so
    // the new goal always differs from the old.
    const QString newGoal = relation.value("goal").toString() == "gain" ? "lose" : "gain";
    const QString oldGoal = relation.value("goal").toString();
    mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", patient}, {"p_goal", newGoal}});
    // The goal is also changed in the mirror, so the pull must not overwrite it with the server's
    // old value.
    mirror.db().execute("UPDATE professional_clients SET goal = ? WHERE client_id = ?", {newGoal, patient});

    // The call is held back by an outage of the function only: the pull still runs.
    transport.beforeSend = [](const HttpRequest& request) {
        // Throwing here fails only the function call, while every read of the pull goes through.
        if (request.url.path().contains("rpc/set_patient_goal"))
            throw NetworkError("connection reset");
    };
    cycle();
    // While the call waits in the queue, the local goal survives the pull.
    EXPECT_EQ(mirror.db().queryValue("SELECT goal FROM professional_clients WHERE client_id = ?", {patient}).toString(), newGoal);

    transport.beforeSend = {};
    cycle();
    EXPECT_TRUE(mirror.bookkeeping.getQueuedRpcs().isEmpty());
    // After the replay the server holds the new goal, so the pull keeps it.
    EXPECT_EQ(mirror.db().queryValue("SELECT goal FROM professional_clients WHERE client_id = ?", {patient}).toString(), newGoal);

    // Put the seed back.
    QCoro::waitFor(client.rpc("set_patient_goal", {{"p_client_id", patient}, {"p_goal", oldGoal.isEmpty() ? QJsonValue() : QJsonValue(oldGoal)}}));
}

// With the whole public catalogue on the server, the pull still brings every food the practice's
// plans and logs name, its own foods, and no more of the catalogue than its offline slice.
TEST_F(SyncBackendTest, ThePullBringsEveryFoodThePlansUseAndTheUsersOwn)
{
    // One public food is taken from the end of a name ordering with a limit of 1.
    const QJsonArray catalogue = QCoro::waitFor(service.call(PostgrestQuery::select("foods", "id")
                                                                 .eq("is_public", "true")
                                                                 .order("name", false)
                                                                 .limit(1)
                                                                 .request()))
                                     .toArray();
    ASSERT_EQ(catalogue.size(), 1);
    const QString lastFood = catalogue.first()["id"].toString(); // far past any first slice of the table
    // Pushing a plan that uses this food and then emptying the local foods table means every food
    // must come back through the pull.
    addPlan({{newUuid(), {{"food_id", lastFood}}}});
    pushOnly();
    mirror.db().execute("DELETE FROM foods");

    cycle();

    const QJsonArray own = QCoro::waitFor(service.call(PostgrestQuery::select("foods", "id").eq("created_by", userId).request())).toArray();
    ASSERT_FALSE(own.isEmpty()); // the seeded custom food
    for (const QJsonValue& food : own)
        EXPECT_TRUE(mirror.row("foods", food["id"].toString())) << food["id"].toString().toStdString();
    const QList<Row> missing = mirror.db().query(
        "SELECT DISTINCT i.food_id FROM meal_items i JOIN meals m ON i.meal_id = m.id JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
        "JOIN meal_plans p ON d.meal_plan_id = p.id WHERE p.professional_id = ? AND NOT EXISTS (SELECT 1 FROM foods f WHERE f.id = i.food_id)",
        {userId});
    EXPECT_TRUE(missing.isEmpty()) << missing.size() << " foods used by plans are missing";
    EXPECT_TRUE(mirror.row("foods", lastFood));
    EXPECT_GT(mirror.db().queryValue("SELECT COUNT(*) FROM meal_items WHERE food_id = ?", {lastFood}).toInt(), 0);
    // Public foods in the mirror are bounded by the cache limit plus the distinct foods named by
    // items and logs. UNION counts a food used by both only once.
    EXPECT_LE(mirror.db().queryValue("SELECT COUNT(*) FROM foods WHERE is_public = 1").toInt(),
              ServerPull::FOOD_CACHE_LIMIT
                  + int(mirror.db()
                            .queryValue("SELECT COUNT(*) FROM (SELECT food_id FROM meal_items UNION SELECT food_id FROM food_logs)")
                            .toInt()));
    EXPECT_LT(mirror.count("foods"), 8789);
}

// Local edits, deletions and additions interleaved at random with cycles, some of them landing
// while a request is in flight. After every cycle no unsent edit may have been undone, no deleted
// row may have come back; once the edits stop, every change is on the server.
TEST_F(SyncBackendTest, RandomInterleavingLosesNoLocalWork)
{
    // Three fixed seeds make each run reproducible. Every seed gets its own plan and its own
    // bookkeeping of expectations.
    for (const quint32 seed : {20261215u, 7u, 4242u}) {
        SCOPED_TRACE(seed);
        QRandomGenerator random(seed);
        LocalWrite write(mirror.local);
        QMap<QString, double> expected; // live item -> its last local quantity
        QStringList deleted;
        const QString meal = mirror.db()
                                 .queryValue("SELECT m.id FROM meals m JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                             "WHERE d.meal_plan_id = ?",
                                             {addPlan({})})
                                 .toString();
        const auto addItem = [&] {
            const QString id = newUuid();
            // bounded(1, 500) gives an integer from 1 to 499, kept as a double.
            const double quantity = random.bounded(1, 500);
            write.insert("meal_items", {{"id", id}, {"meal_id", meal}, {"food_id", publicFood()}, {"quantity", quantity}});
            expected.insert(id, quantity);
        };
        const auto editItem = [&] {
            if (expected.isEmpty())
                return;
            // keys() follows QMap's sorted order, and a random index picks one of them.
            const QString id = expected.keys().at(random.bounded(int(expected.size())));
            const double quantity = random.bounded(1, 500);
            // Inside these lambdas an ASSERT leaves only the lambda, not the test.
            ASSERT_TRUE(write.update("meal_items", id, {{"quantity", quantity}}));
            expected[id] = quantity;
        };
        const auto deleteItem = [&] {
            if (expected.isEmpty())
                return;
            const QString id = expected.keys().at(random.bounded(int(expected.size())));
            ASSERT_TRUE(write.tombstone("meal_items", id));
            expected.remove(id);
            deleted.append(id);
        };
        const auto randomEdit = [&] {
            // Trace: kinds 0 to 4 edit (half the time), 5 and 6 delete, and 7 to 9 add.
            const int kind = random.bounded(10);
            if (kind < 5)
                editItem();
            else if (kind < 7)
                deleteItem();
            else
                addItem();
        };
        const auto checkNothingUndone = [&] {
            for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
                const std::optional<Row> row = mirror.row("meal_items", it.key());
                ASSERT_TRUE(row) << "lost " << it.key().toStdString();
                ASSERT_EQ(row->value("quantity").toDouble(), it.value()) << it.key().toStdString();
            }
            for (const QString& id : deleted) {
                const std::optional<Row> row = mirror.row("meal_items", id);
                // A deleted row may linger as a tombstone until pushed, but it must never be live
                // again.
                ASSERT_TRUE(!row || row->value("deleted_at").isValid()) << "resurrected " << id.toStdString();
            }
        };

        for (int i = 0; i < 4; ++i)
            addItem();
        // Before any request there is a 30 in 100 chance of a local change, so edits land while
        // requests are in flight.
        transport.beforeSend = [&](const HttpRequest&) {
            if (random.bounded(100) < 30)
                randomEdit();
        };
        for (int step = 0; step < 12; ++step) {
            // About one step in three runs a cycle; the rest make local changes.
            if (random.bounded(3) == 0)
                cycle();
            else
                randomEdit();
            checkNothingUndone();
        }
        transport.beforeSend = {};
        // Two quiet cycles: an edit that lands during a push stays pending until the next one.
        cycle();
        cycle();
        checkNothingUndone();

        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
            EXPECT_EQ(pending("meal_items", it.key()), 0) << it.key().toStdString();
            const QJsonArray server = serverRows("meal_items", it.key());
            ASSERT_EQ(server.size(), 1) << it.key().toStdString();
            // The server holds each live item once, with its last local quantity.
            EXPECT_EQ(server.first()["quantity"].toDouble(), it.value());
        }
        for (const QString& id : deleted) {
            EXPECT_FALSE(mirror.row("meal_items", id)) << id.toStdString();
            EXPECT_TRUE(serverRows("meal_items", id).isEmpty()) << id.toStdString();
        }
    }
}

TEST_F(SyncBackendTest, TheBackendDyingMidPullLosesNothingAndTheNextCycleCompletes)
{
    cycle();
    const int relations = mirror.count("professional_clients");
    const int foodLogs = mirror.count("food_logs");
    const QString item = newUuid();
    addPlan({{item, {}}});
    // Every read after the first page of meal plans fails: the pull is cut in the middle.
    transport.refuse([planRead = false](const HttpRequest& request) mutable {
        const bool refused = planRead;
        planRead = planRead || (request.method == "GET" && tableOf(request) == "meal_plans");
        return refused;
    });
    cycle();
    transport.refuse({});
    // A pull cut in the middle removes nothing the mirror already held.
    EXPECT_EQ(mirror.count("professional_clients"), relations);
    EXPECT_EQ(mirror.count("food_logs"), foodLogs);
    // The push runs before the pull, so the item was sent before the cut.
    EXPECT_EQ(pending("meal_items", item), 0);

    cycle();
    EXPECT_EQ(mirror.count("food_logs"), foodLogs);
    // The next cycle runs to the end and records its time.
    EXPECT_TRUE(sync->engine().state().lastSyncAt);
}

TEST_F(SyncBackendTest, AReplyThatNeverComesFailsTheCycleAtItsDeadline)
{
    // A second service over the same mirror and client, with a 1500 ms cycle deadline.
    SyncService slow({mirror.local, mirror.bookkeeping, client, [this] { return currentUser(); }, online, failures},
                     SyncEngineSettings{.cycleTimeoutMs = 1500});
    const QString plan = addPlan({});
    // The server never answers the push: the request hangs past the deadline.
    bool hangingPushes = true;
    // The predicate reads hangingPushes by reference, so it is the variable's current value that
    // counts.
    transport.hang([&](const HttpRequest& request) { return hangingPushes && request.method == "POST"; });
    QCoro::waitFor(slow.syncOnce());
    ASSERT_TRUE(slow.engine().state().lastError);
    EXPECT_TRUE(slow.engine().state().lastError->startsWith("[sync] push timed out after "));
    // A push that timed out leaves its row pending.
    EXPECT_EQ(pending("meal_plans", plan), 1);

    // The next cycle (with the usual deadline: a whole pull takes longer than this one's) sends it.
    hangingPushes = false;
    transport.hang({});
    cycle();
    EXPECT_EQ(pending("meal_plans", plan), 0);
}

TEST_F(SyncBackendTest, TheCommandLineToolRunsACycleAndFailsOnABadPassword)
{
    // Runs the command-line tool against the same backend and data directory. The password is
    // written to its stdin followed by a newline, and the lambda returns the exit code and the
    // output.
    const auto run = [&](const QString& password, QStringList arguments) {
        QProcess cli;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert("SAPOR_BACKEND_URL", backendInfo.baseUrl);
        environment.insert("SAPOR_ANON_KEY", backendInfo.anonKey);
        environment.insert("SAPOR_DATA_DIR", mirror.dir.path());
        cli.setProcessEnvironment(environment);
        cli.start(QStringLiteral(SAPOR_CLI_PATH), arguments);
        cli.write((password + "\n").toUtf8());
        cli.closeWriteChannel();
        // Each run may take up to 120000 ms.
        EXPECT_TRUE(cli.waitForFinished(120000));
        return std::make_pair(cli.exitCode(), QString::fromUtf8(cli.readAllStandardOutput()));
    };
    const QString db = mirror.local.path();
    const QString email = seedSetting("SAPOR_DEMO_EMAIL");

    const auto [synced, syncOut] = run(seedSetting("SAPOR_DEMO_PASSWORD"), {"sync", "--db", db, "--email", email, "--password", "-"});
    EXPECT_EQ(synced, 0) << syncOut.toStdString();
    // status takes no password, so an empty one is written.
    const auto [shown, status] = run({}, {"status", "--db", db});
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(status.contains("pending: 0")) << status.toStdString();
    EXPECT_FALSE(status.contains("last sync: never")) << status.toStdString();

    // A refused sign-in ends the tool with exit code 2.
    EXPECT_EQ(run("wrong password", {"sync", "--db", db, "--email", email, "--password", "-"}).first, 2);
}

} // namespace
