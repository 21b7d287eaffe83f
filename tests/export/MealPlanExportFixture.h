#pragma once

#include "domain/mealplans/NutrientMath.h"
#include "domain/mealplans/TableFoods.h"
#include "export/MealPlanPdf.h"

#include <QList>
#include <QString>

namespace sapor {
class Translator;
}

namespace sapor::test {

// Catalogue labels of the known day names and meal types, else the stored text.
QString dayLabel(const Translator& translator, const QString& dayName);
QString mealTypeLabel(const Translator& translator, const QString& mealType);

// A plan for a patient with targets, in the translator's language: `days` weekdays from
// Monday, each with `mealsPerDay` meals of the known types in order, each with `itemsPerMeal`
// foods of the table in usual portions, nutrients scaled as the builder scales them. Its day
// labelling uses the translator, which must outlive it.
MealPlanExportInput tablePlan(const Translator& translator, int days, int mealsPerDay, int itemsPerMeal);

} // namespace sapor::test
