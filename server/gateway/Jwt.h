#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace sapor::gateway {

// HS256 JSON Web Tokens signed with one shared secret.
class Jwt
{
public:
    explicit Jwt(QByteArray secret);

    QByteArray sign(const QJsonObject& claims) const;

    enum class Failure { Malformed, BadSignature, Expired };
    struct Verified
    {
        std::optional<QJsonObject> claims;
        Failure failure = Failure::Malformed;
    };
    // Checks the header, the signature (constant time) and `exp` against nowSeconds.
    Verified verify(const QByteArray& token, qint64 nowSeconds) const;

private:
    QByteArray m_secret;
};

} // namespace sapor::gateway
