/*
 * Holds one patient's recent daily water totals for the screens. loadRecent builds a zero-filled
 * run of days, adds the mirror's logs into it and emits changed twice, once on start and once at
 * the end. reset returns to the initial state. The process-wide instance is reached through a
 * pointer that installWaterLogStore sets.
 */
#include "domain/patients/WaterLogStore.h"

#include "backend/ErrorRules.h"
#include "domain/patients/IntakeReads.h"
#include "store/LocalDatabase.h"

namespace sapor {
namespace {

WaterLogStore* processStore = nullptr;

} // namespace

WaterLogStore::WaterLogStore(LocalDatabase& local, QObject* parent) : QObject(parent), m_local(local) {}

void WaterLogStore::loadRecent(const QString& clientId, const QString& endDate, int days)
{
    // Reads run to completion on the logic thread, so each request is the newest when it ends.
    ++m_state.requestId;
    m_state.isLoading = true;
    m_state.error.reset();
    Q_EMIT changed();
    try {
        QList<WaterDay> totals = emptyWaterDays(endDate, days);
        // The read spans from the first to the last built day, so only logs inside the shown range
        // are fetched and summed.
        addWaterLogs(totals, readWaterLogs(m_local.database(), clientId, totals.first().date, totals.last().date));
        m_state.days = std::move(totals);
    } catch (const std::exception& error) {
        m_state.error = friendlyErrorMessage(error);
        // Clearing the days instead of keeping the previous load means an error is never shown
        // beside an older patient's or range's totals.
        m_state.days.clear();
    }
    m_state.isLoading = false;
    Q_EMIT changed();
}

void WaterLogStore::reset()
{
    m_state = initialWaterLogState;
    Q_EMIT changed();
}

WaterLogStore& useWaterLogStore()
{
    Q_ASSERT_X(processStore, "useWaterLogStore", "the application installs the water log store at start-up");
    return *processStore;
}

void installWaterLogStore(WaterLogStore* store)
{
    processStore = store;
}

} // namespace sapor
