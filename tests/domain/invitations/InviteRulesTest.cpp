// States, availability and cooldown ends of invites, as plain rules over instants.
#include "core/TimeColumns.h"
#include "domain/invitations/InviteRules.h"

#include <QJsonObject>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor;

namespace {

// Every instant in these tests is an offset from this fixed moment, so the results do not depend
// on the clock.
const qint64 NOW = msFromIso(QStringLiteral("2026-03-18T10:00:00Z")).value();

// Turns an offset in seconds from NOW into an ISO string.
QString isoAt(qint64 offsetSeconds)
{
    return isoFromMs(NOW + offsetSeconds * 1000);
}

// Builds an invite created an hour before NOW that expires `expiresIn` seconds after it. It was
// e-mailed `sentAgo` seconds before NOW, or never when that is absent, and carries `sendCount`
// sends.
OpenInvite invite(qint64 expiresIn, std::optional<qint64> sentAgo, int sendCount)
{
    return {QStringLiteral("inv-1"), QStringLiteral("ana@example.com"), QStringLiteral("nutrition"), isoAt(-3600),
            isoAt(expiresIn),        sentAgo ? std::optional<QString>(isoAt(-*sentAgo)) : std::nullopt, sendCount};
}

} // namespace

TEST(InviteRules, StateFirstMatchWins)
{
    using K = InviteState::Kind;
    struct Case
    {
        const char* name;
        OpenInvite invite;
        std::optional<qint64> cooldownUntil;
        InviteState expected;
    };
    // The checks run in the order expired, then limit, then cooldown, then ready. An invite that
    // expires exactly now counts as expired even with five sends. One sent 100 s ago has 300 − 100
    // = 200 s of cooldown left. A stored end 400,500 ms away wins and rounds up to 401 s. One sent
    // exactly 300 s ago with four sends is ready.
    const Case cases[] = {
        {"expires exactly now", invite(0, 10, 5), std::nullopt, {K::Expired, 0}},
        {"five e-mails", invite(60, 10, 5), std::nullopt, {K::Limit, 0}},
        {"e-mailed 100 s ago", invite(60, 100, 1), std::nullopt, {K::Cooldown, 200}},
        {"stored cooldown is later", invite(60, 100, 1), NOW + 400'500, {K::Cooldown, 401}},
        {"e-mailed 300 s ago", invite(60, 300, 4), std::nullopt, {K::Ready, 0}},
        {"never e-mailed", invite(60, std::nullopt, 0), std::nullopt, {K::Ready, 0}},
        {"throttled by the server", invite(60, std::nullopt, 0), NOW + 1, {K::Cooldown, 1}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inviteStateAt(c.invite, c.cooldownUntil, NOW), c.expected) << c.name;
}

TEST(InviteRules, AvailabilityTable)
{
    using K = InviteState::Kind;
    const auto hint = [](const char* key, QHash<QString, QString> values = {}) {
        return std::optional<CatalogueText>(CatalogueText{QString::fromLatin1(key), values});
    };
    struct Case
    {
        const char* name;
        InviteState state;
        bool online, busy, linkKnown;
        InviteAvailability expected;
    };
    // Busy turns everything off and gives no hint. An expiry hint takes the place of the offline
    // hint, and when offline the first flag follows whether the link is known. A 90 s cooldown is
    // shown as "2 min", rounded up.
    const Case cases[] = {
        {"busy", {K::Ready, 0}, true, true, true, {false, false, false, std::nullopt}},
        {"expired online", {K::Expired, 0}, true, false, true, {false, false, true, hint("invites.expiredHint")}},
        {"expired offline", {K::Expired, 0}, false, false, true, {false, false, false, hint("invites.expiredHint")}},
        {"offline with a known link", {K::Ready, 0}, false, false, true, {true, false, false, hint("invites.offlineHint")}},
        {"offline without the link", {K::Limit, 0}, false, false, false, {false, false, false, hint("invites.offlineHint")}},
        {"cooldown", {K::Cooldown, 90}, true, false, false,
         {true, false, true, hint("invites.availableIn", {{"time", "2 min"}})}},
        {"limit", {K::Limit, 0}, true, false, false, {true, false, true, hint("invites.limitReached")}},
        {"ready", {K::Ready, 0}, true, false, false, {true, true, true, std::nullopt}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(inviteAvailability(c.state, c.online, c.busy, c.linkKnown), c.expected) << c.name;
}

TEST(InviteRules, ReminderCooldownEndsADayAfterTheInvitationEvenWithoutAStoredOne)
{
    const qint64 day = 86'400'000;
    // With no stored end, the wait ends one day after the invitation, which was an hour ago. A
    // stored end two days away is later and wins, and an unparseable time gives no end.
    EXPECT_EQ(reminderCooldownEnd(std::nullopt, isoAt(-3600)), NOW - 3'600'000 + day);
    EXPECT_EQ(reminderCooldownEnd(NOW + 2 * day, isoAt(-3600)), NOW + 2 * day);
    EXPECT_EQ(reminderCooldownEnd(std::nullopt, QStringLiteral("not a time")), std::nullopt);
    // Remaining seconds round up: 1 ms left gives 1. A past end or no end gives 0.
    EXPECT_EQ(secondsLeftUntil(NOW + 1, NOW), 1);
    EXPECT_EQ(secondsLeftUntil(NOW - 1, NOW), 0);
    EXPECT_EQ(secondsLeftUntil(std::nullopt, NOW), 0);
}

TEST(InviteRules, ListRowsOfTheWrongShapeAreDropped)
{
    const QJsonObject good{{"id", "inv-1"},           {"email", "ana@example.com"}, {"service_type", "training"},
                           {"created_at", isoAt(0)}, {"expires_at", isoAt(60)},    {"sent_at", QJsonValue::Null},
                           {"send_count", 2}};
    // A null sent_at is accepted as "never sent".
    const auto parsed = openInviteFromRow(good);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serviceType, "training");
    EXPECT_EQ(parsed->sentAt, std::nullopt);
    EXPECT_EQ(parsed->sendCount, 2);
    // Each fault swaps one field of the good row for a wrong type, a missing value or an unknown
    // service type, and the whole row is rejected.
    const std::pair<const char*, QJsonValue> faults[] = {
        {"id", 12}, {"email", QJsonValue::Null}, {"service_type", "yoga"}, {"created_at", 1}, {"expires_at", QJsonValue()},
        {"sent_at", 5}, {"send_count", "2"}};
    for (const auto& [field, value] : faults) {
        QJsonObject row = good;
        row.insert(QLatin1String(field), value);
        EXPECT_FALSE(openInviteFromRow(row)) << field;
    }
}

TEST(InviteRules, TheMailAddressCannotAddRecipients)
{
    // The address carries a "?cc=" part, and the link and subject contain "&".
    const QUrl url = inviteMailUrl(QStringLiteral("ana@example.com?cc=eve@example.com"), QStringLiteral("https://x.test/invite/t&k"),
                                   QStringLiteral("Join me & my practice"), QStringLiteral("Hello"));
    EXPECT_EQ(url.scheme(), "mailto");
    // The whole address stays in the mailto path, so its "?cc=" adds no recipient.
    EXPECT_EQ(url.path(), "ana@example.com?cc=eve@example.com");
    const QUrlQuery query(url);
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("cc")));
    // Subject and body are encoded as query items; the body is the text, a blank line, then the
    // link.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded), "Join me & my practice");
    EXPECT_EQ(query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded), "Hello\n\nhttps://x.test/invite/t&k");
}
