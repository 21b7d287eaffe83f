/*
 * Exercises the server-to-local pull. fetchAllPages and planPrune are tested on their own with
 * scripted pages. The fixture then runs ServerPull::pullServerRows against a FakeRestServer: every
 * HTTP request from the scripted backend is answered from server.tables, and rows are merged into
 * the Mirror database. Only the mirror's rows and the WriteGate carry over between two pull()
 * calls, since each call builds a fresh ServerPull. The tests check merging, protection of pending
 * rows, pruning after complete reads, chunk failures, and stops through the gate.
 */
#include "SyncTestSupport.h"

#include "sync/PageRead.h"
#include "sync/ServerPull.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Professional whose data is pulled. Every relation row carries this id as professional_id.
const QString kUser = QStringLiteral("pro-1");

// Server-side relation row. Goal defaults to a null JSON value, so callers pass one only when the
// goal matters.
QJsonObject relation(const QString& id, const QString& client, const QString& status, QJsonValue goal = QJsonValue())
{
    return {{"id", id},         {"professional_id", kUser}, {"client_id", client},   {"status", status},
            {"service_type", "nutrition"}, {"goal", goal},  {"invited_at", "2025-01-01T00:00:00Z"}};
}

QJsonObject foodLog(const QString& id, const QString& client)
{
    return {{"id", id}, {"client_id", client}, {"meal_type", "lunch"}, {"logged_at", "2025-03-01T08:30:00.000Z"},
            {"quantity", 1}, {"source", "manual"}};
}

class PullTest : public ::testing::Test
{
protected:
    PullTest()
    {
        // By default, every request is answered from server.tables. One test replaces this handler
        // to act in the middle of a request.
        backend.transport.onAnyRequest([this](const HttpRequest& request) { return server.answer(request); });
    }

    void pull()
    {
        // The gate is shared with the test, so closing it before or during the wait is seen by
        // this pull.
        ServerPull serverPull(mirror.local, backend.client);
        QCoro::waitFor(serverPull.pullServerRows(kUser, gate));
    }

    QVariant value(const QString& table, const QString& id, const QString& column)
    {
        const std::optional<Row> row = mirror.row(table, id);
        // Returns an invalid QVariant when the row does not exist.
        return row ? row->value(column) : QVariant();
    }

    Mirror mirror;
    ScriptedBackend backend;
    FakeRestServer server;
    WriteGate gate;
};

Page pageOf(const QJsonArray& rows)
{
    // A page holds both the compact JSON bytes and the parsed rows.
    return {QJsonDocument(rows).toJson(QJsonDocument::Compact), rows};
}

// Always returns a full page of exactly limit rows, so paging can never end on a short page. The
// ids embed the call number padded to four digits, for example "0001-0" on the first call.
QCoro::Task<std::optional<Page>> fullPages(int* calls, std::optional<QString>, int limit)
{
    ++*calls;
    QJsonArray rows;
    for (int i = 0; i < limit; ++i)
        rows.append(QJsonObject{{"id", QStringLiteral("%1-%2").arg(*calls, 4, 10, QLatin1Char('0')).arg(i)}});
    co_return pageOf(rows);
}

TEST(FetchAllPagesTest, StopsAtThePageBudget)
{
    int calls = 0;
    // Page size is 5 and every page is full, so only the page budget ends the loop. That means
    // MAX_PAGES_PER_SCOPE calls and five rows for each one.
    const PageResult result = QCoro::waitFor(fetchAllPages([&](auto after, int limit) { return fullPages(&calls, after, limit); }, 5));
    EXPECT_EQ(calls, MAX_PAGES_PER_SCOPE);
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.incompleteReason, "page-budget-exhausted");
    EXPECT_EQ(result.rowCount, 5 * MAX_PAGES_PER_SCOPE);
    EXPECT_EQ(result.pages.size(), MAX_PAGES_PER_SCOPE);
}

TEST(FetchAllPagesTest, AFailedPageKeepsTheRowsSoFarAndTheError)
{
    QList<std::optional<QString>> cursors;
    // Records the cursor each call receives. On the third call it throws a BackendError instead of
    // returning a page.
    const auto reader = [&](std::optional<QString> after, int limit) -> QCoro::Task<std::optional<Page>> {
        cursors.append(after);
        if (cursors.size() == 3)
            throw BackendError("statement timeout", "57014");
        QJsonArray rows;
        for (int i = 0; i < limit; ++i)
            rows.append(QJsonObject{{"id", QStringLiteral("p%1-%2").arg(cursors.size()).arg(i)}});
        co_return pageOf(rows);
    };
    const PageResult result = QCoro::waitFor(fetchAllPages(reader, 2));
    // The first read has no cursor. Each later read resumes after the last id of the page before:
    // with limit 2, page 1 ends at p1-1 and page 2 ends at p2-1.
    EXPECT_EQ(cursors, (QList<std::optional<QString>>{std::nullopt, QString("p1-1"), QString("p2-1")}));
    EXPECT_FALSE(result.complete);
    EXPECT_EQ(result.incompleteReason, "request-failed");
    EXPECT_EQ(result.error, "statement timeout");
    // Only the two pages read before the failure count, giving 2 × 2 = 4 rows. No p3 id is ever
    // recorded.
    EXPECT_EQ(result.rowCount, 4);
    EXPECT_TRUE(result.ids.contains("p2-1"));
    EXPECT_FALSE(result.ids.contains("p3-0"));
}

