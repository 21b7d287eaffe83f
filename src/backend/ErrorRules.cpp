/*
 * Turns failures into invite codes and into text fit for users. Both paths start from fieldsOf,
 * which reads message, code and hint according to the exception's type. classifyInviteError tests
 * those fields against an ordered list of rules. friendlyErrorMessage logs a full description,
 * then screens the user-facing message and falls back to the generic catalogue text.
 * inviteErrorMessage maps a code to its catalogue key, and remainingTimeText formats the wait that
 * some of those texts name.
 */
#include "backend/ErrorRules.h"

#include "backend/BackendErrors.h"
#include "i18n/Translator.h"

#include <QDebug>
#include <QRegularExpression>
#include <cmath>

namespace sapor {

namespace {

struct ErrorFields
{
    QString message;
    QString code;
    QString hint;
};

// Types are tried in this order: BackendError gives all three fields, AppError gives only its
// message, and any other exception gives its what() text.
ErrorFields fieldsOf(const std::exception& error)
{
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return {backend->message(), backend->code(), backend->hint()};
    if (const auto* app = dynamic_cast<const AppError*>(&error))
        return {app->message(), {}, {}};
    return {QString::fromUtf8(error.what()), {}, {}};
}

const QList<QString>& serverCodes()
{
    // Matching is by substring in the message and the first hit wins, so this order decides
    // between codes when a message holds several.
    static const QList<QString> codes = {
        InviteCode::AccountExists,      InviteCode::InvalidEmail,   InviteCode::InvalidServiceType,
        InviteCode::ResendTooSoon,      InviteCode::InvitationNotFound, InviteCode::InviteNotFound,
        InviteCode::InviteAlreadyExists, InviteCode::InviteExpired, InviteCode::InviteAlreadyUsed,
    };
    return codes;
}

bool looksLikeNetworkFailure(const QString& message)
{
    // "timed? ?out" matches "timeout", "timed out" and "time out"; the transport's own "fetch
    // failed:" messages match too.
    static const QRegularExpression pattern(
        QStringLiteral("failed to fetch|network request failed|networkerror|fetch failed|timed? ?out"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(message).hasMatch();
}

// The message a failure carries for people. Error records of the REST interface and of
// server functions are not exceptions for the platform's client, so they carry none.
QString userVisibleMessage(const std::exception& error)
{
    // BackendException is a BackendError too, so it is excluded here to let its message through.
    // Other BackendErrors give empty text, which screenedMessage turns into the generic text.
    if (dynamic_cast<const BackendError*>(&error) && !dynamic_cast<const BackendException*>(&error))
        return {};
    if (dynamic_cast<const DatabaseError*>(&error))
        return {};  // the local query layer's own failures never speak to people
    return fieldsOf(error).message;
}

QString describe(const std::exception& error)
{
    // Example: message "Bad request", code "X1" and status 400 give "Bad request (code X1, status
    // 400)".
    if (const auto* backend = dynamic_cast<const BackendError*>(&error))
        return QStringLiteral("%1 (code %2, status %3)").arg(backend->message(), backend->code()).arg(backend->httpStatus());
    return fieldsOf(error).message;
}

QString genericMessage()
{
    return translate(QStringLiteral("errors.generic"));
}

QString screenedMessage(const QString& message)
{
    static const QRegularExpression technical(
        QStringLiteral("Failed query|\\b(select|insert|update|delete)\\b|TypeError|undefined|null is not|fetch failed|"
                       "NetworkError|sqlite|PGRST|row-level security|violates|Edge Function"),
        QRegularExpression::CaseInsensitiveOption);
    // Word boundaries keep "updated" from matching "update". A message that is empty, longer than
    // 160 characters or matching any term shows the generic text instead.
    if (message.isEmpty() || message.size() > 160 || technical.match(message).hasMatch())
        return genericMessage();
    return message;
}

} // namespace

std::optional<int> retryAfterFromHint(const QString& hint)
{
    // Example: "Please retry after 30 seconds." gives 30; digits too large for an int fail toInt
    // and give nothing.
    static const QRegularExpression pattern(QStringLiteral("\\bretry after (\\d+) seconds\\b"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = pattern.match(hint);
    if (!match.hasMatch())
        return std::nullopt;
    bool ok = false;
    const int seconds = match.captured(1).toInt(&ok);
    return ok ? std::optional<int>(seconds) : std::nullopt;
}

InviteError classifyInviteError(const std::exception& error)
{
    const ErrorFields fields = fieldsOf(error);
    // Rules are tried in order: server codes in the message, then code PT429, the words "must be
    // authenticated", code 42501 and network wording. Only the two resend rules carry a wait.
    for (const QString& code : serverCodes()) {
        if (fields.message.contains(code)) {
            if (code == InviteCode::ResendTooSoon)
                return {code, retryAfterFromHint(fields.hint)};
            return {code, std::nullopt};
        }
    }
    if (fields.code == QLatin1String("PT429"))
        return {InviteCode::ResendTooSoon, retryAfterFromHint(fields.hint)};
    if (fields.message.contains(QLatin1String("must be authenticated")))
        return {InviteCode::NotAuthenticated, std::nullopt};
    if (fields.code == QLatin1String("42501"))
        return {InviteCode::Forbidden, std::nullopt};
    if (looksLikeNetworkFailure(fields.message))
        return {InviteCode::Network, std::nullopt};
    return {InviteCode::Unknown, std::nullopt};
}

InviteError classifyInviteError(const std::exception_ptr& error)
{
    try {
        // Rethrowing recovers the concrete type; anything not derived from std::exception
        // classifies as Unknown.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return classifyInviteError(e);
    } catch (...) {
        return {InviteCode::Unknown, std::nullopt};
    }
}

QString remainingTimeText(double seconds)
{
    // The negated test also catches NaN. Examples: 45.2 gives "46 s", 90 gives "2 min", 5400 gives
    // "2 h".
    if (!(seconds > 0) || !std::isfinite(seconds))
        return QStringLiteral("1 s");
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(std::ceil(seconds));
    if (seconds < 3600)
        return QStringLiteral("%1 min").arg(std::ceil(seconds / 60));
    return QStringLiteral("%1 h").arg(std::ceil(seconds / 3600));
}

CatalogueText inviteErrorMessage(const QString& code, std::optional<double> waitSeconds)
{
    static const QHash<QString, QString> keys = {
        {InviteCode::AccountExists, QStringLiteral("invites.errors.accountExists")},
        {InviteCode::InvalidEmail, QStringLiteral("invites.errors.invalidEmail")},
        {InviteCode::InvalidServiceType, QStringLiteral("invites.errors.generic")},
        {InviteCode::ResendTooSoon, QStringLiteral("invites.errors.resendTooSoon")},
        {InviteCode::InvitationNotFound, QStringLiteral("invites.errors.invitationNotFound")},
        {InviteCode::InviteNotFound, QStringLiteral("invites.errors.inviteNotFound")},
        {InviteCode::InviteAlreadyExists, QStringLiteral("invites.errors.inviteAlreadyExists")},
        {InviteCode::InviteExpired, QStringLiteral("invites.errors.expired")},
        {InviteCode::InviteAlreadyUsed, QStringLiteral("invites.errors.alreadyUsed")},
        {InviteCode::Forbidden, QStringLiteral("invites.errors.generic")},
        {InviteCode::NotAuthenticated, QStringLiteral("invites.errors.sessionExpired")},
        {InviteCode::SendThrottled, QStringLiteral("invites.errors.sendCooldown")},
        {InviteCode::InviteSendLimit, QStringLiteral("invites.errors.sendLimit")},
        {InviteCode::Network, QStringLiteral("invites.errors.network")},
    };
    // Unknown codes fall back to the generic key, which InvalidServiceType and Forbidden also map
    // to.
    const QString key = keys.value(code, QStringLiteral("invites.errors.generic"));
    const bool namesWait = code == InviteCode::SendThrottled || code == InviteCode::ResendTooSoon;
    // Example: ResendTooSoon with 90 seconds gives "invites.errors.resendTooSoonIn" with time "2
    // min"; a missing or non-positive wait keeps the plain key.
    if (namesWait && waitSeconds && *waitSeconds > 0)
        return {key + QStringLiteral("In"), {{QStringLiteral("time"), remainingTimeText(*waitSeconds)}}};
    return {key, {}};
}

QString friendlyErrorMessage(const std::exception& error)
{
    // The full description goes to the log before screening, so the detail hidden from users stays
    // available.
    qWarning().noquote() << "[errors] original error:" << describe(error);
    return screenedMessage(userVisibleMessage(error));
}

QString friendlyErrorMessage(const std::exception_ptr& error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return friendlyErrorMessage(e);
    } catch (...) {
        // A non-standard exception carries no message, so the generic text is shown.
        qWarning().noquote() << "[errors] original error: (not an exception)";
        return genericMessage();
    }
}

QString friendlyErrorMessage(const QString& failure)
{
    qWarning().noquote() << "[errors] original error:" << failure;
    return screenedMessage(failure);
}

} // namespace sapor
