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

// A session as the Auth API returns it.
struct Session
{
    QString accessToken;
    QString refreshToken;
    qint64 expiresAt = 0;  // epoch seconds
    AuthUser user;

    // A session from an Auth API answer or from storage. expires_at is derived from expires_in
    // when missing. Nothing, with the reason, when a field is missing or the access token is not
    // a token of this user.
    static std::optional<Session> fromJson(const QJsonObject& json, qint64 nowSeconds, QString* whyNot = nullptr);
    // What a restore needs (tokens, expiry, the user's id and e-mail), small enough for a
    // credential store that limits the size of a value (2,560 bytes on Windows).
    QByteArray toStoredJson() const;

    qint64 secondsLeft(qint64 nowSeconds) const { return expiresAt - nowSeconds; }
};

} // namespace sapor
