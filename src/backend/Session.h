#pragma once

#include <QJsonObject>
#include <QString>
#include <optional>

namespace sapor {

// The Auth user as the session carries it.
struct AuthUser
{
    QString id;
    QString email;
    QJsonObject raw;  // created_at, last_sign_in_at, user_metadata, ...
};

// A session as the Auth API returns it, kept whole so it can be persisted as it came.
struct Session
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;  // epoch seconds
    AuthUser user;
    QJsonObject raw;

    // A session from an Auth API answer or from storage. expires_at is derived from expires_in
    // when missing. Nothing, with the reason, when a field is missing or the access token is not
    // a token of this user.
    static std::optional<Session> fromJson(const QJsonObject& json, qint64 nowSeconds, QString* whyNot = nullptr);
    QByteArray toJson() const;

    qint64 secondsLeft(qint64 nowSeconds) const { return expiresAt - nowSeconds; }
};

} // namespace sapor
