#pragma once

#include "backend/SessionServices.h"

namespace sapor {

class KeyValueStore;
class NotificationInboxStore;

// What sign-out forgets above the session layer: the saved meal-plan drafts and the domain
// stores' in-memory state.
class LocalStateResetter final : public LocalStateReset
{
public:
    LocalStateResetter(KeyValueStore& keyValues, NotificationInboxStore& inbox)
        : m_keyValues(keyValues), m_inbox(inbox) {}

    void removePlanDrafts() override;
    // Every domain store in memory returns to its initial state.
    void resetDomainStores() override;

private:
    KeyValueStore& m_keyValues;
    NotificationInboxStore& m_inbox;
};

} // namespace sapor
