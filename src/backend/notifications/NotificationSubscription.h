#pragma once

#include "backend/notifications/NotificationInboxStore.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

namespace sapor {

class AuthClient;
class BackendClient;
class DesktopNotices;
class RealtimeChannel;
class RealtimeClient;

// The live notification channel of one signed-in user: joins the private channel "user:" + id,
// stores and shows every known notification it broadcasts, and after every (re)join fetches
// what was missed since the user's backfill cursor.
class NotificationSubscription final : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 LOOK_BACK_MS = 30LL * 24 * 60 * 60 * 1000;
    static constexpr qint64 CURSOR_OVERLAP_MS = 5LL * 60 * 1000;
    static constexpr int BACKFILL_PAGE = 200;

    struct Dependencies
    {
        AuthClient& auth;
        BackendClient& http;
        RealtimeClient& realtime;
        NotificationInboxStore& inbox;
        DesktopNotices& notices;
        // The interface language, for the texts of desktop notifications.
        std::function<QString()> language;
    };

    // Also hands every change of the session's access token to the realtime connection.
    explicit NotificationSubscription(Dependencies dependencies, QObject* parent = nullptr);
    ~NotificationSubscription() override;

    // Starts the subscription of the user; a no-op while it already runs for them.
    void start(const QString& userId);
    void stop();

    bool isActiveFor(const QString& userId) const;

Q_SIGNALS:
    // A backfill pass ended (whatever its result).
    void backfillFinished();
    // A notification of this type arrived live and was stored.
    void received(const QString& type);

private:
    struct State
    {
        QString userId;
        bool cancelled = false;
        QPointer<RealtimeChannel> channel;
        bool backfilling = false;
        bool backfillAgain = false;
    };

    bool isCurrent(const std::shared_ptr<State>& state) const;
    void onBroadcast(const std::shared_ptr<State>& state, const QString& event, const QJsonObject& payload);
    void requestBackfill(const std::shared_ptr<State>& state);
    QCoro::Task<void> runBackfill(std::shared_ptr<State> state);
    QCoro::Task<void> backfillOnce(std::shared_ptr<State> state);

    Dependencies m_deps;
    std::shared_ptr<State> m_current;
};

} // namespace sapor
