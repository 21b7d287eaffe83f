#pragma once

#include "domain/mealplans/NutrientMath.h"

#include <QList>
#include <QString>

namespace sapor::test {

// A food of the USDA SR28 table (server/seed/foods/sr28_foods.csv) with its values per 100 g.
struct TableFood
{
    QString ndbNumber;
    QString name;
    Nutrients per100g;
    double portionGrams = 100;
};

const QList<TableFood>& tableFoods();

} // namespace sapor::test
