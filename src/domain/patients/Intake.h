#pragma once

#include "domain/mealplans/NutrientMath.h"

#include <QList>
#include <QString>
#include <optional>

namespace sapor {

// The nutrients of one food_logs row, for its logged quantity.
struct FoodLogNutrients
{
    QString mealType;
    std::optional<double> calories;
    std::optional<double> protein;
    std::optional<double> carbs;
    std::optional<double> fat;
};

// One food log of a day as the patient detail lists it; serving size and unit fall back to the
// food's, and food_name (in the interface language) is absent when the food is not in the local
// catalogue.
struct DailyLogItem
{
    QString id;
    QString client_id;
    std::optional<QString> food_id;
    QString meal_type;
    double quantity = 0;
    std::optional<double> calories;
    std::optional<double> protein;
    std::optional<double> carbs;
    std::optional<double> fat;
    QString logged_at;  // ISO 8601
    std::optional<QString> logged_date;
    std::optional<double> serving_size;
    std::optional<QString> serving_unit;
    std::optional<double> fiber;
    std::optional<QString> source;
    std::optional<QString> notes;
    std::optional<QString> food_name;
    bool operator==(const DailyLogItem&) const = default;
};

struct MealTotals
{
    QString mealType;
    Nutrients totals;
    bool operator==(const MealTotals&) const = default;
};

struct DailySummary
{
    Nutrients totals;
    QList<MealTotals> mealBreakdown;  // one per meal type present, in order of first log
};

// Sums a day's logs, missing values as 0.
DailySummary summarizeDay(const QList<FoodLogNutrients>& logs);

// The daily targets of the active plan; each may be unset.
struct PlanTargets
{
    std::optional<double> calories;
    std::optional<double> protein;
    std::optional<double> carbs;
    std::optional<double> fat;
};

struct NutrientProgress
{
    double total = 0;
    std::optional<double> target;
    int percent = 0;  // 0 without a target
    bool operator==(const NutrientProgress&) const = default;
};

struct IntakeAgainstPlan
{
    NutrientProgress calories;
    NutrientProgress protein;
    NutrientProgress carbs;
    NutrientProgress fat;
};

// A day's totals against the active plan's targets (all unset when there is no active plan).
IntakeAgainstPlan intakeAgainstPlan(const Nutrients& totals, const PlanTargets& targets);

} // namespace sapor
