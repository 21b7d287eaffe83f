#include "app/MealPlanOverviewAdapter.h"

#include "domain/mealplans/MealPlanStore.h"

#include <QDebug>

namespace sapor {

MealPlanOverviewAdapter::MealPlanOverviewAdapter(MealPlanStore& plans)
    : m_plans(plans)
{
    connect(&m_plans, &MealPlanStore::changed, this, &PlanOverview::changed);
}

void MealPlanOverviewAdapter::load(const QString& professionalId)
{
    try {
        m_plans.loadMealPlans(professionalId);
    } catch (const std::exception& failure) {
        // The store keeps the user's message in its state; the dashboard shows what it holds.
        qWarning().noquote() << "[dashboard] reading the meal plans failed:" << failure.what();
    }
}

QList<MealPlanSummary> MealPlanOverviewAdapter::plans() const
{
    return m_plans.state().mealPlans;
}

bool MealPlanOverviewAdapter::isLoading() const
{
    return m_plans.state().isLoading;
}

} // namespace sapor
