#include "app/SessionDatabaseAdapter.h"

#include "app/LocalProfileRow.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"

#include <limits>

namespace sapor {

bool SessionDatabaseAdapter::initializeDatabase()
{
    return m_local.initializeDatabase();
}

void SessionDatabaseAdapter::clearAllLocalData()
{
    m_local.clearAllLocalData();
}

int SessionDatabaseAdapter::countUnpushedRows()
{
    const qint64 count = m_bookkeeping.countUnpushedRows();
    return static_cast<int>(std::min<qint64>(count, std::numeric_limits<int>::max()));
}

std::optional<QJsonObject> SessionDatabaseAdapter::readProfile(const QString& userId)
{
    return m_profile.read(userId);
}

void SessionDatabaseAdapter::writeProfileFields(const QString& userId, const QJsonObject& columns)
{
    m_profile.write(userId, columns);
}

} // namespace sapor
