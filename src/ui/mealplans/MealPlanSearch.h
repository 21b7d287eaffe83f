#pragma once

#include "ui/shell/SearchPalette.h"

namespace sapor {

class MealPlanStore;

// The search palette's meal plan entries: every listed plan, opening it in the builder.
QList<SearchItem> mealPlanSearchItems(const MealPlanStore& plans);

} // namespace sapor
