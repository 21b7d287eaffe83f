#include "sync/ServerIds.h"

namespace sapor {

namespace {

constexpr qsizetype kUuidTextLength = 36;

// The UUID the id spells in canonical form (lower case, no braces), or a null one.
QUuid canonicalUuid(const QString& id)
{
    if (id.size() != kUuidTextLength)
        return {};
    const QUuid uuid = QUuid::fromString(id);
    return !uuid.isNull() && uuid.toString(QUuid::WithoutBraces) == id ? uuid : QUuid();
}

} // namespace

void ServerIds::insert(const QString& id)
{
    if (const QUuid uuid = canonicalUuid(id); !uuid.isNull())
        m_uuids.insert(uuid);
    else
        m_others.insert(id);
}

bool ServerIds::contains(const QString& id) const
{
    const QUuid uuid = canonicalUuid(id);
    return uuid.isNull() ? m_others.contains(id) : m_uuids.contains(uuid);
}

} // namespace sapor
