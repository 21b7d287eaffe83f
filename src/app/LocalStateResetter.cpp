#include "app/LocalStateResetter.h"

#include "backend/notifications/NotificationInboxStore.h"
#include "core/KeyValueStore.h"
#include "domain/mealplans/PlanDraft.h"

namespace sapor {

void LocalStateResetter::removePlanDrafts()
{
    clearAllPlanDrafts(m_keyValues);
}

void LocalStateResetter::resetDomainStores()
{
    m_inbox.reset();
    for (const std::function<void()>& reset : m_storeResets)
        reset();
}

} // namespace sapor
