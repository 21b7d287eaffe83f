/*
 * Checks the standalone formulas against worked numbers: BMI and its bands, DuBois surface area,
 * ponderal index, waist-hip ratio and its risk by sex, and Harris-Benedict and Kleiber metabolic
 * rates. It also checks that zero, negative, NaN or infinite arguments throw a range error. The
 * Phantom tests check z-scores that scale a value to the phantom stature of 170.18 cm, and the
 * inverse that turns a z back into a value.
 */
#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/BasicIndices.h"
#include "domain/anthropometry/Phantom.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sapor;

TEST(BasicIndices, SeventyKgAtOneSeventyFive)
{
    // BMI = 70 / 1.75² = 70 / 3.0625 = 22.857142…
    EXPECT_NEAR(bodyMassIndex(70, 175), 22.857142857142858, 1e-12);
    // 22.86 falls inside the normal band, which runs from 18.5 up to but not including 25.
    EXPECT_EQ(bmiBand(bodyMassIndex(70, 175)), QStringLiteral("normal"));
    // DuBois: 70^0.425 = 6.083684, 175^0.725 = 42.286582; 0.007184 × 6.083684 × 42.286582 = 1.848143
    EXPECT_NEAR(bodySurfaceAreaDuBois(70, 175), 1.8481430181, 1e-9);
    // 70^⅓ = 4.1212853; 175 / 4.1212853 = 42.462481
    EXPECT_NEAR(ponderalIndex(70, 175), 42.4624813060, 1e-9);
    // 82 / 97
    EXPECT_NEAR(waistHipRatio(82, 97), 0.845360824742268, 1e-12);
}

TEST(BasicIndices, MetabolicRates)
{
    // Male, 70 kg, 175 cm, 30 y: 66.5 + 962.5 + 875.525 − 202.65 = 1701.875
    EXPECT_NEAR(harrisBenedictBmr(Sex::male, 70, 175, 30), 1701.875, 1e-9);
    // Female: 655.1 + 669.41 + 323.75 − 140.28 = 1507.98
    EXPECT_NEAR(harrisBenedictBmr(Sex::female, 70, 175, 30), 1507.98, 1e-9);
    // 70^0.75 = 24.2004549; × 70 = 1694.03184
    EXPECT_NEAR(kleiberBmr(70), 1694.031844745511, 1e-9);
}

// Each band starts exactly at its lower bound: 18.5, 25 and 30 already belong to the next band.
TEST(BasicIndices, BandsChangeAtTheirLowerBounds)
{
    const struct
    {
        double bmi;
        const char* band;
    } cases[] = {{18.49, "underweight"}, {18.5, "normal"}, {24.99, "normal"},
                 {25, "overweight"},     {29.99, "overweight"}, {30, "obese"}};
    for (const auto& c : cases)
        EXPECT_EQ(bmiBand(c.bmi), QLatin1String(c.band)) << c.bmi;
}

// For men, moderate starts at 0.9 and high at 1.0; for women, at 0.85 and 0.9, each bound
// inclusive.
TEST(BasicIndices, WaistHipRiskBySex)
{
    const struct
    {
        double whr;
        Sex sex;
        const char* risk;
    } cases[] = {
        {0.89, Sex::male, "low"},      {0.9, Sex::male, "moderate"},  {0.99, Sex::male, "moderate"},
        {1.0, Sex::male, "high"},      {0.84, Sex::female, "low"},    {0.85, Sex::female, "moderate"},
        {0.89, Sex::female, "moderate"}, {0.9, Sex::female, "high"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(waistHipRisk(c.whr, c.sex), QLatin1String(c.risk)) << c.whr;
}

TEST(BasicIndices, NonPositiveOrNonFiniteInputsAreRangeErrors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each bad value goes into a different argument of each function, weight or height, waist or
    // hip, so both positions are covered across the loop.
    for (double bad : {0.0, -70.0, nan, inf}) {
        EXPECT_THROW(bodyMassIndex(bad, 175), AnthropometryRangeError) << bad;
        EXPECT_THROW(bodySurfaceAreaDuBois(70, bad), AnthropometryRangeError) << bad;
        EXPECT_THROW(ponderalIndex(bad, 175), AnthropometryRangeError) << bad;
        EXPECT_THROW(waistHipRatio(82, bad), AnthropometryRangeError) << bad;
    }
}

// A zero z at the phantom's own stature must give the phantom mean back, and phantomValue reverses
// phantomZ.
TEST(Phantom, ZScoresAndValuesBack)
{
    // The stature itself: 178 × (170.18 / 178) = 170.18, z = 0.
    EXPECT_NEAR(phantomZ(PhantomVariable::height, 178, 178), 0, 1e-12);
    // Triceps 10 mm at 178 cm: 10 × 0.956067 = 9.560674; (9.560674 − 15.4) / 4.47 = −1.306337
    EXPECT_NEAR(phantomZ(PhantomVariable::triceps, 10, 178), -1.3063368776, 1e-9);
    // The head does not scale (d = 0): (57 − 56) / 1.44
    EXPECT_NEAR(phantomZ(PhantomVariable::head, 57, 120), 1 / 1.44, 1e-12);
    // Weight back from z = 1 at 178 cm: (8.6 + 64.58) × (178 / 170.18)³ = 73.18 × 1.1442856 = 83.738
    EXPECT_NEAR(phantomValue(PhantomVariable::weight, 1, 178), 83.738823345, 1e-8);
    // Residual scales by the sitting height: z = 0 at 93 cm gives 6.1 × (93 / 89.92)³ = 6.748539
    EXPECT_NEAR(phantomValue(PhantomVariable::residual, 0, 93), 6.7485394, 1e-6);
}
