#pragma once

#include "core/Clock.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/mealplans/TableFoods.h"
#include "store/StoreFixture.h"

#include <QStringList>

namespace sapor::test {

inline const QString kNutritionist = QStringLiteral("pro-1");

// The shape of a plan the fixture builds: that many weekdays from Monday, each with meals of
// the known types in order, each with foods of the table in usual portions.
struct PlanShape
{
    int days = 2;
    int mealsPerDay = 2;
    int itemsPerMeal = 2;
};

// A local mirror holding the foods of the table, a meal plan store on it, and a clock that
// moves only when told.
class PlanFixture
{
public:
    PlanFixture();

    Database& db() { return m_file.db(); }
    LocalDatabase& local() { return m_file.local; }
    MealPlanStore& store() { return m_store; }
    ManualClock& clock() { return m_clock; }

    // The id of the local food made from tableFoods()[index] (per 100 g).
    const QString& foodId(int index) const { return m_foodIds.at(index); }

    // A plan built through the store, its rows pending as the store leaves them.
    QString plan(const NewMealPlan& values, const PlanShape& shape = {});
    // A plan named `name` for the patient (a template when empty).
    QString plan(const QString& name, const std::optional<QString>& clientId, const PlanShape& shape = {});

    // Rows of the table matching the condition (SQL with ? parameters).
    int count(const QString& table, const QString& where = QStringLiteral("1"), const QVariantList& params = {});
    // Clears every pending mark, as a push that reached the server does.
    void markAllSynced();

private:
    StoreFile m_file;
    ManualClock m_clock{1'760'000'000'000};
    ScopedClockOverride m_clockOverride{m_clock};
    MealPlanStore m_store{m_file.local};
    QStringList m_foodIds;
};

} // namespace sapor::test
