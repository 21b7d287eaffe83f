/*
 * Builds a Session from an Auth API answer or a stored record, and writes the compact record that
 * a later fromJson reads back. fromJson fills every field first, then refuses in a fixed order:
 * tokens, user id, the access token's "sub" claim, then expiry. Each refusal leaves its reason in
 * whyNot when a pointer is given. toStoredJson writes an absolute expires_at, so a restore takes
 * that branch and does not depend on nowSeconds.
 */
#include "backend/Session.h"

#include <QJsonDocument>

namespace sapor {

namespace {

// The "sub" claim of a JWT, when the token is one.
std::optional<QString> tokenSubject(const QString& token)
{
    // Anything other than exactly three dot-separated segments is not read as a token, so the
    // subject is nothing and the ownership check in fromJson refuses it.
    const QStringList segments = token.split(QLatin1Char('.'));
    if (segments.size() != 3)
        return std::nullopt;
    // The payload is base64url without padding; a payload that does not decode to a JSON object
    // gives an empty object, so "sub" is absent.
    const QByteArray payload = QByteArray::fromBase64(
        segments[1].toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    const QJsonObject claims = QJsonDocument::fromJson(payload).object();
    const QJsonValue subject = claims.value(QLatin1String("sub"));
    return subject.isString() ? std::optional<QString>(subject.toString()) : std::nullopt;
}

// Returns nothing in every case, so callers can write return refuse(...).
std::optional<Session> refuse(QString* whyNot, const char* reason)
{
    if (whyNot)
        *whyNot = QString::fromLatin1(reason);
    return std::nullopt;
}

} // namespace

std::optional<Session> Session::fromJson(const QJsonObject& json, qint64 nowSeconds, QString* whyNot)
{
    Session session;
    session.accessToken = json.value(QLatin1String("access_token")).toString();
    session.refreshToken = json.value(QLatin1String("refresh_token")).toString();
    const QJsonObject user = json.value(QLatin1String("user")).toObject();
    session.user = {user.value(QLatin1String("id")).toString(), user.value(QLatin1String("email")).toString(), user};
    if (session.accessToken.isEmpty() || session.refreshToken.isEmpty())
        return refuse(whyNot, "tokens missing");
    if (session.user.id.isEmpty())
        return refuse(whyNot, "user missing");
    // A token without a string "sub" yields nothing, which never equals the non-empty user id, so
    // it is refused as well.
    if (tokenSubject(session.accessToken) != session.user.id)
        return refuse(whyNot, "access token does not belong to the session's user");

    const QJsonValue expiresAt = json.value(QLatin1String("expires_at"));
    const QJsonValue expiresIn = json.value(QLatin1String("expires_in"));
    // expires_at wins when both keys are numbers. Example: only expires_in 3600 with nowSeconds
    // 1000 gives expiresAt 4600. A non-number in a key counts as missing.
    if (expiresAt.isDouble())
        session.expiresAt = static_cast<qint64>(expiresAt.toDouble());
    else if (expiresIn.isDouble())
        session.expiresAt = nowSeconds + static_cast<qint64>(expiresIn.toDouble());
    else
        return refuse(whyNot, "expiry missing");
    return session;
}

QByteArray Session::toStoredJson() const
{
    // The raw user object is reduced to id and e-mail, and token_type is always "bearer".
    const QJsonObject stored{
        {QStringLiteral("access_token"), accessToken},
        {QStringLiteral("refresh_token"), refreshToken},
        {QStringLiteral("token_type"), QStringLiteral("bearer")},
        {QStringLiteral("expires_at"), static_cast<double>(expiresAt)},
        {QStringLiteral("user"), QJsonObject{{QStringLiteral("id"), user.id}, {QStringLiteral("email"), user.email}}},
    };
    return QJsonDocument(stored).toJson(QJsonDocument::Compact);
}

} // namespace sapor
