// The invite store's bookkeeping against a scripted backend: what a real server cannot be made
// to do on cue (answers overlapping a list load, a second click while the first runs, a reset
// mid-flight). Real server answers are in InvitationsBackendTest.
#include "Await.h"
#include "support/FakeTransport.h"

#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/TimeColumns.h"
#include "domain/invitations/PatientInviteStore.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Fixed instant in milliseconds for the ManualClock. Expiries, cooldown ends and sentAt values
// below are offsets from it.
const qint64 NOW = msFromIso(QStringLiteral("2026-03-18T10:00:00Z")).value();
// Paths FakeTransport routes; each store action goes to one of them.
const QString LIST = QStringLiteral("rest/v1/professional_invites");
const QString CREATE = QStringLiteral("rest/v1/rpc/create_professional_invite");
const QString UPDATE = QStringLiteral("rest/v1/rpc/update_professional_invite_email");
const QString REMOVE = QStringLiteral("rest/v1/rpc/delete_professional_invite");
const QString RESEND = QStringLiteral("rest/v1/rpc/resend_invitation");
const QString SEND = QStringLiteral("functions/v1/send-professional-invite");

// Server-shaped open invite created a day before NOW, expiring a day after, and never sent.
// sendCount lets a test start with earlier sends.
QJsonObject inviteRow(const QString& id, const QString& email, int sendCount = 0)
{
    return {{"id", id},
            {"email", email},
            {"service_type", "nutrition"},
            {"created_at", isoFromMs(NOW - 86'400'000)},
            {"expires_at", isoFromMs(NOW + 86'400'000)},
            {"sent_at", QJsonValue::Null},
            {"send_count", sendCount}};
}

// Answer of the create and update RPCs: one row with the invite id, a token, a link built from the
// token and a 14-day expiry. The store keeps the url in state().links under the id.
QJsonArray linkAnswer(const QString& id)
{
    return {QJsonObject{{"invite_id", id},
                        {"token", "tok-" + id},
                        {"url", "https://altaviasapor.test/invite/tok-" + id},
                        {"expires_at", isoFromMs(NOW + 14 * 86'400'000LL)}}};
}

// Error body in the backend's shape. The hint can carry a wait in seconds, which the resend cases
// read.
HttpResponse serverError(int status, const QString& code, const QString& message, const QString& hint = {})
{
    return jsonResponse(status, QJsonObject{{"code", code}, {"message", message}, {"details", QJsonValue::Null}, {"hint", hint}});
}

// Adds a Retry-After header. Its value is seconds as text and may be fractional, as in "30.2".
HttpResponse withRetry(HttpResponse response, const QByteArray& seconds)
{
    response.headers.append(HttpHeader("Retry-After", seconds));
    return response;
}

QStringList ids(const QList<OpenInvite>& invites)
{
    QStringList result;
    for (const OpenInvite& invite : invites)
        result << invite.id;
    return result;
}

// ManualOnlineStatus lets a test go offline without touching the transport, so offline checks can
// also prove that no request was made.
struct InviteStoreFixture : ::testing::Test
{
    ManualClock clock{NOW};
    ScopedClockOverride clockOverride{clock};
    BackendSettings settings{QUrl(QStringLiteral("http://127.0.0.1:54321")), QStringLiteral("anon-key")};
    FakeTransport transport;
    BackendClient http{settings, transport};
    ServerOperations operations{http};
    ManualOnlineStatus online{true};
    PatientInviteStore store{{operations, online, [] { return QStringLiteral("es-ES"); }}};

    // Every request with this method and path gets the same canned response until another answer
    // replaces it.
    void answer(const QByteArray& method, const QString& path, HttpResponse response)
    {
        transport.on(method, path, [response](const HttpRequest&) { return response; });
    }
    void listOnServer(const QJsonArray& rows) { answer("GET", LIST, jsonResponse(200, rows)); }
    // Finds an invite in the current state by id. Returns null when it is not listed, and the
    // tests dereference the result directly.
    const OpenInvite* listed(const QString& id) const
    {
        for (const OpenInvite& invite : store.state().openInvites)
            if (invite.id == id)
                return &invite;
        return nullptr;
    }
};

} // namespace

