#pragma once

#include "ui/dashboard/PlanOverview.h"

namespace sapor {

class LocalDatabase;

// The nutritionist's meal plans for the dashboard, read from the local mirror, newest first.
// Stands in until the meal-plan store answers the overview itself.
class LocalMealPlanOverview final : public PlanOverview
{
    Q_OBJECT
public:
    explicit LocalMealPlanOverview(LocalDatabase& local) : m_local(local) {}

    void load(const QString& professionalId) override;
    QList<MealPlanSummary> plans() const override { return m_plans; }
    bool isLoading() const override { return false; }

private:
    LocalDatabase& m_local;
    QList<MealPlanSummary> m_plans;
};

} // namespace sapor
