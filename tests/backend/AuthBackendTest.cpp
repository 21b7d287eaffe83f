// The session and server operations against the local backend (Postgres + gateway).
#include "Await.h"
#include "core/SettingKeys.h"
#include "FakeSessionServices.h"

#include "backend/AuthClient.h"
#include "backend/AuthStore.h"
#include "backend/ServerOperations.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "core/Uuid.h"
#include "support/LocalBackend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// A client account, not a nutritionist, used to hit the role gate.
const QString PATIENT_EMAIL = QStringLiteral("patient01@altaviasapor.test");

// The real network, with an outage switch.
class SwitchableTransport final : public HttpTransport
{
public:
    // While down, this throws before the request reaches the network; otherwise it passes the
    // request through.
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        if (down)
            throw NetworkError(QStringLiteral("fetch failed: Connection refused"));
        co_return co_await m_network.send(std::move(request));
    }
    bool down = false;

private:
    NetworkTransport m_network;
};

// One device: its secret store and key-value store outlive the sessions started on it.
struct Device
{
    // Connection settings come from the environment. The secret store, the key-value store and the
    // fakes that write to the shared journal all belong to the device, so a later App sees what an
    // earlier one left. The journal entries checked include "db.clear", "sync.once" and
    // "sync.start".
    LocalBackend backend = LocalBackend::fromEnvironment();
    BackendSettings settings{QUrl(backend.baseUrl), backend.anonKey};
    MemorySecretStore secrets;
    MemoryKeyValueStore keyValues;
    Journal journal;
    FakeDatabase database{journal};
    FakeSync sync{journal};
    FakeLocalState localState{journal};
    FakeDialog dialog;
};

// One run of the application on a device.
struct App
{
    // Each App has its own transport and so its own outage switch. store comes last because it is
    // given references to auth, operations and the device's parts, and members are built in
    // declaration order.
    explicit App(Device& device)
        : device(device), http(device.settings, transport), auth(http, device.secrets), operations(http),
          store({auth, operations, device.database, device.sync, device.localState, device.dialog, device.keyValues})
    {
    }

    // Signs in and waits for the signed-in handler's profile load, which runs beside the sign-in.
    void signIn(const QString& email)
    {
        // After sign-in returns, events are processed in passes of up to 20 ms, for up to 5
        // seconds, until the loaded profile matches the session's user. A profile left from an
        // older account does not count.
        await(store.signIn(email, seedSetting("SAPOR_DEMO_PASSWORD")));
        QElapsedTimer waited;
        waited.start();
        const auto loaded = [this] {
            return store.state().profile && auth.session() && store.state().profile->id == auth.session()->user.id;
        };
        while (!loaded() && waited.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        ASSERT_TRUE(loaded());
    }
    // The stored session text, or an empty optional when none is stored.
    std::optional<QString> storedSession() { return await(device.secrets.read(device.settings.sessionStorageKey())); }
    // Rewrites the stored session's expiry, as if time had passed.
    void expireStoredSessionIn(qint64 seconds)
    {
        // Requires a stored session, since it is dereferenced unchecked. expires_at becomes now
        // plus the given seconds, so 60 puts it one minute from expiry.
        QJsonObject session = QJsonDocument::fromJson(storedSession()->toUtf8()).object();
        session.insert("expires_at", double(appClock().nowSeconds() + seconds));
        await(device.secrets.write(device.settings.sessionStorageKey(), QString::fromUtf8(QJsonDocument(session).toJson())));
    }

    Device& device;
    SwitchableTransport transport;
    BackendClient http;
    AuthClient auth;
    ServerOperations operations;
    AuthStore store;
};

} // namespace

TEST(AuthBackend, PasswordSignInAndTheWrongPasswordMessage)
{
    Device device;
    App app(device);
    await(app.store.initialize());

    // The wrong password throws, the store keeps the server's message as its error, and no session
    // is stored.
    EXPECT_THROW(await(app.store.signIn(seedSetting("SAPOR_DEMO_EMAIL"), QStringLiteral("not the password"))), BackendError);
    EXPECT_EQ(app.store.state().error, "Invalid login credentials");
    EXPECT_FALSE(app.storedSession());

    app.signIn(seedSetting("SAPOR_DEMO_EMAIL"));
    EXPECT_FALSE(app.store.state().error);
    EXPECT_TRUE(app.store.state().isAuthenticated);
    ASSERT_TRUE(app.store.state().profile);
    EXPECT_EQ(app.store.state().profile->role, "nutritionist");
    EXPECT_TRUE(app.store.state().profile->notification_prefs);  // server-only fields arrive
    // The fake sync was asked for a run after sign-in.
    EXPECT_TRUE(device.journal.entries.contains("sync.once"));
    EXPECT_TRUE(app.storedSession());
}

