/*
 * Tests LocalWrite, the guarded way to write push tables, alongside SyncBookkeeping on the same
 * StoreFile, with a manual clock installed for the whole test. Each write has to set pending_sync
 * itself and deal with the row's failure record. A plain update drops that record, while a
 * side-effect write or a cascaded tombstone revives a given-up row and keeps its attempt count.
 * The tests also cover tombstones that spread down a plan tree with one timestamp, server rows
 * stored as clean, transactions that are all or nothing, and writes refused with exact messages.
 */
#include "StoreFixture.h"

#include "core/AppError.h"
#include "core/Clock.h"
#include "store/LocalWrite.h"
#include "store/SyncBookkeeping.h"

#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

class LocalWriteTest : public ::testing::Test
{
protected:
    QVariant column(const QString& table, const QString& id, const char* name)
    {
        // The column name is quoted because "order", used below, is an SQL keyword.
        return store.db().queryValue(QStringLiteral("SELECT \"%1\" FROM %2 WHERE id = ?").arg(name, table), {id});
    }

    // A failure record for the row: `dead` gives up on it.
    void failRow(const QString& table, const QString& id, bool dead)
    {
        // Two attempts, so the dead-letter attempt count checked later is 2.
        bookkeeping.markRowAttempt(table, id);
        bookkeeping.markRowAttempt(table, id);
        if (dead)
            bookkeeping.deadLetterRow(table, id, QStringLiteral("refused"));
    }

    QVariant deadLetter(const QString& table, const QString& id, const char* name)
    {
        return store.db().queryValue(
            QStringLiteral("SELECT %1 FROM sync_dead_letters WHERE table_name = ? AND row_id = ?").arg(name), {table, id});
    }

    StoreFile store;
    // Fields start in the order declared, so store exists before both helpers that take its local
    // database.
    SyncBookkeeping bookkeeping{store.local};
    LocalWrite write{store.local};
    ManualClock clock{1767225600000};
    // Declared after clock because the override refers to it. This lets clock.nowSeconds() match
    // the timestamps the writes store.
    ScopedClockOverride useClock{clock};
};

TEST_F(LocalWriteTest, WritesDataAndPendingMarkTogetherAndForgetsTheRowsFailures)
{
    // A fresh insert is marked pending and has never been synced.
    write.insert("meal_items", {{"id", "i1"}, {"meal_id", "m1"}, {"food_id", "f1"}, {"quantity", 120}});
    EXPECT_EQ(column("meal_items", "i1", "pending_sync").toInt(), 1);
    EXPECT_TRUE(column("meal_items", "i1", "synced_at").isNull());

    // Makes the row look as if it had already synced, with a failure record added next.
    store.db().execute("UPDATE meal_items SET pending_sync = 0, synced_at = 5 WHERE id = 'i1'");
    failRow("meal_items", "i1", true);
    ASSERT_TRUE(write.update("meal_items", "i1", {{"quantity", 150}, {"order", 2}}));
    EXPECT_EQ(column("meal_items", "i1", "quantity").toDouble(), 150);
    EXPECT_EQ(column("meal_items", "i1", "order").toInt(), 2);
    EXPECT_EQ(column("meal_items", "i1", "pending_sync").toInt(), 1);
    EXPECT_EQ(column("meal_items", "i1", "synced_at").toInt(), 5); // the server has had it
    // A plain update removes the failure record entirely, including one that had given up.
    EXPECT_FALSE(deadLetter("meal_items", "i1", "attempts").isValid());

    // An upsert on an existing id changes the given columns and keeps the others, so quantity
    // stays 150.
    write.upsert("meal_items", {{"id", "i1"}, {"meal_id", "m1"}, {"food_id", "f2"}});
    EXPECT_EQ(column("meal_items", "i1", "food_id").toString(), "f2");
    EXPECT_EQ(column("meal_items", "i1", "quantity").toDouble(), 150);
    // update returns false when no row has that id, instead of throwing.
    EXPECT_FALSE(write.update("meal_items", "missing", {{"quantity", 1}}));
}

TEST_F(LocalWriteTest, ASideEffectRevivesAGivenUpRowAndKeepsItsCount)
{
    const PlanTree tree = store.build().planTree({{"is_active", 1}});
    failRow("meal_plans", tree.planId, true);
    // Unlike a plain update, the SideEffect mark keeps the record's attempt count of 2, clears
    // dead_at and leaves the plan pending.
    ASSERT_TRUE(write.update("meal_plans", tree.planId, {{"is_active", 0}}, LocalWrite::Mark::SideEffect));
    EXPECT_EQ(deadLetter("meal_plans", tree.planId, "attempts").toInt(), 2);
    EXPECT_TRUE(deadLetter("meal_plans", tree.planId, "dead_at").isNull());
    EXPECT_EQ(bookkeeping.getPendingSync("meal_plans").size(), 1);
}

