/*
 * Checks each single-equation body-fat formula against hand-worked values from the full profile,
 * and that lean mass is weight × (1 − percentage / 100). A missing skinfold must be named in the
 * order the formula lists its sites. Durnin-Womersley coefficients must follow the age rows. Any
 * result outside 1–75 % must be refused, Parrillo included.
 */
#include "AnthropometryFixtures.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/BodyFatFormulas.h"
#include "domain/anthropometry/Guards.h"

#include <gtest/gtest.h>

using namespace sapor;
using sapor::testing::fullProfile;

// The profile's folds (mm): triceps 10, subscapular 12, biceps 5, suprailiac 15,
// supraespinal 9, abdominal 18, front thigh 14, medial calf 8, chest 8, midaxillary 10;
// 75 kg, 30 years. Siri: P = 495 / D − 450.
TEST(SingleEquationBodyFat, WorkedExamples)
{
    const struct
    {
        Formula formula;
        Sex sex;
        double bodyFatPct;
    } cases[] = {
        // S = 10 + 12 + 15 + 18 = 55; 0.153 × 55 + 5.783 = 8.415 + 5.783
        {Formula::faulkner, Sex::male, 14.198},
        // S = 55 + 14 + 8 = 77; male 0.097 × 77 + 3.64 = 7.469 + 3.64
        {Formula::yuhasz6, Sex::male, 11.109},
        // female 0.143 × 77 + 4.56 = 11.011 + 4.56
        {Formula::yuhasz6, Sex::female, 15.571},
        // S = 5 + 10 + 12 + 15 = 42, log10 42 = 1.6232493; 30–40 row: D = 1.1422 − 0.0544 × 1.6232493
        // = 1.0538952; 495 / 1.0538952 − 450
        {Formula::durninWomersley, Sex::male, 19.6861527304},
        // S = chest 8 + abdominal 18 + thigh 14 = 40; D = 1.10938 − 0.033068 + 0.00256 − 0.007722
        // = 1.07115; 495 / 1.07115 − 450
        {Formula::jacksonPollock3, Sex::male, 12.1201512393},
        // S = triceps 10 + suprailiac 15 + thigh 14 = 39; D = 1.0994921 − 0.0387231 + 0.0034983
        // − 0.004176 = 1.0600913
        {Formula::jacksonPollock3, Sex::female, 16.9409134855},
        // S = 8 + 10 + 10 + 12 + 18 + 15 + 14 = 87; D = 1.112 − 0.03784413 + 0.00416295 − 0.0086478
        // = 1.06967102
        {Formula::jacksonPollock7, Sex::male, 12.7591013918},
        // D = 1.097 − 0.04086477 + 0.00423864 − 0.0038484 = 1.05652547
        {Formula::jacksonPollock7, Sex::female, 18.5168640563},
        // S = 8 + 18 + 14 + 5 + 10 + 12 + 15 + 8 = 90; L = 75 × 2.20462 = 165.3465 lb; 90 × 27 / L
        {Formula::parrillo, Sex::male, 14.6964102657},
    };
    // fullProfile(c.sex) changes only the sex, so the same skinfolds feed both equations of each
    // formula.
    for (const auto& c : cases) {
        const BodyFat fat = singleEquationBodyFat(c.formula, fullProfile(c.sex));
        EXPECT_NEAR(fat.bodyFatPct, c.bodyFatPct, 1e-9) << formulaKey(c.formula).toStdString();
        // Lean mass follows from the 75 kg profile; Faulkner's 14.198 % leaves 75 × 0.85802 =
        // 64.3515 kg.
        EXPECT_NEAR(fat.leanMassKg, 75 * (1 - c.bodyFatPct / 100), 1e-9);
        EXPECT_EQ(fat.formula, c.formula);
    }
}

TEST(SingleEquationBodyFat, MissingSiteIsNamedInTheListedOrder)
{
    AnalysisInput in = fullProfile(Sex::female);
    // Two sites are removed, so the message must name the first missing one in the listed order,
    // not both.
    in.skinfolds.suprailiac.reset();
    in.skinfolds.frontThigh.reset();
    // Female Jackson-Pollock 3 sums triceps, suprailiac and front thigh: suprailiac is first missing.
    try {
        singleEquationBodyFat(Formula::jacksonPollock3, in);
        FAIL() << "no error";
    } catch (const AnthropometryFormulaError& error) {
        EXPECT_TRUE(error.message().contains(QLatin1String("suprailiac"))) << error.what();
        EXPECT_EQ(error.kind(), QLatin1String("AnthropometryFormulaError"));
    }
    // The male set (chest, abdominal, front thigh) needs neither triceps nor suprailiac.
    in.sex = Sex::male;
    // Front thigh is restored while suprailiac stays missing, which the male sites never read.
    in.skinfolds.frontThigh = 14;
    EXPECT_NO_THROW(singleEquationBodyFat(Formula::jacksonPollock3, in));
}

