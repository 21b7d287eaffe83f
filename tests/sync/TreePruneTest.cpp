/*
 * Tests the planning and carrying out of pruning: deciding which mirrored plan-tree rows are gone
 * from the server, and deleting them without losing local edits. planTreePrune is checked on plain
 * snapshots of the read result, the server tree and the local tree. MirrorPrune and MirrorMerge
 * then run against a real migrated mirror, with edits made through LocalWrite between planning and
 * deleting.
 */
#include "SyncTestSupport.h"

#include "core/SyncTables.h"
#include "store/LocalWrite.h"
#include "sync/MirrorMerge.h"
#include "sync/TreePrune.h"

#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Sorts a copy of the ids, so a check does not depend on the order the prune lists them in.
QStringList sorted(QStringList ids)
{
    ids.sort();
    return ids;
}

TEST(PlanTreePruneTest, PlansGoWithTheirWholeTreeAndOnlyWholeGroupsProveAChildGone)
{
    // The read is complete and saw only "p1", so any local plan outside that set counts as gone.
    PageResult read;
    read.complete = true;
    read.rowCount = 1;
    read.ids.insert("p1");
    QJsonArray fullDay; // a group at the cap proves nothing
    for (int i = 0; i < 3; ++i)
        fullDay.append(QJsonObject{{"id", QStringLiteral("kept-meal-%1").arg(i)}, {"meals", QJsonArray()}});
    ServerTree server(3);
    server.add({QJsonObject{{"id", "p1"},
                            {"meal_plan_days", QJsonArray{QJsonObject{{"id", "d1"}, {"meals", QJsonArray()}},
                                                          QJsonObject{{"id", "d-full"}, {"meals", fullDay}}}}}});
    LocalTree local;
    // The boolean marks local edits: "p-edited" is flagged and so is kept, while "p-gone" is
    // unflagged and is pruned.
    local.plans = {{"p1", false}, {"p-gone", false}, {"p-edited", true}};
    local.days = {{"d1", "p1", false},        {"d-missing", "p1", false}, {"d-edited", "p1", true},
                  {"d-of-gone", "p-gone", true}, {"d-full", "p1", false}};
    local.meals = {{"m-of-missing", "d-missing", true}, {"m-of-gone", "d-of-gone", false},
                   {"m-cut", "d-full", false}, {"m-missing", "d1", false}};
    local.items = {{"i-of-gone", "m-of-gone", true}, {"i-kept", "m-cut", false}};

    const TreePrune prune = planTreePrune(read, server, local);

    EXPECT_EQ(prune.plans, QStringList({"p-gone"}));
    EXPECT_EQ(prune.days.ofRemovedParents, QStringList({"d-of-gone"}));
    EXPECT_EQ(prune.days.missing, QStringList({"d-missing"}));
    // Both meals go because their parents are removed, even though "m-of-missing" is flagged.
    EXPECT_EQ(sorted(prune.meals.ofRemovedParents), QStringList({"m-of-gone", "m-of-missing"}));
    EXPECT_EQ(prune.meals.missing, QStringList({"m-missing"}));
    EXPECT_EQ(prune.items.ofRemovedParents, QStringList({"i-of-gone"}));
    EXPECT_TRUE(prune.items.missing.isEmpty());
    ASSERT_EQ(prune.warnings.size(), 1);
    EXPECT_TRUE(prune.warnings.first().contains("1 parent(s) returned a child array at the PostgREST cap"));
}

// The prune is planned from a snapshot and carried out later; edits made in between win.
class MirrorPruneTest : public ::testing::Test
{
protected:
    // Adds an active client relation for "pro-1" with the not-null columns filled.
    void relation(const QString& id, const QString& client)
    {
        mirror.insert("professional_clients", {{"id", id}, {"professional_id", "pro-1"}, {"client_id", client},
                                               {"status", "active"}, {"invited_at", 1}});
    }

    Mirror mirror;
    // The writer and the pruner share the fixture's mirror database, so edits made through `write`
    // are seen by `prune`.
    LocalWrite write{mirror.local};
    MirrorPrune prune{mirror.db()};
};

