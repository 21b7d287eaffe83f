/*
 * Covers the local-to-server push. RowPush::pushPendingRows reads pending rows from the mirror
 * database, maps each through its PushTable, and sends them through the scripted backend. It
 * clears the pending flag on success, retries row by row when a batch fails, and counts failed
 * attempts by SQLSTATE class until a row is dead-lettered. Each push() builds a fresh RowPush with
 * the fixture's current hooks, so attempt counts and dead letters persist only in the mirror. The
 * row mapping and the SQLSTATE helpers are also tested on their own.
 */
#include "SyncTestSupport.h"

#include "core/Clock.h"
#include "sync/FailureClass.h"
#include "sync/RowPush.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

QJsonValue bodyOf(const HttpRequest& request)
{
    return QJsonDocument::fromJson(request.body).isArray() ? QJsonValue(QJsonDocument::fromJson(request.body).array())
                                                           : QJsonValue(QJsonDocument::fromJson(request.body).object());
}

// The name must be one of the given tables; there is no check for a missing name.
const PushTable& table(const QList<PushTable>& tables, const QString& name)
{
    return *std::find_if(tables.begin(), tables.end(), [&](const PushTable& t) { return t.tableName == name; });
}

class PushTest : public ::testing::Test
{
protected:
    // Defaults to the full pushTables() list.
    void push(const QList<PushTable>& tables = pushTables())
    {
        RowPush rowPush(mirror.bookkeeping, backend.client, tables, hooks, QStringLiteral("test-sync"));
        QCoro::waitFor(rowPush.pushPendingRows());
    }

    void addMealItems(const QStringList& ids)
    {
        for (const QString& id : ids)
            mirror.insert("meal_items", mealItemRow(id, "meal-1"));
    }

    Mirror mirror;
    ScriptedBackend backend;
    PushHooks hooks;
};

TEST(PushMappingTest, SendsIsoTimesBooleansAndFallbacks)
{
    Mirror mirror;
    mirror.insert("meal_plans", planRow("p1", "pro", {{"is_active", 1}, {"created_at", 1740817800}}));
    mirror.insert("meal_items", QVariantMap{{"id", "i1"}, {"meal_id", "m1"}, {"food_id", "f1"}});
    mirror.insert("foods", QVariantMap{{"id", "f-public"}, {"name", "Rice"}, {"source", "usda"}});
    mirror.insert("foods", QVariantMap{{"id", "f-custom"}, {"name", "Mine"}, {"source", "custom"}, {"is_public", 0}});
    // Fixed clock, in milliseconds. The mapped profile uses its time for the missing updated_at.
    ManualClock clock(1767225600000);
    ScopedClockOverride useClock(clock);
    const QList<PushTable> tables = pushTables();

    const QJsonObject plan = *table(tables, "meal_plans").mapRow(*mirror.row("meal_plans", "p1"));
    // The local seconds 1740817800 are sent as ISO text with milliseconds.
    EXPECT_EQ(plan["created_at"].toString(), "2025-03-01T08:30:00.000Z");
    // Integer 1 is sent as JSON true, and a missing client_id as null. Local bookkeeping columns
    // are dropped.
    EXPECT_EQ(plan["is_active"], QJsonValue(true));
    EXPECT_TRUE(plan["client_id"].isNull());
    EXPECT_FALSE(plan.contains("synced_at"));
    EXPECT_FALSE(plan.contains("pending_sync"));

    const QJsonObject item = *table(tables, "meal_items").mapRow(*mirror.row("meal_items", "i1"));
    // The item row has no quantity, serving_unit or order, so defaults of 1, "g" and 0 are sent.
    EXPECT_EQ(item["quantity"].toDouble(), 1);
    EXPECT_EQ(item["serving_unit"].toString(), "g");
    EXPECT_EQ(item["order"].toDouble(), 0);

    // A catalogue food (source usda) maps to an empty optional, so it has nothing to send.
    EXPECT_FALSE(table(tables, "foods").mapRow(*mirror.row("foods", "f-public")));
    const QJsonObject food = *table(tables, "foods").mapRow(*mirror.row("foods", "f-custom"));
    // is_public 0 becomes false, and name_en is omitted. A missing fiber is sent as 0, but a
    // missing sugar as null.
    EXPECT_EQ(food["is_public"], QJsonValue(false));
    EXPECT_FALSE(food.contains("name_en"));
    EXPECT_EQ(food["fiber"].toDouble(), 0);
    EXPECT_TRUE(food["sugar"].isNull());

    mirror.insert("profiles", QVariantMap{{"id", "u1"}, {"email", "a@b.c"}, {"role", "nutritionist"},
                                          {"created_at", 1700000000}, {"sex", "female"}});
    const QJsonObject profile = *table(tables, "profiles").mapRow(*mirror.row("profiles", "u1"));
    EXPECT_EQ(profile["updated_at"].toString(), "2026-01-01T00:00:00.000Z");
    // The profile's sex column is not sent.
    EXPECT_FALSE(profile.contains("sex"));
}

