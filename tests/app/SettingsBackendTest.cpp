// Settings changed while the backend is out of reach show at once and reach the account once it
// is back (the local backend: Postgres + gateway).
#include "Await.h"

#include "app/AccountSettingsAdapter.h"
#include "app/LanguageProfileLink.h"
#include "app/LocalProfileRow.h"
#include "app/SessionDatabaseAdapter.h"
#include "backend/AuthClient.h"
#include "backend/AuthStore.h"
#include "backend/PostgrestQuery.h"
#include "backend/ServerOperations.h"
#include "core/AppError.h"
#include "core/Connectivity.h"
#include "core/Uuid.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "core/SettingKeys.h"
#include "host/fakes/FakeHostServices.h"
#include "i18n/Translator.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"
#include "support/LocalBackend.h"
#include "support/TempDir.h"
#include "sync/CurrentUser.h"
#include "sync/PushFailures.h"
#include "sync/SyncService.h"
#include "ui/shell/ThemeController.h"

#include <QBuffer>
#include <QImage>
#include <QJsonArray>
#include <QTest>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// The real network with an outage that can be switched on; counts the server functions called.
class OutageTransport final : public HttpTransport
{
public:
    // While down, this throws NetworkError before anything is sent or recorded. Otherwise it
    // records the last path segment of each /rpc/ call and forwards the request to the real
    // network: for a path ending in /rpc/merge_notification_prefs, "merge_notification_prefs" is
    // appended. Calls refused during an outage are therefore never counted, and the replayed-once
    // check relies on that.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (down)
            throw NetworkError(QStringLiteral("connection refused"));
        if (request.url.path().contains(QLatin1String("/rpc/")))
            calls.append(request.url.path().section(u'/', -1));
        co_return co_await m_network.send(std::move(request));
    }

    // The tests set and read both fields directly.
    bool down = false;
    QStringList calls;

private:
    NetworkTransport m_network;
};

// A LocalStateReset that does nothing, needed by the AuthStore the fixture builds.
class NoLocalState final : public LocalStateReset
{
public:
    void removePlanDrafts() override {}
    void resetDomainStores() override {}
};

// Answers yes to every confirmation.
class AlwaysConfirm final : public MessageDialogService
{
public:
    QCoro::Task<bool> confirm(QString, QString, Kind) override { co_return true; }
};

// Members are built in declaration order, and many take references to earlier ones (http to
// transport, authStore to sync, database and the rest). Each member must therefore stay below
// everything it is given.
class SettingsBackendTest : public ::testing::Test
{
protected:
    SettingsBackendTest()
    {
        // The service client has its own transport and the service key. Sign-up and server reads
        // therefore go around the outage switch and are not counted in calls.
        service.setAccessToken(backend.serviceKey);
        appTranslator().setLanguage(QStringLiteral("en"));
        // The translator is global, and its profile sync points at this fixture's link. The
        // destructor unhooks it in its body, which runs before languageLink is destroyed.
        appTranslator().setProfileSync(&languageLink);
    }
    ~SettingsBackendTest() override
    {
        appTranslator().setProfileSync(nullptr);
        appTranslator().setLanguage(QStringLiteral("en"));
    }

    // A new nutritionist of its own, so the demo account keeps its settings for other suites.
    void signInAsNewNutritionist()
    {
        // A fresh address each run, so a sign-up never meets an existing account.
        const QString email = QStringLiteral("settings-%1@example.com").arg(newUuid());
        BackendRequest request;
        request.method = "POST";
        request.path = QStringLiteral("auth/v1/signup");
        request.json = QJsonObject{{"email", email},
                                   {"password", PASSWORD},
                                   {"data", QJsonObject{{"full_name", "Elena Ferri"}, {"role", "nutritionist"}}}};
        // The account is created through the service client. Sign-in then goes through the store
        // over the switchable transport, which is up at this point.
        await(service.call(request));
        await(authStore.initialize());
        await(authStore.signIn(email, PASSWORD));
        // The profile and its notification_prefs arrive after sign-in returns, so this waits up to
        // 10 seconds for both.
        ASSERT_TRUE(QTest::qWaitFor([&] { return profile() && profile()->notification_prefs; }, 10000));
    }

    std::optional<UserProfile> profile() const { return authStore.state().profile; }

    // Reads the server's row through the service client, so it still works while the outage is on.
    // A profile must already be loaded, since its id is dereferenced.
    QJsonObject serverProfile()
    {
        return await(service.call(PostgrestQuery::select("profiles").eq("id", profile()->id).request()))
            .toArray()
            .first()
            .toObject();
    }

    static inline const QString PASSWORD = QStringLiteral("settings-test-password");
    const LocalBackend backend = LocalBackend::fromEnvironment();
    const BackendSettings settings{QUrl(backend.baseUrl), backend.anonKey};
    OutageTransport transport;
    BackendClient http{settings, transport};
    NetworkTransport serviceTransport;
    BackendClient service{settings, serviceTransport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    TempDir dir;
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};
    SyncBookkeeping bookkeeping{local};
    LocalProfileRow profileRow{local, bookkeeping};
    // Online status is set by hand, and the test flips it together with transport.down.
    ManualOnlineStatus online{true};
    PushFailureList failures;
    SyncService sync{{local, bookkeeping, http, currentUserFrom(auth), online, failures}};
    SessionDatabaseAdapter database{local, bookkeeping, profileRow};
    NoLocalState localState;
    AlwaysConfirm dialog;
    MemoryKeyValueStore keyValues;
    ServerOperations operations{http};
    AuthStore authStore{{auth, operations, database, sync, localState, dialog, keyValues}};
    AccountSettingsAdapter account{authStore, operations};
    LanguageProfileLink languageLink{{auth, operations, profileRow, failures}};
    fakes::FakeDarkModePreference systemTheme;
    fakes::FakeWindowControl window;
    ThemeController theme{keyValues, systemTheme, window};
};

