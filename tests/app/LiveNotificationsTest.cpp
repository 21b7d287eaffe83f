// The application's notification wiring against the local backend: the inbox follows the
// signed-in user and the live channel runs only for a nutritionist.
#include "Await.h"

#include "app/LiveNotifications.h"
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "core/SecretStore.h"
#include "host/fakes/FakeHostServices.h"
#include "store/LocalDatabase.h"
#include "support/LocalBackend.h"
#include "support/TempDir.h"
#include "ui/shell/ShellSession.h"

#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

TEST(LiveNotificationsTest, TheInboxFollowsTheUserAndANutritionistsChannelBackfills)
{
    const LocalBackend backend = LocalBackend::fromEnvironment();
    const BackendSettings settings{QUrl(backend.baseUrl), backend.anonKey};
    NetworkTransport transport;
    BackendClient http{settings, transport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    TempDir dir;
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};
    ASSERT_TRUE(local.initializeDatabase());
    fakes::FakeNotifier notifier;
    LiveNotifications live(auth, http, notifier, local);
    const NotificationInboxStore::State& inbox = live.inbox().state();

    const QString userId =
        await(auth.signInWithPassword(seedSetting("SAPOR_DEMO_EMAIL"), seedSetting("SAPOR_DEMO_PASSWORD"))).user.id;
    SessionSnapshot session{.isLoading = false, .isAuthenticated = true, .profileLoaded = false, .userId = userId};

    // Signed in, profile still loading: the stored inbox is read, nothing is fetched.
    live.follow(session);
    EXPECT_EQ(inbox.ownerId, userId);
    QTest::qWait(300);
    EXPECT_TRUE(inbox.entries.isEmpty());

    // A nutritionist's profile: the channel joins and its backfill brings the seeded notifications.
    session.profileLoaded = true;
    session.role = QStringLiteral("nutritionist");
    live.follow(session);
    ASSERT_TRUE(QTest::qWaitFor([&] { return inbox.entries.size() >= 5; }, 15000));

    // Signed out and back in: the inbox comes back from the local file.
    live.follow({.isLoading = false});
    live.inbox().reset();
    session.role = QStringLiteral("client");
    live.follow(session);
    EXPECT_GE(inbox.entries.size(), 5);
}

} // namespace
