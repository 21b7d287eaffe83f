/*
 * Checks the text the sync indicator shows for each kind of store state, and that its accessible
 * name is that text after the prefix "Open sync status: ". A manual clock override fixes "now" so
 * the relative last-sync time is predictable. Each case renders into a fresh indicator.
 */
#include "core/Clock.h"
#include "ui/shell/SyncIndicator.h"

#include <gtest/gtest.h>

namespace sapor {
namespace {

// Builds a given-up entry for a meal_items row with the given id. Every entry from this helper
// shares the same table and error text.
DeadLetterEntry deadMealItem(const QString& id)
{
    return {QStringLiteral("meal_items"), id, QStringLiteral("violates check constraint"), std::nullopt, 10, std::nullopt};
}

TEST(SyncIndicatorStates, FollowTheStoreStateRules)
{
    const ManualClock clock(QDateTime(QDate(2026, 3, 2), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch());
    const ScopedClockOverride useClock(clock);
    const PushFailure failure{QStringLiteral("foods"), QStringLiteral("f-1"), QStringLiteral("rejected"), clock.now(), false, std::nullopt};
    const PatientNameLookup noNames = [](const QString&) { return std::optional<QString>(); };

    struct Case
    {
        const char* name;
        SyncStore::State state;
        QString text;
    };
    // Given-up rows win even when offline. Three given-up meal items still read "1 not sent", even
    // though deadLetterCount is 3, because the indicator counts groups rather than rows.
    const QList<Case> cases = {
        {"one given-up row while offline", {.deadLettered = {deadMealItem(QStringLiteral("i1"))}, .deadLetterCount = 1, .isOnline = false},
         QStringLiteral("Needs attention · 1 not sent")},
        {"three given-up meal items form one group", {.deadLettered = {deadMealItem(QStringLiteral("i1")), deadMealItem(QStringLiteral("i2")), deadMealItem(QStringLiteral("i3"))}, .deadLetterCount = 3},
         QStringLiteral("Needs attention · 1 not sent")},
        {"push failures only", {.failures = {failure}}, QStringLiteral("Needs attention")},
        {"offline with changes waiting", {.pendingCount = 4, .isOnline = false}, QStringLiteral("Offline · 4 waiting")},
        {"syncing", {.isSyncing = true, .pendingCount = 2}, QStringLiteral("Syncing")},
        {"count unknown", {.pendingCount = std::nullopt}, QStringLiteral("Waiting")},
        {"one change waiting", {.pendingCount = 1}, QStringLiteral("Waiting · 1 waiting")},
        {"synced five minutes ago", {.lastSyncAt = clock.now().addSecs(-300), .pendingCount = 0}, QStringLiteral("Synced · 5 minutes ago")},
        {"synced, never before", {.pendingCount = 0}, QStringLiteral("Synced")},
    };
    for (const Case& c : cases) {
        // A fresh indicator per case keeps one case's rendering from carrying into the next.
        SyncIndicator indicator(noNames);
        indicator.render(c.state);
        EXPECT_EQ(indicator.text(), c.text) << c.name;
        EXPECT_EQ(indicator.accessibleName(), QStringLiteral("Open sync status: ") + c.text) << c.name;
    }
}

} // namespace
} // namespace sapor
