/*
 * Tests AuthStore and AuthClient together against a FakeTransport that answers HTTP routes by
 * method and path. The fake database, sync and local-state services write their calls into one
 * shared Journal, so tests can check the order of side effects. Each test builds a fresh Harness,
 * seeds a stored session or transport routes, and runs a store call to completion through await.
 * It then inspects the store state, the journal, the secret store and the requests sent. The clock
 * is pinned to NOW_S, which keeps expiry margins such as 90 against 91 seconds repeatable.
 */
#include "Await.h"
#include "core/SettingKeys.h"
#include "FakeSessionServices.h"
#include "support/FakeTransport.h"

#include "backend/AuthClient.h"
#include "backend/AuthStore.h"
#include "backend/ServerOperations.h"
#include "core/AppError.h"
#include "core/Clock.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "i18n/Translator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// ANA and BEA are two distinct user ids, so tests can pair a session with another user's token or
// a mirror owner that differs from the account signing in.
const QString ANA = QStringLiteral("0b6f1c1e-5d8e-4a57-9a43-2f6c2f0e7a11");
const QString BEA = QStringLiteral("7c1d2e3f-4a5b-4c6d-8e9f-0a1b2c3d4e5f");
// In seconds, like the expiry times passed to sessionAnswer; the Harness clock counts
// milliseconds, hence NOW_S * 1000 there.
constexpr qint64 NOW_S = 1'800'000'000;

// The row has no phone or notification_prefs, so tests can tell whether those server-only fields
// reached the profile. The default role is the one the store accepts; "client" makes isWrongRole
// true.
QJsonObject profileRow(const QString& id, const QString& role = QStringLiteral("nutritionist"))
{
    return {{"id", id}, {"email", "ana@example.com"}, {"full_name", "Ana Ruiz"}, {"role", role}, {"avatar_url", QJsonValue()},
            {"language", "es"}, {"created_at", "2026-01-01T00:00:00.000Z"}, {"updated_at", QJsonValue()}};
}

// A body that is not a JSON object yields an empty QJsonObject, so comparisons fail rather than
// throw.
QJsonObject bodyOf(const HttpRequest& request)
{
    return QJsonDocument::fromJson(request.body).object();
}

// A credential store that, like the Windows one, keeps no value over 2,560 bytes (the real
// store then keeps it for this run only).
class WindowsLikeSecretStore final : public SecretStore
{
public:
    // ASessionWithALargeUserSurvivesARestart stores a 3000-character avatar URL in the user, so
    // restoring it only works if the values AuthClient writes stay within this limit.
    static constexpr qsizetype MAX_VALUE_BYTES = 2560;

    QCoro::Task<std::optional<QString>> read(QString key) override { return m_values.read(key); }
    QCoro::Task<void> write(QString key, QString value) override
    {
        // An oversized value deletes the key instead of keeping the previous value, so a later
        // read returns nothing.
        if (value.toUtf8().size() > MAX_VALUE_BYTES)
            return m_values.remove(key);
        return m_values.write(key, value);
    }
    QCoro::Task<void> remove(QString key) override { return m_values.remove(key); }

private:
    MemorySecretStore m_values;
};

// Members are built in declaration order, and later members take references to earlier ones:
// BackendClient needs settings and transport, AuthClient needs http and secrets, the fakes need
// journal, and AuthStore needs all services. Reordering them would hand out references to objects
// not yet constructed.
struct Harness
{
    ManualClock clock{NOW_S * 1000};
    ScopedClockOverride clockOverride{clock};
    // Sign-out is expected to put the bearer back to this anon key.
    BackendSettings settings = [] {
        BackendSettings s;
        s.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:54321"));
        s.anonKey = QStringLiteral("anon-key");
        return s;
    }();
    FakeTransport transport;
    BackendClient http{settings, transport};
    WindowsLikeSecretStore secrets;
    AuthClient auth{http, secrets};
    Journal journal;
    FakeDatabase database{journal};
    FakeSync sync{journal};
    FakeLocalState localState{journal};
    FakeDialog dialog;
    MemoryKeyValueStore keyValues;
    ServerOperations operations{http};
    AuthStore store{{auth, operations, database, sync, localState, dialog, keyValues}};

