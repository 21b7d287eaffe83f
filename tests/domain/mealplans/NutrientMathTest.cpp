/*
 * Checks the nutrient arithmetic for meal plan items with table-driven cases. It covers an item's
 * values scaled from a per-serving basis, typed quantity text turned into a number, day totals,
 * and a whole percent of a target. Each case carries a label that is streamed into the failure
 * message, so a failing row names itself.
 */
#include "domain/mealplans/NutrientMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace sapor;

namespace {

// Per 100 g: the chicken breast of the worked example.
const Nutrients chicken{200, 31, 0, 3.6};

} // namespace

// Calories round to a whole number and grams to one decimal, halves upward: the chicken at 150 of
// 100 g gives 200 × 1.5 = 300 kcal, 31 × 1.5 = 46.5 g and 3.6 × 1.5 = 5.4 g. A serving size that
// is absent, zero or negative leaves the values of one serving unchanged, and so does an absent
// quantity.
TEST(ComputeItemNutrients, ScalesByQuantityOverServingSizeAndRoundsHalfUp)
{
    const struct
    {
        const char* label;
        Nutrients perServing;
        std::optional<double> quantity;
        std::optional<double> servingSize;
        Nutrients expected;
    } cases[] = {
        {"150 g of a 100 g serving", chicken, 150, 100, {300, 46.5, 0, 5.4}},
        {"serving size 0: one serving", chicken, 150, 0, chicken},
        {"no serving size: one serving", chicken, 150, std::nullopt, chicken},
        {"negative serving size: one serving", chicken, 150, -100, chicken},
        {"no quantity: one serving", chicken, std::nullopt, 100, chicken},
        {"quantity 0", chicken, 0, 100, {0, 0, 0, 0}},
        {"halves round up", {1, 0.25, 0.05, 0.35}, 50, 100, {1, 0.1, 0, 0.2}},
        {"0.5 kcal rounds to 1", {1, 0, 0, 0}, 1, 2, {1, 0, 0, 0}},
        {"0.45 g rounds to 0.5", {0, 0.9, 0, 0}, 1, 2, {0, 0.5, 0, 0}},
        {"two servings", {52, 0.26, 13.81, 0.17}, 2, 1, {104, 0.5, 27.6, 0.3}},
    };
    // Half of 0.25 g is 0.125 and half of 0.35 g is 0.175, which give 0.1 and 0.2. Two apples give
    // 0.52 → 0.5 and 27.62 → 27.6.
    for (const auto& c : cases)
        EXPECT_EQ(computeItemNutrients(c.perServing, c.quantity, c.servingSize), c.expected) << c.label;
}

// A comma is the decimal mark, and a dot before a comma groups thousands, so 1.234,5 reads as
// 1234.5. Negatives, overflow, exponents, a trailing unit and blank text all read as 0, and
// surrounding spaces are ignored.
TEST(ParseItemQuantity, UnreadableTextCountsAsZero)
{
    const struct
    {
        const char* text;
        double quantity;
    } cases[] = {
        {"150", 150},    {"1,5", 1.5}, {"1.5", 1.5}, {" 2 ", 2},   {"1.234,5", 1234.5}, {"1.5.5", 0},
        {"-3", 0},       {"1e309", 0}, {"1e3", 0},   {"abc", 0},   {"", 0},             {"   ", 0},
        {"150 g", 0},
    };
    for (const auto& c : cases) {
        const double quantity = parseItemQuantity(QString::fromLatin1(c.text));
        EXPECT_EQ(quantity, c.quantity) << c.text;
        // An unreadable quantity gives an empty item, never a failure or a non-number.
        const Nutrients item = computeItemNutrients(chicken, quantity, 100);
        // Feeding the parsed value on keeps the item finite: 1.5 gives round(200 × 1.5 / 100) = 3
        // kcal, and 0 gives 0.
        EXPECT_EQ(item.calories, std::round(200 * c.quantity / 100)) << c.text;
    }
}

TEST(SumNutrients, RoundsGramsAfterEachAddition)
{
    EXPECT_EQ(sumNutrients({}), (Nutrients{0, 0, 0, 0}));
    EXPECT_EQ(sumNutrients({{10, 0.1, 0.7, 1.1}, {20, 0.2, 0.1, 2.2}}), (Nutrients{30, 0.3, 0.8, 3.3}));

    // A day of ten small items: a plain running sum drifts away from one decimal.
    const QList<Nutrients> items(10, Nutrients{1, 0.1, 0.1, 0.1});
    // Adding 0.1 ten times in doubles gives 0.9999999999999999, so only rounding after each
    // addition lands on exactly 1.
    EXPECT_EQ(sumNutrients(items), (Nutrients{10, 1, 1, 1}));
}

// The percent is whole, capped at 100 and floored at 0: 10 of 2000 is 0.5 % and rounds up to 1,
// while 1999 of 2000 is 99.95 % and shows 100. A missing, zero, negative or not-a-number target
// gives 0, as does a negative or not-a-number current value, while an infinite current value hits
// the cap.
TEST(TargetPercent, IsAWholePercentFrom0To100)
{
    const double infinity = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* label;
        double current;
        std::optional<double> target;
        int percent;
    } cases[] = {
        {"a quarter", 500, 2000, 25},
        {"half a percent rounds up", 10, 2000, 1},
        {"just under", 1999, 2000, 100},
        {"over the target", 2600, 2000, 100},
        {"nothing yet", 0, 2000, 0},
        {"no target", 500, std::nullopt, 0},
        {"target 0", 500, 0, 0},
        {"negative target", 500, -100, 0},
        {"not-a-number target", 500, nan, 0},
        {"negative current", -50, 2000, 0},
        {"infinite current", infinity, 2000, 100},
        {"not-a-number current", nan, 2000, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(targetPercent(c.current, c.target), c.percent) << c.label;
}
