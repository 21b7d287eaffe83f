#include "app/LocalStateResetter.h"

#include "backend/notifications/NotificationInboxStore.h"
#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"

namespace sapor {

void LocalStateResetter::removePlanDrafts()
{
    for (const QString& key : m_keyValues.keys())
        if (key.startsWith(SettingKeys::PLAN_DRAFT_PREFIX))
            m_keyValues.remove(key);
}

void LocalStateResetter::resetDomainStores()
{
    m_inbox.reset();
}

} // namespace sapor