TEST(PlanPruneTest, OnlyACompleteReadThatCountsDeletesUnprotectedRows)
{
    // The second field protects a local row from pruning. "pending" sets it, so it never shows up
    // in any toDelete list.
    const QList<LocalScopeRow> local = {{"kept", false}, {"gone", false}, {"pending", true}};
    PageResult complete;
    complete.complete = true;
    complete.rowCount = 1;
    complete.ids.insert("kept");
    PageResult emptyComplete;
    emptyComplete.complete = true;
    PageResult incomplete = complete;
    incomplete.complete = false;
    incomplete.incompleteReason = "request-failed";

    // A complete read that returned "kept" deletes only the unprotected row it did not return.
    EXPECT_EQ(planPrune(complete, local, PrunePolicy::NotEvidence).toDelete, QStringList({"gone"}));
    // Under MeansScopeIsEmpty, an empty complete read deletes every unprotected local row.
    EXPECT_EQ(planPrune(emptyComplete, local, PrunePolicy::MeansScopeIsEmpty).toDelete, QStringList({"kept", "gone"}));
    // The same empty read under NotEvidence deletes nothing and reports empty-payload as the
    // reason.
    EXPECT_EQ(planPrune(emptyComplete, local, PrunePolicy::NotEvidence).skipReason, "empty-payload");
    // An incomplete read deletes nothing, even under the policy that would treat an empty read as
    // an empty scope.
    const PrunePlan skipped = planPrune(incomplete, local, PrunePolicy::MeansScopeIsEmpty);
    EXPECT_EQ(skipped.skipReason, "payload-incomplete");
    EXPECT_TRUE(skipped.toDelete.isEmpty());
    // The warning combines the chunk label, the reason from the result and its rowCount (here 1).
    EXPECT_EQ(pruneSkipWarning("food_logs chunk 1/3", skipped, incomplete),
              "[sync] food_logs chunk 1/3: pull did not reach the end of its scope [request-failed] (1 rows received); "
              "skipping prune — rows it never asked for are not deletions");
}

TEST_F(PullTest, MergesServerRowsWithLocalTimesAndFlags)
{
    server.tables["professional_clients"] = {relation("r1", "c1", "active", "fly")};
    server.tables["profiles"] = {QJsonObject{{"id", "c1"}, {"email", "c1@x.io"}, {"role", "client"}, {"language", "es"},
                                             {"created_at", "2025-03-01T08:30:00.000Z"}}};
    server.tables["water_logs"] = {QJsonObject{{"id", "w1"}, {"client_id", "c1"}, {"amount_ml", 250},
                                               {"logged_at", "2025-03-01T08:30:00Z"},
                                               {"deleted_at", "2025-03-02T00:00:00Z"}}};
    pull();

    // ISO times from the server are stored as Unix seconds. invited_at becomes 1735689600.
    EXPECT_EQ(value("professional_clients", "r1", "invited_at").toLongLong(), 1735689600);
    EXPECT_TRUE(value("professional_clients", "r1", "goal").isNull()); // not a known goal
    // share_cross_data is absent from the server row and is stored as 0.
    EXPECT_EQ(value("professional_clients", "r1", "share_cross_data").toInt(), 0);
    // A fractional ".000Z" timestamp converts to the same whole second as one without
    // milliseconds.
    EXPECT_EQ(value("profiles", "c1", "created_at").toLongLong(), 1740817800);
    EXPECT_EQ(value("water_logs", "w1", "deleted_at").toLongLong(), 1740873600);
    // A row merged from the server is stored as not pending, and synced_at gets a value.
    EXPECT_EQ(value("water_logs", "w1", "pending_sync").toInt(), 0);
    EXPECT_TRUE(value("water_logs", "w1", "synced_at").isValid());

    // From now on the undone water log is protected: never updated again.
    server.tables["water_logs"][0] = QJsonObject{{"id", "w1"}, {"client_id", "c1"}, {"amount_ml", 500},
                                                 {"logged_at", "2025-03-01T08:30:00Z"}};
    pull();
    // The second pull's amount of 500 is ignored, so the locally stored 250 stays.
    EXPECT_EQ(value("water_logs", "w1", "amount_ml").toDouble(), 250);
}

