/*
 * Tests ServerOperations and LastSeenReporter against a FakeTransport. Each case builds a fresh
 * Harness, registers a canned HttpResponse for one method and path, awaits the operation, and
 * checks how status codes, bodies and headers turn into outcomes, error codes or thrown
 * exceptions. Cases whose results depend on the current time install a ManualClock through
 * ScopedClockOverride, so computed instants and cache-busting values are exact numbers.
 */
#include "Await.h"
#include "core/SettingKeys.h"
#include "support/FakeTransport.h"

#include "backend/LastSeenReporter.h"
#include "backend/ServerOperations.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "core/KeyValueStore.h"
#include "core/TimeColumns.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTimer>
#include <gtest/gtest.h>

using namespace sapor;
using namespace sapor::test;

namespace {

// Fixed user id that appears in the avatar object paths and in the last-seen setting key.
const QString USER = QStringLiteral("0b6f1c1e-5d8e-4a57-9a43-2f6c2f0e7a11");

// Members are initialised in declaration order, and each later one takes an earlier one by
// reference, so this order must be kept.
struct Harness
{
    BackendSettings settings = [] {
        BackendSettings s;
        // The base URL shows up verbatim in the public avatar address checked in the Avatars test.
        s.baseUrl = QUrl(QStringLiteral("http://127.0.0.1:54321"));
        s.anonKey = QStringLiteral("anon-key");
        return s;
    }();
    FakeTransport transport;
    BackendClient http{settings, transport};
    ServerOperations operations{http};

    // Every request matching the method and path gets this same response. The lambda holds its own
    // copy of the response. The last-seen test relies on a later call for the same route taking
    // effect.
    void answer(const QByteArray& method, const QString& path, HttpResponse response)
    {
        transport.on(method, path, [response](const HttpRequest&) { return response; });
    }
};

// Works on a copy of the response, so the argument passed in is left unchanged.
HttpResponse withHeader(HttpResponse response, const QByteArray& name, const QByteArray& value)
{
    response.headers.append(HttpHeader(name, value));
    return response;
}

} // namespace

TEST(EdgeFunction, StatusRules)
{
    const QString path = QStringLiteral("functions/v1/send-professional-invite");
    struct Case
    {
        const char* name;
        HttpResponse answer;
        InviteError expected;
    };
    // The expected values trace the 429 rules. A body `reason` becomes the code and drops the
    // wait. A fractional wait rounds up: 12.1 gives 13 and a "30.2" header gives 31. A body wait
    // beats the header: 5 over 30. A zero wait, or a header that cannot be read, gives no wait at
    // all. Other statuses map to fixed codes, and a 200 with an unknown delivery or a non-object
    // body is still a failure.
    const Case cases[] = {
        {"limit reached", jsonResponse(429, QJsonObject{{"reason", "INVITE_SEND_LIMIT"}, {"retryAfterSeconds", 60}}),
         {"INVITE_SEND_LIMIT", std::nullopt}},
        {"wait in the body", jsonResponse(429, QJsonObject{{"retryAfterSeconds", 12.1}}), {"SEND_THROTTLED", 13}},
        {"wait in the header", withHeader(jsonResponse(429, QJsonObject{}), "Retry-After", "30.2"), {"SEND_THROTTLED", 31}},
        {"body wait wins", withHeader(jsonResponse(429, QJsonObject{{"retryAfterSeconds", 5}}), "Retry-After", "30"),
         {"SEND_THROTTLED", 5}},
        {"unreadable body", withHeader(HttpResponse{429, {}, "<html>"}, "Retry-After", "soon"), {"SEND_THROTTLED", std::nullopt}},
        {"zero wait", jsonResponse(429, QJsonObject{{"retryAfterSeconds", 0}}), {"SEND_THROTTLED", std::nullopt}},
        {"401", jsonResponse(401, QJsonObject{}), {"NOT_AUTHENTICATED", std::nullopt}},
        {"404", jsonResponse(404, QJsonObject{}), {"INVITE_NOT_FOUND", std::nullopt}},
        {"409", jsonResponse(409, QJsonObject{}), {"INVITE_ALREADY_USED", std::nullopt}},
        {"410", jsonResponse(410, QJsonObject{}), {"INVITE_EXPIRED", std::nullopt}},
        {"500", jsonResponse(500, QJsonObject{{"error", "boom"}}), {"UNKNOWN", std::nullopt}},
        {"unknown delivery", jsonResponse(200, QJsonObject{{"delivery", "carrier-pigeon"}}), {"UNKNOWN", std::nullopt}},
        {"not an object", jsonResponse(200, QJsonArray{}), {"UNKNOWN", std::nullopt}},
    };
    for (const Case& c : cases) {
        // A fresh Harness per case keeps routes and recorded requests from leaking between cases.
        Harness h;
        h.answer("POST", path, c.answer);
        const RpcOutcome<InviteDelivery> outcome =
            await(h.operations.sendProfessionalInvite(QStringLiteral("inv-1"), QStringLiteral("es-ES")));
        EXPECT_FALSE(outcome.ok()) << c.name;
        EXPECT_EQ(outcome.error, c.expected) << c.name;
    }

    Harness offline;
    // With the transport offline, no route is consulted and the error code is NETWORK.
    offline.transport.setOffline(true);
    EXPECT_EQ(await(offline.operations.sendProfessionalInvite(QStringLiteral("inv-1"), QStringLiteral("en"))).error.code,
              "NETWORK");
}

