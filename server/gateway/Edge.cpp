/*
 * Serves the invite-mail function. It authenticates the caller and reads inviteId from the JSON
 * body, then, on a pooled connection run as the service role, locks the caller's invite row. It
 * refuses the invite when claimed, expired, at the send limit or still in cooldown; otherwise it
 * bumps the send counter, queues the message in the outbox and answers with the masked recipient
 * and the link.
 */
#include "Edge.h"

#include <QJsonDocument>
#include <cmath>

namespace sapor::gateway {

namespace {

HttpResponse functionError(int status, const QString& code, const QString& message)
{
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("error"), code}, {QStringLiteral("message"), message}});
}

} // namespace

QString maskEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    if (at <= 0)
        return QStringLiteral("***");
    return email.left(1) + QStringLiteral("***") + email.mid(at);
}

InviteMailFunction::InviteMailFunction(PgPool& pool, const AccessControl& access, Outbox& outbox,
                                       std::function<qint64()> nowSeconds)
    : m_pool(pool), m_access(access), m_outbox(outbox), m_now(std::move(nowSeconds))
{
}

void InviteMailFunction::registerRoutes(Router& router)
{
    router.add({"POST"}, QStringLiteral("/functions/v1/send-professional-invite"),
               [this](const HttpRequest& request, const QString&) { return send(request); });
}

HttpResponse InviteMailFunction::send(const HttpRequest& request)
{
    const Caller caller = m_access.authenticate(request, ApiStyle::Function);
    // Both an authenticated role and a user id are needed, since the id scopes the invite lookup
    // below.
    if (caller.role != QStringLiteral("authenticated") || caller.userId().isEmpty())
        return functionError(401, QStringLiteral("NOT_AUTHENTICATED"), QStringLiteral("must be authenticated"));
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(request.body, &parseError);
    const QString inviteId = doc.object().value(QStringLiteral("inviteId")).toString();
    // A body that is not JSON, not an object, or whose inviteId is missing or not a string leaves
    // inviteId empty and gets 400.
    if (parseError.error != QJsonParseError::NoError || inviteId.isEmpty())
        return functionError(400, QStringLiteral("INVALID_REQUEST"), QStringLiteral("inviteId is required"));

    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // Columns: 0 email, 1 claimed flag, 2 expired flag, 3 send count, 4 seconds of cooldown
        // left after the last send ($3 seconds long; 0 when never sent, negative once passed), 5
        // link. Matching the caller as professional turns another user's invite into a 404, and
        // for update holds the row lock until the enclosing transaction ends.
        const PgResult invite = connection.exec(R"(
            select email, claimed_at is not null, expires_at <= now(), send_count,
                   coalesce(extract(epoch from sent_at + make_interval(secs => $3) - now()), 0),
                   private.invite_url(token)
            from public.professional_invites
            where id::text = $1 and professional_id::text = $2
            for update)",
                                                {pgText(inviteId), pgText(caller.userId()),
                                                 QByteArray::number(kCooldownSeconds)});
        if (invite.rows() == 0)
            return functionError(404, QStringLiteral("INVITE_NOT_FOUND"), QStringLiteral("invite not found"));
        // Booleans come back as the text "t" or "f".
        if (invite.text(0, 1) == QStringLiteral("t"))
            return functionError(409, QStringLiteral("INVITE_ALREADY_USED"), QStringLiteral("invite already used"));
        if (invite.text(0, 2) == QStringLiteral("t"))
            return functionError(410, QStringLiteral("INVITE_EXPIRED"), QStringLiteral("invite expired"));
        // The limit is checked before the cooldown, so an invite already sent five times gets
        // INVITE_SEND_LIMIT even inside its cooldown.
        if (invite.text(0, 3).toInt() >= kSendLimit) {
            return HttpResponse::json(429, QJsonObject{{QStringLiteral("error"), QStringLiteral("INVITE_SEND_LIMIT")},
                                                       {QStringLiteral("reason"), QStringLiteral("INVITE_SEND_LIMIT")},
                                                       {QStringLiteral("message"),
                                                        QStringLiteral("this invite was e-mailed too many times")}});
        }
        const double waitSeconds = invite.text(0, 4).toDouble();
        if (waitSeconds > 0) {
            // Rounded up so the client does not retry early: 12.3 seconds left gives Retry-After:
            // 13 and retryAfterSeconds 13.
            const qint64 retryAfter = qint64(std::ceil(waitSeconds));
            return HttpResponse::json(429, QJsonObject{{QStringLiteral("error"), QStringLiteral("SEND_THROTTLED")},
                                                       {QStringLiteral("reason"), QStringLiteral("SEND_THROTTLED")},
                                                       {QStringLiteral("retryAfterSeconds"), double(retryAfter)}})
                .withHeader("Retry-After", QByteArray::number(retryAfter));
        }
        // The send is counted before the message is queued, so the cooldown starts from this
        // moment.
        connection.exec("update public.professional_invites set sent_at = now(), send_count = send_count + 1 "
                        "where id::text = $1",
                        {pgText(inviteId)});
        const QString email = invite.text(0, 0);
        const QString url = invite.text(0, 5);
        m_outbox.append(email, QStringLiteral("You are invited to Altavia Sapor"),
                        QStringLiteral("Open this link to accept the invitation: %1").arg(url), m_now());
        return HttpResponse::json(200, QJsonObject{{QStringLiteral("delivery"), QStringLiteral("dry-run")},
                                                   {QStringLiteral("recipientMasked"), maskEmail(email)},
                                                   {QStringLiteral("url"), url}});
    });
}

} // namespace sapor::gateway
