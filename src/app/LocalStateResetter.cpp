#include "app/LocalStateResetter.h"

#include "backend/notifications/NotificationInboxStore.h"
#include "core/KeyValueStore.h"
#include "domain/mealplans/MealPlanStore.h"
#include "domain/mealplans/PlanDraft.h"

namespace sapor {

void LocalStateResetter::removePlanDrafts()
{
    clearAllPlanDrafts(m_keyValues);
}

void LocalStateResetter::resetDomainStores()
{
    m_inbox.reset();
    m_mealPlans.reset();
}

} // namespace sapor