TEST(EdgeFunction, DeliveryAndLocale)
{
    struct Case
    {
        const char* language;
        QJsonValue locale;
    };
    // "it_IT" and "ES" reduce to a lowercase two-letter locale. "fr-FR" and the empty string leave
    // the `locale` key out of the body entirely, which is what Undefined compares equal to.
    const Case cases[] = {{"it_IT", "it"}, {"ES", "es"}, {"fr-FR", QJsonValue::Undefined}, {"", QJsonValue::Undefined}};
    for (const Case& c : cases) {
        Harness h;
        h.answer("POST", QStringLiteral("functions/v1/send-professional-invite"),
                 jsonResponse(200, QJsonObject{{"delivery", "dry-run"}, {"url", "https://x/i/abc"}, {"recipientMasked", 7}}));
        const auto outcome = await(h.operations.sendProfessionalInvite(QStringLiteral("inv-1"), QString::fromLatin1(c.language)));
        ASSERT_TRUE(outcome.ok());
        EXPECT_EQ(outcome.data->delivery, "dry-run");
        EXPECT_EQ(outcome.data->url, "https://x/i/abc");
        EXPECT_FALSE(outcome.data->recipientMasked);
        const QJsonObject body = QJsonDocument::fromJson(h.transport.requests.first().body).object();
        EXPECT_EQ(body.value("inviteId"), "inv-1");
        EXPECT_EQ(body.value("locale"), c.locale) << c.language;
    }
}

TEST(CheckedCalls, ParseTheFirstRowOrFailWithACode)
{
    const QString path = QStringLiteral("rest/v1/rpc/create_professional_invite");
    const QJsonObject link{{"invite_id", "i1"}, {"token", "t"}, {"url", "https://x/i/t"}, {"expires_at", "2026-12-31T00:00:00Z"}};
    struct Case
    {
        const char* name;
        HttpResponse answer;
        std::optional<QString> inviteId;
        QString code;
    };
    // An RPC result may come as an array of rows or as a single object. The first row is used. An
    // empty array, or a field of the wrong JSON type, gives UNKNOWN. A 400 carrying a message uses
    // that message as the error code.
    const Case cases[] = {
        {"array", jsonResponse(200, QJsonArray{link}), "i1", {}},
        {"object", jsonResponse(200, link), "i1", {}},
        {"no rows", jsonResponse(200, QJsonArray{}), std::nullopt, "UNKNOWN"},
        {"wrong type", jsonResponse(200, QJsonArray{QJsonObject{{"invite_id", 5}, {"token", "t"}, {"url", "u"}, {"expires_at", "e"}}}),
         std::nullopt, "UNKNOWN"},
        {"server code", jsonResponse(400, QJsonObject{{"code", "P0001"}, {"message", "INVITE_ALREADY_EXISTS"}}), std::nullopt,
         "INVITE_ALREADY_EXISTS"},
    };
    for (const Case& c : cases) {
        Harness h;
        h.answer("POST", path, c.answer);
        const RpcOutcome<InviteLink> outcome =
            await(h.operations.createProfessionalInvite(QStringLiteral("p@example.com"), QStringLiteral("nutrition")));
        EXPECT_EQ(outcome.ok(), c.inviteId.has_value()) << c.name;
        if (outcome.ok())
            EXPECT_EQ(outcome.data->inviteId, *c.inviteId) << c.name;
        else
            EXPECT_EQ(outcome.error.code, c.code) << c.name;
    }

    Harness h;
    // PT429 maps to RESEND_TOO_SOON, and the 90-second wait is read out of the hint text.
    h.answer("POST", QStringLiteral("rest/v1/rpc/resend_invitation"),
             jsonResponse(400, QJsonObject{{"code", "PT429"}, {"message", "slow down"}, {"hint", "Retry after 90 seconds"}}));
    EXPECT_EQ(await(h.operations.resendInvitation(QStringLiteral("r1"))).error, (InviteError{"RESEND_TOO_SOON", 90}));
    // A one-column row arrives as an object or, from a table function of one column, bare.
    for (const QJsonValue& row : {QJsonValue(QJsonObject{{"invite_id", "i9"}}), QJsonValue("i9")}) {
        // The same Harness is reused, so the route is answered again on each pass before the call.
        h.answer("POST", QStringLiteral("rest/v1/rpc/delete_professional_invite"), jsonResponse(200, QJsonArray{row}));
        EXPECT_EQ(await(h.operations.deleteProfessionalInvite(QStringLiteral("i9"))).data, "i9");
    }
}

