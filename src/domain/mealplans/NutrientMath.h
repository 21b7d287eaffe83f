#pragma once

#include <QList>
#include <QStringView>

#include <optional>

namespace sapor {

// Energy in kcal and the macronutrients in grams, of a serving, an item or a total.
struct Nutrients
{
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;

    friend bool operator==(const Nutrients&, const Nutrients&) = default;
};

// An item's nutrients: the per-serving values scaled by quantity / serving size (by 1 when the
// serving size is absent or not above 0; an absent quantity means one serving). Calories are
// rounded half up to whole kcal, grams half up to one decimal.
Nutrients computeItemNutrients(const Nutrients& perServing, std::optional<double> quantity,
                               std::optional<double> servingSize);

// The total of item nutrients; grams are rounded to one decimal after each addition so that
// totals read as the sum of the shown values.
Nutrients sumNutrients(const QList<Nutrients>& items);

// Progress against a target in whole percent, 0 to 100: 0 without a target or for a target of 0
// or less.
int targetPercent(double current, std::optional<double> target);

// A typed item quantity as the arithmetic uses it: the number read by parseDecimalInput, 0 when
// the text is empty or unreadable.
double parseItemQuantity(QStringView text);

} // namespace sapor
