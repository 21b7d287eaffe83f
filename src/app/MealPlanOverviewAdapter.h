#pragma once

#include "ui/dashboard/PlanOverview.h"

namespace sapor {

class MealPlanStore;

// The dashboard's view of the meal-plan store: every plan of the nutritionist, templates
// included, newest first.
class MealPlanOverviewAdapter final : public PlanOverview
{
    Q_OBJECT
public:
    explicit MealPlanOverviewAdapter(MealPlanStore& plans);

    void load(const QString& professionalId) override;
    QList<MealPlanSummary> plans() const override;
    bool isLoading() const override;

private:
    MealPlanStore& m_plans;
};

} // namespace sapor