    // Writes raw text under the session key, bypassing AuthClient, so tests can seed malformed or
    // foreign sessions.
    void storeSession(const QString& text) { await(secrets.write(settings.sessionStorageKey(), text)); }
    // Stores a well-formed session for userId that expires at expiresAt, in seconds.
    void storeSession(const QString& userId, qint64 expiresAt)
    {
        storeSession(QString::fromUtf8(QJsonDocument(sessionAnswer(userId, "ana@example.com", expiresAt)).toJson()));
    }
    // nullopt means no session is kept in the secret store.
    std::optional<QString> storedSession() { return await(secrets.read(settings.sessionStorageKey())); }

    void serveProfile(const QJsonObject& row)
    {
        // Every GET to the profiles route gets the same row, whatever the query.
        transport.on("GET", QStringLiteral("rest/v1/profiles"), [row](const HttpRequest&) { return jsonResponse(200, row); });
    }
    // The callback receives the grant_type from the URL query plus the JSON body, so one route can
    // serve both password and refresh grants.
    void serveToken(const std::function<HttpResponse(const QString& grant, const QJsonObject& body)>& answer)
    {
        transport.on("POST", QStringLiteral("auth/v1/token"), [answer](const HttpRequest& request) {
            return answer(QUrlQuery(request.url).queryItemValue(QStringLiteral("grant_type")), bodyOf(request));
        });
    }
    void servePasswordSignIn(const QString& userId)
    {
        // Only a password grant with "correct horse" succeeds, with a session that lasts an hour
        // past NOW_S. Every other request, refresh grants included, gets 400 with the message the
        // wrong-password test expects to reach the user unchanged.
        serveToken([userId](const QString& grant, const QJsonObject& body) {
            if (grant == QLatin1String("password") && body.value("password") == QLatin1String("correct horse"))
                return jsonResponse(200, sessionAnswer(userId, body.value("email").toString(), NOW_S + 3600));
            return jsonResponse(400, QJsonObject{{"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}});
        });
    }
};

} // namespace

// The cases are nothing stored, text that is not JSON, a JSON array, a session whose token "a.b.c"
// cannot be read, and a session whose token belongs to another user. Each must end signed out with
// no error and no sync, and with the stored session removed. No request may be sent, so these
// sessions are rejected locally before any refresh or profile fetch.
TEST(AuthStoreRestore, NoOrUnusableStoredSessionMeansSignedOut)
{
    // The session's user is ANA, but its access token is issued for BEA.
    const QString foreignToken = QString::fromUtf8(QJsonDocument([] {
        QJsonObject answer = sessionAnswer(ANA, "ana@example.com", NOW_S + 3600);
        answer.insert("access_token", makeAccessToken(BEA, NOW_S + 3600));
        return answer;
    }()).toJson());
    const std::optional<QString> stored[] = {
        std::nullopt,
        QStringLiteral("not json at all"),
        QStringLiteral("[1,2]"),
        QStringLiteral(R"({"access_token":"a.b.c","user":{"id":"x"}})"),
        foreignToken,
    };
    for (const auto& text : stored) {
        Harness h;
        if (text)
            h.storeSession(*text);
        await(h.store.initialize());
        EXPECT_FALSE(h.store.state().isAuthenticated);
        EXPECT_FALSE(h.store.state().isLoading);
        EXPECT_FALSE(h.store.state().error);
        EXPECT_FALSE(h.sync.running);
        EXPECT_FALSE(h.storedSession());
        EXPECT_TRUE(h.transport.requests.isEmpty());
    }
}

// With 91 seconds left, the session is used offline without a refresh. The profile comes from the
// local mirror, so the server-only fields stay empty. The journal shows only the database opening
// and then sync starting.
TEST(AuthStoreRestore, OfflineWithTimeLeftSignsInFromTheLocalProfile)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 91);
    h.database.profiles.insert(ANA, profileRow(ANA));
    h.transport.setOffline(true);

