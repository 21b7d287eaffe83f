/*
 * Scales a food's per-serving nutrients to an item's quantity, adds item values into totals, and
 * turns a total into a percentage of a daily target. Calories round to whole units and
 * macronutrients to one decimal, with halves rounded upward.
 */
#include "domain/mealplans/NutrientMath.h"

#include "core/DecimalInput.h"

#include <cmath>

namespace sapor {
namespace {

// Rounds halves towards +infinity; exact for every double below 2^52, where x - floor(x) is.
double roundHalfUp(double value)
{
    const double down = std::floor(value);
    return value - down >= 0.5 ? down + 1 : down;
}

double roundToTenth(double value)
{
    return roundHalfUp(value * 10) / 10;
}

} // namespace

Nutrients computeItemNutrients(const Nutrients& perServing, std::optional<double> quantity,
                               std::optional<double> servingSize)
{
    const double size = servingSize.value_or(0);
    const double amount = quantity.value_or(size);
    // A missing quantity means one serving, and a missing or non-positive serving size makes the
    // factor 1; e.g. 150 g of a 100 g serving of 250 kcal gives factor 1.5 and 375 kcal.
    const double factor = size > 0 ? amount / size : 1;
    return {roundHalfUp(perServing.calories * factor), roundToTenth(perServing.protein * factor),
            roundToTenth(perServing.carbs * factor), roundToTenth(perServing.fat * factor)};
}

Nutrients sumNutrients(const QList<Nutrients>& items)
{
    Nutrients total;
    for (const Nutrients& item : items) {
        total.calories += item.calories;
        // Re-rounding each running sum keeps macronutrient totals at one decimal despite binary
        // drift, so 0.1 plus 0.2 gives 0.3.
        total.protein = roundToTenth(total.protein + item.protein);
        total.carbs = roundToTenth(total.carbs + item.carbs);
        total.fat = roundToTenth(total.fat + item.fat);
    }
    return total;
}

int targetPercent(double current, std::optional<double> target)
{
    // An absent, zero, negative or NaN target yields 0.
    if (!target || !(*target > 0))
        return 0;
    const double percent = roundHalfUp(current / *target * 100);
    if (!(percent > 0)) // also NaN
        return 0;
    // Capped at 100; 1800 of 2000 kcal gives 90.
    return percent >= 100 ? 100 : int(percent);
}

double parseItemQuantity(QStringView text)
{
    // Text that does not parse counts as quantity 0.
    return parseDecimalInput(text).value_or(0);
}

} // namespace sapor
