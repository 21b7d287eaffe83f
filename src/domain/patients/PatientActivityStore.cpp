/*
 * Loads each listed client's activity snapshot from the local database as of today's local day and
 * keeps it together with loaded and error flags. changed is emitted after every load or reset.
 * Unreadable meal plan end dates are logged once per distinct text for the store's whole lifetime,
 * because the set of warned dates survives reset.
 */
#include "domain/patients/PatientActivityStore.h"

#include "core/Clock.h"
#include "domain/patients/ActivityReads.h"
#include "domain/patients/DayNumbers.h"
#include "store/LocalDatabase.h"

#include <QDebug>

namespace sapor {
namespace {

PatientActivityStore* processStore = nullptr;

} // namespace

PatientActivityStore::PatientActivityStore(LocalDatabase& local, QObject* parent) : QObject(parent), m_local(local)
{
}

void PatientActivityStore::load(const QStringList& clientIds)
{
    try {
        ActivitySnapshots snapshots;
        // An empty list skips the read and leaves the snapshots empty, yet still marks them
        // loaded.
        if (!clientIds.isEmpty()) {
            const qint64 today = localDayNumber(appClock().now());
            snapshots = activitySnapshots(clientIds, readActivityRows(m_local.database(), clientIds, today), today);
        }
        // Warnings are logged only after a successful read, before the state is replaced.
        warnOnce(snapshots.unreadableEndDates);
        m_state = {std::move(snapshots.byClient), true, false};
    } catch (const std::exception& error) {
        qWarning().noquote() << "Error loading patient activity:" << error.what();
        // A failure clears the snapshots and sets error instead of loaded.
        m_state = {{}, false, true};
    }
    Q_EMIT changed();
}

void PatientActivityStore::warnOnce(const QStringList& unreadableEndDates)
{
    for (const QString& endDate : unreadableEndDates) {
        if (!m_warnedEndDates.contains(endDate)) {
            m_warnedEndDates.insert(endDate);
            qWarning().noquote() << "Ignoring unparseable meal plan end_date:" << endDate;
        }
    }
}

void PatientActivityStore::reset()
{
    // m_warnedEndDates is kept, so a date that was already warned about stays quiet after
    // sign-out.
    m_state = initialPatientActivityState;
    Q_EMIT changed();
}

PatientActivityStore& usePatientActivityStore()
{
    Q_ASSERT_X(processStore, "usePatientActivityStore", "the application installs the activity store at start-up");
    return *processStore;
}

void installPatientActivityStore(PatientActivityStore* store)
{
    // The pointer is not owned here; the installed store must outlive every
    // usePatientActivityStore call.
    processStore = store;
}

} // namespace sapor