    await(h.store.initialize());

    ASSERT_TRUE(h.store.state().isAuthenticated);
    const UserProfile& profile = *h.store.state().profile;
    EXPECT_EQ(profile.full_name, "Ana Ruiz");
    EXPECT_EQ(profile.language, "es");
    EXPECT_FALSE(profile.phone);
    EXPECT_FALSE(profile.notification_prefs);
    EXPECT_EQ(h.journal.entries, (QStringList{"db.initialize", "sync.start"}));
    ASSERT_TRUE(h.auth.session());
    // Signing in must also switch the HTTP client's bearer to the session's access token.
    EXPECT_EQ(h.http.bearerToken().toStdString(), h.auth.session()->accessToken.toStdString());
}

// With 90 seconds left, the session counts as expiring. Offline it cannot be refreshed, so the
// user stays signed out, but the stored text is kept unchanged for a later attempt.
TEST(AuthStoreRestore, NearExpiryOfflineKeepsTheSessionForALaterRefresh)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 90);
    const std::optional<QString> before = h.storedSession();
    h.transport.setOffline(true);

    await(h.store.initialize());
    EXPECT_FALSE(h.store.state().isAuthenticated);
    EXPECT_EQ(h.storedSession(), before);
    EXPECT_FALSE(h.sync.running);

    // Back online: the refresh check renews the session and signs the user in again.
    h.transport.setOffline(false);
    // The refresh must send the stored "refresh-1" and receives "refresh-2", which the stored
    // session must then contain.
    h.serveToken([](const QString& grant, const QJsonObject& body) {
        EXPECT_EQ(grant, "refresh_token");
        EXPECT_EQ(body.value("refresh_token"), "refresh-1");
        return jsonResponse(200, sessionAnswer(ANA, "ana@example.com", NOW_S + 3600, "refresh-2"));
    });
    h.serveProfile(profileRow(ANA));
    await(h.auth.refreshIfExpiring());
    // Lets events queued by the refresh be delivered before the checks, so the store can react to
    // the renewed session.
    QCoreApplication::processEvents();

    EXPECT_TRUE(h.store.state().isAuthenticated);
    EXPECT_TRUE(h.storedSession()->contains("refresh-2"));
    EXPECT_TRUE(h.sync.running);
}

// A session with 30 seconds left forces a refresh during initialize, and each server answer is
// checked for sign-in and for whether the session is kept. A refusal (400 refresh_token_not_found,
// 401 or 403) drops the session. Timeouts, rate limits, server errors and network failures keep it
// for another try. Only the 200 answer signs in.
TEST(AuthStoreRestore, RefreshOutcomes)
{
    struct Case
    {
        const char* name;
        HttpResponse answer;
        bool signedIn;
        bool sessionKept;
    };
    const auto failing = [](int status) { return jsonResponse(status, QJsonObject{{"msg", "no"}}); };
    const Case cases[] = {
        {"renewed", jsonResponse(200, sessionAnswer(ANA, "ana@example.com", NOW_S + 3600, "refresh-2")), true, true},
        {"refused", jsonResponse(400, QJsonObject{{"error_code", "refresh_token_not_found"}, {"msg", "Invalid Refresh Token"}}),
         false, false},
        {"unauthorized", failing(401), false, false},
        {"forbidden", failing(403), false, false},
        {"request timeout", failing(408), false, true},
        {"rate limited", failing(429), false, true},
        {"server error", failing(500), false, true},
        {"server trouble", jsonResponse(503, QJsonObject{{"msg", "unavailable"}}), false, true},
        {"network error", {}, false, true},
    };
    for (const Case& c : cases) {
        Harness h;
        h.storeSession(ANA, NOW_S + 30);
        h.serveProfile(profileRow(ANA));
        h.serveToken([&](const QString&, const QJsonObject&) { return c.answer; });
        // The default HttpResponse in the "network error" case has status 0, which switches the
        // transport offline.
        h.transport.setOffline(c.answer.status == 0);

        await(h.store.initialize());

        EXPECT_EQ(h.store.state().isAuthenticated, c.signedIn) << c.name;
        EXPECT_EQ(h.storedSession().has_value(), c.sessionKept) << c.name;
        if (c.signedIn) {
            EXPECT_TRUE(h.storedSession()->contains("refresh-2")) << c.name;
            // The renewed case signs in with profileRow, which has no phone.
            EXPECT_FALSE(h.store.state().profile->phone);
        }
    }
}

