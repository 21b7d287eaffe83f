// Provider sign-in against a scripted Auth API: callbacks, the PKCE exchange, limits and cancel.
#include "Await.h"
#include "support/FakeTransport.h"

#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/BackendErrors.h"
#include "backend/ServerOperations.h"
#include "backend/oauth/OAuthSignIn.h"
#include "core/Clock.h"
#include "core/SecretStore.h"
#include "core/ExternalOpener.h"

#include <QCryptographicHash>
#include <QJsonDocument>
#include <QTest>
#include <QTimer>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// The user id the fake Auth API puts into every session it hands out.
const QString USER = QStringLiteral("33333333-3333-4333-8333-333333333333");
// The redirect target the attempt listens for; the tests vary its path and scheme to check which
// callbacks count.
const QString CALLBACK = QStringLiteral("com.brightforge.altavia.sapor.desktop://auth/callback");

// Records each URL instead of launching a browser, and reports success so the attempt goes on to
// wait for a callback.
class RecordingOpener final : public ExternalOpener
{
public:
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        return true;
    }
    QList<QUrl> opened;
};

struct OAuthFixture : ::testing::Test
{
    FakeTransport transport;
    BackendSettings settings{QUrl("http://127.0.0.1:9"), "anon-key"};
    BackendClient http{settings, transport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    RecordingOpener opener;
    DeepLinkFeed deepLinks;
    // Shared by every attempt in a test; once cancelled, it also ends any attempt started later.
    OAuthCancel cancel;
    QStringList notices;
    int signedInCalls = 0;
    // Codes the Auth API accepts; every other code is refused.
    QStringList goodCodes{"good"};

    // The token endpoint answers 404 with flow_state_not_found for any code not in goodCodes;
    // otherwise it returns a session that expires one hour after the app clock's current time.
    void SetUp() override
    {
        transport.on("POST", "auth/v1/token", [this](const HttpRequest& request) {
            const QJsonObject body = QJsonDocument::fromJson(request.body).object();
            if (!goodCodes.contains(body.value("auth_code").toString()))
                return jsonResponse(404, QJsonObject{{"error_code", "flow_state_not_found"}, {"msg", "invalid flow state"}});
            return jsonResponse(200, sessionAnswer(USER, "new@example.com", appClock().nowSeconds() + 3600));
        });
        transport.on("GET", "auth/v1/user", [](const HttpRequest&) {
            return jsonResponse(200, QJsonObject{{"id", USER}, {"email", "new@example.com"}});
        });
    }

    // browserWaitMs limits the wait for a callback and exchangeWaitMs limits the code exchange;
    // the tests shorten one or the other to make that limit end the attempt.
    OAuthServices services(int browserWaitMs = 2000, int exchangeWaitMs = 1000)
    {
        return {settings, transport, auth, opener, deepLinks, CALLBACK, browserWaitMs, exchangeWaitMs};
    }
    // Records each notice as a short string, so a whole sequence of notices can be compared at
    // once.
    QCoro::Task<OAuthOutcome> signIn(OAuthServices services)
    {
        return oauthSignIn(std::move(services), "google", &cancel,
                           [this]() -> QCoro::Task<void> { ++signedInCalls; co_return; },
                           [this](const OAuthNotice& notice) {
                               notices << (notice.kind == OAuthNotice::Kind::CodeRejected ? "code-rejected"
                                                                                          : "provider-error:" + notice.errorDescription);
                           });
    }
    // Delivers the URLs one after another once the attempt waits, as forwarded launches would.
    void deliverLater(const QStringList& urls, int delayMs = 20)
    {
        // The delay lets the attempt open the browser and start waiting first; all the URLs are
        // then emitted back to back within one callback.
        QTimer::singleShot(delayMs, &deepLinks, [this, urls] {
            for (const QString& url : urls)
                Q_EMIT deepLinks.newUrl({url});
        });
    }
    QList<HttpRequest> exchanges() const { return transport.requestsTo("auth/v1/token"); }
};

} // namespace