TEST_F(InviteStoreFixture, AListLoadThatStartedBeforeChangesKeepsThem)
{
    // The third row has a numeric id and no e-mail, and the load drops it, so only two invites are
    // listed.
    listOnServer({inviteRow("old", "old@example.com"), inviteRow("gone", "gone@example.com"), QJsonObject{{"id", 3}}});
    await(store.loadOpenInvites());
    EXPECT_EQ(ids(store.state().openInvites), (QStringList{"old", "gone"}));

    // The server's list is read before the new invite exists and while "gone" still does.
    answer("POST", CREATE, jsonResponse(200, linkAnswer("new")));
    answer("POST", REMOVE, jsonResponse(200, QJsonArray{"gone"}));
    // Latency is raised only while the load starts. The load's answer (old and gone, but not new)
    // therefore arrives after the create and the delete, which answer at once.
    transport.setLatencyMs(50);
    QCoro::Task<void> load = store.loadOpenInvites();
    transport.setLatencyMs(0);
    EXPECT_TRUE(store.state().isLoading);
    EXPECT_TRUE(await(store.createInvite(QStringLiteral("  New@Example.com "))).ok());
    EXPECT_TRUE(await(store.deleteInvite(QStringLiteral("gone"))).ok());
    await(std::move(load));

    EXPECT_FALSE(store.state().isLoading);
    // Despite the stale list, the invite created meanwhile stays (first) and the one deleted
    // meanwhile stays gone. The create stored the trimmed, lower-cased address and its link.
    EXPECT_EQ(ids(store.state().openInvites), (QStringList{"new", "old"}));
    EXPECT_EQ(listed("new")->email, "new@example.com");
    EXPECT_EQ(store.state().links.value("new"), "https://altaviasapor.test/invite/tok-new");

    // A later load no longer shields them: the server's word holds again.
    listOnServer({inviteRow("old", "old@example.com")});
    await(store.loadOpenInvites());
    EXPECT_EQ(ids(store.state().openInvites), (QStringList{"old"}));
}

TEST_F(InviteStoreFixture, AFailedLoadKeepsTheListAndOnlyTheNewestLoadApplies)
{
    listOnServer({inviteRow("a", "a@example.com")});
    await(store.loadOpenInvites());
    // A 500 on load sets loadFailed but keeps the previously loaded list instead of emptying it.
    answer("GET", LIST, serverError(500, "XX000", "boom"));
    await(store.loadOpenInvites());
    EXPECT_TRUE(store.state().loadFailed);
    EXPECT_EQ(ids(store.state().openInvites), (QStringList{"a"}));

    // The older load is started slow (80 ms) and the newer fast (10 ms), so the older answer lands
    // last. The state must show the newer load's result with loadFailed cleared.
    transport.setLatencyMs(80);
    listOnServer({inviteRow("stale", "s@example.com")});
    QCoro::Task<void> older = store.loadOpenInvites();
    transport.setLatencyMs(10);
    QCoro::Task<void> newer = store.loadOpenInvites();
    listOnServer({inviteRow("fresh", "f@example.com")});
    await(std::move(newer));
    await(std::move(older));
    EXPECT_FALSE(store.state().loadFailed);
    EXPECT_EQ(ids(store.state().openInvites), (QStringList{"fresh"}));
}

