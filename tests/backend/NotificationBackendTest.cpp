// Live notifications and provider sign-in against the local backend (Postgres + gateway).
#include "Await.h"
#include "FakeSessionServices.h"
#include "PatientSimulator.h"

#include "backend/AuthClient.h"
#include "backend/AuthStore.h"
#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "backend/ServerOperations.h"
#include "backend/notifications/DesktopNotices.h"
#include "backend/notifications/NotificationInboxStore.h"
#include "backend/notifications/NotificationSubscription.h"
#include "backend/oauth/OAuthSignIn.h"
#include "backend/realtime/RealtimeClient.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "core/Uuid.h"
#include "host/ForwardedLaunch.h"
#include "host/UrlSchemeService.h"
#include "host/fakes/FakeHostServices.h"
#include "store/LocalDatabase.h"
#include "support/LocalBackend.h"
#include "support/TempDir.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Spins the event loop until the condition holds, for up to 10 s by default, and returns false on
// timeout so the ASSERT_TRUE around it fails.
bool waitFor(const std::function<bool()>& condition, int ms = 10000) { return QTest::qWaitFor(condition, ms); }

// The real network, with a delay for the notification reads.
class SlowableTransport final : public HttpTransport
{
public:
    QCoro::Task<HttpResponse> send(HttpRequest request) override
    {
        // Only URLs ending in /notifications are delayed. delayedReads is counted before the wait,
        // so a test can see a read that is still in flight.
        if (delayMs > 0 && request.url.path().endsWith(QLatin1String("/notifications"))) {
            ++delayedReads;
            QTimer timer;
            timer.setSingleShot(true);
            timer.start(delayMs);
            co_await timer;
        }
        // After any delay the request goes through the real network transport unchanged.
        co_return co_await m_network.send(std::move(request));
    }
    int delayMs = 0;
    int delayedReads = 0;

private:
    NetworkTransport m_network;
};

// The desktop app of the second demo nutritionist (patients 17 to 20 are hers), signed in,
// with its inbox in a real local database.
struct NotificationApp : ::testing::Test
{
    // Members are built in declaration order, and each uses ones declared above it, such as http
    // using settings and transport and auth using http, so reordering them breaks construction.
    LocalBackend backend = LocalBackend::fromEnvironment();
    BackendSettings settings{QUrl(backend.baseUrl), backend.anonKey};
    SlowableTransport transport;
    BackendClient http{settings, transport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    TempDir dir;
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};
    InboxStorage storage{local};
    NotificationInboxStore inbox{storage};
    RealtimeClient realtime{settings};
    fakes::FakeNotifier notifier;
    DesktopNotices notices{notifier};
    NotificationSubscription subscription{{auth, http, realtime, inbox, notices, [] { return QStringLiteral("en"); }}};
    PatientSimulator patient{settings, 17};
    QString userId;

    // The seeded rows this suite changes, put back afterwards for the suites that share the backend.
    NetworkTransport adminTransport;
    // A separate client and transport that delayMs never slows, with the service key as its bearer
    // (set in SetUp), used to read and restore rows.
    BackendClient admin{settings, adminTransport};
    QJsonValue seededPrefs;

    void SetUp() override
    {
        ASSERT_TRUE(local.initializeDatabase());
        userId = await(auth.signInWithPassword(seedSetting("SAPOR_SECOND_EMAIL"), seedSetting("SAPOR_DEMO_PASSWORD"))).user.id;
        admin.setAccessToken(backend.serviceKey);
        // The seeded prefs are read before the merge RPC changes them, so TearDown can put the
        // original value back.
        seededPrefs = await(admin.call(PostgrestQuery::select("profiles", "notification_prefs").eq("id", userId).single().request()))
                          .toObject()
                          .value("notification_prefs");
        // Meal notifications are off unless the nutritionist asks for them.
        await(http.rpc("merge_notification_prefs", {{"p_patch", QJsonObject{{"patient_logged_meal", true}}}}));
        await(patient.signIn());
        notifier.granted = true;
    }

