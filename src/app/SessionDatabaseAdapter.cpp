/*
 * Forwards the session layer's calls to the local database, the sync bookkeeping and the profile
 * row. It adds only a clamp on the unpushed count and a filter over the queued server calls.
 */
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
    // A count above the int range is capped at the largest int, rather than wrapping to a negative
    // number.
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

void SessionDatabaseAdapter::queueServerCall(const QString& fn, const QJsonObject& args)
{
    m_bookkeeping.enqueueRpc(fn, args);
}

QList<QJsonObject> SessionDatabaseAdapter::queuedServerCalls(const QString& fn)
{
    // Keeps the calls of one function name in the bookkeeping's order. A name with no queued calls
    // gives an empty list.
    QList<QJsonObject> calls;
    for (const QueuedRpc& entry : m_bookkeeping.getQueuedRpcs())
        if (entry.fn == fn)
            calls << entry.args;
    return calls;
}

} // namespace sapor
