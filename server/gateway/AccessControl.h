#pragma once

#include "HttpMessage.h"
#include "Jwt.h"
#include "Pg.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace sapor::gateway {

// Who is calling: the database role the request runs as and the claims of its token.
struct Caller
{
    QString role;
    QJsonObject claims;

    QString userId() const { return claims.value(QStringLiteral("sub")).toString(); }
    bool isServiceRole() const { return role == QStringLiteral("service_role"); }
    static Caller serviceRole();
};

// Which service's error shape a refused credential is answered with.
enum class ApiStyle { Rest, Auth, Storage, Function };

class AccessControl
{
public:
    AccessControl(const Jwt& jwt, std::function<qint64()> nowSeconds);

    // Requires a valid `apikey` header; the caller is the bearer token's, or the key's when
    // no bearer token is sent. Throws HttpFailure in the service's error shape.
    Caller authenticate(const HttpRequest& request, ApiStyle style) const;

    // The claims of a valid token whose role is one of the three API roles.
    std::optional<QJsonObject> verifyToken(const QByteArray& token) const;

private:
    const Jwt& m_jwt;
    std::function<qint64()> m_now;
};

// Opens a transaction as the caller: its role and claims hold until COMMIT, so row-level
// security decides what the statements in fn see and change.
template <typename Fn>
auto runAsCaller(PgConnection& connection, const Caller& caller, Fn&& fn)
{
    return inTransaction(connection, [&](PgConnection& c) {
        c.exec("select set_config('role', $1, true), set_config('request.jwt.claims', $2, true), "
               "set_config('request.jwt.claim.sub', $3, true)",
               {pgText(caller.role), QJsonDocument(caller.claims).toJson(QJsonDocument::Compact),
                pgText(caller.claims.value(QStringLiteral("sub")).toString())});
        return fn(c);
    });
}

} // namespace sapor::gateway
