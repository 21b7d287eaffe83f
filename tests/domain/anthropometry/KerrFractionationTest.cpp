#include "AnthropometryFixtures.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/KerrFractionation.h"

#include <gtest/gtest.h>

using namespace sapor;
using sapor::testing::fullProfile;

// Worked by hand for the male profile (W 75 kg, H 178 cm, sitting height 93 cm):
//  skin:     68.308 × 75^0.425 (6.264711) × 178^0.725 (42.810914) / 10000 = 1.832007 m²;
//            1.832007 × 10000 × 0.207 × 1.05 / 1000 = 3.981867 kg
//  adipose:  S6 = 10 + 12 + 9 + 18 + 14 + 8 = 71; × 170.18 / 178 = 67.880787;
//            z = (67.880787 − 116.41) / 34.79 = −1.394918; (z × 5.85 + 25.6) × (178 / 170.18)³
//            (1.144286) = 19.956029 kg
//  muscle:   arm 31 − π × 1.0, forearm 27.5, thigh 58 − π × 1.4, calf 37.5 − π × 0.8,
//            chest 98 − π × 1.2: sum 238.176992; z = (227.721… − 207.21) / 13.74 = 1.492232;
//            (z × 5.4 + 24.5) × 1.144286 = 37.255710 kg
//  residual: T = 19.5 + 29 + (82 − π × 1.8) = 124.845133; s = 89.92 / 93 = 0.966882;
//            z = (T × s − 109.35) / 7.08 = 1.604587; (z × 1.24 + 6.1) / s³ = 8.949767 kg
//  bone:     head (57 − 56) / 1.44 × 0.18 + 1.2 = 1.325; B = 40.5 + 28.5 + 14 + 19.6 = 102.6;
//            z = (98.093… − 98.88) / 5.33 = −0.147745; (z × 1.34 + 6.7) × 1.144286 = 7.440169;
//            bone = 8.765169 kg
//  R = 78.908542; every mass × 75 / R (0.950467).
TEST(KerrFractionation, WorkedExampleScaledToTheBodyMass)
{
    const Kerr5 kerr = kerrFiveComponents(fullProfile());
    const struct
    {
        const char* name;
        KerrComponent component;
        double kg;
        double pct;
    } expected[] = {
        {"adipose", kerr.adipose, 18.967555935588, 25.290074580784},
        {"muscle", kerr.muscle, 35.410338881963, 47.213785175951},
        {"residual", kerr.residual, 8.506462103586, 11.341949471448},
        {"bone", kerr.bone, 8.331008125428, 11.108010833904},
        {"skin", kerr.skin, 3.784634953435, 5.046179937913},
    };
    double kgSum = 0;
    double pctSum = 0;
    for (const auto& e : expected) {
        EXPECT_NEAR(e.component.kg, e.kg, 1e-9) << e.name;
        EXPECT_NEAR(e.component.pct, e.pct, 1e-9) << e.name;
        kgSum += e.component.kg;
        pctSum += e.component.pct;
    }
    EXPECT_NEAR(kerr.totalKg, 75, 1e-9);
    EXPECT_NEAR(kgSum, 75, 1e-9);
    EXPECT_NEAR(pctSum, 100, 1e-9);
}

TEST(KerrFractionation, SkinConstantsBySexAndChildhood)
{
    // Only the skin estimate changes; the other four raw masses sum to 74.926675 kg.
    const struct
    {
        Sex sex;
        double age;
        double skinKg;
    } cases[] = {
        // female: 73.074 × … × 0.196 × 1.05 / 1000 = 4.033330 raw; × 75 / 78.960005
        {Sex::female, 30, 3.831050557325},
        // under 12: 70.691 × … × 0.207 (male) = 4.120779 raw; × 75 / 79.047454
        {Sex::male, 10, 3.909783279038},
    };
    for (const auto& c : cases) {
        AnalysisInput in = fullProfile(c.sex);
        in.ageYears = c.age;
        EXPECT_NEAR(kerrFiveComponents(in).skin.kg, c.skinKg, 1e-9) << c.age;
    }
}

TEST(KerrFractionation, PercentagesAndKilogramsAddUpAcrossBodies)
{
    for (double weight : {45.0, 75.0, 130.0}) {
        for (Sex sex : {Sex::male, Sex::female}) {
            AnalysisInput in = fullProfile(sex);
            in.weightKg = weight;
            const Kerr5 kerr = kerrFiveComponents(in);
            const double kg = kerr.adipose.kg + kerr.muscle.kg + kerr.residual.kg + kerr.bone.kg + kerr.skin.kg;
            const double pct = kerr.adipose.pct + kerr.muscle.pct + kerr.residual.pct + kerr.bone.pct + kerr.skin.pct;
            EXPECT_NEAR(kg, weight, 1e-9);
            EXPECT_NEAR(kerr.totalKg, weight, 1e-9);
            EXPECT_NEAR(pct, 100, 1e-9);
        }
    }
}

TEST(KerrFractionation, MissingInputNamesComponentAndInput)
{
    const struct
    {
        void (*remove)(AnalysisInput&);
        const char* component;
        const char* input;
    } cases[] = {
        {[](AnalysisInput& in) { in.sittingHeightCm.reset(); }, "residual", "sittingHeightCm"},
        {[](AnalysisInput& in) { in.skinfolds.medialCalf.reset(); }, "adipose", "medialCalf"},
        {[](AnalysisInput& in) { in.perimeters.forearm.reset(); }, "muscle", "forearm"},
        {[](AnalysisInput& in) { in.diameters.femurBiepicondylar.reset(); }, "bone", "femurBiepicondylar"},
    };
    for (const auto& c : cases) {
        AnalysisInput in = fullProfile();
        c.remove(in);
        try {
            kerrFiveComponents(in);
            ADD_FAILURE() << "no error without " << c.input;
        } catch (const KerrInputError& error) {
            EXPECT_TRUE(error.message().contains(QLatin1String(c.component))) << error.what();
            EXPECT_TRUE(error.message().contains(QLatin1String(c.input))) << error.what();
        }
    }
}

TEST(KerrFractionation, NegativeMassFromATypoIsARangeError)
{
    // Mesosternal chest typed 9.8 for 98: corrected girths sum to 149.976992; z = (143.389… −
    // 207.21) / 13.74 = −4.644970; muscle = (z × 5.4 + 24.5) × 1.144286 = −0.667 kg, while the five
    // raw masses still sum to about 41 kg.
    AnalysisInput in = fullProfile();
    in.perimeters.chestMesosternal = 9.8;
    EXPECT_THROW(kerrFiveComponents(in), AnthropometryRangeError);
}