TEST_F(PushTest, OneBatchPerTableClearsEveryRow)
{
    addMealItems({"i1", "i2", "i3"});
    push();

    // All three items go in one POST: an upsert on id, whose columns parameter lists quoted column
    // names and whose body is a three-element array.
    ASSERT_EQ(backend.transport.requests.size(), 1);
    const HttpRequest& request = backend.transport.requests.first();
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(queryOf(request).queryItemValue("on_conflict"), "id");
    EXPECT_TRUE(queryOf(request).queryItemValue("columns").contains("\"meal_id\""));
    EXPECT_EQ(bodyOf(request).toArray().size(), 3);
    for (const QString id : {"i1", "i2", "i3"}) {
        EXPECT_EQ(mirror.row("meal_items", id)->value("pending_sync").toInt(), 0);
        EXPECT_TRUE(mirror.row("meal_items", id)->value("synced_at").isValid());
    }
}

// A catalogue food marked pending has nothing to send: it is not left waiting for ever, and a
// failure recorded earlier for the table is cleared like after any push with nothing failing.
TEST_F(PushTest, AFoodWithNothingToSendIsClearedAndClearsTheTablesFailures)
{
    mirror.insert("foods", QVariantMap{{"id", "f-public"}, {"name", "Rice"}, {"source", "usda"}, {"pending_sync", 1}});
    QStringList cleared;
    hooks.onPushed = [&](const QString& table, int) { cleared.append(table); };
    push();

    EXPECT_TRUE(backend.transport.requests.isEmpty());
    EXPECT_EQ(mirror.row("foods", "f-public")->value("pending_sync").toInt(), 0);
    // onPushed fires for foods even though no request was sent.
    EXPECT_TRUE(cleared.contains("foods"));
    EXPECT_EQ(mirror.bookkeeping.countPendingRows(), 0);
}

TEST_F(PushTest, FailedBatchFallsBackPerRowAndCountsOnlyTheBadRow)
{
    addMealItems({"i1", "i2", "i3"});
    backend.transport.onAnyRequest([](const HttpRequest& request) {
        const QByteArray body = request.body;
        // Any body containing "i2" fails with 22P02. The batch holds i2, so it fails as a whole
        // before the rows are retried one by one.
        return body.contains("\"i2\"") ? pgError("22P02", "invalid input syntax") : jsonResponse(201, {});
    });
    push();

    EXPECT_EQ(backend.transport.requests.size(), 4); // the batch, then one per row
    EXPECT_EQ(mirror.row("meal_items", "i1")->value("pending_sync").toInt(), 0);
    EXPECT_EQ(mirror.row("meal_items", "i3")->value("pending_sync").toInt(), 0);
    EXPECT_EQ(mirror.row("meal_items", "i2")->value("pending_sync").toInt(), 1);
    // Only i2 is counted. The rows that succeed on their own retry get no attempt.
    EXPECT_EQ(mirror.attempts("meal_items", "i2"), 1);
}

// How many failing cycles dead-letter a row, by the SQLSTATE the server answers with.
struct CapCase
{
    const char* code;
    int deadAfter; // 0: never counted
};

class PushCapTest : public PushTest, public ::testing::WithParamInterface<CapCase>
{
};

TEST_P(PushCapTest, DeadLettersAtTheClassCap)
{
    const CapCase cap = GetParam();
    addMealItems({"bad"});
    backend.transport.onAnyRequest([&](const HttpRequest&) { return pgError(cap.code); });
    int deadLetters = 0;
    hooks.onRowDeadLetter = [&](const QString&, const Row&, const std::exception&) { ++deadLetters; };

    // Classes that are never counted run 12 cycles, to show that no cap is reached.
    const int cycles = cap.deadAfter ? cap.deadAfter : 12;
    for (int cycle = 1; cycle <= cycles; ++cycle) {
        push();
        // The row turns dead exactly in the cycle whose attempt count reaches the cap, not before.
        EXPECT_EQ(mirror.isDead("meal_items", "bad"), cap.deadAfter != 0 && cycle == cap.deadAfter) << cycle;
    }
    EXPECT_EQ(deadLetters, cap.deadAfter ? 1 : 0);
    // The attempt count equals the cap, or stays 0 for classes that are never counted.
    EXPECT_EQ(mirror.attempts("meal_items", "bad"), cap.deadAfter);

    // A dead row is no longer sent, and keeps its data and pending flag.
    const qsizetype sent = backend.transport.requests.size();
    push();
    if (cap.deadAfter) {
        EXPECT_EQ(backend.transport.requests.size(), sent);
        EXPECT_EQ(mirror.row("meal_items", "bad")->value("pending_sync").toInt(), 1);
    }
}

// Caps: 22003 and 23502 after 10; 42501 after 5. 23503, 23505, P0001, an empty code and a
// malformed code are never counted.
INSTANTIATE_TEST_SUITE_P(Classes, PushCapTest,
                         ::testing::Values(CapCase{"22003", 10}, CapCase{"23502", 10}, CapCase{"42501", 5},
                                           CapCase{"23503", 0}, CapCase{"23505", 0}, CapCase{"P0001", 0},
                                           CapCase{"", 0}, CapCase{"not-a-state", 0}));

