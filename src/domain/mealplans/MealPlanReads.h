#pragma once

#include "domain/mealplans/MealPlanTree.h"

#include <QList>
#include <QString>

#include <optional>

namespace sapor {

class Database;

// The nutritionist's plans that are not deleted, newest first; templates only when asked.
QList<MealPlanSummary> readMealPlanSummaries(Database& db, const QString& professionalId, bool templatesOnly);

// The plan that is not deleted, with its days, meals and items that are not deleted, each level
// ordered by `order`, each item with its food from the local catalogue. Nothing when there is no
// such plan. One query per level.
std::optional<MealPlanDetail> readMealPlanDetail(Database& db, const QString& planId);

// The food of the local catalogue, if it is there.
std::optional<FoodSummary> readFoodSummary(Database& db, const QString& foodId);

} // namespace sapor
