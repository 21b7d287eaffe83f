/*
 * Authenticates gateway requests from their apikey and Authorization headers with the shared Jwt
 * verifier and an injected clock. authenticate first requires the API key to verify as a token
 * with an API role. It then verifies the bearer token, or the key again when no bearer is sent,
 * and returns that token's role and claims as the Caller. Refusals are thrown as HttpFailure,
 * shaped per ApiStyle by refusedToken.
 */
#include "AccessControl.h"

namespace sapor::gateway {

namespace {

bool isApiRole(const QString& role)
{
    // Tokens with any other role claim are refused, even when their signature verifies.
    return role == QStringLiteral("anon") || role == QStringLiteral("authenticated")
           || role == QStringLiteral("service_role");
}

HttpFailure refusedToken(ApiStyle style, Jwt::Failure failure)
{
    // Only Expired gets its own message; every other failure gets the signature message of its
    // style.
    const bool expired = failure == Jwt::Failure::Expired;
    switch (style) {
    case ApiStyle::Rest:
        return {expired ? restError(401, QStringLiteral("PGRST303"), QStringLiteral("JWT expired"))
                        : restError(401, QStringLiteral("PGRST301"), QStringLiteral("JWT could not be verified"))};
    case ApiStyle::Auth:
        return {authError(403, QStringLiteral("bad_jwt"),
                          expired ? QStringLiteral("invalid JWT: token is expired")
                                  : QStringLiteral("invalid JWT: unable to parse or verify signature"))};
    case ApiStyle::Storage:
        return {storageError(403, QStringLiteral("Unauthorized"),
                             expired ? QStringLiteral("jwt expired") : QStringLiteral("invalid signature"))};
    case ApiStyle::Function:
        // Function style falls through to the generic gateway 401 below.
        break;
    }
    return {gatewayError(401, QStringLiteral("Invalid JWT"))};
}

} // namespace

Caller Caller::serviceRole()
{
    // The claims hold only the role, so userId() is empty for this caller.
    return {QStringLiteral("service_role"), {{QStringLiteral("role"), QStringLiteral("service_role")}}};
}

AccessControl::AccessControl(const Jwt& jwt, std::function<qint64()> nowSeconds)
    : m_jwt(jwt), m_now(std::move(nowSeconds))
{
}

std::optional<QJsonObject> AccessControl::verifyToken(const QByteArray& token) const
{
    // The time comes from the injected function on each call, so expiry is judged against that
    // clock.
    auto verified = m_jwt.verify(token, m_now());
    if (!verified.claims || !isApiRole(verified.claims->value(QStringLiteral("role")).toString()))
        return std::nullopt;
    return verified.claims;
}

Caller AccessControl::authenticate(const HttpRequest& request, ApiStyle style) const
{
    const QByteArray apiKey = request.header("apikey");
    if (apiKey.isEmpty())
        throw HttpFailure{gatewayError(401, QStringLiteral("No API key found in request"))};
    // The key must verify with an API role whatever the Authorization header says.
    if (!verifyToken(apiKey))
        throw HttpFailure{gatewayError(401, QStringLiteral("Invalid API key"))};

    const QByteArray authorization = request.header("authorization");
    QByteArray token = apiKey;
    if (!authorization.isEmpty()) {
        // Only the scheme spelled "Bearer " or "bearer " is accepted, and mid(7) drops those seven
        // characters; other spellings or schemes are refused as malformed.
        if (!authorization.startsWith("Bearer ") && !authorization.startsWith("bearer "))
            throw refusedToken(style, Jwt::Failure::Malformed);
        token = authorization.mid(7).trimmed();
    }
    // Without an Authorization header, token is still the API key, so the key's own claims decide
    // the caller.
    const Jwt::Verified verified = m_jwt.verify(token, m_now());
    if (!verified.claims)
        throw refusedToken(style, verified.failure);
    const QString role = verified.claims->value(QStringLiteral("role")).toString();
    if (!isApiRole(role))
        throw refusedToken(style, Jwt::Failure::Malformed);
    return {role, *verified.claims};
}

} // namespace sapor::gateway