    void TearDown() override
    {
        // Stops the subscription first, so no live event or backfill writes while the rows are
        // being removed.
        subscription.stop();
        // Deleting only rows created at or after startedAt leaves the seeded rows for the other
        // suites.
        await(admin.call(PostgrestQuery::remove("notifications").eq("profile_id", userId).gte("created_at", startedAt).request()));
        await(admin.call(PostgrestQuery::remove("food_logs").eq("client_id", patient.userId()).gte("created_at", startedAt).request()));
        await(admin.call(PostgrestQuery::update("profiles", {{"notification_prefs", seededPrefs}}).eq("id", userId).request()));
    }
    // Set when the fixture is constructed, before SetUp runs, as a UTC ISO text with milliseconds
    // for comparing against created_at.
    const QString startedAt = QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);

    // Starts the subscription and waits for its first backfill to end.
    void subscribe()
    {
        // The spy exists before start, so a backfillFinished emitted early is not missed.
        QSignalSpy backfilled(&subscription, &NotificationSubscription::backfillFinished);
        subscription.start(userId);
        ASSERT_TRUE(waitFor([&] { return backfilled.count() > 0; }));
    }
    // Restarts the subscription (as when the connection comes back) and waits for the backfill.
    void resubscribe()
    {
        subscription.stop();
        subscribe();
    }
    int entriesWithId(const QString& id) const
    {
        // Counts matching entries, so a duplicate shows up as 2.
        return int(std::count_if(inbox.state().entries.cbegin(), inbox.state().entries.cend(),
                                 [&id](const auto& entry) { return entry.id == id; }));
    }
    // The server's newest notification of the kind.
    QString newestNotificationId(const QString& type)
    {
        // Reads through the nutritionist's own client, newest created_at first, with a limit of 1.
        const QJsonArray rows = await(http.call(PostgrestQuery::select("notifications", "id")
                                                    .eq("profile_id", userId)
                                                    .eq("type", type)
                                                    .order("created_at", false)
                                                    .limit(1)
                                                    .request()))
                                    .toArray();
        return rows.first()["id"].toString();
    }
};

} // namespace

TEST_F(NotificationApp, AMealLoggedByThePatientArrivesLiveIsStoredAndShown)
{
    subscribe();
    await(patient.logMeal("lunch"));
    // Waits for the notifier, then checks that the inbox, the database and the notice all carry
    // the server's newest notification.
    ASSERT_TRUE(waitFor([&] { return !notifier.shown.isEmpty(); }));
    const QString id = newestNotificationId("patient_logged_meal");
    EXPECT_EQ(inbox.state().entries.first().id, id);
    EXPECT_EQ(inbox.state().entries.first().type, "patient_logged_meal");
    EXPECT_EQ(storage.listInboxNotifications(userId).first().id, id);
    EXPECT_EQ(notifier.shown.first().first(), "Meal logged");
}

TEST_F(NotificationApp, NotificationsMadeWhileOfflineAreBackfilledOnceAndKeepTheirReadMark)
{
    subscribe();
    // Stopping stands in for being offline: the meals below create server rows that are not
    // delivered live.
    subscription.stop();  // offline
    await(patient.logMeal("breakfast"));
    const QString first = newestNotificationId("patient_logged_meal");
    await(patient.logMeal("dinner"));
    const QString second = newestNotificationId("patient_logged_meal");

    subscribe();  // back online: the join runs the backfill
    EXPECT_EQ(entriesWithId(first), 1);
    EXPECT_EQ(entriesWithId(second), 1);
    // Backfilled notifications go into the inbox without a desktop notice.
    EXPECT_TRUE(notifier.shown.isEmpty());  // backfilled ones are not announced
    inbox.markRead(userId, second);

    // A live notification, then a rejoin whose backfill returns it again (same id).
    await(patient.logMeal("afternoon_snack"));
    // Exactly one notice: the live one; the two backfilled entries add none.
    ASSERT_TRUE(waitFor([&] { return notifier.shown.size() == 1; }));
    const QString live = newestNotificationId("patient_logged_meal");
    inbox.markRead(userId, live);
    // The rejoin's backfill returns the live notification again, which must not duplicate it or
    // clear its read mark.
    resubscribe();
    for (const QString& id : {first, second, live})
        EXPECT_EQ(entriesWithId(id), 1);
    const auto stored = storage.listInboxNotifications(userId);
    EXPECT_EQ(std::count_if(stored.cbegin(), stored.cend(), [&](const auto& entry) { return entry.id == live; }), 1);
    for (const auto& entry : inbox.state().entries) {
        // Only live and second were marked read; first is not checked.
        if (entry.id == live || entry.id == second) {
            EXPECT_TRUE(entry.readAt) << entry.id.toStdString();
        }
    }
}

TEST_F(NotificationApp, SignOutDuringABackfillLeavesNeitherRowsNorCursor)
{
    await(patient.logMeal("lunch"));
    // Delays the notification reads by 300 ms, so the sign-out below lands while the backfill read
    // is waiting.
    transport.delayMs = 300;
    subscription.start(userId);
    ASSERT_TRUE(waitFor([&] { return transport.delayedReads > 0; }));
    // The sign-out's part: the channel stops, the mirror is wiped, the store resets.
    subscription.stop();
    local.clearAllLocalData();
    inbox.reset();
    // 800 ms outlasts the 300 ms delay, so the delayed answer arrives after the reset; the checks
    // confirm it was discarded rather than written.
    QTest::qWait(800);
    EXPECT_TRUE(storage.listInboxNotifications(userId).isEmpty());
    EXPECT_FALSE(storage.getBackfillCursor(userId));
    EXPECT_TRUE(inbox.state().entries.isEmpty());
}