TEST_F(SettingsBackendTest, LanguageThemeAndNotificationsChosenOfflineShowAtOnceAndReachTheAccountWhenBack)
{
    signInAsNewNutritionist();
    // The controller starts before a theme is chosen.
    theme.start();
    const QJsonObject before = serverProfile();
    ASSERT_EQ(before["language"].toString(), "en");
    ASSERT_FALSE(before["notification_prefs"].toObject().contains("patient_logged_meal"));

    // Transport and online status go down together.
    transport.down = true;
    online.setOnline(false);
    appTranslator().setLanguage(QStringLiteral("it"));
    theme.choose(ThemeSetting::Light);
    // Offline, the preference change does not fail; it is queued for replay.
    await(account.updateProfile({{"notification_prefs", QJsonObject{{"patient_logged_meal", true}}}}));

    // Shown at once: the interface language, the theme, the switch.
    EXPECT_EQ(appTranslator().currentLanguage(), "it");
    // Translated text switches to the new language at once.
    EXPECT_EQ(translate(QStringLiteral("settings.title")), QStringLiteral("Impostazioni"));
    EXPECT_FALSE(theme.isDark());
    EXPECT_EQ(keyValues.value(SettingKeys::THEME), "light");
    EXPECT_EQ(account.profile()->notification_prefs->value("patient_logged_meal"), true);
    // Waiting: the profile row for the push, the preference change in the call queue.
    EXPECT_GE(bookkeeping.countUnpushedRows(), 2);
    // A sync while still down pushes nothing, so the server keeps "en".
    await(sync.syncOnce());
    EXPECT_EQ(serverProfile()["language"].toString(), "en");

    transport.down = false;
    online.setOnline(true);
    // With the backend back, one sync pushes the row and replays the queued call.
    await(sync.syncOnce());

    const QJsonObject after = serverProfile();
    EXPECT_EQ(after["language"].toString(), "it");
    EXPECT_EQ(after["notification_prefs"].toObject().value("patient_logged_meal"), true);
    // Exactly one merge call is counted. The offline attempt threw before it could be counted, and
    // the replay counted once.
    EXPECT_EQ(transport.calls.count("merge_notification_prefs"), 1) << "replayed once";
    EXPECT_TRUE(bookkeeping.getQueuedRpcs().isEmpty());
    EXPECT_EQ(bookkeeping.countUnpushedRows(), 0);
    // The theme belongs to this device: it stays as chosen and nothing of it is sent.
    EXPECT_EQ(keyValues.value(SettingKeys::THEME), "light");
    // The server profile has no theme field.
    EXPECT_FALSE(after.contains("theme"));

    // Online again, a change goes straight to the server.
    await(account.updateProfile({{"notification_prefs", QJsonObject{{"patient_logged_meal", false}}}}));
    // Online, the change reaches the server without going through the queue, and the call count
    // rises to 2.
    EXPECT_EQ(serverProfile()["notification_prefs"].toObject().value("patient_logged_meal"), false);
    EXPECT_EQ(transport.calls.count("merge_notification_prefs"), 2);
    EXPECT_TRUE(bookkeeping.getQueuedRpcs().isEmpty());
}

TEST_F(SettingsBackendTest, TheAvatarIsReadBackFromThisBackendsAvatarsBucketOnly)
{
    signInAsNewNutritionist();
    // A 40 by 40 image is encoded as PNG bytes in memory.
    QImage image(QSize(40, 40), QImage::Format_RGB32);
    image.fill(Qt::darkGreen);
    QByteArray picture;
    QBuffer buffer(&picture);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");

    const QString address = await(account.uploadAvatar(picture, QStringLiteral("image/png")));
    // Downloading the returned address gives back the same bytes.
    EXPECT_EQ(await(account.downloadAvatar(address)), picture);

    // Each of the following is refused with AppError: another host, a path climbing out of the
    // bucket with ../, the bare bucket with no object, and text that is not an address.
    const QString bucket = backend.baseUrl + QStringLiteral("/storage/v1/object/public/avatars/");
    for (const QString& elsewhere : {QStringLiteral("https://elsewhere.test/storage/v1/object/public/avatars/a/avatar.png"),
                                     bucket + QStringLiteral("../../../rest/v1/profiles"), bucket,
                                     QStringLiteral("not an address")})
        EXPECT_THROW(await(account.downloadAvatar(elsewhere)), AppError) << elsewhere.toStdString();
    // A well-formed address inside the bucket, for an object that does not exist, gets a
    // BackendError instead.
    EXPECT_THROW(await(account.downloadAvatar(bucket + QStringLiteral("nobody/avatar.png"))), BackendError);
}

} // namespace
