/*
 * Issues and checks HS256 tokens under one shared secret. sign joins the base64url header and the
 * compact claims with a dot, then appends an HMAC-SHA256 of that text. verify recomputes the HMAC
 * over the first two parts exactly as they were received, and only then reads any claim.
 */
#include "Jwt.h"

#include <QJsonDocument>
#include <QMessageAuthenticationCode>

namespace sapor::gateway {

namespace {

constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Every byte is compared even after a mismatch, so the time taken depends only on the length.
bool constantTimeEquals(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

std::optional<QJsonObject> decodeSegment(const QByteArray& segment)
{
    const auto decoded = QByteArray::fromBase64Encoding(segment, QByteArray::Base64UrlEncoding
                                                                     | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(*decoded, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    return doc.object();
}

} // namespace

Jwt::Jwt(QByteArray secret) : m_secret(std::move(secret)) {}

QByteArray Jwt::sign(const QJsonObject& claims) const
{
    const QByteArray header = QByteArrayLiteral(R"({"alg":"HS256","typ":"JWT"})").toBase64(kBase64Url);
    const QByteArray payload = QJsonDocument(claims).toJson(QJsonDocument::Compact).toBase64(kBase64Url);
    const QByteArray signingInput = header + '.' + payload;
    const QByteArray signature = QMessageAuthenticationCode::hash(signingInput, m_secret, QCryptographicHash::Sha256);
    return signingInput + '.' + signature.toBase64(kBase64Url);
}

Jwt::Verified Jwt::verify(const QByteArray& token, qint64 nowSeconds) const
{
    const QList<QByteArray> parts = token.split('.');
    if (parts.size() != 3)
        return {};
    const auto header = decodeSegment(parts[0]);
    // A header whose alg is anything but HS256 is refused before any HMAC is computed.
    if (!header || header->value(QStringLiteral("alg")).toString() != QStringLiteral("HS256"))
        return {};
    const QByteArray expected = QMessageAuthenticationCode::hash(parts[0] + '.' + parts[1], m_secret,
                                                                 QCryptographicHash::Sha256)
                                    .toBase64(kBase64Url);
    // The payload is parsed only after the signature matches.
    if (!constantTimeEquals(expected, parts[2]))
        return {std::nullopt, Failure::BadSignature};
    auto claims = decodeSegment(parts[1]);
    if (!claims)
        return {};
    const QJsonValue exp = claims->value(QStringLiteral("exp"));
    // exp counts whole seconds. A token whose exp equals nowSeconds is already expired, and a
    // token without a numeric exp never expires here.
    if (exp.isDouble() && qint64(exp.toDouble()) <= nowSeconds)
        return {std::nullopt, Failure::Expired};
    // Success shows as claims being set; failure then keeps its default value.
    return {claims, Failure::Malformed};
}

} // namespace sapor::gateway
