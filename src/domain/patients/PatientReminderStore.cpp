/*
 * Decides which reminder fits a patient's attention reasons and sends reminders while tracking
 * which clients are being sent to and when each may be reminded next. remind refuses at once when
 * a send is already running for the client, when the server's last rate limit has not passed or
 * when offline; otherwise it marks the client as sending, awaits the sender and records the
 * server's next allowed time. changed is emitted when sending starts and again when it ends.
 */
#include "domain/patients/PatientReminderStore.h"

#include "backend/ErrorRules.h"
#include "core/Clock.h"
#include "core/Connectivity.h"

#include <QPointer>

namespace sapor {

// Priority follows the checks: missing logs first, then a plan ending, then measurements, e.g.
// reasons PlanEnding and NeverMeasured give "plan_ending"; other kinds alone give none.
std::optional<QString> reminderCategory(const QList<AttentionReason>& reasons)
{
    const auto has = [&](std::initializer_list<AttentionKind> kinds) {
        return std::any_of(reasons.begin(), reasons.end(), [&](const AttentionReason& reason) {
            return std::find(kinds.begin(), kinds.end(), reason.kind) != kinds.end();
        });
    };
    if (has({AttentionKind::NoLog, AttentionKind::NeverLogged}))
        return QStringLiteral("no_logs");
    if (has({AttentionKind::PlanEnding}))
        return QStringLiteral("plan_ending");
    if (has({AttentionKind::StaleMeasurement, AttentionKind::NeverMeasured}))
        return QStringLiteral("measurement");
    return std::nullopt;
}

PatientReminderStore::PatientReminderStore(ReminderSender send, OnlineStatus& online, QObject* parent)
    : QObject(parent), m_send(std::move(send)), m_online(online)
{
}

bool PatientReminderStore::isWaiting(const QString& clientId, qint64 nowMs) const
{
    // A client never rate limited reads 0, so it waits only while its stored time is still later
    // than nowMs.
    return m_state.nextAllowedAt.value(clientId, 0) > nowMs;
}

QCoro::Task<PatientReminderStore::Result> PatientReminderStore::remind(QString clientId, QString reason)
{
    // A second call for the same client while one is in flight returns Busy instead of sending
    // twice.
    if (m_state.sending.contains(clientId))
        co_return Result{Outcome::Busy, {}};
    if (isWaiting(clientId, appClock().nowMs()))
        co_return Result{Outcome::RateLimited, {}};
    if (!m_online.isOnline())
        co_return Result{Outcome::Offline, {}};

    // The store may be destroyed during the await; the guard stops the code after it from touching
    // freed members.
    QPointer<PatientReminderStore> self(this);
    m_state.sending.insert(clientId);
    Q_EMIT changed();
    Result result{Outcome::Error, {}};
    std::optional<qint64> nextAllowedAt;
    try {
        // A rate-limited answer still carries the next allowed time, which is recorded like a
        // successful one.
        const ReminderResult answer = co_await m_send(clientId, reason);
        nextAllowedAt = answer.nextAllowedMs;
        result.outcome = answer.rateLimited ? Outcome::RateLimited : Outcome::Ok;
    } catch (const std::exception& error) {
        // Only std::exception is caught; the outcome stays Error and no next allowed time is
        // recorded.
        result.errorText = friendlyErrorMessage(error);
    }
    // When the store is gone its state is left alone and only the result is returned.
    if (!self)
        co_return result;
    if (nextAllowedAt)
        m_state.nextAllowedAt.insert(clientId, *nextAllowedAt);
    m_state.sending.remove(clientId);
    Q_EMIT changed();
    co_return result;
}

} // namespace sapor
