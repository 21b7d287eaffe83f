#pragma once

#include "sync/WriteGate.h"

#include <QCoroTask>
#include <QString>

namespace sapor {

class BackendClient;
class LocalDatabase;

// Re-reads the signed-in nutritionist's whole slice of the backend and merges it into the
// mirror: own profile, relations, patient profiles, meal plan trees, patient logs in chunks of
// 100 patients, foods. A local row with unsent work is never overwritten or removed, and nothing
// is removed on the strength of an incomplete read (or, for patient logs, an empty one).
class ServerPull
{
public:
    static constexpr int CLIENT_CHUNK_SIZE = 100;
    static constexpr int MEAL_PLAN_PAGE_SIZE = 200;
    static constexpr int FOOD_CACHE_LIMIT = 500;
    static constexpr int CHILD_ARRAY_CAP = 1000;

    ServerPull(LocalDatabase& local, BackendClient& backend) : m_local(local), m_backend(backend) {}

    // Each step logs its own failure and the next one runs; never throws. True when every read
    // reached the end of its scope and all it read was merged and reconciled.
    QCoro::Task<bool> pullServerRows(QString userId, WriteGate gate);

private:
    LocalDatabase& m_local;
    BackendClient& m_backend;
};

} // namespace sapor
