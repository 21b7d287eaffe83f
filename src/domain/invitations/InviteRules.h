#pragma once

#include "i18n/CatalogueText.h"
#include "domain/invitations/OpenInvite.h"

#include <QUrl>
#include <optional>

namespace sapor {

namespace InviteLimits {
// After an e-mail of an invite, and the default wait of SEND_THROTTLED.
inline constexpr qint64 SEND_COOLDOWN_SECONDS = 300;
// E-mails per invite.
inline constexpr int SEND_LIMIT = 5;
// Between two reminders of one pending relation, and the default wait of RESEND_TOO_SOON.
inline constexpr qint64 REMINDER_INTERVAL_SECONDS = 86400;
} // namespace InviteLimits

// An address the invitation flows accept: the e-mail pattern, and no longer than the 254
// characters mail can deliver to.
bool isInvitableEmail(const QString& address);

// Whole seconds from now until the instant, rounded up; 0 when it has passed or there is none.
qint64 secondsLeftUntil(std::optional<qint64> instantMs, qint64 nowMs);

// The later of two optional instants.
std::optional<qint64> laterOf(std::optional<qint64> a, std::optional<qint64> b);

// Where an open invite stands at a moment, first match: expired, e-mail limit reached, e-mail
// cooldown running (with its seconds left), ready.
struct InviteState
{
    enum class Kind { Expired, Limit, Cooldown, Ready };
    Kind kind = Kind::Ready;
    qint64 secondsLeft = 0;  // of the cooldown
    bool operator==(const InviteState&) const = default;
};
InviteState inviteStateAt(const OpenInvite& invite, std::optional<qint64> cooldownUntilMs, qint64 nowMs);

// Which of an open invite's actions may run, and the hint shown under them.
struct InviteAvailability
{
    bool copyLink = false;
    bool email = false;
    bool renew = false;
    std::optional<CatalogueText> hint;
    bool operator==(const InviteAvailability&) const = default;
};
InviteAvailability inviteAvailability(const InviteState& state, bool online, bool busy, bool linkKnown);

// The end of a pending relation's reminder cooldown: the later of the one the store recorded
// and the last invitation + 24 hours (so it survives a restart).
std::optional<qint64> reminderCooldownEnd(std::optional<qint64> storedCooldownUntilMs,
                                          const std::optional<QString>& invitedAtIso);

// A new message in the mail program, to the invitee, carrying the link.
QUrl inviteMailUrl(const QString& email, const QString& link, const QString& subject, const QString& body);

} // namespace sapor
