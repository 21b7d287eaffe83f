/*
 * Checks the patient read functions against a temporary store filled by PracticeBuilder: activity
 * snapshots, attention reasons, trends, weekly adherence, a day's intake against the active plan,
 * and water totals. Each test writes rows relative to the fixture's today and reads them back
 * through the SQL readers. It then passes the rows to the pure functions that summarize them, so
 * one assertion covers both the query and the computation. Every read that counts days takes the
 * same today value from the fixture class.
 */
#include "PracticeFixture.h"

#include "core/CalendarDays.h"
#include "domain/patients/ActivityReads.h"
#include "domain/patients/Attention.h"
#include "domain/patients/DayNumbers.h"
#include "domain/patients/IntakeReads.h"
#include "domain/patients/TrendReads.h"

#include <gtest/gtest.h>

namespace sapor {
namespace {

using test::daysAgo;
using test::fixtureNow;
using K = AttentionKind;

// Members are initialized in declaration order, so the store file exists before practice takes its
// database.
class PracticeReads : public ::testing::Test
{
protected:
    // The local day number of the fixture's noon; this is the today passed to every read that
    // counts days.
    const qint64 today = localDayNumber(test::fixtureNow());
    test::StoreFile file;
    test::PracticeBuilder practice{file.db()};
    Database& db() { return file.db(); }
};

TEST_F(PracticeReads, AttentionOfTheFixturePatient)
{
    const test::FixturePatient patient = practice.monthOfLogs();
    const QStringList ids{patient.clientId};

    const ActivitySnapshots activity = activitySnapshots(ids, readActivityRows(db(), ids, today), today);
    const ActivitySnapshot snapshot = activity.byClient.value(patient.clientId);
    EXPECT_EQ(snapshot.lastLogDate, daysAgo(3));
    EXPECT_EQ(snapshot.daysLogged7, 4);  // 3 to 6 days ago
    EXPECT_TRUE(snapshot.hasActivePlan);
    EXPECT_EQ(snapshot.planEndDate, daysAgo(-5));
    ASSERT_TRUE(snapshot.lastMeasuredAt);
    // Of the measurements taken 70 and 40 days ago, the snapshot keeps the newer one.
    EXPECT_EQ(calendarDaysBetween(*snapshot.lastMeasuredAt, daysAgo(0)), 40);

    const PatientTrends trends = trendsByClient(readTrendSamples(db(), ids)).value(patient.clientId);
    // Body fat rose from 24.4 to 25.0, which is a Worse verdict for this metric.
    EXPECT_EQ(trends.bodyFat.verdict, TrendVerdict::Worse);
    // The reasons expected, in order: no log for 3 days, plan ending in 5, a measurement 40 days
    // old, and body fat up 0.6 under the goal lose.
    const QList<AttentionReason> reasons = attentionReasons({snapshot, "lose", trends.bodyFat}, fixtureNow());
    ASSERT_EQ(reasons.size(), 4);
    EXPECT_EQ(reasons[0], (AttentionReason{K::NoLog, 3, {}}));
    EXPECT_EQ(reasons[1], (AttentionReason{K::PlanEnding, 5, {}}));
    EXPECT_EQ(reasons[2], (AttentionReason{K::StaleMeasurement, 40, {}}));
    EXPECT_EQ(reasons[3].kind, K::BodyFatUp);
    EXPECT_NEAR(*reasons[3].delta, 0.6, 1e-9);
}

TEST_F(PracticeReads, SnapshotsOfAPatientWithNothingAndOfDeletedOrInactiveRows)
{
    // Neither patient has a row that counts. The second has only a deleted plan, an inactive plan
    // and a deleted measurement, so both snapshots must equal a default ActivitySnapshot.
    const QString empty = practice.patient("Empty");
    const QString deletedOnly = practice.patient("Deleted only");
    practice.plan(deletedOnly, {{"deleted_at", 5}});
    practice.plan(deletedOnly, {{"is_active", 0}});
    practice.measurement(deletedOnly, 1, {{"deleted_at", 5}});
    const QStringList ids{empty, deletedOnly};

    const ActivitySnapshots activity = activitySnapshots(ids, readActivityRows(db(), ids, today), today);
    for (const QString& id : ids) {
        EXPECT_EQ(activity.byClient.value(id), ActivitySnapshot{});
        // With no goal and no trend, a default snapshot gives exactly these three reasons, in this
        // order.
        EXPECT_EQ(attentionReasons({activity.byClient.value(id), {}, {}}, fixtureNow()),
                  (QList<AttentionReason>{{K::NeverLogged, {}, {}}, {K::NoPlan, {}, {}}, {K::NeverMeasured, {}, {}}}));
    }
}

TEST_F(PracticeReads, TrendsSkipMeasurementsMarkedDeleted)
{
    const QString id = practice.patient("Bea");
    practice.measurement(id, 60, {{"body_fat_pct", 30.0}});
    practice.measurement(id, 30, {{"body_fat_pct", 29.0}});
    // The deleted 35.0 would be the newest value. Skipping it leaves 29.0 against 30.0, a delta of
    // -1.0, which is Better.
    practice.measurement(id, 1, {{"body_fat_pct", 35.0}, {"deleted_at", 5}});
    const PatientTrends trends = trendsByClient(readTrendSamples(db(), {id})).value(id);
    EXPECT_EQ(trends.bodyFat, (MetricTrend{29.0, -1.0, TrendVerdict::Better}));
    // An empty id list reads no samples.
    EXPECT_TRUE(readTrendSamples(db(), {}).isEmpty());
}

TEST_F(PracticeReads, AdherenceThisWeekAgainstTheWeekBefore)
{
    const test::FixturePatient regular = practice.monthOfLogs();
    const QString lapsed = practice.patient("Lapsed");
    practice.foodLogs(lapsed, {8, 13});  // the previous window only
    const QString silent = practice.patient("Silent");
    practice.foodLogs(silent, {14, 20});  // before both windows
    const QString other = practice.patient("Not in the list");
    // This patient logs today but is left out of ids, so its logs must not count.
    practice.foodLogs(other, {0});
    const QStringList ids{regular.clientId, lapsed, silent};

    const auto logs = readLoggedDaysSince(db(), ids, dateTextOf(today - kAdherenceLookbackDays));
    // One of the three listed patients logged in the current window (33) and two logged in the
    // previous one (67), so the change is 33 - 67.
    EXPECT_EQ(computeAdherence(ids, logs, today), (Adherence{33, 1, 3, 33 - 67}));
    // No ids give zeros and an empty change, not a division by zero.
    EXPECT_EQ(computeAdherence({}, logs, today), (Adherence{0, 0, 0, std::nullopt}));
    // Four of seven days is 57.14 percent, shown as 57.
    EXPECT_EQ(weeklyLoggingPercent(4), 57);
}

TEST_F(PracticeReads, IntakeOfADayAgainstTheActivePlan)
{
    const test::FixturePatient patient = practice.monthOfLogs();
    // The plan from monthOfLogs keeps the default targets.
    const std::optional<ActivePlanTargets> plan = readActivePlanTargets(db(), patient.clientId);
    ASSERT_TRUE(plan);
    EXPECT_EQ(plan->daily.calories, 2000.0);
    EXPECT_EQ(plan->waterTargetMl, 2500.0);

    const DailySummary day = summarizeDay(readDayFoodLogs(db(), patient.clientId, daysAgo(3)));
    // The three fixture meals: 500 + 600 + 700 kcal, and three times 30 g protein, 60 g carbs and
    // 15 g fat.
    EXPECT_EQ(day.totals, (Nutrients{1800, 90, 180, 45}));
    EXPECT_EQ(day.mealBreakdown.first().mealType, "breakfast");
    // 1800 of 2000 kcal is 90 percent.
    EXPECT_EQ(intakeAgainstPlan(day.totals, plan->daily).calories.percent, 90);

    // Food logs end three days ago, so today has none.
    EXPECT_TRUE(readDayFoodLogs(db(), patient.clientId, daysAgo(0)).isEmpty());
    // A client with no plan at all gives no targets.
    EXPECT_FALSE(readActivePlanTargets(db(), practice.patient("No plan")));
}

TEST_F(PracticeReads, SevenWaterDaysFromTheMirror)
{
    const test::FixturePatient patient = practice.monthOfLogs();
    // Today gains a live 1600 ml log and an undone 5000 ml log; the undone one must not be
    // counted.
    practice.waterLog(patient.clientId, 0, 1600);
    practice.waterLog(patient.clientId, 0, 5000, true);
    // Seven days ending today, oldest first, so the first day is six days ago.
    QList<WaterDay> days = emptyWaterDays(daysAgo(0), 7);
    addWaterLogs(days, readWaterLogs(db(), patient.clientId, days.first().date, days.last().date));
    ASSERT_EQ(days.size(), 7);
    EXPECT_EQ(days.first(), (WaterDay{daysAgo(6), 1000}));
    // 1000 ml from monthOfLogs plus 1600; the undone 5000 is left out.
    EXPECT_EQ(days.last(), (WaterDay{daysAgo(0), 2600}));
    // 2600 of 2500 ml is 104 percent; the value is not capped at 100.
    EXPECT_EQ(waterPercent(days.last().totalMl, readActivePlanTargets(db(), patient.clientId)->waterTargetMl), 104);

    QList<WaterDay> none = emptyWaterDays(daysAgo(0), 7);
    // A patient with no water logs still gets all seven days, each at zero.
    addWaterLogs(none, readWaterLogs(db(), practice.patient("Dry"), none.first().date, none.last().date));
    EXPECT_EQ(none.size(), 7);
    EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](const WaterDay& d) { return d.totalMl == 0; }));
}

} // namespace
} // namespace sapor