TEST_F(InviteStoreFixture, OneActionPerInviteAtATime)
{
    listOnServer({inviteRow("a", "a@example.com")});
    await(store.loadOpenInvites());
    // The send answer names a delivery and a masked recipient; the recipient becomes an argument
    // of the success message.
    answer("POST", SEND, jsonResponse(200, QJsonObject{{"delivery", "resend"}, {"recipientMasked", "a***@example.com"}}));
    transport.setLatencyMs(30);
    // While the send is in flight the invite is busy. A second action on it is refused at once as
    // UNKNOWN with the generic message and never reaches the server, as the zero REMOVE requests
    // show.
    QCoro::Task<InviteOutcome<InviteDelivery>> first = store.sendEmail(QStringLiteral("a"));
    EXPECT_TRUE(store.isBusy("a"));
    const auto second = await(store.deleteInvite(QStringLiteral("a")));
    EXPECT_FALSE(second.ok());
    EXPECT_EQ(second.code, "UNKNOWN");
    EXPECT_EQ(second.message.key, "invites.errors.generic");

    const auto sent = await(std::move(first));
    ASSERT_TRUE(sent.ok());
    EXPECT_EQ(sent.message, (CatalogueText{"invites.sent", {{"recipient", "a***@example.com"}}}));
    // A real send starts a 300 000 ms cooldown from now, stored per invite, and locally bumps
    // sendCount and sets sentAt to now.
    EXPECT_EQ(sent.cooldownUntil, NOW + 300'000);
    EXPECT_FALSE(store.isBusy("a"));
    EXPECT_EQ(store.state().cooldownUntil.value("a"), NOW + 300'000);
    EXPECT_EQ(listed("a")->sendCount, 1);
    EXPECT_EQ(listed("a")->sentAt, isoFromMs(NOW));
    EXPECT_EQ(transport.requestsTo(SEND).size(), 1);
    EXPECT_EQ(transport.requestsTo(REMOVE).size(), 0);
}

TEST_F(InviteStoreFixture, ADryRunNeitherCountsNorStartsACooldown)
{
    listOnServer({inviteRow("a", "a@example.com")});
    await(store.loadOpenInvites());
    // A dry run succeeds with its own message and changes neither the count nor the cooldown, but
    // its url is still kept as the invite's link.
    answer("POST", SEND, jsonResponse(200, QJsonObject{{"delivery", "dry-run"}, {"url", "https://x.test/invite/a"}}));
    const auto outcome = await(store.sendEmail(QStringLiteral("a")));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(outcome.message.key, "invites.sentDryRun");
    EXPECT_EQ(outcome.cooldownUntil, std::nullopt);
    EXPECT_EQ(listed("a")->sendCount, 0);
    EXPECT_FALSE(store.state().cooldownUntil.contains("a"));
    EXPECT_EQ(store.state().links.value("a"), "https://x.test/invite/a");
}

TEST_F(InviteStoreFixture, FailureCooldownsUseTheServersWaitOrTheDefault)
{
    struct Case
    {
        const char* name;
        HttpResponse answer;
        QString code;
        std::optional<qint64> cooldownUntil;
        CatalogueText message;
    };
    // Retry-After "30.2" is rounded up to 31 s, giving NOW + 31 000 and a "31 s" argument. A 429
    // without it falls back to 300 000 ms and the plain cooldown message. A send-limit reason or a
    // 410 sets no cooldown.
    const Case cases[] = {
        {"throttled with a wait", withRetry(jsonResponse(429, QJsonObject{}), "30.2"), "SEND_THROTTLED", NOW + 31'000,
         {"invites.errors.sendCooldownIn", {{"time", "31 s"}}}},
        {"throttled without one", jsonResponse(429, QJsonObject{}), "SEND_THROTTLED", NOW + 300'000,
         {"invites.errors.sendCooldown", {}}},
        {"limit", jsonResponse(429, QJsonObject{{"reason", "INVITE_SEND_LIMIT"}}), "INVITE_SEND_LIMIT", std::nullopt,
         {"invites.errors.sendLimit", {}}},
        {"expired", jsonResponse(410, QJsonObject{}), "INVITE_EXPIRED", std::nullopt, {"invites.errors.expired", {}}},
    };
    for (const Case& c : cases) {
        answer("POST", SEND, c.answer);
        const auto outcome = await(store.sendEmail(QStringLiteral("a")));
        EXPECT_FALSE(outcome.ok()) << c.name;
        EXPECT_EQ(outcome.code, c.code) << c.name;
        EXPECT_EQ(outcome.cooldownUntil, c.cooldownUntil) << c.name;
        EXPECT_EQ(outcome.message, c.message) << c.name;
    }

    // For a reminder the wait comes from the hint, in seconds: 5400 gives NOW + 5 400 000, shown
    // as "2 h", and the cooldown is keyed by the relation id.
    answer("POST", RESEND, serverError(400, "PT429", "RESEND_TOO_SOON", "retry after 5400 seconds"));
    const auto tooSoon = await(store.resendRelation(QStringLiteral("rel-1")));
    EXPECT_EQ(tooSoon.message, (CatalogueText{"invites.errors.resendTooSoonIn", {{"time", "2 h"}}}));
    EXPECT_EQ(store.state().cooldownUntil.value("rel-1"), NOW + 5'400'000);
    // Without a hint the reminder cooldown defaults to 86 400 000 ms.
    answer("POST", RESEND, serverError(400, "PT429", "RESEND_TOO_SOON"));
    EXPECT_EQ(await(store.resendRelation(QStringLiteral("rel-1"))).cooldownUntil, NOW + 86'400'000);

    // On success the cooldown counts a day from the server's invited_at, not from now: NOW - 5000
    // + 86 400 000.
    const QString invitedAt = isoFromMs(NOW - 5000);
    answer("POST", RESEND, jsonResponse(200, QJsonArray{QJsonObject{{"relation_id", "rel-1"}, {"invited_at", invitedAt}}}));
    const auto resent = await(store.resendRelation(QStringLiteral("rel-1")));
    ASSERT_TRUE(resent.ok());
    EXPECT_EQ(resent.message.key, "invites.resent");
    EXPECT_EQ(resent.cooldownUntil, NOW - 5000 + 86'400'000);
}

TEST_F(InviteStoreFixture, OfflineNothingIsSentAndNothingWaits)
{
    // Offline, every action returns NETWORK with the network message, no cooldown, no request, and
    // without leaving the invite busy.
    online.setOnline(false);
    EXPECT_EQ(await(store.createInvite(QStringLiteral("a@example.com"))).code, "NETWORK");
    const auto reminder = await(store.resendRelation(QStringLiteral("rel-1")));
    EXPECT_EQ(reminder.code, "NETWORK");
    EXPECT_EQ(reminder.message.key, "invites.errors.network");
    EXPECT_EQ(reminder.cooldownUntil, std::nullopt);
    EXPECT_EQ(await(store.sendEmail(QStringLiteral("a"))).code, "NETWORK");
    EXPECT_TRUE(transport.requests.isEmpty());
    EXPECT_FALSE(store.isBusy("a"));
}

TEST_F(InviteStoreFixture, ChangingTheAddressStartsTheInviteAfresh)
{
    listOnServer({inviteRow("a", "a@example.com", 3), inviteRow("b", "b@example.com")});
    await(store.loadOpenInvites());
    // A send first, so that a cooldown exists and the address change can be seen to clear it.
    answer("POST", SEND, jsonResponse(200, QJsonObject{{"delivery", "resend"}}));
    await(store.sendEmail(QStringLiteral("a")));
    ASSERT_TRUE(store.state().cooldownUntil.contains("a"));

    answer("POST", UPDATE, jsonResponse(200, linkAnswer("a")));
    // The new address is sent trimmed and lower-cased as p_email. The invite's send count, sentAt
    // and cooldown all start over.
    ASSERT_TRUE(await(store.updateInviteEmail(QStringLiteral("a"), QStringLiteral(" Fixed@Example.COM"))).ok());
    const QJsonObject sent = QJsonDocument::fromJson(transport.requestsTo(UPDATE).last().body).object();
    EXPECT_EQ(sent.value("p_email"), "fixed@example.com");
    EXPECT_EQ(listed("a")->email, "fixed@example.com");
    EXPECT_EQ(listed("a")->sendCount, 0);
    EXPECT_EQ(listed("a")->sentAt, std::nullopt);
    EXPECT_FALSE(store.state().cooldownUntil.contains("a"));

    // An invite the server no longer has leaves the list, whichever action finds out.
    answer("POST", UPDATE, serverError(400, "P0002", "INVITE_NOT_FOUND"));
    EXPECT_EQ(await(store.updateInviteEmail(QStringLiteral("a"), QStringLiteral("x@example.com"))).message.key,
              "invites.errors.inviteNotFound");
    answer("POST", REMOVE, serverError(409, "23505", "INVITE_ALREADY_USED"));
    await(store.deleteInvite(QStringLiteral("b")));
    EXPECT_TRUE(store.state().openInvites.isEmpty());
    EXPECT_TRUE(store.state().links.isEmpty());
}

TEST_F(InviteStoreFixture, RenewingUnderAnotherIdReplacesTheRow)
{
    listOnServer({inviteRow("expired", "late@example.com", 2)});
    await(store.loadOpenInvites());
    // The link request for an expired invite goes to CREATE. Because the server answers under
    // another id, the old row is replaced by the renewed one with a zero send count.
    answer("POST", CREATE, jsonResponse(200, linkAnswer("renewed")));
    const auto outcome = await(store.getLink(QStringLiteral("expired"), QStringLiteral("late@example.com")));
    ASSERT_TRUE(outcome.ok());
    EXPECT_EQ(ids(store.state().openInvites), (QStringList{"renewed"}));
    EXPECT_EQ(store.state().openInvites.first().sendCount, 0);
    EXPECT_EQ(store.state().links.value("renewed"), outcome.data->url);
}

TEST_F(InviteStoreFixture, AfterAResetLateAnswersChangeNothing)
{
    listOnServer({inviteRow("a", "a@example.com")});
    answer("POST", SEND, jsonResponse(200, QJsonObject{{"delivery", "resend"}}));
    await(store.loadOpenInvites());
    // A load and a send are both in flight when reset runs. The send still reports its own
    // success, but neither late answer may refill the list, the busy set or the cooldowns.
    transport.setLatencyMs(30);
    QCoro::Task<void> load = store.loadOpenInvites();
    QCoro::Task<InviteOutcome<InviteDelivery>> send = store.sendEmail(QStringLiteral("a"));
    store.reset();
    EXPECT_TRUE(await(std::move(send)).ok());
    await(std::move(load));
    EXPECT_TRUE(store.state().openInvites.isEmpty());
    EXPECT_TRUE(store.state().busy.isEmpty());
    EXPECT_TRUE(store.state().cooldownUntil.isEmpty());
    EXPECT_FALSE(store.state().isLoading);
}

TEST_F(InviteStoreFixture, TheStoreMayGoAwayWhileAnAnswerIsOnItsWay)
{
    // Built with an empty locale callable. The store is destroyed while the create waits for its
    // answer, and the task must still finish as ok.
    auto owned = std::make_unique<PatientInviteStore>(PatientInviteStore::Dependencies{operations, online, {}});
    answer("POST", CREATE, jsonResponse(200, linkAnswer("x")));
    transport.setLatencyMs(20);
    QCoro::Task<InviteOutcome<InviteLink>> create = owned->createInvite(QStringLiteral("x@example.com"));
    owned.reset();
    EXPECT_TRUE(await(std::move(create)).ok());
}
