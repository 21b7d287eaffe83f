#pragma once

#include "domain/foods/Food.h"

#include <QList>
#include <QString>

#include <array>
#include <optional>

namespace sapor {

// Meal types and day names are stored as these keys, labelled by the catalogue keys
// "mealTypes." + key and "days." + key; any other stored text is shown as it is.
inline constexpr std::array<const char*, 6> MEAL_TYPES = {"breakfast",       "morning_snack", "lunch",
                                                          "afternoon_snack", "dinner",        "evening_snack"};
inline constexpr std::array<const char*, 7> DAY_NAMES = {"monday", "tuesday",  "wednesday", "thursday",
                                                         "friday", "saturday", "sunday"};

// A plan as lists show it. No patient (`client_id` absent) makes it a template. Targets are daily,
// in kcal and grams; an absent optional is NULL in the database. Times are ISO 8601 text.
struct MealPlanSummary
{
    QString id;
    QString professional_id;
    std::optional<QString> client_id;
    QString name;
    std::optional<QString> description;
    std::optional<double> target_calories;
    std::optional<double> target_protein;
    std::optional<double> target_carbs;
    std::optional<double> target_fat;
    std::optional<int> water_target_ml;
    std::optional<QString> end_date; // yyyy-mm-dd; absent: open-ended
    bool is_active = false;
    QString created_at;
    QString updated_at;

    friend bool operator==(const MealPlanSummary&, const MealPlanSummary&) = default;
};

// A food of a meal. `quantity` is in `serving_unit`; `serving_size` is the food's reference
// serving when the item was added; the nutrients are already scaled to the quantity.
struct MealItem
{
    QString id;
    QString meal_id;
    QString food_id;
    double quantity = 0;
    double serving_size = 0;
    QString serving_unit = QStringLiteral("g");
    double calories = 0;
    double protein = 0;
    double carbs = 0;
    double fat = 0;
    int order = 0;
    std::optional<FoodSummary> food; // absent when the food is not in the local catalogue

    friend bool operator==(const MealItem&, const MealItem&) = default;
};

struct Meal
{
    QString id;
    QString meal_plan_day_id;
    QString meal_type;
    std::optional<QString> notes;
    int order = 0;
    QList<MealItem> meal_items;

    friend bool operator==(const Meal&, const Meal&) = default;
};

struct MealPlanDay
{
    QString id;
    QString meal_plan_id;
    QString day_name;
    int order = 0;
    QList<Meal> meals;

    friend bool operator==(const MealPlanDay&, const MealPlanDay&) = default;
};

// A plan with its tree: days, their meals, their items, each level ordered by `order`.
struct MealPlanDetail : MealPlanSummary
{
    QList<MealPlanDay> meal_plan_days;

    friend bool operator==(const MealPlanDetail&, const MealPlanDetail&) = default;
};

} // namespace sapor
