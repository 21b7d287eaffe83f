/*
 * Checks two quality helpers. The first gives the smallest real change in a skinfold sum, from the
 * technical error and the number of sites. The second warns when a body-fat equation is used
 * outside the ages or population its sample covered. Both return an empty optional when they have
 * nothing to report.
 */
#include "domain/anthropometry/MeasurementQuality.h"

#include <gtest/gtest.h>

#include <limits>

using namespace sapor;

TEST(SmallestRealChange, GrowsWithTheRootOfTheSiteCount)
{
    // One site, TEM 1 mm: 2.77 mm. Six sites: 2.77 × √6 (2.449490) = 6.785087 mm.
    // Six sites, TEM 1.5 mm: 2.77 × 1.5 × 2.449490 = 10.177630 mm.
    EXPECT_NEAR(*smallestRealChangeMm(1, 1), 2.77, 1e-12);
    EXPECT_NEAR(*smallestRealChangeMm(1, 6), 6.785086587509, 1e-9);
    EXPECT_NEAR(*smallestRealChangeMm(1.5, 6), 10.177629881264, 1e-9);
    // A zero, negative or NaN technical error, like a site count of zero, leaves the change
    // undefined.
    for (double tem : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_FALSE(smallestRealChangeMm(tem, 6)) << tem;
    EXPECT_FALSE(smallestRealChangeMm(1, 0));
}

TEST(SmallestRealChange, ChangesWithinItAreMeasurementError)
{
    const struct
    {
        double change;
        bool within;
    } cases[] = {{0, true}, {6.78, true}, {-6.78, true}, {6.79, false}, {-12, false}};
    for (const auto& c : cases)
        EXPECT_EQ(isWithinMeasurementError(c.change, 1, 6), c.within) << c.change;
    // When no bound can be computed, no change counts as within error.
    EXPECT_FALSE(isWithinMeasurementError(3, 0, 6));
}

TEST(DerivationSample, WarnsOutsideTheAgeOrPopulationOfTheEquation)
{
    const struct
    {
        Formula formula;
        Sex sex;
        double age;
        bool warned;
        bool ageOutside;
        bool specialPopulation;
    } cases[] = {
        {Formula::jacksonPollock3, Sex::male, 40, false, false, false},
        {Formula::jacksonPollock3, Sex::male, 61.9, false, false, false}, // "61" at last birthday
        {Formula::jacksonPollock3, Sex::male, 62, true, true, false},
        {Formula::jacksonPollock7, Sex::female, 60, true, true, false},   // women's sample ended at 55
        {Formula::jacksonPollock7, Sex::female, 17.5, true, true, false},
        {Formula::durninWomersley, Sex::female, 70, false, false, false},
        {Formula::durninWomersley, Sex::male, 80, true, true, false},
        {Formula::faulkner, Sex::male, 25, true, false, true},            // derived on athletes
        {Formula::parrillo, Sex::female, 70, true, true, true},
        {Formula::kerr5, Sex::male, 8, false, false, false},
        {Formula::basic, Sex::male, 8, false, false, false},
    };
    // Each case states whether a warning appears and, if so, whether the age, the population or
    // both caused it. Since 61.9 passes and 62 warns, the upper limit takes in the whole last year
    // of age, and kerr5 and basic do not warn even at age 8.
    for (const auto& c : cases) {
        const std::optional<DerivationMismatch> mismatch = derivationMismatch(c.formula, c.sex, c.age);
        ASSERT_EQ(mismatch.has_value(), c.warned) << formulaKey(c.formula).toStdString() << " " << c.age;
        if (mismatch) {
            EXPECT_EQ(mismatch->ageOutside, c.ageOutside) << c.age;
            EXPECT_EQ(mismatch->specialPopulation, c.specialPopulation) << c.age;
        }
    }
}
