/*
 * Checks and converts the raw strings of the custom food form. text(FoodField) maps each numeric
 * field to its member string. fieldError judges one string against its field's rule, and canSubmit
 * requires a non-blank name and no error in any of the seven numeric fields. toCustomFood parses
 * the strings into a CustomFood and fills in defaults for blank fields.
 */
#include "ui/foods/CustomFoodForm.h"

#include "core/DecimalInput.h"
#include "i18n/Translator.h"

namespace sapor {
namespace {

struct Range
{
    double min;
    double max;
};

Range rangeOf(FoodField field)
{
    // Calories may go up to 10000 and the other nutrients up to 1000; serving size has its own
    // rule in fieldError.
    return field == FoodField::Calories ? Range{0, 10000} : Range{0, 1000};
}

double numberOr(const QString& text, double fallback)
{
    // Blank or unreadable text yields the fallback.
    return parseDecimalInput(text).value_or(fallback);
}

} // namespace

QString& CustomFoodForm::text(FoodField field)
{
    // Reuses the const overload and removes const from its result; the reference points into this
    // non-const object.
    return const_cast<QString&>(std::as_const(*this).text(field));
}

const QString& CustomFoodForm::text(FoodField field) const
{
    switch (field) {
    case FoodField::ServingSize:
        return servingSize;
    case FoodField::Calories:
        return calories;
    case FoodField::Protein:
        return protein;
    case FoodField::Carbs:
        return carbs;
    case FoodField::Fat:
        return fat;
    case FoodField::Fiber:
        return fiber;
    case FoodField::Sugar:
        return sugar;
    }
    Q_UNREACHABLE();
}

QString CustomFoodForm::fieldError(FoodField field, const QString& text)
{
    // A blank field is never an error, because every numeric field is optional.
    if (text.trimmed().isEmpty())
        return {};
    const std::optional<double> number = parseDecimalInput(text);
    if (field == FoodField::ServingSize) {
        // Serving size must be strictly positive: "0" fails, "0.5" passes, and unreadable text
        // fails.
        if (number && *number > 0)
            return {};
        return translate(QStringLiteral("errors.numberAboveZero"));
    }
    const Range range = rangeOf(field);
    // For example, protein "1200" parses but is above 1000, so it gets the message naming 0 and
    // 1000.
    if (number && *number >= range.min && *number <= range.max)
        return {};
    TranslateOptions options;
    options.values = {{QStringLiteral("min"), QString::number(range.min)}, {QStringLiteral("max"), QString::number(range.max)}};
    return translate(QStringLiteral("errors.numberBetween"), options);
}

bool CustomFoodForm::canSubmit() const
{
    if (name.trimmed().isEmpty())
        return false;
    for (FoodField field : ALL_FOOD_FIELDS) {
        if (!fieldError(field, text(field)).isEmpty())
            return false;
    }
    return true;
}

CustomFood CustomFoodForm::toCustomFood() const
{
    CustomFood food;
    food.name = name.trimmed();
    const QString trimmedBrand = brand.trimmed();
    if (!trimmedBrand.isEmpty())
        food.brand = trimmedBrand;
    food.serving_size = numberOr(servingSize, 100);
    food.serving_unit = servingUnit.isEmpty() ? QStringLiteral("g") : servingUnit;
    food.calories = numberOr(calories, 0);
    food.protein = numberOr(protein, 0);
    food.carbs = numberOr(carbs, 0);
    food.fat = numberOr(fat, 0);
    // Fiber and sugar stay absent when blank or unreadable instead of becoming 0.
    food.fiber = parseDecimalInput(fiber);
    food.sugar = parseDecimalInput(sugar);
    return food;
}

} // namespace sapor