// setSession must throw for a token that cannot become a session, leaving the bearer and the
// stored session as they were. This holds both signed out and after a valid session was restored.
// Every case still makes exactly one auth/v1/user check, sent with the new token as its bearer.
TEST(AuthClientSetSession, ATokenThatIsNoSessionLeavesTheBearerAsItWas)
{
    // Keeps the header and signature segments of a real token but swaps in a payload without an
    // exp claim, base64url-encoded without padding as JWT segments are.
    const QString noExpiry = [] {
        const QString token = makeAccessToken(ANA, NOW_S + 3600);
        QJsonObject claims{{"sub", ANA}, {"role", "authenticated"}};
        const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(
            QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
        return token.section('.', 0, 0) + '.' + QString::fromLatin1(payload) + '.' + token.section('.', 2, 2);
    }();
    const QJsonObject anaUser{{"id", ANA}, {"email", "ana@example.com"}};
    struct Case
    {
        const char* name;
        QString token;
        HttpResponse user;
    };
    // The cases are a token without expiry, a token for BEA while the server reports ANA, and a
    // token the server rejects with 401.
    const Case cases[] = {
        {"no expiry", noExpiry, jsonResponse(200, anaUser)},
        {"another user's token", makeAccessToken(BEA, NOW_S + 3600), jsonResponse(200, anaUser)},
        {"refused by the server", makeAccessToken(ANA, NOW_S + 3600), jsonResponse(401, QJsonObject{{"msg", "invalid JWT"}})},
    };
    for (const bool signedIn : {false, true}) {
        for (const Case& c : cases) {
            Harness h;
            if (signedIn) {
                h.storeSession(ANA, NOW_S + 3600);
                ASSERT_TRUE(await(h.auth.restoreSession()));
            }
            const QString bearer = h.http.bearerToken();
            const std::optional<QString> stored = h.storedSession();
            h.transport.on("GET", QStringLiteral("auth/v1/user"), [&c](const HttpRequest&) { return c.user; });

            EXPECT_ANY_THROW(await(h.auth.setSession(c.token, QStringLiteral("refresh-new")))) << c.name;

            const QList<HttpRequest> checks = h.transport.requestsTo("auth/v1/user");
            ASSERT_EQ(checks.size(), 1) << c.name;
            EXPECT_TRUE(checks[0].headers.contains(HttpHeader("Authorization", "Bearer " + c.token.toUtf8()))) << c.name;
            EXPECT_EQ(h.http.bearerToken(), bearer) << c.name;
            EXPECT_EQ(h.storedSession(), stored) << c.name;
        }
    }
}

// The local mirror row and the server row are merged. Fields the mirror holds keep the mirror's
// value, while phone and notification_prefs, which only the server sends, are added.
TEST(AuthStoreProfile, ServerFieldsJoinTheLocalRow)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 3600);
    h.database.profiles.insert(ANA, profileRow(ANA));
    QJsonObject server = profileRow(ANA);
    server.insert("full_name", "Server Name");
    server.insert("phone", "+34 600 000 000");
    server.insert("notification_prefs", QJsonObject{{"patient_water_goal", true}});
    h.serveProfile(server);

    await(h.store.initialize());
    const UserProfile& profile = *h.store.state().profile;
    EXPECT_EQ(profile.full_name, "Ana Ruiz");  // the mirror wins for its own fields
    EXPECT_EQ(profile.phone, "+34 600 000 000");
    EXPECT_EQ(profile.notification_prefs, (QJsonObject{{"patient_water_goal", true}}));

    // Without a local row the server row is used, with prefs that are not an object dropped.
    server.insert("notification_prefs", QJsonArray{true});
    // The second half clears the mirror, so loadProfile falls back to the server row.
    // notification_prefs that are not an object are dropped.
    h.serveProfile(server);
    h.database.profiles.clear();
    await(h.store.loadProfile(ANA));
    EXPECT_EQ(h.store.state().profile->full_name, "Server Name");
    EXPECT_FALSE(h.store.state().profile->notification_prefs);
}

