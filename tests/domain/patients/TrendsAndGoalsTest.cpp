/*
 * Checks the pure rules that turn body measurements into trends, goal directions, trend views and
 * formatted numbers. Table-driven tests run each row through metricTrend, goalDirection or the
 * formatters, and on failure the streamed message names the row. Other tests check how one sample
 * becomes metric values, how newest-first samples are grouped per client, and how a goal and a
 * verdict combine into a view. The last test checks how a change becomes a direction and an arrow.
 */
#include "domain/patients/Goals.h"
#include "domain/patients/MetricFormat.h"
#include "domain/patients/MetricTrend.h"

#include "i18n/QStringPrinter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sapor {
namespace {

using V = TrendVerdict;

// One row of the threshold table. The verdict is optional in the type, although every row here
// gives one.
struct VerdictCase
{
    BodyMetric metric;
    double previous;
    double newest;
    std::optional<V> verdict;
};

TEST(MetricTrend, VerdictsAtAndAroundEachThreshold)
{
    // The edges these rows pin are 0.5 points for body fat and muscle and 5 mm for the skinfold
    // sum, with the edge value itself counting as a change. A rise in muscle is Better; a rise in
    // the other two is Worse. Rows such as 32.3 to 31.8 and 52.3 to 57.3 land on the edge only
    // after floating-point subtraction.
    const VerdictCase cases[] = {
        {BodyMetric::BodyFat, 25.0, 25.5, V::Worse},
        {BodyMetric::BodyFat, 25.5, 25.0, V::Better},
        {BodyMetric::BodyFat, 25.0, 25.49, V::Stable},
        {BodyMetric::BodyFat, 25.0, 24.51, V::Stable},
        {BodyMetric::BodyFat, 16.4, 15.9, V::Better},  // 0.5 that binary arithmetic makes 0.4999...
        {BodyMetric::Muscle, 40.0, 40.5, V::Better},
        {BodyMetric::Muscle, 40.5, 40.0, V::Worse},
        {BodyMetric::Muscle, 40.0, 40.49, V::Stable},
        {BodyMetric::Muscle, 32.3, 31.8, V::Worse},
        {BodyMetric::SumSkinfolds, 55.0, 60.0, V::Worse},
        {BodyMetric::SumSkinfolds, 60.0, 55.0, V::Better},
        {BodyMetric::SumSkinfolds, 55.0, 59.9, V::Stable},
        {BodyMetric::SumSkinfolds, 52.3, 57.3, V::Worse},
        {BodyMetric::BodyFat, 25.0, 25.0, V::Stable},
    };
    for (const VerdictCase& c : cases) {
        // The arguments go newest first, then previous, the reverse of the table's column order.
        const MetricTrend trend = metricTrend(c.metric, c.newest, c.previous);
        EXPECT_EQ(trend.verdict, c.verdict) << int(c.metric) << ": " << c.previous << " -> " << c.newest;
        // The delta is newest minus previous even when the verdict is Stable.
        EXPECT_DOUBLE_EQ(*trend.delta, c.newest - c.previous);
        EXPECT_EQ(trend.value, c.newest);
    }
}

TEST(MetricTrend, AMissingValueLeavesDeltaAndVerdictEmpty)
{
    // A newest value without a previous one keeps the value but has no delta or verdict; a missing
    // newest value gives an entirely empty trend.
    EXPECT_EQ(metricTrend(BodyMetric::BodyFat, 25.0, std::nullopt), (MetricTrend{25.0, {}, {}}));
    EXPECT_EQ(metricTrend(BodyMetric::BodyFat, std::nullopt, 25.0), (MetricTrend{}));
}

TEST(MetricTrend, MetricValuesPreferAdiposeMassAndNeedAllSixSkinfolds)
{
    // The fields in order are client, adipose mass percent, body fat percent, muscle, and six
    // skinfolds summing to 10 + 12 + 8 + 20 + 15 + 9 = 74.
    TrendSample sample{"c", 31.0, 25.0, 40.0, {10, 12, 8, 20, 15, 9}};
    MetricValues values = metricValuesOf(sample);
    EXPECT_EQ(values.bodyFat, 31.0);
    EXPECT_EQ(values.muscle, 40.0);
    EXPECT_EQ(values.sumSkinfolds, 74.0);

    // Without adipose mass, body fat falls back to the 25.0 field, and one missing fold drops the
    // whole sum.
    sample.adiposeMassPct.reset();
    sample.skinfoldsMm[5].reset();
    values = metricValuesOf(sample);
    EXPECT_EQ(values.bodyFat, 25.0);
    EXPECT_EQ(values.sumSkinfolds, std::nullopt);
}

TEST(MetricTrend, TrendsByClientTakeTheFirstTwoSamplesOfEachClient)
{
    // Samples come newest first and only the first two per client count, so the third 'a' row with
    // 99.0 has no effect.
    const QList<TrendSample> newestFirst = {
        {"a", {}, 24.0, 41.0, {10, 12, 8, 20, 15, 9}},
        {"a", {}, 25.0, 40.0, {10, 12, 8, 20, 15, {}}},
        {"a", {}, 99.0, 10.0, {}},
        {"b", {}, 30.0, {}, {}},
    };
    const auto trends = trendsByClient(newestFirst);
    ASSERT_EQ(trends.size(), 2);
    const PatientTrends a = trends.value("a");
    EXPECT_EQ(a.bodyFat, (MetricTrend{24.0, -1.0, V::Better}));
    EXPECT_EQ(a.muscle, (MetricTrend{41.0, 1.0, V::Better}));
    // The older 'a' sample lacks one skinfold, so its sum is missing and the newest 74.0 gets no
    // delta.
    EXPECT_EQ(a.sumSkinfolds, (MetricTrend{74.0, {}, {}}));
    // A client with a single sample gets a value but no delta or verdict.
    EXPECT_EQ(trends.value("b").bodyFat, (MetricTrend{30.0, {}, {}}));
}

struct DirectionCase
{
    std::optional<QString> goal;
    BodyMetric metric;
    std::optional<double> delta;
    GoalDirection expected;
};

TEST(Goals, DirectionOfAChange)
{
    using D = GoalDirection;
    // From the rows: maintain counts a weight change of up to 0.5 either way as toward the goal,
    // and 0.51 as away. Under gain, a change of -0.04 is neutral. An unknown goal, no goal, a
    // missing delta and NaN all give Neutral, as does muscle moving under lose.
    const DirectionCase cases[] = {
        {"maintain", BodyMetric::Weight, 0.5, D::Toward},
        {"maintain", BodyMetric::Weight, -0.5, D::Toward},
        {"maintain", BodyMetric::Weight, 0.51, D::Away},
        {"lose", BodyMetric::Weight, 1.0, D::Away},
        {"lose", BodyMetric::Weight, -1.0, D::Toward},
        {"gain", BodyMetric::Weight, 1.0, D::Toward},
        {"gain", BodyMetric::Weight, -0.04, D::Neutral},
        {"lose", BodyMetric::BodyFat, 0.6, D::Away},
        {"lose", BodyMetric::SumSkinfolds, -3.0, D::Toward},
        {"gain", BodyMetric::BodyFat, 0.6, D::Neutral},
        {"gain", BodyMetric::Muscle, -1.0, D::Away},
        {"lose", BodyMetric::Muscle, 1.0, D::Neutral},
        {"bulk", BodyMetric::Weight, 1.0, D::Neutral},
        {std::nullopt, BodyMetric::Weight, 1.0, D::Neutral},
        {"lose", BodyMetric::Weight, std::nullopt, D::Neutral},
        {"lose", BodyMetric::Weight, std::nan(""), D::Neutral},
    };
    // The message names the failing row, using -999 for a missing delta and (none) for a missing
    // goal.
    for (const DirectionCase& c : cases)
        EXPECT_EQ(goalDirection(c.goal, c.metric, c.delta), c.expected)
            << c.goal.value_or("(none)").toStdString() << " " << int(c.metric) << " " << c.delta.value_or(-999);
}

TEST(Goals, TrendViewFollowsTheDirectionAndHidesStableOrGoallessChanges)
{
    // Lean mass rising under gain points toward the goal in both directions and is shown as a
    // success.
    EXPECT_EQ(goalTrendView("gain", BodyMetric::LeanMass, 1.0, V::Better),
              (GoalTrendView{GoalDirection::Toward, GoalDirection::Toward, TrendStyle::Success}));
    EXPECT_EQ(goalTrendView("lose", BodyMetric::BodyFat, 0.6, V::Worse),
              (GoalTrendView{GoalDirection::Away, GoalDirection::Away, TrendStyle::Warning}));
    // Under maintain, a 0.6 rise in body fat is neutral with no second direction, so it is muted.
    EXPECT_EQ(goalTrendView("maintain", BodyMetric::BodyFat, 0.6, V::Worse),
              (GoalTrendView{GoalDirection::Neutral, std::nullopt, TrendStyle::Muted}));
    // A Stable verdict or an unknown goal gives no view at all.
    EXPECT_EQ(goalTrendView("lose", BodyMetric::BodyFat, 0.2, V::Stable), std::nullopt);
    EXPECT_EQ(goalTrendView("shred", BodyMetric::BodyFat, 0.6, V::Worse), std::nullopt);
}

TEST(MetricFormat, FixedAndSignedTexts)
{
    struct Case
    {
        std::optional<double> value;
        MetricKind kind;
        QString language;
        QString fixed;
        QString signedText;
    };
    // The rows show that -0.04 prints as 0.0 with no minus sign. Halves round away from zero (2.25
    // to 2.3, -2.25 to -2.3), and skinfold sums have no decimals. es and it use a decimal comma
    // with no grouping, while the fr row expects a point. A missing or NaN value prints a dash.
    const Case cases[] = {
        {-0.04, MetricKind::Percent, "en", "0.0", "0.0"},
        {2.25, MetricKind::Weight, "en", "2.3", "+2.3"},
        {-2.25, MetricKind::Weight, "en", "-2.3", "-2.3"},
        {56.5, MetricKind::SkinfoldSum, "en", "57", "+57"},
        {1.25, MetricKind::Percent, "es", "1,3", "+1,3"},
        {1234.5, MetricKind::Mass, "it", "1234,5", "+1234,5"},
        {1234.56, MetricKind::Bmi, "fr", "1234.6", "+1234.6"},
        {std::nullopt, MetricKind::Weight, "en", "—", "—"},
        {std::nan(""), MetricKind::Weight, "en", "—", "—"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(formatMetric(c.value, c.kind, c.language), c.fixed) << c.value.value_or(-999);
        EXPECT_EQ(formatMetricSigned(c.value, c.kind, c.language), c.signedText) << c.value.value_or(-999);
    }
}

TEST(MetricFormat, TrendDirectionAndArrows)
{
    // Small changes are Flat (0.04 for a percent, 0.4 mm for a skinfold sum), while 0.06 for a
    // percent is Up. With the third argument set to true, even 2.0 is Flat.
    EXPECT_EQ(trendDirection(std::nullopt, MetricKind::Weight, false), std::nullopt);
    EXPECT_EQ(trendDirection(0.04, MetricKind::Percent, false), TrendDirection::Flat);
    EXPECT_EQ(trendDirection(0.4, MetricKind::SkinfoldSum, false), TrendDirection::Flat);
    EXPECT_EQ(trendDirection(2.0, MetricKind::Weight, true), TrendDirection::Flat);
    EXPECT_EQ(trendDirection(0.06, MetricKind::Percent, false), TrendDirection::Up);
    EXPECT_EQ(trendDirection(-0.3, MetricKind::Mass, false), TrendDirection::Down);
    EXPECT_EQ(trendArrow(TrendDirection::Up), "↑");
    EXPECT_EQ(trendArrow(TrendDirection::Down), "↓");
    EXPECT_EQ(trendArrow(TrendDirection::Flat), "→");
}

} // namespace
} // namespace sapor
