#pragma once

#include <QList>
#include <QString>

namespace sapor {

// Rows below a meal-plan tree row that live in one table: the table and the statement that
// selects their ids, given the parent's id as its only parameter.
struct PlanDescendants
{
    QString table;
    QString idsSql;
};

// The descendants of a row of meal_plans, meal_plan_days or meals, deepest first (items, then
// meals, then days), found by the parent links of the table registry; empty for every other table.
const QList<PlanDescendants>& planDescendantsOf(const QString& table);

} // namespace sapor
