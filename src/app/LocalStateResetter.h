#pragma once

#include "backend/SessionServices.h"

#include <QList>
#include <functional>

namespace sapor {

class KeyValueStore;
class NotificationInboxStore;

// What sign-out forgets above the session layer: the saved meal-plan drafts and the domain
// stores' in-memory state.
class LocalStateResetter final : public LocalStateReset
{
public:
    static inline const QString PLAN_DRAFT_PREFIX = QStringLiteral("mealwright-plan-draft:");

    LocalStateResetter(KeyValueStore& keyValues, NotificationInboxStore& inbox)
        : m_keyValues(keyValues), m_inbox(inbox) {}

    void removePlanDrafts() override;
    // Every domain store in memory returns to its initial state.
    void resetDomainStores() override;
    // Adds a domain's reset to those run at sign-out.
    void addDomainReset(std::function<void()> reset) { m_domainResets.append(std::move(reset)); }

private:
    KeyValueStore& m_keyValues;
    NotificationInboxStore& m_inbox;
    QList<std::function<void()>> m_domainResets;
};

} // namespace sapor