TEST(ServerFunctions, ReminderAndAccountDeletionRules)
{
    // The fixed start makes `dayLater` exact: 1,800,000,000,000 + 86,400,000 = 1,800,086,400,000
    // ms.
    ManualClock clock(1'800'000'000'000);
    ScopedClockOverride clockOverride(clock);
    const qint64 dayLater = clock.nowMs() + 24LL * 3600 * 1000;
    const QString path = QStringLiteral("rest/v1/rpc/send_patient_reminder");
    struct Case
    {
        const char* name;
        HttpResponse answer;
        bool rateLimited;
        qint64 nextAllowedMs;
    };
    // A returned instant, or the P0429 `details` text, sets the next allowed time. When that value
    // is null or cannot be parsed, the fallback is now plus 24 hours. Only P0429 sets
    // `rateLimited`.
    const Case cases[] = {
        {"instant", jsonResponse(200, QJsonValue("2027-01-15T10:00:00Z")), false, *msFromIso("2027-01-15T10:00:00Z")},
        {"no instant", jsonResponse(200, QJsonValue()), false, dayLater},
        {"limited", jsonResponse(400, QJsonObject{{"code", "P0429"}, {"message", "m"}, {"details", "2027-01-16T00:00:00Z"}}), true,
         *msFromIso("2027-01-16T00:00:00Z")},
        {"limited, no instant", jsonResponse(400, QJsonObject{{"code", "P0429"}, {"message", "m"}, {"details", "soon"}}), true,
         dayLater},
    };
    for (const Case& c : cases) {
        Harness h;
        h.answer("POST", path, c.answer);
        const ReminderResult result = await(h.operations.sendPatientReminder(QStringLiteral("c1"), QStringLiteral("no_logs")));
        EXPECT_EQ(result.rateLimited, c.rateLimited) << c.name;
        EXPECT_EQ(result.nextAllowedMs, c.nextAllowedMs) << c.name;
    }
    Harness failing;
    // Errors other than P0429 are not folded into a ReminderResult; they escape as BackendError.
    failing.answer("POST", path, jsonResponse(403, QJsonObject{{"code", "42501"}, {"message", "denied"}}));
    EXPECT_THROW(await(failing.operations.sendPatientReminder(QStringLiteral("c1"), QStringLiteral("no_logs"))), BackendError);

    // Foreign-key code 23503, or a message about the user's gyms, maps to the owns-gym text. A
    // network failure maps to the generic key.
    EXPECT_EQ(deleteAccountErrorKey(BackendError(QStringLiteral("fk"), QStringLiteral("23503"))), "settings.deleteAccountOwnsGym");
    EXPECT_EQ(deleteAccountErrorKey(BackendError(QStringLiteral("Please transfer or close your gyms"))),
              "settings.deleteAccountOwnsGym");
    EXPECT_EQ(deleteAccountErrorKey(NetworkError(QStringLiteral("fetch failed"))), "errors.generic");
}

