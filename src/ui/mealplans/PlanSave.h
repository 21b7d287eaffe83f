#pragma once

#include "domain/mealplans/MealPlanTree.h"

#include <QString>

#include <optional>

namespace sapor {

class MealPlanStore;
struct PlanForm;

// Writes the builder's form through the store: a new plan (`stored` absent) is created with its
// tree; an existing plan is updated and its stored tree brought in line with the form: rows the
// form lacks are deleted, rows with local ids added, changed rows written. Returns the plan id.
// `stored` is a copy: the store patches its own tree while this writes. The form must have
// passed the builder's checks. Throws on the first failing write; the rows written before it
// stay.
QString savePlanForm(MealPlanStore& store, const PlanForm& form, std::optional<MealPlanDetail> stored,
                     const QString& professionalId);

} // namespace sapor