// A refused code is announced once, its repeat is neither announced nor exchanged again, and a
// good code given in the fragment form is accepted.
TEST_F(OAuthFixture, ARefusedCodeIsAnnouncedARepeatIgnoredAndALaterCodeSignsIn)
{
    deliverLater({CALLBACK + "?code=stale", CALLBACK + "?code=stale", CALLBACK + "/#code=good"});
    EXPECT_EQ(await(signIn(services())), OAuthOutcome::SignedIn);

    ASSERT_EQ(opener.opened.size(), 1);
    const QUrlQuery authorize(opener.opened.first());
    EXPECT_EQ(opener.opened.first().path(), "/auth/v1/authorize");
    EXPECT_EQ(authorize.queryItemValue("provider"), "google");
    EXPECT_EQ(authorize.queryItemValue("redirect_to", QUrl::FullyDecoded), CALLBACK);
    EXPECT_EQ(authorize.queryItemValue("code_challenge_method"), "s256");

    // Two exchanges were sent: the first stale code and the good one.
    ASSERT_EQ(exchanges().size(), 2);  // the repeated code was not sent again
    const QJsonObject body = QJsonDocument::fromJson(exchanges().last().body).object();
    EXPECT_EQ(QUrlQuery(exchanges().last().url).queryItemValue("grant_type"), "pkce");
    // Checks the S256 rule: the SHA-256 of the sent verifier, base64url-encoded without padding,
    // must equal the challenge in the authorize URL.
    const QByteArray challenge = QCryptographicHash::hash(body.value("code_verifier").toString().toLatin1(),
                                                          QCryptographicHash::Sha256)
                                     .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    EXPECT_EQ(QString::fromLatin1(challenge), authorize.queryItemValue("code_challenge"));
    EXPECT_EQ(notices, QStringList({"code-rejected"}));
    EXPECT_EQ(signedInCalls, 1);
    ASSERT_TRUE(auth.session());
    EXPECT_EQ(auth.session()->user.id, USER);

    // Every attempt has its own verifier.
    const OAuthServices again = services(100);
    // No callback arrives, so the 100 ms browser wait ends in TimedOut, and the new authorize URL
    // carries a different challenge.
    EXPECT_EQ(await(signIn(again)), OAuthOutcome::TimedOut);
    EXPECT_NE(QUrlQuery(opener.opened.last()).queryItemValue("code_challenge"), authorize.queryItemValue("code_challenge"));
}

// A callback on another path, one without a code, and one with another scheme are all ignored, so
// the wait runs out and no exchange is made.
TEST_F(OAuthFixture, UnrelatedCallbacksAreIgnoredAndTheLastFailureEndsTheWait)
{
    deliverLater({"com.brightforge.altavia.sapor.desktop://auth/other?code=good", CALLBACK + "?state=1",
                  "https://example.com/auth/callback?code=good"});
    EXPECT_EQ(await(signIn(services(200))), OAuthOutcome::TimedOut);
    EXPECT_TRUE(exchanges().isEmpty());

    deliverLater({CALLBACK + "?error=access_denied&error_description=The+user+cancelled"});
    try {
        await(signIn(services(200)));
        FAIL() << "the provider error should end the attempt";
    } catch (const BackendException& error) {
        // The description reaches the error with its plus signs decoded to spaces.
        EXPECT_EQ(error.message(), "The user cancelled");
    }
    EXPECT_EQ(notices, QStringList({"provider-error:The user cancelled"}));

    deliverLater({CALLBACK + "?code=stale"});
    try {
        await(signIn(services(200)));
        FAIL() << "the refused code should end the attempt";
    } catch (const OAuthExchangeError& error) {
        EXPECT_EQ(error.reason(), OAuthExchangeError::Reason::Rejected);
        EXPECT_EQ(error.message(), "oauth code exchange rejected");
    }
    // Neither failed attempt left a session behind.
    EXPECT_FALSE(auth.session());
}

