#pragma once

#include "domain/mealplans/MealPlanTree.h"

#include <QList>
#include <QObject>

namespace sapor {

// The nutritionist's meal plans (templates included) as the dashboard counts and lists them,
// newest first. The application adapts the meal-plan store to it.
class PlanOverview : public QObject
{
    Q_OBJECT
public:
    virtual void load(const QString& professionalId) = 0;
    virtual QList<MealPlanSummary> plans() const = 0;
    virtual bool isLoading() const = 0;

Q_SIGNALS:
    void changed();

protected:
    using QObject::QObject;
};

} // namespace sapor