TEST_F(LocalWriteTest, ATombstoneCoversThePlanTreeWithOneTimestamp)
{
    const PlanTree tree = store.build().planTree();
    failRow("meal_items", tree.itemIds.first(), true);
    failRow("meal_plans", tree.planId, false);
    ASSERT_TRUE(write.tombstone("meal_plans", tree.planId));

    // Tombstones store deleted_at in seconds, the same for every row in the tree.
    const qint64 now = clock.nowSeconds();
    const auto expectTombstone = [&](const QString& table, const QString& id) {
        EXPECT_EQ(column(table, id, "deleted_at").toLongLong(), now) << table.toStdString();
        EXPECT_EQ(column(table, id, "pending_sync").toInt(), 1) << table.toStdString();
    };
    expectTombstone("meal_plans", tree.planId);
    for (const QString& id : tree.dayIds)
        expectTombstone("meal_plan_days", id);
    for (const QString& id : tree.mealIds)
        expectTombstone("meals", id);
    for (const QString& id : tree.itemIds)
        expectTombstone("meal_items", id);
    // The plan's own record is dropped, while the cascaded item's record is revived with its count
    // of 2 kept.
    EXPECT_FALSE(deadLetter("meal_plans", tree.planId, "attempts").isValid());
    EXPECT_EQ(deadLetter("meal_items", tree.itemIds.first(), "attempts").toInt(), 2);
    EXPECT_TRUE(deadLetter("meal_items", tree.itemIds.first(), "dead_at").isNull());

    // A day from its own level down: its meal and items, not the other day.
    const PlanTree other = store.build().planTree();
    // Tombstoning a day reaches its meal and the item checked at index 1, but not the second meal
    // or the plan above.
    ASSERT_TRUE(write.tombstone("meal_plan_days", other.dayIds.first()));
    EXPECT_FALSE(column("meals", other.mealIds.first(), "deleted_at").isNull());
    EXPECT_FALSE(column("meal_items", other.itemIds.at(1), "deleted_at").isNull());
    EXPECT_TRUE(column("meals", other.mealIds.at(1), "deleted_at").isNull());
    EXPECT_TRUE(column("meal_plans", other.planId, "deleted_at").isNull());
}

TEST_F(LocalWriteTest, AServerAnswerIsStoredCleanAndRevivesATombstone)
{
    // Starts from a local tombstone that is still waiting to be pushed.
    const QString relation = store.build().relation({{"deleted_at", 10}, {"pending_sync", 1}});
    // The server's row has a null deleted_at, so storing it revives the relation, clears
    // pending_sync and stamps synced_at with the clock's time.
    write.storeServerRow("professional_clients", {{"id", relation}, {"professional_id", "pro-1"}, {"client_id", "patient-1"},
                                                  {"status", "pending"}, {"invited_at", 2000}, {"deleted_at", QVariant()}});
    EXPECT_EQ(column("professional_clients", relation, "pending_sync").toInt(), 0);
    EXPECT_EQ(column("professional_clients", relation, "synced_at").toLongLong(), clock.nowSeconds());
    EXPECT_TRUE(column("professional_clients", relation, "deleted_at").isNull());
}

TEST_F(LocalWriteTest, SeveralWritesAreAllOrNone)
{
    const PlanTree tree = store.build().planTree();
    // The update succeeds and then the insert hits an id already taken, so DatabaseError leaves
    // the transaction and undoes both writes.
    EXPECT_THROW(write.transaction([&](LocalWrite& tx) {
        // An ASSERT inside the lambda only returns from the lambda.
        ASSERT_TRUE(tx.update("meal_plans", tree.planId, {{"name", "Renamed"}}));
        tx.insert("meal_items", {{"id", tree.itemIds.first()}, {"meal_id", "m"}, {"food_id", "f"}}); // id taken
    }),
                 DatabaseError);
    // Neither the name nor the pending mark changed, so the rollback also undid LocalWrite's own
    // bookkeeping.
    EXPECT_EQ(column("meal_plans", tree.planId, "name").toString(), "Plan");
    EXPECT_EQ(column("meal_plans", tree.planId, "pending_sync").toInt(), 0);

    write.transaction([&](LocalWrite& tx) {
        ASSERT_TRUE(tx.update("meal_plans", tree.planId, {{"name", "Renamed"}}));
        ASSERT_TRUE(tx.tombstone("meals", tree.mealIds.first()));
    });
    EXPECT_EQ(column("meal_plans", tree.planId, "name").toString(), "Renamed");
    EXPECT_FALSE(column("meals", tree.mealIds.first(), "deleted_at").isNull());
}

TEST_F(LocalWriteTest, RefusesWhatWouldBypassTheRules)
{
    struct Case
    {
        const char* what;
        std::function<void()> write;
        const char* message;
    };
    // Each case must throw AppError with exactly this message. A call that returns is recorded as
    // a failure, and any other exception type fails the test.
    const QList<Case> cases = {
        {"a table outside the push tables", [&] { write.insert("food_logs", {{"id", "x"}}); }, "Invalid sync table: food_logs"},
        {"an unknown column", [&] { (void)write.update("meal_items", "i1", {{"quantity; DROP", 1}}); },
         "meal_items has no column quantity; DROP"},
        {"the pending mark by hand", [&] { (void)write.update("meal_items", "i1", {{"pending_sync", 0}}); },
         "meal_items.pending_sync is written by the local-write helper only"},
        {"a row without an id", [&] { write.insert("foods", {{"name", "Oats"}}); }, "a row of foods needs an id"},
        {"a tombstone where there are none", [&] { (void)write.tombstone("profiles", "p1"); },
         "profiles rows are not deleted by tombstone"},
    };
    // All cases run even after one of them fails, since the failures are added with ADD_FAILURE
    // and EXPECT.
    for (const Case& testCase : cases) {
        try {
            testCase.write();
            ADD_FAILURE() << "accepted " << testCase.what;
        } catch (const AppError& error) {
            EXPECT_EQ(error.message().toStdString(), testCase.message) << testCase.what;
        }
    }
}

} // namespace