TEST(Avatars, NamesAndCacheBustingAddress)
{
    ManualClock clock(1'800'000'000'123);
    ScopedClockOverride clockOverride(clock);
    Harness h;
    h.answer("POST", "storage/v1/object/avatars/" + USER + "/avatar.webp", jsonResponse(200, QJsonObject{{"Key", "k"}}));
    h.answer("DELETE", QStringLiteral("storage/v1/object/avatars"), jsonResponse(200, QJsonArray{}));

    // The public address is the base URL plus the object path, with the current clock milliseconds
    // as `v`, so each upload yields a new address.
    EXPECT_EQ(await(h.operations.uploadAvatar(USER, "RIFF....WEBP", QStringLiteral("image/webp"))),
              "http://127.0.0.1:54321/storage/v1/object/public/avatars/" + USER + "/avatar.webp?v=1800000000123");
    const HttpRequest upload = h.transport.requests.first();
    EXPECT_EQ(upload.body, "RIFF....WEBP");
    // The image bytes are sent as the raw body, and `x-upsert` lets the upload overwrite an
    // existing avatar.
    EXPECT_TRUE(upload.headers.contains(HttpHeader("x-upsert", "true")));

    await(h.operations.removeAvatar(USER));
    // Removal deletes the png, jpg and webp names in a single request, whatever type was uploaded.
    EXPECT_EQ(QJsonDocument::fromJson(h.transport.requests.last().body).object().value("prefixes").toArray(),
              (QJsonArray{USER + "/avatar.png", USER + "/avatar.jpg", USER + "/avatar.webp"}));
    // A content type outside the known set gets the jpg name. A user id that tries to leave its
    // folder is rejected.
    EXPECT_EQ(avatarObjectName(USER, QStringLiteral("image/gif")), USER + "/avatar.jpg");
    EXPECT_THROW(avatarObjectName(QStringLiteral("../other"), QStringLiteral("image/png")), AppError);
}

TEST(ReportLastSeen, OncePerDayWithOneCallInFlight)
{
    Harness h;
    MemoryKeyValueStore keyValues;
    ManualOnlineStatus online(true);
    LastSeenReporter reporter(h.operations, keyValues, online);
    h.answer("POST", QStringLiteral("rest/v1/rpc/touch_last_seen"), jsonResponse(204, {}));

    // Two foreground events in quick succession share one call.
    h.transport.setLatencyMs(20);
    std::optional<LastSeenOutcome> first, second;
    // Both calls are made before either is awaited; awaiting `a` first would otherwise serialise
    // them.
    auto both = [&]() -> QCoro::Task<void> {
        auto a = reporter.reportLastSeen(USER);
        auto b = reporter.reportLastSeen(USER);
        first = co_await std::move(a);
        second = co_await std::move(b);
    };
    await(both());
    EXPECT_EQ(first, LastSeenOutcome::Reported);
    EXPECT_EQ(second, LastSeenOutcome::Reported);
    EXPECT_EQ(h.transport.requests.size(), 1);
    // The stored day is compared with the real local date, because this test installs no clock
    // override.
    EXPECT_EQ(keyValues.value(SettingKeys::lastSeenReported(USER)),
              QDateTime::currentDateTime().date().toString(QStringLiteral("yyyy-MM-dd")));
    // A second report on the same stored day sends nothing.
    EXPECT_EQ(await(reporter.reportLastSeen(USER)), LastSeenOutcome::Skipped);

    // An old stored day forces a new report, which then depends on being online and on the server
    // succeeding.
    keyValues.setValue(SettingKeys::lastSeenReported(USER), QStringLiteral("2000-01-01"));
    online.setOnline(false);
    EXPECT_EQ(await(reporter.reportLastSeen(USER)), LastSeenOutcome::Offline);
    online.setOnline(true);
    h.answer("POST", QStringLiteral("rest/v1/rpc/touch_last_seen"), jsonResponse(500, QJsonObject{}));
    EXPECT_EQ(await(reporter.reportLastSeen(USER)), LastSeenOutcome::Failed);
    // A failed call leaves the stored day unchanged, so the next foreground event retries.
    EXPECT_EQ(keyValues.value(SettingKeys::lastSeenReported(USER)), "2000-01-01");
}