TEST(AuthBackend, RestoreRefreshAndRefusal)
{
    Device device;
    {
        // The first run signs in and ends, and the device keeps its stored session for the runs
        // below.
        App first(device);
        await(first.store.initialize());
        first.signIn(seedSetting("SAPOR_DEMO_EMAIL"));
    }
    {
        // A valid token: restored as it is.
        App app(device);
        const std::optional<QString> stored = app.storedSession();
        await(app.store.initialize());
        EXPECT_TRUE(app.store.state().isAuthenticated);
        // The stored text is unchanged, so no refresh was made.
        EXPECT_EQ(app.storedSession(), stored);
        EXPECT_EQ(await(app.auth.getUser()).id, app.store.state().profile->id);
    }
    {
        // Near expiry and offline: signed out, the session kept; later updateProfile on local
        // data alone cannot touch prefs.
        App app(device);
        // Sixty seconds left counts as near expiry, so initialize tries to refresh. With the
        // network down the refresh fails and the user is signed out, but the session stays stored
        // for a later try.
        app.expireStoredSessionIn(60);
        const std::optional<QString> stored = app.storedSession();
        app.transport.down = true;
        await(app.store.initialize());
        EXPECT_FALSE(app.store.state().isAuthenticated);
        EXPECT_EQ(app.storedSession(), stored);
    }
    // Carries the refreshed session into the last block.
    QString refreshedSession;
    {
        // Near expiry and online: refreshed, the new session stored.
        App app(device);
        const std::optional<QString> stored = app.storedSession();
        await(app.store.initialize());
        EXPECT_TRUE(app.store.state().isAuthenticated);
        // A changed stored session shows that the refresh happened and was saved.
        EXPECT_NE(app.storedSession(), stored);
        refreshedSession = *app.storedSession();
        EXPECT_EQ(await(app.auth.getUser()).id, app.store.state().profile->id);
    }
    {
        // A refresh the server refuses: the session is removed.
        App app(device);
        // Uses the refreshed session with an unknown refresh token and ten seconds to expiry, so
        // initialize must refresh and the server refuses. Unlike the offline case, the stored
        // session is deleted.
        QJsonObject session = QJsonDocument::fromJson(refreshedSession.toUtf8()).object();
        session.insert("refresh_token", "no-such-refresh-token");
        session.insert("expires_at", double(appClock().nowSeconds() + 10));
        await(device.secrets.write(device.settings.sessionStorageKey(), QString::fromUtf8(QJsonDocument(session).toJson())));
        await(app.store.initialize());
        EXPECT_FALSE(app.store.state().isAuthenticated);
        EXPECT_FALSE(app.storedSession());
    }
}

TEST(AuthBackend, ClientAccountHitsTheRoleGateAndItsLogOutWipesTheMirror)
{
    Device device;
    App app(device);
    await(app.store.initialize());
    app.signIn(PATIENT_EMAIL);
    // The patient account signs in, but the store flags the wrong role.
    ASSERT_TRUE(app.store.isWrongRole());
    // Kept so the test can show, after sign-out, that the server ended the session.
    const QString accessToken = app.auth.session()->accessToken;

    // Cleared so that any "db.clear" seen must come from the sign-out.
    device.journal.entries.clear();
    await(app.store.signOut());
    EXPECT_TRUE(device.journal.entries.contains("db.clear"));
    EXPECT_FALSE(app.store.isWrongRole());
    EXPECT_FALSE(app.storedSession());

    // The server ended that session too.
    app.http.setAccessToken(accessToken);
    // The server refuses the old token.
    EXPECT_THROW(await(app.auth.getUser()), BackendError);
}

TEST(AuthBackend, SignOutWhileTheBackendIsDown)
{
    Device device;
    App app(device);
    await(app.store.initialize());
    app.signIn(seedSetting("SAPOR_DEMO_EMAIL"));
    // A code verifier is stored so the test can see sign-out remove it too.
    await(device.secrets.write(device.settings.codeVerifierKey(), QStringLiteral("verifier")));

    // With the backend down, sign-out still clears the stored session, the verifier and the local
    // mirror.
    app.transport.down = true;
    device.journal.entries.clear();
    await(app.store.signOut());

    EXPECT_FALSE(app.storedSession());
    EXPECT_FALSE(await(device.secrets.read(device.settings.codeVerifierKey())));
    EXPECT_TRUE(device.journal.entries.contains("db.clear"));
    EXPECT_FALSE(app.store.state().isAuthenticated);
}