TEST(SingleEquationBodyFat, DurninWomersleyRowsByAge)
{
    const struct
    {
        double age;
        double maleC, maleM, femaleC, femaleM;
    } rows[] = {
        {16.0, 1.1533, 0.0643, 1.1369, 0.0598},   {16.999, 1.1533, 0.0643, 1.1369, 0.0598},
        {17.0, 1.162, 0.063, 1.1549, 0.0678},     {24.999828880812064, 1.1631, 0.0632, 1.1599, 0.0717},
        {30.0, 1.1422, 0.0544, 1.1423, 0.0632},   {49.99, 1.162, 0.07, 1.1333, 0.0612},
        {50.0, 1.1715, 0.0779, 1.1339, 0.0645},   {90.0, 1.1715, 0.0779, 1.1339, 0.0645},
    };
    // Coefficients come from a table lookup, so they are compared exactly.
    for (const auto& row : rows) {
        const DurninWomersleyCoefficients male = durninWomersleyCoefficients(Sex::male, row.age);
        const DurninWomersleyCoefficients female = durninWomersleyCoefficients(Sex::female, row.age);
        EXPECT_EQ(male.c, row.maleC) << row.age;
        EXPECT_EQ(male.m, row.maleM) << row.age;
        EXPECT_EQ(female.c, row.femaleC) << row.age;
        EXPECT_EQ(female.m, row.femaleM) << row.age;
    }
    // Below 16 years there is no row, so both the lookup and the formula throw an age error.
    EXPECT_THROW(durninWomersleyCoefficients(Sex::male, 15.9), AnthropometryAgeError);

    AnalysisInput in = fullProfile();
    in.ageYears = 15.9;
    EXPECT_THROW(singleEquationBodyFat(Formula::durninWomersley, in), AnthropometryAgeError);
    // At 16.0, S = 42: D = 1.1533 − 0.0643 × 1.6232493 = 1.0489251; 495 / D − 450 = 21.9116874
    in.ageYears = 16.0;
    // At exactly 16 the first row applies, as opposed to the error given at 15.9.
    EXPECT_NEAR(singleEquationBodyFat(Formula::durninWomersley, in).bodyFatPct, 21.9116873657, 1e-9);
    // At 50: D = 1.1715 − 0.0779 × 1.6232493 = 1.0450489; P = 23.6620548
    in.ageYears = 50;
    EXPECT_NEAR(singleEquationBodyFat(Formula::durninWomersley, in).bodyFatPct, 23.6620548010, 1e-9);
}

TEST(SingleEquationBodyFat, AcceptsOneToSeventyFivePercentInclusive)
{
    const struct
    {
        double pct;
        bool accepted;
    } cases[] = {{0.8, false}, {1.0, true}, {75.0, true}, {76.0, false}};
    for (const auto& c : cases) {
        if (c.accepted) {
            // 80 kg at 1 % leaves 79.2 kg; at 75 % 20 kg.
            EXPECT_NEAR(acceptBodyFat(c.pct, 80, Formula::faulkner).leanMassKg, 80 * (1 - c.pct / 100), 1e-12);
        } else {
            EXPECT_THROW(acceptBodyFat(c.pct, 80, Formula::faulkner), AnthropometryRangeError) << c.pct;
        }
    }
    // Parrillo with S = 90 mm at 40 kg: L = 88.1848 lb; 2430 / 88.1848 = 27.5558 % (accepted); at
    // 12 kg: L = 26.45544; 2430 / 26.45544 = 91.85 % (refused as implausible).
    AnalysisInput in = fullProfile();
    in.weightKg = 40;
    // The formula result passes through the same range check, so at 12 kg Parrillo's 91.85 % is
    // refused.
    EXPECT_NEAR(singleEquationBodyFat(Formula::parrillo, in).bodyFatPct, 27.5557692482, 1e-9);
    in.weightKg = 12;
    EXPECT_THROW(singleEquationBodyFat(Formula::parrillo, in), AnthropometryRangeError);
}