TEST_F(MirrorPruneTest, ARowEditedSinceThePlanIsKept)
{
    relation("r-edited", "c1");
    relation("r-gone", "c2");
    // The update marks "r-edited" as edited, so of the two ids only "r-gone" is deleted and the
    // count is 1.
    ASSERT_TRUE(write.update("professional_clients", "r-edited", {{"status", "inactive"}}));

    EXPECT_EQ(prune.deleteUnprotected(mirrorTable("professional_clients"), {"r-edited", "r-gone"}), 1);
    EXPECT_TRUE(mirror.row("professional_clients", "r-edited"));
    EXPECT_FALSE(mirror.row("professional_clients", "r-gone"));
}

TEST_F(MirrorPruneTest, ChildrenGoWithAPlanOnlyWhenThePlanIsReallyGone)
{
    mirror.insert("meal_plans", planRow("p-gone", "pro-1", {{"pending_sync", 0}}));
    mirror.insert("meal_plan_days", {{"id", "d-edited"}, {"meal_plan_id", "p-gone"}, {"day_name", "Mon"}, {"pending_sync", 1}});
    mirror.insert("meal_plans", planRow("p-edited", "pro-1", {{"pending_sync", 0}}));
    mirror.insert("meal_plan_days", {{"id", "d-clean"}, {"meal_plan_id", "p-edited"}, {"day_name", "Tue"}});
    mirror.insert("meal_plans", planRow("p1", "pro-1", {{"pending_sync", 0}}));
    mirror.insert("meal_plan_days", {{"id", "d-missing"}, {"meal_plan_id", "p1"}, {"day_name", "Wed"}});
    TreePrune plan;
    // "p-edited" is in the plan, but its rename below protects it, and its day "d-clean" stays
    // with it.
    plan.plans = {"p-gone", "p-edited"};
    plan.days.ofRemovedParents = {"d-edited", "d-clean"};
    plan.days.missing = {"d-missing"};

    // After the plan was made: one plan renamed, the missing day edited.
    ASSERT_TRUE(write.update("meal_plans", "p-edited", {{"name", "Renamed"}}));
    ASSERT_TRUE(write.update("meal_plan_days", "d-missing", {{"day_name", "Thu"}}));
    prune.deleteTree(plan);

    EXPECT_FALSE(mirror.row("meal_plans", "p-gone"));
    EXPECT_FALSE(mirror.row("meal_plan_days", "d-edited")); // its plan is gone on the server
    EXPECT_TRUE(mirror.row("meal_plans", "p-edited"));
    EXPECT_TRUE(mirror.row("meal_plan_days", "d-clean"));
    EXPECT_TRUE(mirror.row("meal_plan_days", "d-missing"));
}

// The merge decides the goal rule as it writes each row, from the queue as it is then.
TEST_F(MirrorPruneTest, AGoalChangeQueuedDuringThePullKeepsTheLocalGoal)
{
    relation("r1", "c1");
    relation("r2", "c2");
    mirror.db().execute("UPDATE professional_clients SET goal = 'lose'");
    // A queued call with malformed arguments must not stop the merge from reading the queue.
    mirror.db().execute("INSERT INTO sync_rpc_queue (id, fn, args, enqueued_at) VALUES ('bad', 'set_patient_goal', '{not json', 1)");
    // A goal call is queued for c1 only, so r1 keeps its local "lose" goal while still taking the
    // server's status; r2 takes the server's "gain".
    mirror.bookkeeping.enqueueRpc("set_patient_goal", {{"p_client_id", "c1"}, {"p_goal", "lose"}});
    MirrorMerge merge(mirror.db(), 1700000000);
    for (const QString client : {"c1", "c2"}) {
        merge.upsert(mergeSpec("professional_clients"),
                     {{"id", client == "c1" ? "r1" : "r2"}, {"professional_id", "pro-1"}, {"client_id", client},
                      {"status", "inactive"}, {"goal", "gain"}, {"service_type", "nutrition"},
                      {"invited_at", "2025-01-01T00:00:00Z"}});
    }
    EXPECT_EQ(mirror.row("professional_clients", "r1")->value("goal").toString(), "lose");
    EXPECT_EQ(mirror.row("professional_clients", "r1")->value("status").toString(), "inactive");
    EXPECT_EQ(mirror.row("professional_clients", "r2")->value("goal").toString(), "gain");
}

} // namespace
