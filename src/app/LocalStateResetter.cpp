/*
 * Carries out sign-out's local forgetting. It removes every key-value entry under the plan-draft
 * prefix, resets the notification inbox and then runs each registered domain reset in the order it
 * was added.
 */
#include "app/LocalStateResetter.h"

#include "backend/notifications/NotificationInboxStore.h"
#include "core/KeyValueStore.h"

namespace sapor {

void LocalStateResetter::removePlanDrafts()
{
    for (const QString& key : m_keyValues.keys())
        if (key.startsWith(PLAN_DRAFT_PREFIX))
            m_keyValues.remove(key);
}

void LocalStateResetter::resetDomainStores()
{
    m_inbox.reset();
    for (const auto& reset : m_domainResets)
        reset();
}

} // namespace sapor
