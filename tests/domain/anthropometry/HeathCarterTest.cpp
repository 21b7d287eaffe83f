/*
 * Checks heathCarterSomatotype against a hand-worked example from the full profile, including the
 * x and y coordinates derived from the three components. It tests the ectomorphy branches around
 * height-weight ratios of 40.75 and 38.25, and checks that a missing breadth or skinfold throws
 * SomatotypeError.
 */
#include "AnthropometryFixtures.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/HeathCarter.h"

#include <gtest/gtest.h>

using namespace sapor;
using sapor::testing::fullProfile;

TEST(HeathCarter, WorkedExample)
{
    // Endomorphy: X = (10 + 12 + 9) × 170.18 / 178 = 29.638090;
    //   −0.7182 + 0.1451 X (4.300487) − 0.00068 X² (0.597323) + 0.0000014 X³ (0.036448) = 3.021412
    // Mesomorphy: 0.858 × 7 (6.006) + 0.601 × 9.8 (5.8898) + 0.188 × (33.5 − 1.0) (6.11)
    //   + 0.161 × (37.5 − 0.8) (5.9087) − 0.131 × 178 (23.318) + 4.5 = 5.0965
    // Ectomorphy: HWR = 178 / 75^⅓ (4.217163) = 42.208467 ≥ 40.75: 0.732 × HWR − 28.58 = 2.316598
    // x = 2.316598 − 3.021412 = −0.704814; y = 2 × 5.0965 − (2.316598 + 3.021412) = 4.854990
    const Somatotype soma = heathCarterSomatotype(fullProfile());
    EXPECT_NEAR(soma.endomorph, 3.021412126366, 1e-9);
    EXPECT_NEAR(soma.mesomorph, 5.0965, 1e-9);
    EXPECT_NEAR(soma.ectomorph, 2.316598000122, 1e-9);
    EXPECT_NEAR(soma.x, -0.704814126243, 1e-9);
    EXPECT_NEAR(soma.y, 4.854989873512, 1e-9);
}

TEST(HeathCarter, EctomorphyBranchesAtTheirBounds)
{
    // With 8 kg, W^⅓ = 2 exactly, so HWR = H / 2.
    const struct
    {
        double heightCm;
        double ectomorphy;
    } cases[] = {
        {81.5, 0.732 * 40.75 - 28.58}, // HWR 40.75: first branch, 1.249
        {81.4, 0.463 * 40.7 - 17.63},  // 40.7: second branch, 1.2141
        {76.5, 0.463 * 38.25 - 17.63}, // 38.25: second branch, 0.07975
        {76.4, 0.1},                   // 38.2: floor
    };
    // 40.75 already takes the first equation. 38.25 still takes the second and yields 0.07975,
    // below the 0.1 returned under that bound.
    for (const auto& c : cases)
        EXPECT_NEAR(ectomorphy(c.heightCm, 8), c.ectomorphy, 1e-12) << c.heightCm;
}

TEST(HeathCarter, MissingInputIsASomatotypeError)
{
    AnalysisInput in = fullProfile();
    in.diameters.humerusBiepicondylar.reset();
    // The humerus breadth feeds mesomorphy.
    EXPECT_THROW(heathCarterSomatotype(in), SomatotypeError);
    in = fullProfile();
    in.skinfolds.supraespinal.reset();
    // The supraespinal fold is one of the three endomorphy sites.
    EXPECT_THROW(heathCarterSomatotype(in), SomatotypeError);
}
