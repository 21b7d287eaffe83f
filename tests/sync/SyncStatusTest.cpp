/*
 * Tests the push-failure list, the rule that turns a sync state into one indicator state, and the
 * grouping and plain-text report of rows that failed to push. Helpers build failures and
 * dead-letter rows with defaults, so each case sets only the fields it checks. The assertions give
 * the expected order and merge rules without touching any database or network.
 */
#include "sync/PushFailures.h"
#include "sync/SyncStatus.h"

#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Builds a push failure stamped with the current UTC time; by default it is not sticky, has no
// subject and says "refused".
PushFailure failure(const QString& table, const QString& rowId, bool sticky = false,
                    std::optional<QString> subject = std::nullopt, const QString& message = QStringLiteral("refused"))
{
    return {table, rowId, message, QDateTime::currentDateTimeUtc(), sticky, subject};
}

// The dead time is given in milliseconds since the epoch, in UTC, so cases can order rows by plain
// numbers.
DeadLetterEntry deadRow(const QString& table, const QString& rowId, int attempts, qint64 deadAtMs,
                        std::optional<QString> subject = std::nullopt, std::optional<QString> error = std::nullopt)
{
    return {table, rowId, error, subject, attempts, QDateTime::fromMSecsSinceEpoch(deadAtMs, Qt::UTC)};
}

TEST(PushFailureListTest, ReplacesPerRowKeepingStickinessAndSubject)
{
    PushFailureList list;
    list.record(failure("profiles", "u1", true, "patient-1"));
    // Same table and row as the first record, so it replaces that entry; the expectations below
    // show that stickiness and the subject carry over when the newer failure lacks them, while the
    // message is the newer one.
    list.record(failure("profiles", "u1", false, std::nullopt, "newer"));
    ASSERT_EQ(list.entries().size(), 1);
    EXPECT_TRUE(list.entries().first().sticky);
    EXPECT_EQ(list.entries().first().subjectId, "patient-1");
    EXPECT_EQ(list.entries().first().message, "newer");

    list.record(failure("meal_plans", "p1"));
    list.clearTable("profiles"); // sticky entries survive a table clear
    list.clearTable("meal_plans");
    // Only the sticky profiles entry is left, because the meal_plans entry was not sticky.
    ASSERT_EQ(list.entries().size(), 1);
    list.remove("profiles", "u1");
    EXPECT_TRUE(list.entries().isEmpty());
}

// Sixty of each kind are recorded, and fifty of each must survive: 50 sticky plus 50 plain makes
// 100 entries, and row "59" first shows that the newest entries come first.
TEST(PushFailureListTest, KeepsTheFiftyNewestOfEachKind)
{
    PushFailureList list;
    for (int i = 0; i < 60; ++i) {
        list.record(failure("meal_items", QString::number(i)));
        list.record(failure("profiles", QString::number(i), true));
    }
    int sticky = 0;
    for (const PushFailure& entry : list.entries())
        sticky += entry.sticky ? 1 : 0;
    EXPECT_EQ(sticky, 50);
    EXPECT_EQ(list.entries().size(), 100);
    EXPECT_EQ(list.entries().first().rowId, "59");
    list.clearAll();
    EXPECT_TRUE(list.entries().isEmpty());
}

// The cases run top-down as the priority order: dead letters mean Attention even offline, failures
// while offline mean Offline, failures while syncing mean Attention, syncing beats a pending
// count, and an unknown pending count still counts as Pending.
TEST(DeriveSyncStateTest, FirstMatchingRuleWins)
{
    struct Case
    {
        std::function<void(SyncStore::State&)> setUp;
        SyncIndicatorState expected;
    };
    const QList<Case> cases = {
        {[](SyncStore::State&) {}, SyncIndicatorState::Synced},
        {[](SyncStore::State& s) {
             s.deadLettered = {deadRow("meal_items", "i1", 10, 0)};
             s.isOnline = false;
         },
         SyncIndicatorState::Attention},
        {[](SyncStore::State& s) {
             s.isOnline = false;
             s.failures = {failure("meal_items", "i1")};
         },
         SyncIndicatorState::Offline},
        {[](SyncStore::State& s) {
             s.failures = {failure("meal_items", "i1")};
             s.isSyncing = true;
         },
         SyncIndicatorState::Attention},
        {[](SyncStore::State& s) {
             s.isSyncing = true;
             s.pendingCount = 3;
         },
         SyncIndicatorState::Syncing},
        {[](SyncStore::State& s) { s.pendingCount = 2; }, SyncIndicatorState::Pending},
        {[](SyncStore::State& s) { s.pendingCount.reset(); }, SyncIndicatorState::Pending},
    };
    for (const Case& testCase : cases) {
        // Each case starts from a fresh copy of the initial state, so one setup cannot leak into
        // the next.
        SyncStore::State state = initialSyncState;
        testCase.setUp(state);
        EXPECT_EQ(deriveSyncState(state), testCase.expected) << syncStateName(testCase.expected).toStdString();
    }
}

TEST(SyncReviewTest, GroupsByTableAndPatientAndWritesTheDetails)
{
    // Only "c1" resolves to a name, so rows without a subject or with an unknown one appear
    // without a name.
    const PatientNameLookup names = [](const QString& id) -> std::optional<QString> {
        if (id == "c1")
            return QStringLiteral("Ana Ruiz");
        return std::nullopt;
    };
    SyncStore::State state = initialSyncState;
    state.deadLettered = {
        deadRow("meal_items", "i1", 10, 1000, std::nullopt, "bad number"),
        deadRow("meal_items", "i2", 12, 3000, std::nullopt, "bad number"),
        deadRow("meal_items", "i3", 10, 2000, std::nullopt, "too long"),
        deadRow("meal_plans", "p1", 5, 500, "c1", "permission denied"),
    };
    state.failures = {failure("anthropometry", "a1", false, "c1", "parent missing")};

    // Three meal_items rows form one group without a name; the group keeps the highest attempt
    // count (10, 12, 10 give 12) and the latest dead time (1000, 3000, 2000 give 3000).
    const QList<ReviewGroup> givenUp = givenUpGroups(state.deadLettered, names);
    ASSERT_EQ(givenUp.size(), 2);
    EXPECT_EQ(givenUp[0].labelKey, "sync.records.meal_items");
    EXPECT_FALSE(givenUp[0].name);
    EXPECT_EQ(givenUp[0].count, 3);
    EXPECT_EQ(givenUp[0].attempts, 12);
    EXPECT_EQ(givenUp[0].deadAt->toMSecsSinceEpoch(), 3000);
    EXPECT_EQ(givenUp[1].name, "Ana Ruiz");

    const QString details = syncDetailsText(state, names);
    const QStringList lines = details.split('\n');
    EXPECT_EQ(lines[0], "Sync status: attention");
    EXPECT_EQ(lines[1], "Last sync: never");
    EXPECT_TRUE(details.contains("\n\nNot sent:\n- "));
    // Ids are listed in order, and the distinct errors are joined with " | ", so the two "bad
    // number" rows add only one "bad number".
    EXPECT_TRUE(details.contains(" ×3\n  ids: i1, i2, i3\n  bad number | too long\n"));
    EXPECT_TRUE(details.contains(" · Ana Ruiz ×1\n  ids: p1\n  permission denied"));
    EXPECT_TRUE(details.contains("\n\nRetrying automatically:\n- "));
    // Live failures come after the dead letters, so the retrying section ends the text.
    EXPECT_TRUE(details.endsWith(" · Ana Ruiz ×1\n  ids: a1\n  parent missing"));
}

} // namespace
