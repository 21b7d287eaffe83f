#pragma once

#include "backend/ServerOperations.h"
#include "domain/invitations/InviteOutcome.h"
#include "domain/invitations/OpenInvite.h"

#include <QCoroTask>
#include <QHash>
#include <QList>
#include <QObject>
#include <functional>

namespace sapor {

class OnlineStatus;

// Invites by link (service "nutrition") and reminders of pending relations. Invites by link
// exist only on the server: every action needs a connection, nothing is queued, and each answers
// with an outcome instead of throwing. Actions on one invite or relation are serialised (a second
// one while the first runs is refused at once), overlapping list loads let the newest win, and
// after reset() every late answer is handed to its caller but changes nothing here.
class PatientInviteStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<OpenInvite> openInvites;  // newest first
        bool isLoading = false;
        bool loadFailed = false;
        QHash<QString, qint64> cooldownUntil;  // invite or relation id -> epoch ms
        QHash<QString, bool> busy;             // invite or relation id -> an action runs
        QHash<QString, QString> links;         // invite id -> its URL, once known
    };

    struct Dependencies
    {
        ServerOperations& operations;
        OnlineStatus& online;
        // The interface language, sent with an e-mail so it is written in it.
        std::function<QString()> language;
    };

    explicit PatientInviteStore(Dependencies dependencies, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    bool isBusy(const QString& id) const { return m_state.busy.value(id); }

    QCoro::Task<void> loadOpenInvites();
    QCoro::Task<InviteOutcome<InviteLink>> createInvite(QString email);
    // The link of an existing invite, renewed when the server issues a new one.
    QCoro::Task<InviteOutcome<InviteLink>> getLink(QString id, QString email);
    QCoro::Task<InviteOutcome<InviteLink>> updateInviteEmail(QString id, QString email);
    QCoro::Task<InviteOutcome<QString>> deleteInvite(QString id);
    QCoro::Task<InviteOutcome<InviteDelivery>> sendEmail(QString id);
    // The reminder of a pending relation, at most once a day.
    QCoro::Task<InviteOutcome<ResentInvitation>> resendRelation(QString relationId);

    // Sign-out: back to the initial state; answers still in flight change nothing.
    void reset();

Q_SIGNALS:
    void changed();

private:
    // Marks the id busy, or answers false when an action on it already runs.
    bool beginBusy(const QString& id);
    // Clears the mark unless the store was reset since `generation`.
    void endBusy(const QString& id, quint64 generation);
    bool isCurrent(quint64 generation) const { return generation == m_generation; }

    void touch(const QString& id);
    void drop(const QString& id);
    void prependUnlessListed(const OpenInvite& invite);
    QList<OpenInvite> merged(const QList<OpenInvite>& server, quint64 operationAtStart) const;

    Dependencies m_deps;
    State m_state;
    quint64 m_generation = 0;
    quint64 m_listLoad = 0;
    quint64 m_operation = 0;
    QHash<QString, quint64> m_touchedAt;
    QHash<QString, quint64> m_droppedAt;
};

inline const PatientInviteStore::State initialPatientInviteState{};

// The process-wide store, installed by the application at start-up.
PatientInviteStore& usePatientInviteStore();
void installPatientInviteStore(PatientInviteStore* store);

} // namespace sapor