// initialize runs with no session first, so signIn starts from the signed-out state. The server's
// message must become state().error word for word, with loading cleared and nothing stored.
TEST(AuthStoreSignIn, WrongPasswordMessageReachesTheUserUnchanged)
{
    Harness h;
    h.servePasswordSignIn(ANA);
    await(h.store.initialize());

    EXPECT_THROW(await(h.store.signIn(QStringLiteral("ana@example.com"), QStringLiteral("wrong"))), BackendError);
    EXPECT_EQ(h.store.state().error, "Invalid login credentials");
    EXPECT_FALSE(h.store.state().isLoading);
    EXPECT_FALSE(h.store.state().isAuthenticated);
    EXPECT_FALSE(h.storedSession());
}

// signIn returns only after a one-off sync that runs after sync has started. It stores the session
// and records ANA as the owner of the local mirror.
TEST(AuthStoreSignIn, WaitsForTheFirstSyncAndPersistsTheSession)
{
    Harness h;
    h.servePasswordSignIn(ANA);
    h.serveProfile(profileRow(ANA));
    await(h.store.initialize());

    await(h.store.signIn(QStringLiteral("ana@example.com"), QStringLiteral("correct horse")));

    EXPECT_TRUE(h.store.state().isAuthenticated);
    EXPECT_FALSE(h.store.state().isLoading);
    EXPECT_FALSE(h.store.state().error);
    EXPECT_TRUE(h.journal.entries.contains("sync.once"));
    EXPECT_LT(h.journal.indexOf("sync.start"), h.journal.indexOf("sync.once"));
    EXPECT_TRUE(h.storedSession());
    EXPECT_EQ(h.keyValues.value(SettingKeys::MIRROR_OWNER), ANA);
    EXPECT_FALSE(h.store.isWrongRole());
}

// The token route accepts any credentials here. A second AuthClient on the same http and secrets
// plays the next run and must restore the id, email, refresh token and expiry from what the first
// one wrote.
TEST(AuthStoreSignIn, ASessionWithALargeUserSurvivesARestart)
{
    Harness h;
    QJsonObject answer = sessionAnswer(ANA, "ana@example.com", NOW_S + 3600);
    QJsonObject user = answer.value("user").toObject();
    user.insert("user_metadata", QJsonObject{{"full_name", "Ana Ruiz"}, {"avatar_url", QString(3000, 'a')}});
    answer.insert("user", user);
    h.serveToken([&answer](const QString&, const QJsonObject&) { return jsonResponse(200, answer); });
    h.serveProfile(profileRow(ANA));
    await(h.store.initialize());
    await(h.store.signIn(QStringLiteral("ana@example.com"), QStringLiteral("correct horse")));

    AuthClient nextRun{h.http, h.secrets};
    const std::optional<Session> restored = await(nextRun.restoreSession());
    ASSERT_TRUE(restored);
    EXPECT_EQ(restored->user.id, ANA);
    EXPECT_EQ(restored->user.email, "ana@example.com");
    EXPECT_EQ(restored->refreshToken, "refresh-1");
    EXPECT_EQ(restored->expiresAt, NOW_S + 3600);
}

