#pragma once

#include "backend/notifications/DesktopNotices.h"
#include "backend/notifications/NotificationInboxStore.h"
#include "backend/notifications/NotificationSubscription.h"
#include "backend/realtime/RealtimeClient.h"
#include "store/InboxStorage.h"

namespace sapor {

class AuthClient;
class BackendClient;
class DesktopNotifier;
class LocalDatabase;
struct SessionSnapshot;

// The signed-in user's notifications: the inbox read from the local file when the user
// changes, and the live channel running while a nutritionist is signed in.
class LiveNotifications final
{
public:
    // The live channel connects to the backend `http` talks to.
    LiveNotifications(AuthClient& auth, BackendClient& http, DesktopNotifier& notifier, LocalDatabase& local);

    NotificationInboxStore& inbox() { return m_inbox; }
    NotificationSubscription& subscription() { return m_subscription; }

    // Brings the inbox and the channel in line with the session.
    void follow(const SessionSnapshot& session);

private:
    RealtimeClient m_realtime;
    InboxStorage m_storage;
    NotificationInboxStore m_inbox;
    DesktopNotices m_notices;
    NotificationSubscription m_subscription;
    QString m_loadedUser;
};

} // namespace sapor