TEST_F(OAuthFixture, AHungExchangeTimesOutAndACancelDuringItLeavesNoSession)
{
    // A 400 ms response time is longer than the 100 ms exchange limit below, so the exchange times
    // out.
    transport.setLatencyMs(400);
    deliverLater({CALLBACK + "?code=good"});
    try {
        await(signIn(services(2000, 100)));
        FAIL() << "the exchange limit should end the attempt";
    } catch (const OAuthExchangeError& error) {
        EXPECT_EQ(error.reason(), OAuthExchangeError::Reason::Timeout);
    }

    deliverLater({CALLBACK + "?code=good"});
    // The code arrives at 20 ms and its exchange takes 400 ms, so the cancel at 100 ms falls in
    // the middle of the exchange.
    QTimer::singleShot(100, &cancel, [this] { cancel.cancel(); });
    EXPECT_EQ(await(signIn(services())), OAuthOutcome::Dismissed);
    // Waits past the 400 ms latency, so the abandoned exchange answers; its session must still be
    // dropped and the signed-in callback never run.
    QTest::qWait(500);  // the abandoned exchange answers meanwhile
    EXPECT_FALSE(auth.session());
    EXPECT_EQ(signedInCalls, 0);

    // An attempt started after the cancel ends at once.
    EXPECT_EQ(await(signIn(services())), OAuthOutcome::Dismissed);
}

// Only a false role_confirmed combined with a pending role sends an update. A null value, a
// confirmed role or a missing row (406 with PGRST116) leave nothing to do, and with no pending
// role a role step is still needed.
TEST(ConfirmPendingRole, OnlyAnUnconfirmedRoleWithAPendingRoleIsApplied)
{
    struct Case
    {
        QString name;
        HttpResponse profile;
        std::optional<QString> pendingRole;
        RoleStepOutcome outcome;
    };
    const QList<Case> cases{
        {"unconfirmed, new account", jsonResponse(200, QJsonObject{{"role_confirmed", false}}), "nutritionist",
         RoleStepOutcome::Applied},
        {"unconfirmed, old account", jsonResponse(200, QJsonObject{{"role_confirmed", false}}), std::nullopt,
         RoleStepOutcome::NeedsRoleStep},
        {"confirmed", jsonResponse(200, QJsonObject{{"role_confirmed", true}}), "nutritionist",
         RoleStepOutcome::NothingToDo},
        {"null", jsonResponse(200, QJsonObject{{"role_confirmed", QJsonValue()}}), "nutritionist",
         RoleStepOutcome::NothingToDo},
        {"no row", jsonResponse(406, QJsonObject{{"code", "PGRST116"}, {"message", "no rows"}}), "nutritionist",
         RoleStepOutcome::NothingToDo},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        FakeTransport transport;
        BackendClient http(BackendSettings{QUrl("http://127.0.0.1:9"), "anon-key"}, transport);
        transport.on("GET", "rest/v1/profiles", [&](const HttpRequest&) { return c.profile; });
        transport.on("PATCH", "rest/v1/profiles", [](const HttpRequest&) { return jsonResponse(204, QJsonValue()); });
        ServerOperations operations(http);
        EXPECT_EQ(await(confirmPendingRole(operations, USER, c.pendingRole)), c.outcome);
        // The count includes the one profile read, so subtracting it leaves the number of PATCH
        // updates.
        const auto updates = transport.requestsTo("rest/v1/profiles").size() - 1;
        EXPECT_EQ(updates, c.outcome == RoleStepOutcome::Applied ? 1 : 0);
        if (c.outcome == RoleStepOutcome::Applied) {
            // The last request is the PATCH, whose body must set the role and confirm it.
            const QJsonObject body = QJsonDocument::fromJson(transport.requests.last().body).object();
            EXPECT_EQ(body, QJsonObject({{"role", "nutritionist"}, {"role_confirmed", true}}));
        }
    }
}
