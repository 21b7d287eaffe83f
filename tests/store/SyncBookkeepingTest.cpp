/*
 * Tests SyncBookkeeping's record of what still needs pushing: the pending_sync flag on each sync
 * table, per-row attempt counts and dead letters in sync_dead_letters, and calls in
 * sync_rpc_queue. The fixture pins time with a ManualClock so timestamps are exact, opens a fresh
 * store, and builds a SyncBookkeeping on its LocalDatabase. Tests seed rows with StoreBuilder,
 * drive them through the mark, attempt, dead-letter, retry and discard calls, and check the
 * results both through the API and with direct SQL.
 */
#include "StoreFixture.h"

#include "core/Clock.h"
#include "store/Migrations.h"
#include "store/SyncBookkeeping.h"

#include <QJsonArray>
#include <gtest/gtest.h>

#include <functional>

using namespace sapor;
using namespace sapor::test;

namespace {

// Members are initialised in declaration order, so the clock override is active before the store
// file and the sync object are built.
class SyncBookkeepingTest : public ::testing::Test
{
protected:
    // Sorted so the comparison does not depend on the order in which getPendingSync returns rows.
    QStringList pendingIds(const QString& table)
    {
        QStringList ids;
        for (const Row& row : sync.getPendingSync(table))
            ids.append(row["id"].toString());
        ids.sort();
        return ids;
    }

    // column is spliced into the SQL text while table and row id are bound. An invalid QVariant
    // means no dead-letter record exists.
    QVariant deadLetterValue(const QString& table, const QString& id, const char* column)
    {
        return store.db().queryValue(
            QStringLiteral("SELECT %1 FROM sync_dead_letters WHERE table_name = ? AND row_id = ?").arg(column),
            {table, id});
    }

    // Fails the row's push once and gives up on it.
    void killRow(const QString& table, const QString& id)
    {
        // One attempt comes first, so every killed row's record shows attempts 1.
        sync.markRowAttempt(table, id);
        sync.deadLetterRow(table, id, QStringLiteral("check constraint violated"));
    }

    qint64 count(const QString& sql) { return store.db().queryValue(sql).toLongLong(); }

    // Milliseconds; stored second values come out as 1'700'000'000 once the 500 ms are dropped.
    ManualClock clock{1'700'000'000'500};
    ScopedClockOverride clockOverride{clock};
    StoreFile store;
    SyncBookkeeping sync{store.local};
};

} // namespace