TEST_F(NotificationApp, AnotherUsersChannelIsRefused)
{
    // Subscribes with the nutritionist's token to the patient's user topic.
    realtime.setAccessToken(auth.session()->accessToken);
    RealtimeChannel* channel = realtime.subscribe("user:" + patient.userId(), true);
    QSignalSpy failed(channel, &RealtimeChannel::failed);
    QSignalSpy subscribed(channel, &RealtimeChannel::subscribed);
    ASSERT_TRUE(waitFor([&] { return failed.count() > 0; }));
    // Streams the actual reason if it does not start with Unauthorized.
    EXPECT_TRUE(failed.first().first().toString().startsWith("Unauthorized")) << failed.first().first().toString().toStdString();
    EXPECT_EQ(subscribed.count(), 0);
    realtime.removeChannel(channel);
}

namespace {

const QString CALLBACK = oauthCallbackUrl(QStringLiteral("com.brightforge.altavia.sapor.desktop"));

// The system browser of the tests: opens the authorization address, fills in the local
// provider's page with an e-mail address and hands the callback it redirects to to the running
// application as a second start of the program would.
class ProviderBrowser final : public ExternalOpener
{
public:
    ProviderBrowser(UrlSchemeService& urlScheme, QString email) : m_urlScheme(urlScheme), m_email(std::move(email)) {}

    // Records every opened URL and always reports success; with deliver set, it immediately goes
    // through the provider page.
    bool openUrl(const QUrl& url) override
    {
        opened << url;
        if (deliver)
            consent(url);
        return true;
    }

