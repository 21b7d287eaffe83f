#pragma once

#include "backend/SessionServices.h"

namespace sapor {

class KeyValueStore;

// What sign-out forgets above the session layer: the saved meal-plan drafts and the domain
// stores' in-memory state.
class LocalStateResetter final : public LocalStateReset
{
public:
    static inline const QString PLAN_DRAFT_PREFIX = QStringLiteral("mealwright-plan-draft:");

    explicit LocalStateResetter(KeyValueStore& keyValues) : m_keyValues(keyValues) {}

    void removePlanDrafts() override;
    // The domain stores arrive with their screens; each one added here gets its reset.
    void resetDomainStores() override {}

private:
    KeyValueStore& m_keyValues;
};

} // namespace sapor