TEST_F(PushTest, SharedCountDeadLettersAtTheFirstAccessDenialAfterFiveDataErrors)
{
    addMealItems({"bad"});
    QString code = "22001";
    backend.transport.onAnyRequest([&](const HttpRequest&) { return pgError(code); });
    // Six 22001 failures stay below the cap that keeps the row alive.
    for (int i = 0; i < 6; ++i)
        push();
    EXPECT_FALSE(mirror.isDead("meal_items", "bad"));
    code = "42501";
    // A single 42501 failure then dead-letters the row. The count of 7 is shared across classes
    // and is already above that class's cap of 5.
    push();
    EXPECT_TRUE(mirror.isDead("meal_items", "bad"));
}

TEST_F(PushTest, EditDuringTheRoundTripStaysPending)
{
    mirror.insert("meal_plans", planRow("p1", "pro"));
    backend.transport.onAnyRequest([&](const HttpRequest&) {
        // The row changes while its request is in flight. Clearing the flag then would lose the
        // edit, so the row must stay pending.
        mirror.db().execute("UPDATE meal_plans SET name = 'Renamed' WHERE id = 'p1'");
        return jsonResponse(201, {});
    });
    push();
    EXPECT_EQ(mirror.row("meal_plans", "p1")->value("pending_sync").toInt(), 1);

    backend.transport.onAnyRequest([](const HttpRequest&) { return jsonResponse(201, {}); });
    push();
    // The next push sends the renamed value and only then clears the flag.
    EXPECT_TRUE(backend.transport.requests.last().body.contains("Renamed"));
    EXPECT_EQ(mirror.row("meal_plans", "p1")->value("pending_sync").toInt(), 0);
}

TEST_F(PushTest, DeletedPlanTreeIsDeletedParentFirstAndRemovedLocally)
{
    const QVariantMap tombstone{{"deleted_at", 1700000100}, {"pending_sync", 1}};
    mirror.insert("meal_plans", planRow("p1", "pro", tombstone));
    QVariantMap day{{"id", "d1"}, {"meal_plan_id", "p1"}, {"day_name", "Monday"}};
    day.insert(tombstone);
    mirror.insert("meal_plan_days", day);
    QVariantMap meal{{"id", "m1"}, {"meal_plan_day_id", "d1"}, {"meal_type", "lunch"}};
    meal.insert(tombstone);
    mirror.insert("meals", meal);
    mirror.insert("meal_items", mealItemRow("i1", "m1", tombstone));
    // The server already lost the item: an empty answer counts as deleted.
    backend.transport.onAnyRequest([](const HttpRequest&) { return jsonResponse(204, {}); });

    push();

    QStringList deletes;
    for (const HttpRequest& request : backend.transport.requests) {
        EXPECT_EQ(request.method, "DELETE");
        EXPECT_TRUE(queryOf(request).queryItemValue("id").startsWith("eq."));
        deletes.append(tableOf(request));
    }
    // Deletes go parent first: plan, day, meal, item, each by id with an eq. filter.
    EXPECT_EQ(deletes, QStringList({"meal_plans", "meal_plan_days", "meals", "meal_items"}));
    for (const QString table : {"meal_plans", "meal_plan_days", "meals", "meal_items"})
        EXPECT_EQ(mirror.count(table), 0) << table.toStdString();
}

TEST_F(PushTest, OfflineCountsNothingAndKeepsRowsPending)
{
    addMealItems({"i1"});
    mirror.insert("meal_plans", planRow("p1", "pro", {{"deleted_at", 1700000100}}));
    // Every request throws a NetworkError, as if the server were unreachable.
    backend.transport.onAnyRequest([](const HttpRequest&) -> HttpResponse { throw NetworkError("connection refused"); });
    QStringList rejected;
    hooks.onPushError = [&](const QString& t, const Row&, const std::exception&) { rejected.append(t); };

    push();

    // Errors are reported per table, with the plan delete first.
    EXPECT_EQ(rejected, QStringList({"meal_plans", "meal_items"}));
    // Network failures create no dead letter. The item stays pending and the tombstoned plan stays
    // local.
    EXPECT_EQ(mirror.count("sync_dead_letters"), 0);
    EXPECT_EQ(mirror.row("meal_items", "i1")->value("pending_sync").toInt(), 1);
    EXPECT_EQ(mirror.count("meal_plans"), 1);
}

TEST(FailureClassTest, ReadsTheSqlStateFromTheCode)
{
    // The code is trimmed and uppercased before it counts as an SQLSTATE. PGRST116 and a
    // NetworkError yield none.
    EXPECT_EQ(sqlState(BackendError("x", " 22p02 ")), "22P02");
    EXPECT_FALSE(sqlState(BackendError("x", "PGRST116")));
    EXPECT_FALSE(sqlState(NetworkError("x")));
    // 22001 counts as a permanent rejection; 23503 does not.
    EXPECT_TRUE(isPermanentRejection(BackendError("x", "22001")));
    EXPECT_FALSE(isPermanentRejection(BackendError("x", "23503")));
}

} // namespace