    // The callback address the provider page sent the browser to.
    QString consent(const QUrl& authorizeUrl)
    {
        // Replies are held in unique_ptrs declared after the manager, so they are destroyed before
        // it.
        QNetworkAccessManager network;
        std::unique_ptr<QNetworkReply> page(network.get(QNetworkRequest(authorizeUrl)));
        // Returns an empty callback if the page does not load within 10 s.
        if (!QTest::qWaitFor([&] { return page->isFinished(); }, 10000))
            return {};
        const QString html = QString::fromUtf8(page->readAll());
        // Takes the flow id from the page's form field; captured(1) is empty when the field is
        // absent.
        const QString flowId = QRegularExpression(QStringLiteral(R"re(name="flow_id" value="([^"]+)")re")).match(html).captured(1);
        QUrl consentUrl = authorizeUrl;
        // Posts the consent to the authorize path plus /consent, with no query.
        consentUrl.setPath(consentUrl.path() + "/consent");
        consentUrl.setQuery(QString());
        QNetworkRequest request(consentUrl);
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/x-www-form-urlencoded");
        // Manual redirects keep the app callback in the Location header instead of following it.
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QUrlQuery form;
        form.addQueryItem("flow_id", flowId);
        form.addQueryItem("email", m_email);
        form.addQueryItem("action", "allow");
        std::unique_ptr<QNetworkReply> answer(network.post(request, form.toString(QUrl::FullyEncoded).toUtf8()));
        if (!QTest::qWaitFor([&] { return answer->isFinished(); }, 10000))
            return {};
        const QString callback = QString::fromUtf8(answer->rawHeader("Location"));
        lastCallback = callback;
        // Delivery waits for the event loop, so consent returns first and the sign-in keeps
        // waiting for the deep link.
        if (deliver)
            QTimer::singleShot(0, &m_urlScheme, [this, callback] { launchWith(callback); });
        return callback;
    }

    void launchWith(const QString& url)
    {
        // Builds the text a second program start would forward, with the program name and the URL,
        // and hands it to the running instance.
        handleForwardedLaunch(forwardedLaunchText("/", {"sapor-desktop", url}), m_urlScheme, m_window);
    }

    bool deliver = true;
    QList<QUrl> opened;
    QString lastCallback;

private:
    UrlSchemeService& m_urlScheme;
    QString m_email;
    fakes::FakeWindowControl m_window;
};

struct ProviderSignIn : ::testing::Test
{
    LocalBackend backend = LocalBackend::fromEnvironment();
    BackendSettings settings{QUrl(backend.baseUrl), backend.anonKey};
    NetworkTransport transport;
    BackendClient http{settings, transport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    Journal journal;
    FakeDatabase database{journal};
    FakeSync sync{journal};
    FakeLocalState localState{journal};
    FakeDialog dialog;
    MemoryKeyValueStore keyValues;
    ServerOperations operations{http};
    // AuthStore is built on the fakes, so its database, sync and local-state steps land in
    // journal.
    AuthStore store{{auth, operations, database, sync, localState, dialog, keyValues}};
    UrlSchemeService urlScheme{{QStringLiteral("com.brightforge.altavia.sapor.desktop")}};
    DeepLinkFeed deepLinks;
    // A fresh e-mail address each run makes the provider create a new account.
    const QString email = QStringLiteral("provider-%1@example.com").arg(newUuid().left(8));
    ProviderBrowser browser{urlScheme, email};
    OAuthCancel cancel;
    QStringList notices;

    // Forwards each URL from the scheme service to the feed that the sign-in reads deep links
    // from.
    void SetUp() override { QObject::connect(&urlScheme, &UrlSchemeService::newUrl, &deepLinks, &DeepLinkFeed::newUrl); }

    OAuthOutcome signIn(int browserWaitMs = 20000)
    {
        return await(oauthSignIn({settings, transport, auth, browser, deepLinks, CALLBACK, browserWaitMs, 30000},
                                 "google", &cancel, [this] { return confirmProviderRole(auth, operations, store); },
                                 [this](const OAuthNotice& notice) {
                                     // Maps each notice kind to a short word, so a test can
                                     // compare the whole list.
                                     notices << (notice.kind == OAuthNotice::Kind::CodeRejected ? "code-rejected"
                                                                                                : "provider-error");
                                 }));
    }
};

} // namespace

TEST_F(ProviderSignIn, ANewAccountSignsInThroughTheBrowserAndBecomesANutritionist)
{
    // The engine's first pull mirrors the new profile before its role is confirmed; only a
    // later cycle brings the confirmed role, and the mirror's values win in a profile load.
    bool pulledAfterRoleStep = false;
    // Until the first sync cycle the fake mirror reports role client for the user; after it, the
    // mirror has no row for the user.
    database.mirrorRow = [&](const QString& userId) -> std::optional<QJsonObject> {
        if (pulledAfterRoleStep)
            return std::nullopt;
        return QJsonObject{{"id", userId}, {"email", email}, {"role", "client"}};
    };
    sync.onCycle = [&] { pulledAfterRoleStep = true; };
    await(store.initialize());
    EXPECT_EQ(signIn(), OAuthOutcome::SignedIn);
    ASSERT_TRUE(auth.session());
    EXPECT_EQ(auth.session()->user.email, email);
    // Waits until the store's profile shows the confirmed nutritionist role, then checks the
    // server row as well.
    ASSERT_TRUE(waitFor([&] { return store.state().profile && store.state().profile->role == "nutritionist"; }));
    const QJsonObject profile = await(http.call(PostgrestQuery::select("profiles", "role,role_confirmed")
                                                    .eq("id", auth.session()->user.id)
                                                    .single()
                                                    .request()))
                                    .toObject();
    EXPECT_EQ(profile["role"].toString(), "nutritionist");
    EXPECT_TRUE(profile["role_confirmed"].toBool());
    EXPECT_TRUE(store.state().isAuthenticated);
}

TEST_F(ProviderSignIn, AReplayedCodeOrOneMintedForAnotherAttemptLeavesTheUserSignedOut)
{
    // The first sign-in spends a code; its callback is kept so it can be replayed.
    EXPECT_EQ(signIn(), OAuthOutcome::SignedIn);
    const QString spent = browser.lastCallback;
    await(auth.signOut());
    // With deliver false the browser no longer delivers callbacks; the timer below launches the
    // app with each case's callback.
    browser.deliver = false;

    struct Case
    {
        const char* name;
        std::function<QString()> callback;
    };
    const QList<Case> cases{
        {"replayed", [&] { return spent; }},
        // A flow started with another attempt's challenge: the code is bound to that verifier.
        {"minted for another attempt", [&] {
             QUrl other = browser.opened.last();
             QUrlQuery query(other);
             query.removeQueryItem("code_challenge");
             // Swaps in a fixed challenge that this attempt's verifier does not match.
             query.addQueryItem("code_challenge", "b3RoZXItYXR0ZW1wdHMtY2hhbGxlbmdlLTAwMDAwMDAwMDAwMDA");
             other.setQuery(query);
             return browser.consent(other);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        notices.clear();
        // Fires 300 ms after the sign-in starts, while it waits. The callback is built at that
        // moment, so the second case runs consent against the authorize URL this attempt just
        // opened.
        QTimer::singleShot(300, [&] { browser.launchWith(c.callback()); });
        try {
            // The short 2000 ms browser wait bounds each attempt; the refused exchange throws
            // instead of returning an outcome.
            signIn(2000);
            ADD_FAILURE() << "the code must be refused";
        } catch (const OAuthExchangeError& error) {
            EXPECT_EQ(error.reason(), OAuthExchangeError::Reason::Rejected);
        }
        // notices is cleared for each case, so each refusal must produce exactly one code-rejected
        // notice.
        EXPECT_EQ(notices, QStringList({"code-rejected"}));
        EXPECT_FALSE(auth.session());
    }
}
