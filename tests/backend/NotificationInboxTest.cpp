// The notification inbox: texts, the store's merge and late-result rules, desktop notices, the
// realtime client and the subscription with its backfill.
#include "Await.h"
#include "FakePhoenixServer.h"
#include "support/FakeTransport.h"

#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/notifications/DesktopNotices.h"
#include "backend/notifications/NotificationInboxStore.h"
#include "backend/notifications/NotificationSubscription.h"
#include "backend/notifications/NotificationTexts.h"
#include "backend/realtime/RealtimeClient.h"
#include "core/Clock.h"
#include "core/KeyValueStore.h"
#include "core/SecretStore.h"
#include "i18n/Translator.h"
#include "core/DesktopNotifier.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "support/TempDir.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Two owner ids, so the tests can check that results for one user never reach another user's inbox
// or stored rows.
const QString ANA = QStringLiteral("11111111-1111-4111-8111-111111111111");
const QString BEA = QStringLiteral("22222222-2222-4222-8222-222222222222");
// Fixed start for the manual clock; every row time below is an offset from it, so expected times
// can be compared exactly.
constexpr qint64 NOW_MS = 1'760'000'000'000;

// Both row times and cursor expectations go through this helper, so they are UTC QDateTimes that
// compare equal to what the store keeps.
QDateTime at(qint64 ms) { return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC); }

// The interface in a chosen language while alive.
struct InterfaceLanguage
{
    explicit InterfaceLanguage(const QString& language) { appTranslator().setLanguage(language); }
    ~InterfaceLanguage() { appTranslator().setLanguage(previous); }
    // Member initializers run before the constructor body, so this captures the language in use
    // before the constructor switches it; the destructor then puts it back.
    const QString previous = appTranslator().currentLanguage();
};

// Builds a database in a temporary directory, the inbox storage over it and the store over that
// storage, with the app clock pinned to NOW_MS.
struct InboxFixture : ::testing::Test
{
    ManualClock clock{NOW_MS};
    // Declared after the clock it points at, so it is built after the clock and torn down before
    // it.
    ScopedClockOverride clockOverride{clock};
    TempDir dir;
    LocalDatabase local{dir.path(QStringLiteral("mealwright.db"))};
    InboxStorage storage{local};
    NotificationInboxStore inbox{storage};
    // A currency check that never reports the caller as stale.
    const NotificationInboxStore::IsCurrent always = [] { return true; };

    // The tables must exist before any test stores rows; ASSERT ends the test at once if they
    // cannot be created.
    void SetUp() override { ASSERT_TRUE(local.initializeDatabase()); }

    // Every row carries a patient name, so types whose text needs one can still produce a text.
    IncomingNotification row(const QString& id, qint64 ms, const QString& type = QStringLiteral("patient_water_goal"))
    {
        return {id, type, QJsonObject{{"patientName", "Lucía"}}, at(ms)};
    }
    // Ids in the store's in-memory order, which the tests expect to be newest first.
    QStringList entryIds() const
    {
        QStringList ids;
        for (const auto& entry : inbox.state().entries)
            ids << entry.id;
        return ids;
    }
    // Ids read back from the database rather than from memory, to tell what was persisted apart
    // from what is only shown.
    QStringList storedIds(const QString& userId)
    {
        QStringList ids;
        for (const auto& entry : storage.listInboxNotifications(userId))
            ids << entry.id;
        return ids;
    }
};

} // namespace

