#pragma once

#include "i18n/CatalogueText.h"

#include <QString>
#include <exception>
#include <optional>

namespace sapor {

// Invite error codes: the nine the server writes into its messages, in the order they are
// recognised, then the ones the client assigns.
namespace InviteCode {
inline const QString AccountExists = QStringLiteral("ACCOUNT_EXISTS");
inline const QString InvalidEmail = QStringLiteral("INVALID_EMAIL");
inline const QString InvalidServiceType = QStringLiteral("INVALID_SERVICE_TYPE");
inline const QString ResendTooSoon = QStringLiteral("RESEND_TOO_SOON");
inline const QString InvitationNotFound = QStringLiteral("INVITATION_NOT_FOUND");
inline const QString InviteNotFound = QStringLiteral("INVITE_NOT_FOUND");
inline const QString InviteAlreadyExists = QStringLiteral("INVITE_ALREADY_EXISTS");
inline const QString InviteExpired = QStringLiteral("INVITE_EXPIRED");
inline const QString InviteAlreadyUsed = QStringLiteral("INVITE_ALREADY_USED");
inline const QString Forbidden = QStringLiteral("FORBIDDEN");
inline const QString NotAuthenticated = QStringLiteral("NOT_AUTHENTICATED");
inline const QString SendThrottled = QStringLiteral("SEND_THROTTLED");
inline const QString InviteSendLimit = QStringLiteral("INVITE_SEND_LIMIT");
inline const QString Network = QStringLiteral("NETWORK");
inline const QString Unknown = QStringLiteral("UNKNOWN");
} // namespace InviteCode

struct InviteError
{
    QString code;
    std::optional<int> retryAfterSeconds;
    bool operator==(const InviteError&) const = default;
};

// The invite code an error stands for, with the wait its hint gives where it applies.
InviteError classifyInviteError(const std::exception& error);
InviteError classifyInviteError(const std::exception_ptr& error);

// "retry after <digits> seconds" in a hint, in any case.
std::optional<int> retryAfterFromHint(const QString& hint);

// "1 s" for a wait that is not positive; under a minute in seconds, under an hour in minutes,
// otherwise in hours, each rounded up.
QString remainingTimeText(double seconds);

// The catalogue text of an invite code; with a known wait, the variant that names it.
CatalogueText inviteErrorMessage(const QString& code, std::optional<double> waitSeconds = std::nullopt);

// The text a user sees for any failure: the failure's own message when it is short and plainly
// meant for people, else the generic "errors.generic" text. Logs the original first.
QString friendlyErrorMessage(const std::exception& error);
QString friendlyErrorMessage(const std::exception_ptr& error);
QString friendlyErrorMessage(const QString& failure);

} // namespace sapor
