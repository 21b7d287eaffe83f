/*
 * Tests the daily water and intake arithmetic for a patient: zero-filled day lists, adding water
 * logs, percent of a water target, and chart bar heights. It also covers a day's nutrient totals
 * with a per-meal breakdown and progress against plan targets. Bad dates or counts throw AppError,
 * while unusable log entries are skipped and missing meal values count as zero.
 */
#include "core/AppError.h"
#include "domain/patients/Hydration.h"
#include "domain/patients/Intake.h"

#include "i18n/QStringPrinter.h"

#include <gtest/gtest.h>

#include <cmath>

namespace sapor {
namespace {

TEST(Hydration, DaysAreZeroFilledAndCrossMonthAndLeapDay)
{
    // The days run oldest first and end on the given date, so the spans here cross a leap day and
    // a year boundary.
    EXPECT_EQ(emptyWaterDays("2024-03-01", 3),
              (QList<WaterDay>{{"2024-02-28", 0}, {"2024-02-29", 0}, {"2024-03-01", 0}}));
    EXPECT_EQ(emptyWaterDays("2025-01-03", 7).first().date, "2024-12-28");
    EXPECT_EQ(emptyWaterDays("2025-01-03", 7).size(), 7);
}

TEST(Hydration, UnreadableEndDateOrCountIsAnError)
{
    // An impossible date, non-date text and a count of zero all throw instead of giving an empty
    // list.
    EXPECT_THROW(emptyWaterDays("2025-02-30", 7), AppError);
    EXPECT_THROW(emptyWaterDays("yesterday", 7), AppError);
    EXPECT_THROW(emptyWaterDays("2025-02-03", 0), AppError);
}

TEST(Hydration, OnlyCountingLogsAddToTheirDay)
{
    QList<WaterDay> days = emptyWaterDays("2025-03-15", 2);
    // The two counting logs on the last day add to 500 + 300 = 800 ml. Every other log for that
    // day is skipped.
    addWaterLogs(days, {{"2025-03-14", 250, false},
                        {"2025-03-15", 500, false},
                        {"2025-03-15", 300, false},
                        {"2025-03-15", 900, true},            // undone by the patient
                        {std::nullopt, 400, false},           // no date
                        {"2025-03-15", std::nan(""), false},  // not a number
                        {"2025-03-15", std::nullopt, false},
                        {"2025-03-10", 700, false}});         // outside the days
    EXPECT_EQ(days, (QList<WaterDay>{{"2025-03-14", 250}, {"2025-03-15", 800}}));
}

TEST(Hydration, PercentOfTargetAndBarHeight)
{
    // The percent is not capped: 2600 of 2500 gives 104. A missing, zero or infinite target gives
    // no percent.
    EXPECT_EQ(waterPercent(2600, 2500), 104);
    EXPECT_EQ(waterPercent(0, 2500), 0);
    EXPECT_EQ(waterPercent(2600, std::nullopt), std::nullopt);
    EXPECT_EQ(waterPercent(2600, 0), std::nullopt);
    EXPECT_EQ(waterPercent(2600, INFINITY), std::nullopt);

    EXPECT_DOUBLE_EQ(waterBarHeight(0, 2500), 0);
    // Heights are a percent of the peak, but a small nonzero amount still shows: 10 of 2500 gives
    // 4 rather than 0.4.
    EXPECT_DOUBLE_EQ(waterBarHeight(10, 2500), 4);
    EXPECT_DOUBLE_EQ(waterBarHeight(1250, 2500), 50);
    EXPECT_DOUBLE_EQ(waterBarHeight(300, 0), 100 * 300.0);  // a peak below 1 ml counts as 1 ml
}

TEST(Intake, DaySummaryCountsMissingValuesAsZeroPerMealType)
{
    // Missing values count as zero. Breakfast merges its two rows into 300 + 100 kcal and 20 + 5 g
    // protein.
    const DailySummary summary = summarizeDay({{"breakfast", 300, 20, 40, 10},
                                               {"lunch", 600, std::nullopt, 70, 20},
                                               {"breakfast", 100, 5, std::nullopt, std::nullopt}});
    EXPECT_EQ(summary.totals, (Nutrients{1000, 25, 110, 30}));
    EXPECT_EQ(summary.mealBreakdown,
              (QList<MealTotals>{{"breakfast", {400, 25, 40, 10}}, {"lunch", {600, 0, 70, 20}}}));
    EXPECT_TRUE(summarizeDay({}).mealBreakdown.isEmpty());
}

TEST(Intake, AgainstThePlanTargets)
{
    const Nutrients totals{2400, 60, 0, 30};
    // The percent is capped at 100 and is 0 when the target is missing or 0. A 0 target is kept as
    // 0.0, while a missing one stays empty, and 60 of 120 g protein gives 50.
    const IntakeAgainstPlan intake = intakeAgainstPlan(totals, {2000, 120, std::nullopt, 0});
    EXPECT_EQ(intake.calories, (NutrientProgress{2400, 2000.0, 100}));  // capped at 100
    EXPECT_EQ(intake.protein, (NutrientProgress{60, 120.0, 50}));
    EXPECT_EQ(intake.carbs, (NutrientProgress{0, std::nullopt, 0}));
    EXPECT_EQ(intake.fat, (NutrientProgress{30, 0.0, 0}));

    const IntakeAgainstPlan withoutPlan = intakeAgainstPlan(totals, {});
    EXPECT_EQ(withoutPlan.calories, (NutrientProgress{2400, std::nullopt, 0}));
}

} // namespace
} // namespace sapor