// The mirror owner is set to another account, so signing in as ANA must stop sync, clear the
// database and only then start sync. It must also take over ownership.
TEST(AuthStoreSignIn, AnotherAccountWipesTheMirrorBeforeItsFirstSync)
{
    Harness h;
    h.keyValues.setValue(SettingKeys::MIRROR_OWNER, BEA);  // left by a session that expired
    h.servePasswordSignIn(ANA);
    h.serveProfile(profileRow(ANA));
    await(h.store.initialize());

    await(h.store.signIn(QStringLiteral("ana@example.com"), QStringLiteral("correct horse")));

    const qsizetype wipe = h.journal.indexOf("db.clear");
    ASSERT_GE(wipe, 0);
    EXPECT_LT(h.journal.indexOf("sync.stop"), wipe);
    EXPECT_LT(wipe, h.journal.indexOf("sync.start"));
    EXPECT_EQ(h.keyValues.value(SettingKeys::MIRROR_OWNER), ANA);

    // The same account again: nothing is wiped.
    h.journal.entries.clear();
    await(h.store.signIn(QStringLiteral("ana@example.com"), QStringLiteral("correct horse")));
    EXPECT_FALSE(h.journal.entries.contains("db.clear"));
}

// A "client" role makes isWrongRole true. Sign-out must run the wipe steps in exactly this order
// even offline, and remove both the session and the code verifier. It must put the bearer back to
// the anon key and still attempt one logout request with scope=local.
TEST(AuthStoreSignOut, WrongRoleLogOutWipesEverythingInOrderEvenOffline)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 3600);
    await(h.secrets.write(h.settings.codeVerifierKey(), QStringLiteral("verifier")));
    h.serveProfile(profileRow(ANA, QStringLiteral("client")));
    await(h.store.initialize());
    ASSERT_TRUE(h.store.isWrongRole());

    h.transport.setOffline(true);
    h.journal.entries.clear();
    await(h.store.signOut());

    EXPECT_EQ(h.journal.entries, (QStringList{"sync.stop", "sync.clearPushFailures", "db.clear", "drafts.remove",
                                              "stores.reset", "sync.resetStatus"}));
    EXPECT_FALSE(h.storedSession());
    EXPECT_FALSE(await(h.secrets.read(h.settings.codeVerifierKey())));
    EXPECT_FALSE(h.store.state().isAuthenticated);
    EXPECT_FALSE(h.store.state().profile);
    EXPECT_FALSE(h.store.isWrongRole());
    EXPECT_EQ(h.http.bearerToken(), "anon-key");
    ASSERT_EQ(h.transport.requestsTo("auth/v1/logout").size(), 1);
    EXPECT_EQ(QUrlQuery(h.transport.requestsTo("auth/v1/logout").first().url).queryItemValue("scope"), "local");
}

// requestSignOut first tries a sync, then asks for confirmation. A positive unsent count gives a
// Warning that names the count, with singular and plural forms. Zero or -1 gives the plain Info
// text. Declining keeps the user signed in with nothing wiped.
TEST(AuthStoreSignOut, ConfirmationNamesUnsentChanges)
{
    // The expected texts are English, and the translator is global.
    appTranslator().setLanguage(QStringLiteral("en"));
    const QString plain = QStringLiteral("Are you sure you want to log out?");
    struct Case
    {
        int unsent;
        bool confirm;
        QString text;
        MessageDialogService::Kind kind;
    };
    const Case cases[] = {
        {3, true, "3 changes have not reached your account yet and will be permanently lost when you log out. Are you sure?",
         MessageDialogService::Kind::Warning},
        {1, true, "1 change has not reached your account yet and will be permanently lost when you log out. Are you sure?",
         MessageDialogService::Kind::Warning},
        {0, true, plain, MessageDialogService::Kind::Info},
        {-1, false, plain, MessageDialogService::Kind::Info},
    };
    for (const Case& c : cases) {
        Harness h;
        h.storeSession(ANA, NOW_S + 3600);
        h.serveProfile(profileRow(ANA));
        await(h.store.initialize());
        h.database.unpushed = c.unsent;
        h.dialog.answer = c.confirm;
        h.journal.entries.clear();

        await(h.store.requestSignOut());

        EXPECT_EQ(h.journal.entries.first(), "sync.once");
        ASSERT_EQ(h.dialog.asked.size(), 1);
        EXPECT_EQ(h.dialog.asked[0].title, "Log Out");
        EXPECT_EQ(h.dialog.asked[0].text, c.text);
        EXPECT_EQ(h.dialog.asked[0].kind, c.kind);
        EXPECT_EQ(h.store.state().isAuthenticated, !c.confirm);
        EXPECT_EQ(h.journal.entries.contains("db.clear"), c.confirm);
    }
}

