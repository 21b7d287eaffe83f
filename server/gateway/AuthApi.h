#pragma once

#include "AccessControl.h"
#include "Outbox.h"
#include "Pg.h"
#include "Router.h"

#include <QStringList>
#include <functional>

namespace sapor::gateway {

struct AuthSettings
{
    bool autoConfirm = true;            // sign-ups are confirmed at once and get a session
    QStringList redirectAllowList;      // where provider sign-in may send its code
};

// `auth/v1`: password, refresh-token and PKCE grants, sign-up, logout, the current user,
// recovery mail (to the outbox) and a local consent page standing in for Apple and Google.
class AuthApi
{
public:
    static constexpr qint64 kAccessTokenLifetime = 3600;

    AuthApi(PgPool& pool, const Jwt& jwt, const AccessControl& access, Outbox& outbox, AuthSettings settings,
            std::function<qint64()> nowSeconds);

    void registerRoutes(Router& router);

private:
    HttpResponse token(const HttpRequest& request);
    HttpResponse passwordGrant(const QJsonObject& body);
    HttpResponse refreshGrant(const QJsonObject& body);
    HttpResponse pkceGrant(const QJsonObject& body);
    HttpResponse signup(const HttpRequest& request);
    HttpResponse logout(const HttpRequest& request);
    HttpResponse getUser(const HttpRequest& request);
    HttpResponse updateUser(const HttpRequest& request);
    HttpResponse recover(const HttpRequest& request);
    HttpResponse authorize(const HttpRequest& request);
    HttpResponse consent(const HttpRequest& request);

    // A signed-in user's caller, checked against its live session.
    Caller requireUser(PgConnection& connection, const HttpRequest& request);
    QJsonObject sessionFor(PgConnection& connection, const QString& userId, const QString& sessionId,
                           const QString& refreshToken);
    QJsonObject newSession(PgConnection& connection, const QString& userId);

    PgPool& m_pool;
    const Jwt& m_jwt;
    const AccessControl& m_access;
    Outbox& m_outbox;
    AuthSettings m_settings;
    std::function<qint64()> m_now;
};

} // namespace sapor::gateway
