/*
 * Time and state rules for invites, with instants in epoch milliseconds. inviteStateAt picks the
 * first matching state of an open invite, taking the later of a stored cooldown and one derived
 * from its last e-mail; inviteAvailability turns that state, connectivity and busyness into the
 * allowed actions and hint. reminderCooldownEnd applies the same later-of rule to relation
 * reminders, and inviteMailUrl builds the mailto link.
 */
#include "domain/invitations/InviteRules.h"

#include "backend/ErrorRules.h"
#include "core/Email.h"
#include "core/TimeColumns.h"

#include <algorithm>

namespace sapor {

bool isInvitableEmail(const QString& address)
{
    constexpr int longestDeliverable = 254;
    return address.size() <= longestDeliverable && isValidEmail(address);
}

qint64 secondsLeftUntil(std::optional<qint64> instantMs, qint64 nowMs)
{
    if (!instantMs || *instantMs <= nowMs)
        return 0;
    // Rounds up: 1500 ms left gives (1500 + 999) / 1000 = 2 s, exactly 1000 ms gives 1, so a
    // running cooldown never reads 0.
    return (*instantMs - nowMs + 999) / 1000;
}

std::optional<qint64> laterOf(std::optional<qint64> a, std::optional<qint64> b)
{
    if (!a)
        return b;
    if (!b)
        return a;
    return std::max(*a, *b);
}

InviteState inviteStateAt(const OpenInvite& invite, std::optional<qint64> cooldownUntilMs, qint64 nowMs)
{
    const std::optional<qint64> expiresAt = msFromIso(invite.expiresAt);
    // An expiry that cannot be read counts as not expired.
    if (expiresAt && *expiresAt <= nowMs)
        return {InviteState::Kind::Expired, 0};
    // Checked before the cooldown, so a fifth e-mail shows Limit even while its cooldown runs.
    if (invite.sendCount >= InviteLimits::SEND_LIMIT)
        return {InviteState::Kind::Limit, 0};
    std::optional<qint64> sentCooldown;
    if (invite.sentAt) {
        if (const auto sentAt = msFromIso(*invite.sentAt))
            sentCooldown = *sentAt + InviteLimits::SEND_COOLDOWN_SECONDS * 1000;
    }
    // Example: last e-mail at 12:00:00 ends its cooldown at 12:05:00; at 12:02:00.500, with no
    // later stored cooldown, 179.5 s remain, shown as 180.
    if (const qint64 seconds = secondsLeftUntil(laterOf(cooldownUntilMs, sentCooldown), nowMs); seconds > 0)
        return {InviteState::Kind::Cooldown, seconds};
    return {InviteState::Kind::Ready, 0};
}

InviteAvailability inviteAvailability(const InviteState& state, bool online, bool busy, bool linkKnown)
{
    using Kind = InviteState::Kind;
    InviteAvailability availability;
    // While busy every action is off and no hint is shown.
    if (busy)
        return availability;
    // An expired invite can only be renewed, and only online; its link is not offered.
    if (state.kind == Kind::Expired) {
        availability.renew = online;
        availability.hint = CatalogueText{QStringLiteral("invites.expiredHint"), {}};
        return availability;
    }
    if (!online) {
        availability.copyLink = linkKnown;
        availability.hint = CatalogueText{QStringLiteral("invites.offlineHint"), {}};
        return availability;
    }
    availability.copyLink = true;
    availability.renew = true;
    // Online copying and renewing are always allowed; e-mail only when Ready.
    availability.email = state.kind == Kind::Ready;
    if (state.kind == Kind::Cooldown)
        availability.hint = CatalogueText{QStringLiteral("invites.availableIn"),
                                          {{QStringLiteral("time"), remainingTimeText(double(state.secondsLeft))}}};
    else if (state.kind == Kind::Limit)
        availability.hint = CatalogueText{QStringLiteral("invites.limitReached"), {}};
    return availability;
}

std::optional<qint64> reminderCooldownEnd(std::optional<qint64> storedCooldownUntilMs,
                                          const std::optional<QString>& invitedAtIso)
{
    std::optional<qint64> fromInvitation;
    if (invitedAtIso) {
        if (const auto invitedAt = msFromIso(*invitedAtIso))
            fromInvitation = *invitedAt + InviteLimits::REMINDER_INTERVAL_SECONDS * 1000;
    }
    return laterOf(storedCooldownUntilMs, fromInvitation);
}

QUrl inviteMailUrl(const QString& email, const QString& link, const QString& subject, const QString& body)
{
    const auto encoded = [](const QString& text) { return QString::fromLatin1(QUrl::toPercentEncoding(text)); };
    QUrl url;
    url.setScheme(QStringLiteral("mailto"));
    url.setPath(email);  // a "?" or "&" in it is encoded, so it cannot add recipients
    // Subject and body are percent-encoded, so a "&" or "=" in them cannot start a new query
    // field; the link follows the body after a blank line.
    url.setQuery(QStringLiteral("subject=%1&body=%2")
                     .arg(encoded(subject), encoded(body + QStringLiteral("\n\n") + link)),
                 QUrl::StrictMode);
    return url;
}

} // namespace sapor