// After an offline start, the profile comes from the mirror row, which has no notification_prefs.
// Changing prefs then throws this AppError, and state().error stays empty.
TEST(AuthStoreUpdateProfile, PrefsNeedTheServerValuesFirst)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 3600);
    h.database.profiles.insert(ANA, profileRow(ANA));
    h.transport.setOffline(true);
    await(h.store.initialize());
    h.transport.setOffline(false);

    try {
        await(h.store.updateProfile({{"notification_prefs", QJsonObject{{"patient_water_goal", false}}}}));
        FAIL() << "no error thrown";
    } catch (const AppError& error) {
        EXPECT_EQ(error.message(), "notification_prefs not loaded");
    }
    EXPECT_FALSE(h.store.state().error);
}

// The PATCH carries only writable fields that changed, so role is ignored and prefs are left out.
// Prefs go to the merge function with only the changed key b. The mirror takes full_name but not
// phone. The profile shows the prefs the server returned, including c, which was not sent.
TEST(AuthStoreUpdateProfile, SendsOnlyChangesAndMirrorsThePlainFields)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 3600);
    h.database.profiles.insert(ANA, profileRow(ANA));
    QJsonObject server = profileRow(ANA);
    server.insert("notification_prefs", QJsonObject{{"a", true}, {"b", false}});
    h.serveProfile(server);
    // 204 with an empty body, as a PATCH answer without returned rows.
    h.transport.on("PATCH", QStringLiteral("rest/v1/profiles"), [](const HttpRequest&) { return jsonResponse(204, {}); });
    h.transport.on("POST", QStringLiteral("rest/v1/rpc/merge_notification_prefs"), [](const HttpRequest&) {
        return jsonResponse(200, QJsonObject{{"a", true}, {"b", true}, {"c", true}});
    });
    await(h.store.initialize());

    await(h.store.updateProfile({{"full_name", "Ana R."}, {"phone", "+39 1"}, {"role", "client"},
                                 {"notification_prefs", QJsonObject{{"a", true}, {"b", true}}}}));

    const QList<HttpRequest> patches = h.transport.requestsTo("rest/v1/profiles");
    ASSERT_FALSE(patches.isEmpty());
    EXPECT_EQ(bodyOf(patches.last()), (QJsonObject{{"full_name", "Ana R."}, {"phone", "+39 1"}}));
    EXPECT_EQ(bodyOf(h.transport.requestsTo("rest/v1/rpc/merge_notification_prefs").first()),
              (QJsonObject{{"p_patch", QJsonObject{{"b", true}}}}));
    EXPECT_EQ(h.database.profiles.value(ANA).value("full_name"), "Ana R.");
    EXPECT_FALSE(h.database.profiles.value(ANA).contains("phone"));
    const UserProfile& profile = *h.store.state().profile;
    EXPECT_EQ(profile.full_name, "Ana R.");
    EXPECT_EQ(profile.phone, "+39 1");
    EXPECT_EQ(profile.role, "nutritionist");
    EXPECT_EQ(profile.notification_prefs, (QJsonObject{{"a", true}, {"b", true}, {"c", true}}));
}

