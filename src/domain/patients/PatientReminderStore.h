#pragma once

#include "backend/ServerOperations.h"
#include "domain/patients/Attention.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>
#include <optional>

namespace sapor {

class OnlineStatus;

// Sends send_patient_reminder for a client and reason; a rate limit is an answer, other
// failures throw.
using ReminderSender = std::function<QCoro::Task<ReminderResult>(QString clientId, QString reason)>;

// The reminder a patient needing attention can be sent: "no_logs", "plan_ending" or
// "measurement", or none.
std::optional<QString> reminderCategory(const QList<AttentionReason>& reasons);

// Reminders sent from the dashboard, and when each patient may be reminded again. Reminders are
// server work that must not be replayed late: they are sent at once, never queued.
class PatientReminderStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QHash<QString, qint64> nextAllowedAt;  // client id -> epoch milliseconds
        QSet<QString> sending;
    };

    enum class Outcome { Ok, Busy, RateLimited, Offline, Error };
    struct Result
    {
        Outcome outcome;
        QString errorText;  // the user-facing text of an Error
    };

    PatientReminderStore(ReminderSender send, OnlineStatus& online, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    // Whether the client may be reminded at that instant.
    bool isWaiting(const QString& clientId, qint64 nowMs) const;

    QCoro::Task<Result> remind(QString clientId, QString reason);

Q_SIGNALS:
    void changed();

private:
    ReminderSender m_send;
    OnlineStatus& m_online;
    State m_state;
};

} // namespace sapor
