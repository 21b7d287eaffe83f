/*
 * Reports a user's presence to the backend at most once per local day. It stores the reported date
 * in the key-value store, and concurrent reports for one user share a single call.
 */
#include "backend/LastSeenReporter.h"

#include "backend/ServerOperations.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"

#include <QCoroFuture>
#include <QDebug>
#include <QPromise>

namespace sapor {

namespace {

QString localToday()
{
    return QDateTime::fromMSecsSinceEpoch(appClock().nowMs()).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace

LastSeenReporter::LastSeenReporter(ServerOperations& operations, KeyValueStore& keyValues, OnlineStatus& online)
    : m_operations(operations), m_keyValues(keyValues), m_online(online)
{
}

QCoro::Task<LastSeenOutcome> LastSeenReporter::reportLastSeen(QString userId)
{
    // A second report for the same user awaits the first one's future instead of starting another
    // call.
    if (const auto running = m_inFlight.constFind(userId); running != m_inFlight.constEnd()) {
        QFuture<LastSeenOutcome> shared = *running;
        co_return co_await shared;
    }
    QPromise<LastSeenOutcome> promise;
    promise.start();
    m_inFlight.insert(userId, promise.future());
    const LastSeenOutcome outcome = co_await report(userId);
    // Removed before the result is published, so a report started later runs afresh and then meets
    // the stored date.
    m_inFlight.remove(userId);
    promise.addResult(outcome);
    promise.finish();
    co_return outcome;
}

QCoro::Task<LastSeenOutcome> LastSeenReporter::report(QString userId)
{
    const QString today = localToday();
    // The stored-date check comes first, so a day already reported needs no network.
    if (m_keyValues.value(SettingKeys::lastSeenReported(userId)) == today)
        co_return LastSeenOutcome::Skipped;
    if (!m_online.isOnline())
        co_return LastSeenOutcome::Offline;
    try {
        co_await m_operations.touchLastSeen();
    } catch (const std::exception& error) {
        qDebug().noquote() << "[presence] touch_last_seen failed:" << error.what();
        co_return LastSeenOutcome::Failed;
    }
    // If the date cannot be stored, the outcome is still Reported, so the server is called again
    // on the next report that day. After a Failed call the date is never written, so the next
    // report retries.
    if (!m_keyValues.setValue(SettingKeys::lastSeenReported(userId), today))
        qDebug().noquote() << "[presence] could not remember the report date";
    co_return LastSeenOutcome::Reported;
}

} // namespace sapor
