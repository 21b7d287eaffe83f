/*
 * Builds the realtime client from the backend settings, the inbox over local storage, and the
 * subscription over all of them. follow() then brings the inbox and the live channel in line with
 * each session change.
 */
#include "app/LiveNotifications.h"

#include "backend/BackendClient.h"
#include "i18n/Translator.h"
#include "ui/shell/ShellSession.h"

namespace sapor {

// This order matches the declaration order in the header: storage before inbox, and inbox and
// notices before subscription.
LiveNotifications::LiveNotifications(AuthClient& auth, BackendClient& http, DesktopNotifier& notifier,
                                     LocalDatabase& local)
    : m_realtime(http.settings())
    , m_storage(local)
    , m_inbox(m_storage)
    , m_notices(notifier)
    , m_subscription({auth, http, m_realtime, m_inbox, m_notices, [] { return appTranslator().currentLanguage(); }})
{
}

void LiveNotifications::follow(const SessionSnapshot& session)
{
    const bool signedIn = session.isAuthenticated && !session.userId.isEmpty();
    if (!signedIn) {
        m_subscription.stop();
        // Forgetting the user makes the next sign-in reload the inbox, even for the same account.
        m_loadedUser.clear();
        return;
    }
    if (session.userId != m_loadedUser) {
        // The channel is stopped before the inbox switches to the new user.
        m_subscription.stop();
        m_inbox.load(session.userId);
        m_loadedUser = session.userId;
    }
    // The channel runs only once the profile has loaded with the nutritionist role. start may be
    // called again for a user already followed.
    if (session.profileLoaded && session.role == QLatin1String("nutritionist"))
        m_subscription.start(session.userId);
    else
        m_subscription.stop();
}

} // namespace sapor
