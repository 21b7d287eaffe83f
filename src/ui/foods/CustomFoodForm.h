#pragma once

#include "domain/foods/FoodStore.h"

#include <QString>

namespace sapor {

// The numeric fields of the custom food form.
enum class FoodField { ServingSize, Calories, Protein, Carbs, Fat, Fiber, Sugar };

// The custom food form as typed. Numbers are read only when checked or saved.
struct CustomFoodForm
{
    QString name;
    QString brand;
    QString servingSize = QStringLiteral("100");
    QString servingUnit = QStringLiteral("g");
    QString calories;
    QString protein;
    QString carbs;
    QString fat;
    QString fiber;
    QString sugar;

    QString& text(FoodField field);
    const QString& text(FoodField field) const;

    // The message under a field: empty when it is empty or readable and within its range.
    static QString fieldError(FoodField field, const QString& text);
    // A trimmed name and every number valid.
    bool canSubmit() const;
    // The values to store: empty serving size 100, empty unit "g", empty nutrients 0, empty fiber
    // and sugar absent. Only for a form that canSubmit.
    CustomFood toCustomFood() const;
};

inline constexpr FoodField ALL_FOOD_FIELDS[] = {FoodField::ServingSize, FoodField::Calories, FoodField::Protein,
                                                FoodField::Carbs,       FoodField::Fat,      FoodField::Fiber,
                                                FoodField::Sugar};

} // namespace sapor
