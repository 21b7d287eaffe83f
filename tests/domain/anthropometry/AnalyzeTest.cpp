/*
 * Checks that analyze() always returns the basic indices and Harris-Benedict BMR, and fills the
 * Kerr, body-fat and somatotype parts only as the chosen formula and the available measurements
 * allow. A somatotype that cannot be computed is left empty and the rest of the analysis still
 * succeeds. A missing Kerr input makes the call throw, but only under Formula::kerr5. Implausible
 * values throw a range error under each formula tried, while the exact min and max constants are
 * accepted.
 */
#include "AnthropometryFixtures.h"

#include "domain/anthropometry/Analyze.h"
#include "domain/anthropometry/AnthropometryErrors.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

using namespace sapor;
using sapor::testing::fullProfile;

// Only sex, age, weight and height are set, so no girths exist and the waist-hip ratio stays
// empty.
TEST(Analyze, BasicSeventyKgOneSeventyFive)
{
    AnalysisInput in;
    in.sex = Sex::male;
    in.ageYears = 30;
    in.weightKg = 70;
    in.heightCm = 175;
    const AnalysisResult result = analyze(in, Formula::basic);
    EXPECT_NEAR(result.basics.bmi, 22.857142857142858, 1e-12); // 70 / 1.75²
    EXPECT_FALSE(result.basics.whr);
    // 66.5 + 13.75 × 70 + 5.003 × 175 − 6.755 × 30
    EXPECT_NEAR(result.bmr.harrisBenedict, 1701.875, 1e-9);
    // Under Formula::basic the optional parts stay empty, even though some of them might be
    // computable.
    EXPECT_FALSE(result.kerr5);
    EXPECT_FALSE(result.bodyFat);
    EXPECT_FALSE(result.somatotype);
}

TEST(Analyze, EachFormulaFillsItsOwnPart)
{
    const AnalysisResult kerr = analyze(fullProfile(), Formula::kerr5);
    ASSERT_TRUE(kerr.kerr5);
    EXPECT_FALSE(kerr.bodyFat);
    ASSERT_TRUE(kerr.somatotype);
    EXPECT_NEAR(kerr.somatotype->mesomorph, 5.0965, 1e-9);
    // The ratio is waist 82 cm over hip 97 cm, the sixth and seventh fullProfile girths, kept as a
    // plain ratio rather than a percentage.
    EXPECT_NEAR(*kerr.basics.whr, 82.0 / 97.0, 1e-12);

    const AnalysisResult faulkner = analyze(fullProfile(), Formula::faulkner);
    EXPECT_FALSE(faulkner.kerr5);
    ASSERT_TRUE(faulkner.bodyFat);
    EXPECT_NEAR(faulkner.bodyFat->bodyFatPct, 14.198, 1e-9); // 0.153 × 55 + 5.783
}

TEST(Analyze, SomatotypeThatCannotBeComputedIsLeftOut)
{
    AnalysisInput in = fullProfile();
    // Without the humerus breadth mesomorphy cannot be computed, yet the Faulkner body fat is
    // still returned.
    in.diameters.humerusBiepicondylar.reset();
    const AnalysisResult result = analyze(in, Formula::faulkner);
    EXPECT_FALSE(result.somatotype);
    EXPECT_TRUE(result.bodyFat);
}

TEST(Analyze, KerrWithoutSittingHeightFailsEvenWithEverythingElse)
{
    AnalysisInput in = fullProfile();
    in.sittingHeightCm.reset();
    // Sitting height feeds only the Kerr residual mass, so basic analysis of the same input
    // passes.
    EXPECT_THROW(analyze(in, Formula::kerr5), KerrInputError);
    EXPECT_NO_THROW(analyze(in, Formula::basic));
}

TEST(Analyze, ImplausibleInputsAreRangeErrors)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double overflow = std::numeric_limits<double>::infinity(); // what 1e309 reads as
    const struct
    {
        const char* what;
        // Each case spoils one field of a fresh full profile, so that field is the only bad value
        // in the input.
        std::function<void(AnalysisInput&)> spoil;
    } cases[] = {
        {"zero weight", [](AnalysisInput& in) { in.weightKg = 0; }},
        {"negative weight", [](AnalysisInput& in) { in.weightKg = -70; }},
        {"1 kg", [](AnalysisInput& in) { in.weightKg = 1; }},
        {"NaN weight", [&](AnalysisInput& in) { in.weightKg = nan; }},
        {"1e309 weight", [&](AnalysisInput& in) { in.weightKg = overflow; }},
        {"zero height", [](AnalysisInput& in) { in.heightCm = 0; }},
        {"300 cm", [](AnalysisInput& in) { in.heightCm = 300; }},
        {"NaN height", [&](AnalysisInput& in) { in.heightCm = nan; }},
        {"negative age", [](AnalysisInput& in) { in.ageYears = -1; }},
        {"NaN age", [&](AnalysisInput& in) { in.ageYears = nan; }},
        {"zero sitting height", [](AnalysisInput& in) { in.sittingHeightCm = 0; }},
        {"zero skinfold", [](AnalysisInput& in) { in.skinfolds.biceps = 0; }},
        {"negative girth", [](AnalysisInput& in) { in.perimeters.hip = -97; }},
        {"1e309 breadth", [&](AnalysisInput& in) { in.diameters.biacromial = overflow; }},
        {"NaN skinfold", [&](AnalysisInput& in) { in.skinfolds.midaxillary = nan; }},
    };
    for (const auto& c : cases) {
        // Each field is tried under three formulas, including ones that never read it, such as
        // biceps under basic. The range check must therefore run whatever the formula.
        for (Formula formula : {Formula::basic, Formula::kerr5, Formula::jacksonPollock7}) {
            AnalysisInput in = fullProfile();
            c.spoil(in);
            try {
                analyze(in, formula);
                // ADD_FAILURE, unlike FAIL, does not return from the test, so the remaining cases
                // still run.
                ADD_FAILURE() << c.what << " accepted by " << formulaKey(formula).toStdString();
            } catch (const AnthropometryError& error) {
                // Catching the base class and comparing kind() makes any other anthropometry
                // error, such as a formula error, fail by value.
                EXPECT_EQ(error.kind(), QLatin1String("AnthropometryRangeError")) << c.what;
            }
        }
    }
}

// The bounds are inclusive, and age zero is allowed.
TEST(Analyze, PlausibleExtremesAreAccepted)
{
    AnalysisInput in = fullProfile();
    in.weightKg = minWeightKg;
    in.heightCm = minHeightCm;
    in.ageYears = 0;
    EXPECT_NO_THROW(analyze(in, Formula::basic));
    in.weightKg = maxWeightKg;
    in.heightCm = maxHeightCm;
    in.ageYears = maxAgeYears;
    EXPECT_NO_THROW(analyze(in, Formula::basic));
}