// Prefs changes that cannot reach the server are queued in the database and shown merged at once.
// A later change waits behind a queued one rather than being sent, so the server receives them in
// order.
TEST(AuthStoreUpdateProfile, PrefsOutOfReachAreQueuedInOrderAndShownOverTheServers)
{
    Harness h;
    h.storeSession(ANA, NOW_S + 3600);
    h.database.profiles.insert(ANA, profileRow(ANA));
    QJsonObject server = profileRow(ANA);
    server.insert("notification_prefs", QJsonObject{{"a", true}, {"b", false}});
    h.serveProfile(server);
    bool serverRefuses = false;
    h.transport.on("POST", QStringLiteral("rest/v1/rpc/merge_notification_prefs"), [&](const HttpRequest&) {
        return serverRefuses ? jsonResponse(400, QJsonObject{{"code", "22023"}, {"message", "bad"}})
                             : jsonResponse(200, QJsonObject{{"a", true}, {"b", true}});
    });
    await(h.store.initialize());
    const auto prefsPatch = [](bool value) { return QJsonObject{{"notification_prefs", QJsonObject{{"b", value}}}}; };

    // Unreachable: queued, and shown at once.
    h.transport.setOffline(true);
    await(h.store.updateProfile(prefsPatch(true)));
    EXPECT_EQ(h.store.state().profile->notification_prefs, (QJsonObject{{"a", true}, {"b", true}}));
    // Reachable again, with the first change still queued: the second waits behind it.
    h.transport.setOffline(false);
    const qsizetype attempts = h.transport.requestsTo("rest/v1/rpc/merge_notification_prefs").size();
    await(h.store.updateProfile(prefsPatch(false)));
    EXPECT_EQ(h.transport.requestsTo("rest/v1/rpc/merge_notification_prefs").size(), attempts);
    ASSERT_EQ(h.database.queued.size(), 2);
    EXPECT_EQ(h.database.queued[0].second, (QJsonObject{{"p_patch", QJsonObject{{"b", true}}}}));
    EXPECT_EQ(h.database.queued[1].second, (QJsonObject{{"p_patch", QJsonObject{{"b", false}}}}));

    // A reload shows the server's prefs with the queued changes over them, newest last.
    h.database.queued.removeLast();
    await(h.store.loadProfile(ANA));
    EXPECT_EQ(h.store.state().profile->notification_prefs, (QJsonObject{{"a", true}, {"b", true}}));

    // With the queue empty a refusal of the server is not queued: the screen shows it.
    h.database.queued.clear();
    serverRefuses = true;
    EXPECT_THROW(await(h.store.updateProfile(prefsPatch(false))), BackendError);
    EXPECT_TRUE(h.database.queued.isEmpty());
}

// Reset trims and lowercases the address and reports the email as sent even when the server
// answers 500. "ana@example" gets the missing-email key without a request, so only one recover
// call is made. changePassword checks the current password by signing in: a wrong one returns
// false before any PUT, and a right one sends only the new password.
TEST(AuthStorePassword, ResetAndChange)
{
    Harness h;
    h.transport.on("POST", QStringLiteral("auth/v1/recover"), [](const HttpRequest&) { return jsonResponse(500, {}); });
    EXPECT_EQ(await(h.store.requestPasswordReset(QStringLiteral("  Ana@Example.com "))),
              (CatalogueText{"auth.resetPasswordEmailSent", {{"email", "ana@example.com"}}}));
    EXPECT_EQ(await(h.store.requestPasswordReset(QStringLiteral("ana@example"))).key, "auth.resetPasswordMissingEmail");
    EXPECT_EQ(h.transport.requestsTo("auth/v1/recover").size(), 1);

    h.servePasswordSignIn(ANA);
    h.transport.on("PUT", QStringLiteral("auth/v1/user"), [](const HttpRequest&) { return jsonResponse(200, QJsonObject{}); });
    // The sign-in goes through AuthClient directly, so changePassword has a session to work with.
    await(h.auth.signInWithPassword(QStringLiteral("ana@example.com"), QStringLiteral("correct horse")));
    EXPECT_FALSE(await(h.store.changePassword(QStringLiteral("wrong"), QStringLiteral("new password"))));
    EXPECT_TRUE(h.transport.requestsTo("auth/v1/user").isEmpty());
    EXPECT_TRUE(await(h.store.changePassword(QStringLiteral("correct horse"), QStringLiteral("new password"))));
    EXPECT_EQ(bodyOf(h.transport.requestsTo("auth/v1/user").first()), (QJsonObject{{"password", "new password"}}));
}