TEST_F(SyncBookkeepingTest, DeadRowsLeaveThePushUntilRetriedOrEditedAgain)
{
    const PlanTree plan = store.build().planTree();
    const QString table = QStringLiteral("meal_plans");
    sync.markPendingSync(table, plan.planId);
    EXPECT_EQ(pendingIds(table), QStringList{plan.planId});

    EXPECT_EQ(sync.markRowAttempt(table, plan.planId), 1);
    EXPECT_EQ(sync.markRowAttempt(table, plan.planId), 2);
    // Dead-lettering hides the row from the pending list but leaves pending_sync at 1 in the table
    // itself.
    sync.deadLetterRow(table, plan.planId, QStringLiteral("bad data"));
    EXPECT_TRUE(pendingIds(table).isEmpty());
    EXPECT_EQ(deadLetterValue(table, plan.planId, "dead_at").toLongLong(), clock.nowMs());
    EXPECT_EQ(count("SELECT pending_sync FROM meal_plans WHERE id = '" + plan.planId + "'"), 1);

    // A cascade revives the row and keeps its attempt count.
    sync.markPendingSyncCascade(table, plan.planId);
    EXPECT_EQ(pendingIds(table), QStringList{plan.planId});
    // The cascade kept the count at 2, so the next attempt is 3.
    EXPECT_EQ(sync.markRowAttempt(table, plan.planId), 3);

    // A fresh edit forgets the failures.
    sync.deadLetterRow(table, plan.planId, QStringLiteral("bad data"));
    sync.markPendingSync(table, plan.planId);
    // An ordinary mark deletes the dead-letter record, so attempts reads back as no value.
    EXPECT_FALSE(deadLetterValue(table, plan.planId, "attempts").isValid());

    // Retrying a dead row restarts its count from 1.
    killRow(table, plan.planId);
    sync.retryDeadLetteredRows({{table, plan.planId}});
    EXPECT_EQ(pendingIds(table), QStringList{plan.planId});
    EXPECT_EQ(sync.markRowAttempt(table, plan.planId), 1);

    // A confirmed push clears the flag, stamps synced_at and forgets any record.
    sync.clearPendingSync(table, plan.planId);
    EXPECT_TRUE(pendingIds(table).isEmpty());
    // synced_at is in seconds: the clock's 1'700'000'000'500 ms becomes 1'700'000'000.
    EXPECT_EQ(count("SELECT synced_at FROM meal_plans WHERE id = '" + plan.planId + "'"), 1'700'000'000);
    EXPECT_FALSE(deadLetterValue(table, plan.planId, "attempts").isValid());
}

TEST_F(SyncBookkeepingTest, DeadLetteredRowsNameTheirPatientNewestFirst)
{
    StoreBuilder builder = store.build();
    const QString relation = builder.relation({{"client_id", "patient-7"}});
    const QString food = builder.food();
    killRow("professional_clients", relation);
    // The second kill is 1000 ms later, so foods comes first in the newest-first list.
    clock.advanceMs(1000);
    killRow("foods", food);

    const QList<DeadLetterEntry> entries = sync.getDeadLetteredRows();
    ASSERT_EQ(entries.size(), 2);
    EXPECT_EQ(entries[0].table, "foods");
    EXPECT_FALSE(entries[0].subjectId.has_value());
    EXPECT_EQ(entries[1].rowId, relation);
    // The relation's entry carries its client_id as subject; foods have no patient, so their entry
    // has none.
    EXPECT_EQ(entries[1].subjectId, QStringLiteral("patient-7"));
    EXPECT_EQ(entries[1].attempts, 1);
    EXPECT_EQ(entries[1].lastError, QStringLiteral("check constraint violated"));
    EXPECT_EQ(entries[1].deadAt, QDateTime::fromMSecsSinceEpoch(1'700'000'000'500, Qt::UTC));

    // Retrying with no list clears every dead letter.
    sync.retryDeadLetters();
    EXPECT_TRUE(sync.getDeadLetteredRows().isEmpty());
}

TEST_F(SyncBookkeepingTest, UnpushedCountIncludesDeadRowsThatThePendingCountLeavesOut)
{
    const QString relation = store.build().relation({{"pending_sync", 1}});
    killRow("professional_clients", relation);
    // The dead relation is left out of the pending count but still counted as unpushed.
    EXPECT_EQ(sync.countPendingRows(), 0);
    EXPECT_EQ(sync.countUnpushedRows(), 1);

    store.build().planTree({{"pending_sync", 1}});
    sync.enqueueRpc("set_patient_goal", {{"p_client_id", "patient-1"}});
    // The pending count now covers the flagged plan row and the queued RPC, giving 2; the unpushed
    // count adds the dead relation, giving 3.
    EXPECT_EQ(sync.countPendingRows(), 2);
    EXPECT_EQ(sync.countUnpushedRows(), 3);
}

TEST_F(SyncBookkeepingTest, DiscardingANeverSyncedPlanDeletesItsWholeTree)
{
    StoreBuilder builder = store.build();
    // Only the plan row is flagged, and it has no synced_at, so it never reached the server.
    const PlanTree plan = builder.planTree({{"pending_sync", 1}});
    const PlanTree otherPlan = builder.planTree();
    killRow("meal_plans", plan.planId);
    killRow("meal_items", plan.itemIds.first());
    killRow("meal_items", otherPlan.itemIds.first());

    // Deletes the plan with its two days, two meals and four items, plus the dead letter of its
    // own item. The other plan's tree and its item's record stay.
    sync.discardDeadLetteredRows({{"meal_plans", plan.planId}});

    EXPECT_EQ(count("SELECT COUNT(*) FROM meal_plans"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meal_plan_days"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meals"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meal_items"), 4);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meal_items WHERE meal_id = '" + otherPlan.mealIds.first() + "'"), 2);
    // Only the other plan's failure record is left.
    const QList<DeadLetterEntry> left = sync.getDeadLetteredRows();
    ASSERT_EQ(left.size(), 1);
    EXPECT_EQ(left.first().rowId, otherPlan.itemIds.first());
}

// A custom food that never reached the server, discarded: the plan items using it could never be
// pushed (every try a foreign-key refusal, never counted), so they are given up on for review.
TEST_F(SyncBookkeepingTest, DiscardingANeverSyncedFoodGivesUpOnThePendingItemsThatUseIt)
{
    StoreBuilder builder = store.build();
    const QString food = builder.food({{"source", "custom"}, {"pending_sync", 1}});
    const PlanTree plan = builder.planTree();
    // Item 0 uses the custom food and is pending; item 1 uses it too but is not pending.
    store.db().execute("UPDATE meal_items SET food_id = ?, pending_sync = 1 WHERE id = ?", {food, plan.itemIds.at(0)});
    store.db().execute("UPDATE meal_items SET food_id = ? WHERE id = ?", {food, plan.itemIds.at(1)}); // not pending
    killRow("foods", food);

    // Removing the food dead-letters only the pending item that points to it; the non-pending item
    // gets no record.
    sync.discardDeadLetteredRows({{"foods", food}});

    EXPECT_EQ(count("SELECT COUNT(*) FROM foods"), 0);
    const QList<DeadLetterEntry> given = sync.getDeadLetteredRows();
    ASSERT_EQ(given.size(), 1);
    EXPECT_EQ(given.first().table, "meal_items");
    EXPECT_EQ(given.first().rowId, plan.itemIds.at(0));
    EXPECT_EQ(given.first().lastError, "its food was discarded before it reached the server");
    EXPECT_TRUE(pendingIds("meal_items").isEmpty());
    EXPECT_EQ(sync.countPendingRows(), 0);
}

TEST_F(SyncBookkeepingTest, DiscardingASyncedRowOrAProfileKeepsItAndDropsTheLocalChange)
{
    StoreBuilder builder = store.build();
    // Synced before and now carrying a pending local delete; the discard must keep the row and
    // undo the tombstone.
    const PlanTree synced = builder.planTree({{"synced_at", 100}, {"pending_sync", 1}, {"deleted_at", 200}});
    const QString profile = builder.profile({{"pending_sync", 1}}); // never synced
    const QString food = builder.food({{"synced_at", 100}, {"pending_sync", 1}});
    const QString alive = builder.relation({{"pending_sync", 1}}); // pending but not dead: skipped
    killRow("meal_plans", synced.planId);
    killRow("profiles", profile);
    killRow("foods", food);
    killRow("meal_plan_days", "gone-day"); // its row no longer exists

    sync.discardDeadLetteredRows(
        {{"meal_plans", synced.planId}, {"profiles", profile}, {"foods", food}, {"meal_plan_days", "gone-day"},
         {"professional_clients", alive}});

    // Each kept row ends with pending_sync 0. The missing gone-day only loses its record. The live
    // relation is not dead, so it stays pending.
    EXPECT_EQ(count("SELECT COUNT(*) FROM meal_plans WHERE pending_sync = 0 AND deleted_at IS NULL"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM meal_plan_days"), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM profiles WHERE pending_sync = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM foods WHERE pending_sync = 0"), 1);
    EXPECT_EQ(count("SELECT COUNT(*) FROM professional_clients WHERE pending_sync = 1"), 1);
    // Every dead-letter record in the list is removed, including gone-day's.
    EXPECT_EQ(count("SELECT COUNT(*) FROM sync_dead_letters"), 0);
}

TEST_F(SyncBookkeepingTest, TableNamesOutsideTheSyncTablesAreRefusedBeforeAnySql)
{
    const QString relation = store.build().relation({{"pending_sync", 1}});
    killRow("professional_clients", relation);
    // Snapshot of every dead-letter record, used to show that the refused calls below wrote
    // nothing.
    const QString dump = store.db().queryValue("SELECT group_concat(row_id || attempts || dead_at) FROM sync_dead_letters").toString();

    const QString id = QStringLiteral("x");
    const std::function<void(const QString&)> operations[] = {
        [&](const QString& t) { sync.markPendingSync(t, id); },
        [&](const QString& t) { sync.markPendingSyncCascade(t, id); },
        [&](const QString& t) { sync.clearPendingSync(t, id); },
        [&](const QString& t) { sync.getPendingSync(t); },
        [&](const QString& t) { sync.readRow(t, id); },
        [&](const QString& t) { sync.hardDeleteRow(t, id); },
        [&](const QString& t) { sync.markRowAttempt(t, id); },
        [&](const QString& t) { sync.deadLetterRow(t, id, "e"); },
        // A valid name first: nothing of the list is touched.
        [&](const QString& t) { sync.retryDeadLetteredRows({{"professional_clients", relation}, {t, id}}); },
        [&](const QString& t) { sync.discardDeadLetteredRows({{"professional_clients", relation}, {t, id}}); },
    };
    // One name is a real table outside the sync tables and the other carries extra SQL. Both must
    // be refused by the name check with the exact message.
    for (const QString& table : {QStringLiteral("sync_rpc_queue"), QStringLiteral("profiles; DROP TABLE foods")}) {
        for (const auto& operation : operations) {
            try {
                operation(table);
                ADD_FAILURE() << "accepted " << table.toStdString();
            } catch (const AppError& error) {
                EXPECT_EQ(error.message(), "Invalid sync table: " + table);
            }
        }
    }
    EXPECT_EQ(store.db().queryValue("SELECT group_concat(row_id || attempts || dead_at) FROM sync_dead_letters").toString(),
              dump);
    EXPECT_EQ(count("SELECT COUNT(*) FROM sqlite_master WHERE name = 'foods'"), 1);
}

TEST_F(SyncBookkeepingTest, RpcQueueKeepsOrderCountsAttemptsAndDeadLetters)
{
    const QString first = sync.enqueueRpc("set_patient_goal", {{"p_client_id", "a"}, {"p_goal", "lose"}});
    clock.advanceMs(5);
    const QString second = sync.enqueueRpc("update_patient_profile", {{"p_client_id", "b"}});
    clock.advanceMs(5);
    const QString broken = sync.enqueueRpc("set_patient_goal", {});
    // Replaces the stored JSON with an array, which getQueuedRpcs reads back as empty args.
    store.db().execute("UPDATE sync_rpc_queue SET args = '[1, 2]' WHERE id = ?", {broken});

    QList<QueuedRpc> queued = sync.getQueuedRpcs();
    ASSERT_EQ(queued.size(), 3);
    EXPECT_EQ(queued[0].id, first);
    EXPECT_EQ(queued[0].fn, "set_patient_goal");
    EXPECT_EQ(queued[0].args.value("p_goal").toString(), "lose");
    // The enqueue time is kept as ISO-8601 UTC text with milliseconds, taken from the manual
    // clock.
    EXPECT_EQ(queued[0].enqueuedAt, "2023-11-14T22:13:20.500Z");
    EXPECT_EQ(queued[1].id, second);
    EXPECT_TRUE(queued[2].args.isEmpty());

    EXPECT_EQ(sync.markRpcAttempt(second), 1);
    EXPECT_EQ(sync.markRpcAttempt(second), 2);
    // An unknown id yields 0 rather than an error.
    EXPECT_EQ(sync.markRpcAttempt("no-such-entry"), 0);
    sync.deadLetterRpc(second, "function does not exist");
    // Dead-lettering the second call and removing the broken one leave only the first queued; the
    // pending count covers that single call.
    sync.removeQueuedRpc(broken);
    queued = sync.getQueuedRpcs();
    ASSERT_EQ(queued.size(), 1);
    EXPECT_EQ(queued[0].id, first);
    EXPECT_EQ(sync.countPendingRows(), 1);
}

TEST_F(SyncBookkeepingTest, WithoutItsTablesReadsLogAndFallBackWhileMarksThrow)
{
    store.db().executeScript("DROP TABLE sync_dead_letters; DROP TABLE sync_rpc_queue");
    LogCapture log;
    // Read calls log their failure and return empty results. getPendingSync fails because it also
    // consults sync_dead_letters.
    EXPECT_TRUE(sync.getPendingSync("meals").isEmpty());
    EXPECT_TRUE(sync.getDeadLetteredRows().isEmpty());
    EXPECT_TRUE(sync.getQueuedRpcs().isEmpty());
    // countPendingRows signals failure with nullopt, while countUnpushedRows uses -1.
    EXPECT_EQ(sync.countPendingRows(), std::nullopt);
    EXPECT_EQ(sync.countUnpushedRows(), -1);
    // markPendingSync logs and carries on, while markRowAttempt and enqueueRpc throw.
    sync.markPendingSync("meals", "m-1");
    EXPECT_THROW(sync.markRowAttempt("meals", "m-1"), DatabaseError);
    EXPECT_THROW(sync.enqueueRpc("set_patient_goal", {}), DatabaseError);

    for (const char* line : {"[db] getPendingSync(meals) failed: no such table: sync_dead_letters",
                             "[db] getDeadLetteredRows failed:", "[db] getQueuedRpcs failed:",
                             "[db] countPendingRows failed:", "[db] countUnpushedRows failed:",
                             "[db] markPendingSync(meals, m-1) failed:"})
        EXPECT_TRUE(log.hasLineStartingWith(line)) << line;
}

TEST_F(SyncBookkeepingTest, SignOutWipeEmptiesEveryLocalTableButTheLedger)
{
    StoreBuilder builder = store.build();
    builder.planTree({{"pending_sync", 1}});
    builder.profile();
    const QString food = builder.food();
    killRow("foods", food);
    sync.enqueueRpc("set_patient_goal", {});
    // The cursor and full-read tables are filled directly, so the wipe is shown to reach them as
    // well.
    store.db().execute("INSERT INTO notification_backfill_cursor VALUES ('u', 1)");
    store.db().execute("INSERT INTO sync_change_cursors VALUES ('u', 'food_logs', '42', 1)");
    store.db().execute("INSERT INTO sync_full_reads VALUES ('u', 1)");

    store.local.clearAllLocalData();

    for (const char* table : {"meal_items", "meals", "meal_plan_days", "meal_plans", "profiles", "foods",
                              "sync_dead_letters", "sync_rpc_queue", "notification_backfill_cursor",
                              "sync_change_cursors", "sync_full_reads"})
        EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)), 0) << table;
    // The ledger keeps one row per bundled migration, so the next initializeDatabase succeeds on
    // the wiped file.
    EXPECT_EQ(count("SELECT COUNT(*) FROM _schema_migrations"), bundledMigrations().size());
    EXPECT_TRUE(store.local.initializeDatabase());
}