// Table-driven: an empty body means no text may be produced at all, and an empty title means the
// title is not checked. The brunch case shows an unknown meal type appearing in the body as given,
// the missed-meals case shows extra data keys being ignored, and the deleted-account type has no
// text.
TEST(NotificationTexts, KindsParametersAndMealTypesInTheInterfaceLanguage)
{
    struct Case
    {
        QString language, type;
        QJsonObject data;
        std::optional<QString> title, body;
    };
    const QList<Case> cases{
        {"en", "patient_logged_meal", {{"patientName", "Lucía"}, {"mealType", "morning_snack"}},
         "Meal logged", "Lucía logged morning snack"},
        {"es", "patient_logged_meal", {{"patientName", "Lucía"}, {"mealType", "dinner"}}, "Comida registrada",
         "Lucía ha registrado: cena"},
        {"en", "patient_logged_meal", {{"patientName", "Lucía"}, {"mealType", "brunch"}}, std::nullopt,
         "Lucía logged brunch"},
        {"en", "patient_missed_meals", {{"patientName", "Hugo"}, {"days", 3}, {"extra", QJsonObject()}},
         "Check in needed", "Hugo hasn't logged meals in 3 days"},
        {"en", "weekly_nutrition_report", {}, "Weekly report", "Your weekly nutrition report is ready"},
        {"en", "patient_deleted_account", {{"patientName", "Hugo"}}, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case switches the interface language, and the guard restores it at the end of that
        // iteration.
        InterfaceLanguage language(c.language);
        const auto text = notificationText(c.type, c.data, c.language);
        SCOPED_TRACE((c.language + " " + c.type).toStdString());
        if (!c.body) {
            EXPECT_FALSE(text);
            continue;
        }
        ASSERT_TRUE(text);
        if (c.title) {
            EXPECT_EQ(text->title, *c.title);
        }
        EXPECT_EQ(text->body, *c.body);
    }
    EXPECT_EQ(notificationRoute("weekly_nutrition_report"), "/");
    EXPECT_EQ(notificationRoute("patient_water_goal"), "/patients");
}

// Backfills n1 (a minute old) and n2 (half a minute old), marks n1 read, then sends n1 again both
// live and by backfill. Neither copy duplicates it or clears its read mark, so the unread count
// drops from 2 to 1 and stays there.
TEST_F(InboxFixture, LiveCopyOfABackfilledNotificationAppearsOnceAndKeepsItsReadMark)
{
    inbox.backfill(ANA, {row("n1", NOW_MS - 60'000), row("n2", NOW_MS - 30'000)}, always, at(NOW_MS - 30'000));
    EXPECT_EQ(entryIds(), QStringList({"n2", "n1"}));
    EXPECT_EQ(inbox.state().unreadCount, 2);
    inbox.markRead(ANA, "n1");

    inbox.receive(ANA, "patient_water_goal", {{"patientName", "Lucía"}}, always,
                  NotificationInboxStore::ReceiveMeta{"n1", at(NOW_MS - 60'000)});
    // This pass ends at an older time than the first one, which is why the cursor check below
    // still expects NOW_MS - 30'000.
    inbox.backfill(ANA, {row("n1", NOW_MS - 60'000)}, always, at(NOW_MS - 60'000));

    EXPECT_EQ(entryIds(), QStringList({"n2", "n1"}));
    // Index 1 is n1, because n2 is newer and listed first.
    EXPECT_TRUE(inbox.state().entries[1].readAt);
    EXPECT_EQ(inbox.state().unreadCount, 1);
    EXPECT_EQ(storedIds(ANA), QStringList({"n2", "n1"}));
    EXPECT_EQ(storage.getBackfillCursor(ANA), at(NOW_MS - 30'000));  // never moves back

    // A broadcast without an id gets its own, so the backfilled copy is listed beside it.
    inbox.receive(ANA, "patient_water_goal", {}, always, std::nullopt);
    // The id-less broadcast is time-stamped from the manual clock, at NOW_MS, so it becomes the
    // newest entry.
    EXPECT_EQ(inbox.state().entries.size(), 3);
    EXPECT_EQ(inbox.state().entries[0].receivedAt, at(NOW_MS));
}

// The first receive makes ANA the owner; after that, BEA's live result and backfill change neither
// the memory nor BEA's stored rows.
TEST_F(InboxFixture, AnotherOwnersResultsAreIgnoredAndLoadSwitchesOwner)
{
    inbox.receive(ANA, "patient_water_goal", {}, always, NotificationInboxStore::ReceiveMeta{"a1", at(NOW_MS)});
    inbox.receive(BEA, "patient_water_goal", {}, always, NotificationInboxStore::ReceiveMeta{"b1", at(NOW_MS)});
    inbox.backfill(BEA, {row("b2", NOW_MS)}, always, at(NOW_MS));
    EXPECT_EQ(entryIds(), QStringList({"a1"}));
    EXPECT_TRUE(storedIds(BEA).isEmpty());

    // Written straight into storage, so the load below can only find it by reading the database.
    storage.insertInboxNotification(BEA, row("b3", NOW_MS));
    inbox.load(BEA);
    EXPECT_EQ(inbox.state().ownerId, BEA);
    EXPECT_EQ(entryIds(), QStringList({"b3"}));
}

// The store checks currency before and after storing; here only the first check passes, so the row
// that was written is taken out again.
TEST_F(InboxFixture, ResultsThatTurnStaleWhileStoringAreRemovedAgain)
{
    // The caller stops being current between the checks before and after the store.
    const auto currentOnce = [calls = std::make_shared<int>(0)] { return ++*calls == 1; };
    inbox.receive(ANA, "patient_water_goal", {}, currentOnce, NotificationInboxStore::ReceiveMeta{"late", at(NOW_MS)});
    EXPECT_TRUE(storedIds(ANA).isEmpty());

    // The backfill gets the same treatment: no stored row, no cursor and nothing in memory.
    inbox.backfill(ANA, {row("b1", NOW_MS)}, [calls = std::make_shared<int>(0)] { return ++*calls == 1; }, at(NOW_MS));
    EXPECT_TRUE(storedIds(ANA).isEmpty());
    EXPECT_FALSE(storage.getBackfillCursor(ANA));
    EXPECT_TRUE(inbox.state().entries.isEmpty());

    // Sign-out: back to the initial state with a new generation.
    inbox.receive(ANA, "patient_water_goal", {}, always, std::nullopt);
    // The generation is read before the reset so the test can show that reset moves it forward.
    const quint64 generation = inbox.generation();
    inbox.reset();
    EXPECT_TRUE(inbox.state().entries.isEmpty());
    EXPECT_FALSE(inbox.state().ownerId);
    EXPECT_GT(inbox.generation(), generation);
}

// Dropping the table makes every storage write fail from here on.
TEST_F(InboxFixture, AFailedStoreStillShowsTheRowsButKeepsTheCursor)
{
    local.database().execute(QStringLiteral("DROP TABLE notification_inbox"));
    inbox.backfill(ANA, {row("b1", NOW_MS)}, always, at(NOW_MS));
    inbox.receive(ANA, "patient_water_goal", {}, always, NotificationInboxStore::ReceiveMeta{"l1", at(NOW_MS + 1)});
    // Both rows still appear in memory, newest first, even though neither could be stored.
    EXPECT_EQ(entryIds(), QStringList({"l1", "b1"}));
    EXPECT_FALSE(storage.getBackfillCursor(ANA));

    // A read mark that cannot be stored changes nothing in memory.
    inbox.markAllRead(ANA);
    // The failed write leaves both entries unread in memory.
    EXPECT_EQ(inbox.state().unreadCount, 2);
}

// Rows n0..n249 are spaced one second apart, from NOW_MS - 250'000 up to NOW_MS - 1000. Keeping
// the newest INBOX_CAP (200) drops n0..n49, so the list runs from n249 down to n50, and storage is
// trimmed to the same size.
TEST_F(InboxFixture, TheInboxKeepsTheNewest200)
{
    QList<IncomingNotification> rows;
    for (int i = 0; i < 250; ++i)
        rows.append(row(QStringLiteral("n%1").arg(i), NOW_MS - 250'000 + i * 1000));
    inbox.backfill(ANA, rows, always, rows.last().receivedAt);
    EXPECT_EQ(inbox.state().entries.size(), INBOX_CAP);
    EXPECT_EQ(inbox.state().entries.first().id, "n249");
    EXPECT_EQ(inbox.state().entries.last().id, "n50");
    EXPECT_EQ(storage.listInboxNotifications(ANA).size(), INBOX_CAP);

    inbox.markAllRead(ANA);
    EXPECT_EQ(inbox.state().unreadCount, 0);
    // Reloading from the database keeps the count at zero, so the read marks were persisted as
    // well as set in memory.
    inbox.load(ANA);
    EXPECT_EQ(inbox.state().unreadCount, 0);
}

namespace {

// A notifier whose permission question stays open until answered.
class AskingNotifier final : public DesktopNotifier
{
public:
    // Reports whatever the last answer set, so a refused answer keeps it false.
    bool isPermissionGranted() const override { return granted; }
    QCoro::Task<bool> requestPermission() override
    {
        // Counts how many times the notices object asked, which is what the test checks.
        ++requests;
        // Answered when the test restarts the timer at once.
        signal.setSingleShot(true);
        // A one-hour single-shot timer keeps the coroutine suspended until answer() restarts it
        // with no delay.
        signal.start(std::chrono::hours(1));
        co_await signal;
        // Resumes with the granted flag that answer() stored just before firing the timer.
        co_return granted;
    }
    void show(const QString& title, const QString&) override { shown << title; }
    void answer(bool grant)
    {
        granted = grant;
        // A zero-delay start fires on the next event-loop turn; waiting 20 ms spins the loop so
        // the suspended request resumes and the queued notices are handled before the test looks.
        signal.start(0);
        QTest::qWait(20);
    }
    bool granted = false;
    int requests = 0;
    QStringList shown;
    QTimer signal;
};

} // namespace

// Two notices arrive while the question is open, yet only one question is asked. After a grant
// both are shown in order, and a third needs no new question. After a refusal nothing is shown and
// no second question is asked.
TEST(DesktopNotices, OneQuestionAtATimeAndARefusalIsRememberedForTheRun)
{
    AskingNotifier notifier;
    DesktopNotices notices(notifier);
    notices.show("first", "");
    notices.show("second", "");
    EXPECT_EQ(notifier.requests, 1);
    notifier.answer(true);
    EXPECT_EQ(notifier.shown, QStringList({"first", "second"}));
    notices.show("third", "");
    EXPECT_EQ(notifier.requests, 1);

    AskingNotifier refusing;
    DesktopNotices refused(refusing);
    refused.show("first", "");
    refusing.answer(false);
    refused.show("second", "");
    EXPECT_EQ(refusing.requests, 1);
    EXPECT_TRUE(refusing.shown.isEmpty());
}

namespace {

// Short timing values, so heartbeat timeouts and reconnects happen well inside waitFor's
// three-second limit.
RealtimeClient::Timing fastTiming() { return {200, 1000, {50, 100}}; }

// Spins the event loop until the condition holds or the limit passes; returns false on timeout,
// which the ASSERTs turn into a failure.
bool waitFor(const std::function<bool()>& condition, int ms = 3000) { return QTest::qWaitFor(condition, ms); }

} // namespace

TEST(RealtimeClient, JoinsWithTheTokenAndRejoinsAfterADeadConnection)
{
    FakePhoenixServer server;
    RealtimeClient client(BackendSettings{QUrl(server.baseUrl()), "anon-key"}, fastTiming());
    client.setAccessToken("token-1");
    // The join goes to the topic with a realtime: prefix and carries the token and a private flag,
    // as checked below.
    RealtimeChannel* channel = client.subscribe("user:" + ANA, true);
    QSignalSpy subscribed(channel, &RealtimeChannel::subscribed);
    ASSERT_TRUE(waitFor([&] { return subscribed.count() == 1; }));
    const QJsonObject join = server.receivedWith("phx_join").first();
    EXPECT_EQ(join.value("topic").toString(), "realtime:user:" + ANA);
    EXPECT_EQ(join.value("payload")["access_token"].toString(), "token-1");
    EXPECT_TRUE(join.value("payload")["config"]["private"].toBool());

    // A token change on a joined channel is sent to the server as an access_token message.
    client.setAccessToken("token-2");
    ASSERT_TRUE(waitFor([&] { return !server.receivedWith("access_token").isEmpty(); }));
    EXPECT_EQ(server.receivedWith("access_token").first().value("payload")["access_token"].toString(), "token-2");

    // Heartbeats go unanswered: the client gives up on the socket, reconnects and rejoins.
    server.answersHeartbeats = false;
    // Unanswered heartbeats lead to a second connection and a second subscribed signal, and the
    // rejoin carries the latest token.
    ASSERT_TRUE(waitFor([&] { return server.connections == 2 && subscribed.count() == 2; }));
    EXPECT_EQ(server.receivedWith("phx_join").last().value("payload")["access_token"].toString(), "token-2");

    // A closed connection: the same.
    server.answersHeartbeats = true;
    server.dropConnections();
    // After a drop the count goes to three connections and three joins.
    ASSERT_TRUE(waitFor([&] { return server.connections == 3 && subscribed.count() == 3; }));

    client.removeChannel(channel);
    // Removing the channel sends phx_leave to the server.
    ASSERT_TRUE(waitFor([&] { return !server.receivedWith("phx_leave").isEmpty(); }));

    // A new channel while the last connection is still closing (a user switch) joins all the same.
    RealtimeChannel* next = client.subscribe("user:" + BEA, true);
    QSignalSpy nextSubscribed(next, &RealtimeChannel::subscribed);
    // EXPECT rather than ASSERT, since nothing after this depends on it.
    EXPECT_TRUE(waitFor([&] { return nextSubscribed.count() == 1; }));
}

// While joins are refused, the channel emits failed with the server's reason; once they are
// accepted, a later retry emits subscribed.
TEST(RealtimeClient, ARefusedJoinIsReportedAndTriedAgain)
{
    FakePhoenixServer server;
    server.acceptsJoins = false;
    RealtimeClient client(BackendSettings{QUrl(server.baseUrl()), "anon-key"}, fastTiming());
    RealtimeChannel* channel = client.subscribe("user:" + BEA, true);
    QSignalSpy failed(channel, &RealtimeChannel::failed);
    QSignalSpy subscribed(channel, &RealtimeChannel::subscribed);
    ASSERT_TRUE(waitFor([&] { return failed.count() >= 1; }));
    EXPECT_EQ(failed.first().first().toString(), "Unauthorized");
    server.acceptsJoins = true;
    EXPECT_TRUE(waitFor([&] { return subscribed.count() == 1; }));
}

namespace {

// Permission is always granted, and each notice is recorded as a title-and-body pair.
class SilentNotifier final : public DesktopNotifier
{
public:
    bool isPermissionGranted() const override { return true; }
    QCoro::Task<bool> requestPermission() override { co_return true; }
    void show(const QString& title, const QString& body) override { shown.append({title, body}); }
    QList<QStringList> shown;
};

// Adds a fake realtime server and a fake REST transport and wires them into a subscription whose
// interface language is always "en"; the inbox comes from the base fixture, so it exists before
// the subscription is built.
struct SubscriptionFixture : InboxFixture
{
    FakePhoenixServer server;
    FakeTransport transport;
    BackendSettings settings{QUrl(server.baseUrl()), "anon-key"};
    BackendClient http{settings, transport};
    MemorySecretStore secrets;
    AuthClient auth{http, secrets};
    RealtimeClient realtime{settings, fastTiming()};
    SilentNotifier notifier;
    DesktopNotices notices{notifier};
    NotificationSubscription subscription{{auth, http, realtime, inbox, notices, [] { return QStringLiteral("en"); }}};
    // What the notifications endpoint returns on every backfill read; tests fill it before
    // start().
    QJsonArray serverRows;

    void SetUp() override
    {
        InboxFixture::SetUp();
        // Registered after the base setup, so the tables exist before any backfill response is
        // stored.
        transport.on("GET", "rest/v1/notifications", [this](const HttpRequest&) { return jsonResponse(200, serverRows); });
    }
    // Takes the created_at filter value and strips the four characters before the timestamp, so
    // the rest can be compared with an ISO time.
    QString sinceOf(const HttpRequest& request) const
    {
        return QUrlQuery(request.url).queryItemValue("created_at", QUrl::FullyDecoded).mid(4);
    }
    // Each backfill pass makes one request to the notifications endpoint, so the request count is
    // the number of passes.
    bool waitForBackfills(int count)
    {
        return waitFor([&] { return transport.requestsTo("rest/v1/notifications").size() == count; });
    }
};

// Shaped like a server row, with created_at in ISO format with milliseconds, which the backfill
// parses.
QJsonObject serverRow(const QString& id, const QString& type, qint64 ms)
{
    return {{"id", id}, {"type", type}, {"data", QJsonObject{{"patientName", "Lucía"}}},
            {"created_at", at(ms).toString(Qt::ISODateWithMs)}};
}

} // namespace

TEST_F(SubscriptionFixture, BackfillsFromTheCursorOnEveryJoinAndStoresLiveMessages)
{
    InterfaceLanguage language("en");
    // The cursor is one hour back; the request below asks from 65 minutes back, five minutes
    // earlier than the cursor.
    storage.advanceBackfillCursor(ANA, at(NOW_MS - 60 * 60'000));
    serverRows = {serverRow("s2", "patient_water_goal", NOW_MS - 1000), serverRow("s3", "unknown_kind", NOW_MS),
                  serverRow("s1", "weekly_nutrition_report", NOW_MS - 2000), QJsonObject{{"id", "no-date"}}};
    subscription.start(ANA);
    ASSERT_TRUE(waitForBackfills(1));
    // The request has been seen, but its response still needs a turn of the event loop to be
    // stored.
    QTest::qWait(20);
    EXPECT_EQ(sinceOf(transport.requestsTo("rest/v1/notifications").first()),
              at(NOW_MS - 65 * 60'000).toString(Qt::ISODateWithMs));
    // s3 (an unknown type) and the row without a date are not listed; s2 comes before s1 because
    // it is newer.
    EXPECT_EQ(entryIds(), QStringList({"s2", "s1"}));
    // s3 is not listed, yet its time still moves the cursor to NOW_MS.
    EXPECT_EQ(storage.getBackfillCursor(ANA), at(NOW_MS));  // the newest row of any kind

    server.broadcast("realtime:user:" + ANA, {{"type", "patient_logged_meal"}, {"id", "live-1"},
                                              {"data", QJsonObject{{"patientName", "Lucía"}, {"mealType", "lunch"}}},
                                              {"created_at", at(NOW_MS + 5).toString(Qt::ISODateWithMs)}});
    server.broadcast("realtime:user:" + ANA, {{"type", "unknown_kind"}, {"id", "live-2"}});
    // Three entries means s2, s1 and live-1; the unknown-type live-2 never joins the list.
    ASSERT_TRUE(waitFor([&] { return inbox.state().entries.size() == 3; }));
    // Gives an unwanted entry or notice time to show up before the counts are checked.
    QTest::qWait(50);
    EXPECT_EQ(entryIds().first(), "live-1");
    EXPECT_EQ(storedIds(ANA).size(), 3);
    ASSERT_EQ(notifier.shown.size(), 1);
    EXPECT_EQ(notifier.shown.first(), QStringList({"Meal logged", "Lucía logged lunch"}));

    // A rejoin runs the backfill again.
    server.dropConnections();
    // The drop forces a rejoin, and each join starts another backfill pass.
    ASSERT_TRUE(waitForBackfills(2));

    subscription.stop();
    server.broadcast("realtime:user:" + ANA, {{"type", "patient_water_goal"}, {"id", "after-stop"}});
    QTest::qWait(50);
    // Once stopped, broadcasts on the old topic no longer reach the inbox.
    EXPECT_FALSE(entryIds().contains("after-stop"));
}

TEST_F(SubscriptionFixture, LookBackIsCappedAt30DaysAndSignOutDuringAPassKeepsNothing)
{
    // With the cursor 40 days back, the request below starts exactly 30 days back, so the limit
    // overrides the cursor.
    storage.advanceBackfillCursor(ANA, at(NOW_MS - 40LL * 24 * 3600'000));
    serverRows = {serverRow("s1", "patient_water_goal", NOW_MS)};
    // Delays every response by 100 ms, so the read is still in flight when stop() runs.
    transport.setLatencyMs(100);
    subscription.start(ANA);
    ASSERT_TRUE(waitFor([&] { return !transport.requests.isEmpty(); }));
    EXPECT_EQ(sinceOf(transport.requests.first()), at(NOW_MS - 30LL * 24 * 3600'000).toString(Qt::ISODateWithMs));

    // Sign-out while the read is on its way.
    subscription.stop();
    storage.clearBackfillCursor(ANA);
    inbox.reset();
    // Waits longer than the latency, so the late response has arrived and has had to be discarded.
    QTest::qWait(300);
    EXPECT_TRUE(storedIds(ANA).isEmpty());
    EXPECT_FALSE(storage.getBackfillCursor(ANA));
    EXPECT_TRUE(inbox.state().entries.isEmpty());
}