TEST_F(PullTest, APendingPlanAndItsWholeTreeAreLeftAlone)
{
    mirror.insert("meal_plans", planRow("p1", kUser, {{"name", "Local name"}}));
    // The server sends the plan with its days nested in meal_plan_days. Each day holds its own
    // nested meals array.
    const QJsonObject serverPlan{
        {"id", "p1"}, {"professional_id", kUser}, {"name", "Server name"}, {"is_active", true},
        {"created_at", "2025-01-01T00:00:00Z"}, {"updated_at", "2025-01-01T00:00:00Z"},
        {"meal_plan_days", QJsonArray{QJsonObject{{"id", "d1"}, {"meal_plan_id", "p1"}, {"day_name", "Monday"},
                                                  {"order", 0}, {"meals", QJsonArray()}}}}};
    server.tables["meal_plans"] = {serverPlan};
    pull();
    // The local plan is pending, so neither the server's name nor its nested day d1 is merged.
    EXPECT_EQ(value("meal_plans", "p1", "name").toString(), "Local name");
    EXPECT_EQ(value("meal_plans", "p1", "pending_sync").toInt(), 1);
    EXPECT_FALSE(mirror.row("meal_plan_days", "d1"));
}

TEST_F(PullTest, APlanDeletedOnTheServerTakesItsLocallyEditedDayWithIt)
{
    // Only the day is pending; the plan, meal and item are synced. The server's empty plan read
    // still removes the whole tree, pending day included.
    mirror.insert("meal_plans", planRow("p1", kUser, {{"pending_sync", 0}}));
    mirror.insert("meal_plan_days", {{"id", "d1"}, {"meal_plan_id", "p1"}, {"day_name", "Mon"}, {"pending_sync", 1}});
    mirror.insert("meals", {{"id", "m1"}, {"meal_plan_day_id", "d1"}, {"meal_type", "lunch"}});
    mirror.insert("meal_items", mealItemRow("i1", "m1", {{"pending_sync", 0}}));
    pull(); // the server has no plans at all: a complete empty read
    for (const QString table : {"meal_plans", "meal_plan_days", "meals", "meal_items"})
        EXPECT_EQ(mirror.count(table), 0) << table.toStdString();
}

TEST_F(PullTest, QueuedGoalChangeKeepsTheLocalGoal)
{
    mirror.insert("professional_clients", {{"id", "r1"}, {"professional_id", kUser}, {"client_id", "c1"},
                                           {"status", "active"}, {"goal", "lose"}, {"invited_at", 1}});
    mirror.insert("professional_clients", {{"id", "r2"}, {"professional_id", kUser}, {"client_id", "c2"},
                                           {"status", "active"}, {"goal", "lose"}, {"invited_at", 1}});
    // A queued set_patient_goal call for c1 protects r1's local goal. The relation's status is
    // still taken from the server.
    mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", "c1"}, {"p_goal", "lose"}});
    server.tables["professional_clients"] = {relation("r1", "c1", "inactive", "gain"), relation("r2", "c2", "active", "gain")};
    pull();
    EXPECT_EQ(value("professional_clients", "r1", "goal").toString(), "lose");
    EXPECT_EQ(value("professional_clients", "r1", "status").toString(), "inactive");
    // r2 has no queued goal change, so it takes the server's goal.
    EXPECT_EQ(value("professional_clients", "r2", "goal").toString(), "gain");
}

TEST_F(PullTest, AnEmptyCompleteRelationsReadPrunesOnlyUnprotectedRows)
{
    // Inserts an active local relation with invited_at 1, then overlays the extra columns.
    const auto local = [&](const QString& id, const QString& client, QVariantMap extra) {
        QVariantMap row{{"id", id}, {"professional_id", kUser}, {"client_id", client}, {"status", "active"},
                        {"invited_at", 1}};
        row.insert(extra);
        mirror.insert("professional_clients", row);
    };
    local("clean", "c1", {});
    local("cancelled", "c2", {{"deleted_at", 100}, {"pending_sync", 1}});
    local("invited", "c3", {{"pending_sync", 1}});
    // The server has no relations, so the read is complete and empty. Only the row with no pending
    // flag is pruned; both pending rows stay, even the one that is also deleted locally.
    pull();
    EXPECT_FALSE(mirror.row("professional_clients", "clean"));
    EXPECT_TRUE(mirror.row("professional_clients", "cancelled"));
    EXPECT_TRUE(mirror.row("professional_clients", "invited"));
}

