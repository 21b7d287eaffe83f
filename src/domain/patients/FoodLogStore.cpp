/*
 * Holds one patient day's food logs and totals, plus logging adherence across clients, all read
 * from the local database on request. Every state change is announced through the changed signal.
 * The two day loads run through readDay, which brackets the read with isLoading and records a
 * friendly error message before rethrowing. loadAdherence instead turns a failure into a log line
 * and clears adherence. A process-wide pointer set by installFoodLogStore backs useFoodLogStore,
 * so the install has to come before any use.
 */
#include "domain/patients/FoodLogStore.h"

#include "backend/ErrorRules.h"
#include "core/Clock.h"
#include "domain/patients/ActivityReads.h"
#include "domain/patients/DayNumbers.h"
#include "domain/patients/IntakeReads.h"
#include "i18n/Translator.h"
#include "store/LocalDatabase.h"

#include <QDebug>

namespace sapor {
namespace {

FoodLogStore* processStore = nullptr;

} // namespace

FoodLogStore::FoodLogStore(LocalDatabase& local, QObject* parent) : QObject(parent), m_local(local) {}

template <typename Read>
void FoodLogStore::readDay(Read&& read)
{
    // changed is emitted before the read so listeners see the loading flag and the cleared error.
    m_state.isLoading = true;
    m_state.error.reset();
    Q_EMIT changed();
    try {
        read(m_local.database());
    } catch (const std::exception& error) {
        m_state.error = friendlyErrorMessage(error);
        m_state.isLoading = false;
        Q_EMIT changed();
        // The exception is rethrown only after the state is settled, so the caller still sees the
        // failure while listeners already have the message.
        throw;
    }
    m_state.isLoading = false;
    Q_EMIT changed();
}

void FoodLogStore::loadDailyLogs(const QString& clientId, const QString& date)
{
    readDay([&](Database& db) {
        m_state.dailyLogs = readDailyLogItems(db, clientId, date, appTranslator().currentLanguage());
    });
}

void FoodLogStore::loadDailySummary(const QString& clientId, const QString& date)
{
    readDay([&](Database& db) { m_state.dailySummary = summarizeDay(readDayFoodLogs(db, clientId, date)); });
}

void FoodLogStore::loadAdherence(const QStringList& clientIds)
{
    try {
        const qint64 today = localDayNumber(appClock().now());
        // An empty client list skips the database, but computeAdherence still runs over no logs.
        const QList<LoggedDay> logs = clientIds.isEmpty()
            ? QList<LoggedDay>()
            : readLoggedDaysSince(m_local.database(), clientIds, dateTextOf(today - kAdherenceLookbackDays));
        m_state.adherence = computeAdherence(clientIds, logs, today);
    } catch (const std::exception& error) {
        qWarning().noquote() << "Error computing adherence:" << error.what();
        m_state.adherence.reset();
    }
    // changed fires after both success and failure.
    Q_EMIT changed();
}

void FoodLogStore::reset()
{
    // This copies the default-constructed state, so lists are emptied and all optionals are unset.
    m_state = initialFoodLogState;
    Q_EMIT changed();
}

FoodLogStore& useFoodLogStore()
{
    // The assertion only checks in debug builds.
    Q_ASSERT_X(processStore, "useFoodLogStore", "the application installs the food log store at start-up");
    return *processStore;
}

void installFoodLogStore(FoodLogStore* store)
{
    // The pointer is not owned here; the installed store must outlive every useFoodLogStore call.
    processStore = store;
}

} // namespace sapor
