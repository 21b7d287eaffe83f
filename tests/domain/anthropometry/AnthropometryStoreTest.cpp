/*
 * Tests AnthropometryStore on a real database file, with the clock fixed at local noon on 15
 * March, and also tests the pure helpers that derive body metrics and weight charts. Added records
 * are read back newest first, limited to one client and pending sync. A deletion leaves a pending
 * tombstone row that drops out of the history. A failed read or write is kept in state().error and
 * rethrown. bodyMetrics compares the newest record with the one nearest a month back, inside ten
 * days of that date. weightTrendSeries buckets weights by week or by month for the chart.
 */
#include "domain/anthropometry/MeasurementFixtures.h"

#include "core/Clock.h"
#include "core/TimeColumns.h"
#include "domain/anthropometry/AnthropometryStore.h"
#include "domain/anthropometry/MeasurementColumns.h"
#include "domain/anthropometry/WeightTrend.h"
#include "store/StoreFixture.h"

#include <QFile>

#include <gtest/gtest.h>

namespace sapor {
namespace {

// Local noon of the day the tests run on.
const QDateTime testNow(QDate(2025, 3, 15), QTime(12, 0));

// Fractional days are turned into milliseconds before formatting, so 0.5 lands at 43,200,000 ms
// before noon, which is midnight of the test day.
QString isoDaysBefore(double days)
{
    return isoFromMs(testNow.toMSecsSinceEpoch() - qint64(days * 86'400'000));
}

// Only weight is given, so body-fat, waist, Kerr and skinfold fields stay unset and any diff built
// from them is empty.
MeasurementRecord weighing(const QString& measuredAt, double weightKg, const QString& clientId = QStringLiteral("client-1"))
{
    MeasurementRecord record;
    record.client_id = clientId;
    record.measured_at = measuredAt;
    record.sex = QStringLiteral("female");
    record.weight_kg = weightKg;
    record.formula_used = QStringLiteral("basic");
    return record;
}

// Members are built in declaration order: the clock override is in place before the store exists,
// and the file is open before the store receives file.local.
class AnthropometryStoreTest : public ::testing::Test
{
protected:
    ManualClock clock{testNow.toMSecsSinceEpoch()};
    ScopedClockOverride useClock{clock};
    test::StoreFile file;
    AnthropometryStore store{file.local};
};

TEST_F(AnthropometryStoreTest, AddedMeasurementsComeBackWholeNewestFirstAndPending)
{
    const MeasurementRecord older = testing::demoMeasurement(QStringLiteral("2025-02-03"), 63.5, 71.6, 19.8);
    const MeasurementRecord newer = testing::demoMeasurement(QStringLiteral("2025-03-04"), 62.4, 70.2, 18.5);
    int changes = 0;
    QObject::connect(&store, &AnthropometryStore::changed, [&] { ++changes; });

    const QString olderId = store.addMeasurement(older);
    const QString newerId = store.addMeasurement(newer);
    // A record for another client must not appear in client-1's history.
    store.addMeasurement(weighing(isoDaysBefore(1), 80, QStringLiteral("someone-else")));
    // This reloads state().measurements for client-1 only.
    store.getHistory(QStringLiteral("client-1"));

    const auto& history = store.state().measurements;
    ASSERT_EQ(history.size(), 2);
    EXPECT_EQ(history[0].id, newerId);
    EXPECT_EQ(history[1].id, olderId);
    // Comparing whole rows with the id added checks that every column round-trips unchanged.
    QVariantMap expected = measurementRow(newer);
    expected.insert(QStringLiteral("id"), newerId);
    EXPECT_EQ(measurementRow(history[0]), expected);
    EXPECT_TRUE(history[0].pending_sync);
    EXPECT_FALSE(history[0].synced_at);
    // The flag is checked in the table itself, not only in the loaded state.
    EXPECT_EQ(file.db().queryValue("SELECT pending_sync FROM anthropometry WHERE id = ?", {olderId}).toInt(), 1);
    EXPECT_FALSE(store.state().isLoading);
    EXPECT_FALSE(store.state().error);
    // changed can fire more than once per operation, so only a lower bound over the four calls is
    // checked.
    EXPECT_GE(changes, 6);
}

TEST_F(AnthropometryStoreTest, DeletingLeavesAPendingTombstoneOutOfTheHistory)
{
    const QString kept = store.addMeasurement(weighing(isoDaysBefore(20), 70));
    const QString gone = store.addMeasurement(weighing(isoDaysBefore(2), 69));
    // The row is marked as synced first, so pending_sync = 1 afterwards proves the delete set it
    // again.
    file.db().execute("UPDATE anthropometry SET pending_sync = 0, synced_at = 1 WHERE id = ?", {gone});

    store.deleteMeasurement(gone, QStringLiteral("client-1"));

    ASSERT_EQ(store.state().measurements.size(), 1);
    EXPECT_EQ(store.state().measurements[0].id, kept);
    const auto row = file.db().queryFirst("SELECT deleted_at, pending_sync FROM anthropometry WHERE id = ?", {gone});
    ASSERT_TRUE(row);
    // deleted_at is in seconds, taken from the overridden clock.
    EXPECT_EQ((*row)["deleted_at"].toLongLong(), testNow.toSecsSinceEpoch());
    EXPECT_EQ((*row)["pending_sync"].toInt(), 1);
    // Metrics are recomputed from the remaining 70 kg record.
    EXPECT_EQ(store.state().metrics.current.weight_kg, 70);
}

TEST_F(AnthropometryStoreTest, AFailedReadKeepsTheErrorAndRethrows)
{
    test::TempDir dir;
    // The file is overwritten after the LocalDatabase object is built, so the store meets 4096
    // bytes that are not a valid database.
    LocalDatabase broken(dir.path("mealwright.db"));
    QFile garbage(dir.path("mealwright.db"));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    garbage.write(QByteArray(4096, 'x'));
    garbage.close();
    AnthropometryStore failing(broken);

    EXPECT_ANY_THROW(failing.getHistory(QStringLiteral("client-1")));
    EXPECT_TRUE(failing.state().error);
    EXPECT_FALSE(failing.state().isLoading);
    // Writes to the broken file throw as well as reads.
    EXPECT_ANY_THROW(failing.addMeasurement(weighing(isoDaysBefore(1), 70)));
    // The working store refuses an empty client id and records the error in its own state.
    EXPECT_ANY_THROW(store.addMeasurement(weighing(isoDaysBefore(1), 70, QString())));
    EXPECT_TRUE(store.state().error);
}

TEST_F(AnthropometryStoreTest, LastMonthIsTheMeasurementNearestAMonthAgoWithinTenDays)
{
    // A month before 15 March is 15 February, 28 days back.
    struct Case
    {
        const char* name;
        double olderDaysBack;
        bool compared;
    };
    const Case cases[] = {
        {"nine days after the reference", 28 - 9, true},
        {"nine days before the reference", 28 + 9, true},
        {"ten days after the reference", 28 - 10, false},
        {"ten days before the reference", 28 + 10, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::StoreFile fresh;
        AnthropometryStore history(fresh.local);
        MeasurementRecord before = weighing(isoDaysBefore(c.olderDaysBack), 72.34);
        before.body_fat_pct = 30;
        before.waist_cm = 80;
        // Half a day back is midnight today, so this is always the newest record.
        MeasurementRecord now = weighing(isoDaysBefore(0.5), 70.1);
        now.body_fat_pct = 28.25;
        now.waist_cm = 78.75;
        history.addMeasurement(before);
        history.addMeasurement(now);
        const BodyMetrics& metrics = history.state().metrics;
        EXPECT_EQ(metrics.current.weight_kg, 70.1);
        EXPECT_EQ(metrics.lastMonth.has_value(), c.compared);
        if (!c.compared)
            continue;
        // 70.1 × 28.25 % = 19.80 → 19.8; lean 50.3; 72.34 × 30 % = 21.70 → 21.7; lean 50.64 → 50.6.
        EXPECT_EQ(metrics.current.fat_mass_kg, 19.8);
        EXPECT_EQ(metrics.current.lean_mass_kg, 50.3);
        EXPECT_EQ(metrics.current.lean_mass_pct, 71.8);
        ASSERT_TRUE(metrics.diff);
        // 70.1 − 72.34 = −2.24 → −2.2, and 28.25 − 30 = −1.75 rounds half up to −1.7. Waist 78.75
        // − 80 = −1.25 → −1.2.
        EXPECT_DOUBLE_EQ(*metrics.diff->weight_kg, -2.2);
        EXPECT_DOUBLE_EQ(*metrics.diff->body_fat_pct, -1.7);
        EXPECT_DOUBLE_EQ(*metrics.diff->fat_mass_kg, -1.9);
        EXPECT_DOUBLE_EQ(*metrics.diff->lean_mass_kg, -0.3);
        EXPECT_DOUBLE_EQ(*metrics.diff->waist_cm, -1.2);
        // weighing() sets no muscle or skinfolds, so these diffs stay empty.
        EXPECT_FALSE(metrics.diff->muscle_mass_pct);
        EXPECT_FALSE(metrics.diff->sum_skinfolds);
    }
}

TEST(BodyMetricsTest, KerrMassesAndTheSixSiteSum)
{
    // demoMeasurement records carry Kerr masses, so the current body fat is taken from adipose
    // mass rather than body_fat_pct.
    const MeasurementRecord newer = testing::demoMeasurement(QStringLiteral("2025-03-14"), 62.4, 70.2, 18.5);
    const MeasurementRecord older = testing::demoMeasurement(QStringLiteral("2025-02-14"), 63.5, 71.6, 19.8);
    const BodyMetrics metrics = bodyMetrics({newer, older}, testNow);
    EXPECT_EQ(metrics.current.body_fat_pct, newer.adipose_mass_pct);
    EXPECT_EQ(metrics.current.fat_mass_kg, newer.adipose_mass_kg);
    EXPECT_EQ(metrics.current.muscle_mass_pct, newer.muscle_mass_pct);
    // 18.5 + 13.2 + 12.6 + 21.3 + 25.8 + 15.2
    ASSERT_TRUE(metrics.current.sum_skinfolds);
    EXPECT_NEAR(*metrics.current.sum_skinfolds, 106.6, 1e-9);
    ASSERT_TRUE(metrics.diff);
    EXPECT_NEAR(*metrics.diff->sum_skinfolds, -1.3, 1e-9); // not rounded
    // An empty history yields a default BodyMetrics with nothing current and no diff.
    EXPECT_EQ(bodyMetrics({}, testNow), BodyMetrics{});
}

TEST(BodyMetricsTest, RoundingToATenthTakesHalvesUp)
{
    // Halves go toward positive infinity: −0.25 → −0.2 and 0.25 → 0.3. Values that are not halves,
    // such as −1.26, round to the nearest tenth.
    EXPECT_DOUBLE_EQ(roundTenth(-0.25), -0.2);
    EXPECT_DOUBLE_EQ(roundTenth(0.25), 0.3);
    EXPECT_DOUBLE_EQ(roundTenth(-1.26), -1.3);
}

TEST(WeightTrendTest, FewMeasurementsArePointsOfTheirOwn)
{
    const QList<MeasurementRecord> measurements{weighing(isoDaysBefore(3), 70.4), weighing(isoDaysBefore(40), 72),
                                                weighing(isoDaysBefore(91), 75), weighing(isoDaysBefore(-1), 69)};
    // With a 90-day window, 91 days back and one day ahead are dropped. The two remaining points
    // come out oldest first, labelled day/month without leading zeros.
    const QList<WeightPoint> points = weightTrendSeries(measurements, 90, testNow);
    const QList<WeightPoint> expected{{QStringLiteral("3/2"), 72}, {QStringLiteral("12/3"), 70.4}};
    EXPECT_EQ(points, expected);
    EXPECT_TRUE(weightTrendSeries({}, 90, testNow).isEmpty());
}

TEST(WeightTrendTest, NineMeasurementsAreBucketedByWeekOrByMonth)
{
    QList<MeasurementRecord> measurements;
    // Days back 1, 2, 3, 10, 11, 30, 31, 80, 150 (the last one only within 180 days).
    const QList<std::pair<double, double>> taken{{1, 70.0}, {2, 70.3}, {3, 70.5}, {10, 71}, {11, 71.2},
                                                 {30, 72},  {31, 72.2}, {80, 74}, {150, 76}};
    for (const auto& [daysBack, kg] : taken)
        measurements.append(weighing(isoDaysBefore(daysBack), kg));
    // Days 1, 2, 3, 10, 11, 30, 31, 45 and 80 make nine within 90 days.
    measurements.append(weighing(isoDaysBefore(45), 73)); // ninth within 90 days

    // 90 days from 15 Dec noon: 7-day buckets 1, 6, 8, 11 and 12 by whole days since then.
    const QList<WeightPoint> weekly = weightTrendSeries(measurements, 90, testNow);
    // Each point is the bucket mean shown to a tenth, labelled with its earliest date. Bucket 12
    // holds days 3, 2 and 1 back: 70.5, 70.3 and 70.0 give 70.27 → 70.3, labelled 12/3.
    const QList<WeightPoint> expectedWeekly{{QStringLiteral("25/12"), 74}, {QStringLiteral("29/1"), 73},
                                            {QStringLiteral("12/2"), 72.1}, {QStringLiteral("4/3"), 71.1},
                                            {QStringLiteral("12/3"), 70.3}};
    EXPECT_EQ(weekly, expectedWeekly);

    // 180 days from 16 Sep noon: 30-day buckets 1, 3, 4 and 5.
    const QList<WeightPoint> monthly = weightTrendSeries(measurements, 180, testNow);
    // Day 31 back is 149 whole days after 16 Sep, so it joins day 45 in bucket 4: (72.2 + 73) / 2
    // = 72.6. Day 30 back is day 150 and opens bucket 5, whose mean is 425 / 6 = 70.8.
    const QList<WeightPoint> expectedMonthly{{QStringLiteral("16/10"), 76}, {QStringLiteral("25/12"), 74},
                                             {QStringLiteral("29/1"), 72.6}, {QStringLiteral("13/2"), 70.8}};
    EXPECT_EQ(monthly, expectedMonthly);
}

TEST(WeightTrendTest, BarHeightsStandOnAFloorOneRangeBelowTheLightest)
{
    // The floor is 70 − (72 − 70) = 68, so heights are (w − 68) / (72 − 68): 0.5, 1.0 and 0.75.
    const QList<double> heights = weightBarHeights({{"a", 70}, {"b", 72}, {"c", 71}});
    ASSERT_EQ(heights.size(), 3);
    EXPECT_DOUBLE_EQ(heights[0], 0.5);
    EXPECT_DOUBLE_EQ(heights[1], 1.0);
    EXPECT_DOUBLE_EQ(heights[2], 0.75);
    // With no range, every bar is full height.
    EXPECT_EQ(weightBarHeights({{"a", 70}, {"b", 70}}), (QList<double>{1.0, 1.0}));
}

} // namespace
} // namespace sapor