TEST(AuthBackend, UpdateProfileWithPrefsBeforeTheyWereLoaded)
{
    Device device;
    {
        App first(device);
        await(first.store.initialize());
        first.signIn(seedSetting("SAPOR_DEMO_EMAIL"));
        // The device's fake database gets a profile row holding only id, email and role, with no
        // notification_prefs.
        device.database.profiles.insert(first.store.state().profile->id,
                                        {{"id", first.store.state().profile->id}, {"email", "x"}, {"role", "nutritionist"}});
    }
    App app(device);
    app.transport.down = true;
    // Offline, initialize restores the session and takes the profile from that local row, so the
    // profile has no prefs.
    await(app.store.initialize());
    ASSERT_TRUE(app.store.state().isAuthenticated);
    EXPECT_FALSE(app.store.state().profile->notification_prefs);
    app.transport.down = false;
    // try/catch is used instead of EXPECT_THROW so the message can be checked: updating prefs that
    // were never loaded is refused.
    try {
        await(app.store.updateProfile({{"notification_prefs", QJsonObject{{"patient_logged_meal", true}}}}));
        FAIL() << "no error thrown";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "notification_prefs not loaded");
    }
}

TEST(AuthBackend, AnotherAccountOnTheSameDeviceWipesTheMirrorFirst)
{
    Device device;
    App app(device);
    await(app.store.initialize());
    app.signIn(seedSetting("SAPOR_DEMO_EMAIL"));
    const QString first = app.store.state().profile->id;
    // With one account so far, the mirror was not cleared.
    EXPECT_FALSE(device.journal.entries.contains("db.clear"));

    // The first session ends without a sign-out (say its refresh was refused).
    await(device.secrets.remove(device.settings.sessionStorageKey()));
    // Cleared so the order checks below see only the second account's steps.
    device.journal.entries.clear();
    App next(device);
    await(next.store.initialize());
    next.signIn(seedSetting("SAPOR_SECOND_EMAIL"));

    ASSERT_TRUE(device.journal.entries.contains("db.clear"));
    // The mirror is cleared before sync starts for the new account, and the key-value store then
    // names the new account as the mirror's owner.
    EXPECT_LT(device.journal.indexOf("db.clear"), device.journal.indexOf("sync.start"));
    EXPECT_NE(next.store.state().profile->id, first);
    EXPECT_EQ(device.keyValues.value(SettingKeys::MIRROR_OWNER), next.store.state().profile->id);
}

TEST(AuthBackend, InviteFamilySuccessAndServerErrors)
{
    Device device;
    App app(device);
    await(app.store.initialize());
    app.signIn(seedSetting("SAPOR_DEMO_EMAIL"));
    ServerOperations operations(app.http);

    // The first eight characters of a new UUID keep the invitee address unique for each run.
    const QString email = QStringLiteral("invitee-%1@altaviasapor.test").arg(newUuid().left(8));
    const RpcOutcome<InviteLink> created = await(operations.createProfessionalInvite(email, QStringLiteral("nutrition")));
    ASSERT_TRUE(created.ok()) << created.error.code.toStdString();
    EXPECT_FALSE(created.data->url.isEmpty());

    const RpcOutcome<InviteDelivery> sent = await(operations.sendProfessionalInvite(created.data->inviteId, QStringLiteral("es")));
    ASSERT_TRUE(sent.ok()) << sent.error.code.toStdString();
    // Either delivery value is accepted.
    EXPECT_TRUE(sent.data->delivery == "resend" || sent.data->delivery == "dry-run");

    const RpcOutcome<InviteLink> moved =
        await(operations.updateProfessionalInviteEmail(created.data->inviteId, QStringLiteral("not-an-address")));
    // A malformed address is refused with an error code in the outcome, not with an exception.
    EXPECT_EQ(moved.error.code, "INVALID_EMAIL");

    const RpcOutcome<InviteLink> invalid = await(operations.createProfessionalInvite(QStringLiteral("nope"), QStringLiteral("nutrition")));
    EXPECT_EQ(invalid.error.code, "INVALID_EMAIL");

    const RpcOutcome<InviteDelivery> missing = await(operations.sendProfessionalInvite(newUuid(), QStringLiteral("en")));
    // An invite id that does not exist.
    EXPECT_EQ(missing.error.code, "INVITE_NOT_FOUND");

    const RpcOutcome<QString> deleted = await(operations.deleteProfessionalInvite(created.data->inviteId));
    ASSERT_TRUE(deleted.ok()) << deleted.error.code.toStdString();
    // Delete returns the deleted id, and deleting it a second time finds nothing.
    EXPECT_EQ(*deleted.data, created.data->inviteId);
    EXPECT_EQ(await(operations.deleteProfessionalInvite(created.data->inviteId)).error.code, "INVITE_NOT_FOUND");

    const RpcOutcome<ResentInvitation> resent = await(operations.resendInvitation(newUuid()));
    // resendInvitation reports its own not-found code.
    EXPECT_EQ(resent.error.code, "INVITATION_NOT_FOUND");
}