TEST_F(PullTest, AFailedPageMergesNothingOfItsChunkAndTheNextChunkFollows)
{
    // 150 active patients: two chunks. The first chunk's logs need two pages; the second fails.
    for (int i = 0; i < 150; ++i)
        server.tables["professional_clients"].append(
            relation(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')), "active"));
    // All 1000 logs belong to c000, so they all fall in the first chunk (c000 to c099). b-late
    // belongs to c149, in the second chunk.
    for (int i = 0; i < 1000; ++i)
        server.tables["food_logs"].append(foodLog(QStringLiteral("a%1").arg(i, 4, 10, QLatin1Char('0')), "c000"));
    server.tables["food_logs"].append(foodLog("b-late", "c149"));
    // The second food_logs request fails. That is the first chunk's second page.
    server.failing["food_logs"] = 2;
    // A local log for c000 that the server never returns. It survives because the failed chunk
    // does not prune.
    mirror.insert("food_logs", {{"id", "old"}, {"client_id", "c000"}, {"meal_type", "lunch"}, {"logged_at", 1}});

    pull();

    // Three requests: two pages for chunk 1 (the second one failing), then one for chunk 2.
    EXPECT_EQ(server.requestsSeen["food_logs"], 3);
    // Even the first chunk's successful page is not merged, while the second chunk's row is.
    EXPECT_FALSE(mirror.row("food_logs", "a0000").has_value());
    EXPECT_TRUE(mirror.row("food_logs", "old").has_value());
    EXPECT_TRUE(mirror.row("food_logs", "b-late").has_value());
}

TEST_F(PullTest, EveryChunkPrunesItsActivePatientsLogsOnceMergedAndLeavesTheRestAlone)
{
    // 150 patients: two chunks, each with a stale local log of an active patient.
    for (int i = 0; i < 150; ++i)
        server.tables["professional_clients"].append(relation(QStringLiteral("r%1").arg(i, 3, 10, QLatin1Char('0')),
                                                              QStringLiteral("c%1").arg(i, 3, 10, QLatin1Char('0')),
                                                              i == 1 ? "pending" : "active"));
    // Only kept-1 and kept-2 exist on the server. Each stale log below belongs to a patient whose
    // chunk reads complete.
    server.tables["food_logs"] = {foodLog("kept-1", "c000"), foodLog("kept-2", "c149")};
    const auto local = [&](const QString& id, const QString& client, int pending) {
        mirror.insert("food_logs", {{"id", id}, {"client_id", client}, {"meal_type", "lunch"}, {"logged_at", 1},
                                    {"pending_sync", pending}});
    };
    local("stale-1", "c000", 0);
    local("stale-2", "c149", 0);
    local("unsent", "c000", 1);
    local("of-pending-patient", "c001", 0);

    pull();

    EXPECT_TRUE(mirror.row("food_logs", "kept-1").has_value());
    EXPECT_TRUE(mirror.row("food_logs", "kept-2").has_value());
    // Stale synced logs of active patients are pruned in both chunks.
    EXPECT_FALSE(mirror.row("food_logs", "stale-1").has_value());
    EXPECT_FALSE(mirror.row("food_logs", "stale-2").has_value());
    // The pending log survives pruning. So does c001's log, because a pending relation is not an
    // active patient.
    EXPECT_TRUE(mirror.row("food_logs", "unsent").has_value());
    EXPECT_TRUE(mirror.row("food_logs", "of-pending-patient").has_value());
}

TEST_F(PullTest, AClosedGateStopsThePullBeforeItWrites)
{
    server.tables["professional_clients"] = {relation("r1", "c1", "active")};
    // Closing the gate before the pull means not even the relations are written.
    gate.close();
    pull();
    EXPECT_EQ(mirror.count("professional_clients"), 0);
}

TEST_F(PullTest, AStopDuringTheLogReadsSendsNoFurtherRequestAndWritesNothingMore)
{
    server.tables["professional_clients"] = {relation("r1", "c1", "active")};
    server.tables["anthropometry"] = {QJsonObject{{"id", "m1"}, {"client_id", "c1"}, {"measured_at", "2025-03-01T08:30:00Z"}}};
    server.tables["food_logs"] = {foodLog("f1", "c1")};
    // Replaces the default handler. When the food_logs request arrives, it closes the gate and
    // still answers, so the stop happens in the middle of the read.
    backend.transport.onAnyRequest([this](const HttpRequest& request) {
        if (tableOf(request) == QLatin1String("food_logs"))
            gate.close(); // the engine stops while the food logs are read
        return server.answer(request);
    });

    pull();

    // Anthropometry was read before food_logs. After the stop, no water_logs or catalogue foods
    // request is sent.
    EXPECT_EQ(server.requestsSeen["food_logs"], 1);
    EXPECT_EQ(server.requestsSeen["water_logs"], 0);
    EXPECT_EQ(server.requestsSeen["foods"], 0);
    // The answer that arrived after the gate closed is not written.
    EXPECT_FALSE(mirror.row("food_logs", "f1").has_value());
}

} // namespace
