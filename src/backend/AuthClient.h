#pragma once

#include "backend/BackendClient.h"
#include "backend/Session.h"

#include <QObject>
#include <QTimer>

namespace sapor {

class SecretStore;

// The session layer: signs in and out against the Auth API, keeps what a restore needs of the
// session in the secret store under the session storage key, refreshes it before it expires and announces
// signed-in and signed-out events. It hands the current access token to the backend client.
class AuthClient : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 REFRESH_MARGIN_SECONDS = 90;
    static constexpr int REFRESH_CHECK_INTERVAL_MS = 30000;

    AuthClient(BackendClient& http, SecretStore& secrets, QObject* parent = nullptr);

    const std::optional<Session>& session() const { return m_session; }
    std::optional<QString> currentUserId() const;

    // Reads the stored session, refreshing it first when its access token has 90 seconds or
    // less left. A stored value that is not a session of this project is dropped (logged). A
    // refresh the server refuses removes the stored session; one that could not reach the
    // server keeps it, and the refresh check signs the user in once it succeeds.
    QCoro::Task<std::optional<Session>> restoreSession();

    // Each throws the backend's error; a new session is stored and announced as signed in.
    QCoro::Task<Session> signInWithPassword(QString email, QString password);
    // The session, when the backend signs the new account in at once.
    QCoro::Task<std::optional<Session>> signUp(QString email, QString password, QJsonObject data);
    // Installs tokens obtained elsewhere (provider sign-in), validated with the server.
    QCoro::Task<Session> setSession(QString accessToken, QString refreshToken);

    // Ends this device's session with the server; whatever the server says, the stored
    // session is gone afterwards. Never throws.
    QCoro::Task<void> signOut();

    // The user the server sees behind the current token. Throws.
    QCoro::Task<AuthUser> getUser();
    // Changes e-mail or password ({"email": ...} or {"password": ...}). Throws.
    QCoro::Task<void> updateUser(QJsonObject attributes);
    // Asks for a recovery e-mail. Throws.
    QCoro::Task<void> requestRecovery(QString email);

    // The 30-second check that refreshes the session when 90 seconds or less are left.
    void startAutoRefresh();
    void stopAutoRefresh();
    QCoro::Task<void> refreshIfExpiring();

Q_SIGNALS:
    void signedIn(const sapor::AuthUser& user);
    void signedOut();
    void tokenRefreshed();
    // The new access token, or empty text when the session ended.
    void accessTokenChanged(const QString& token);

private:
    QCoro::Task<Session> refresh(QString refreshToken);
    QCoro::Task<Session> requestSession(QString grantType, QJsonObject body);
    // The user the server sees behind the token (the current one when none is given). Throws.
    QCoro::Task<AuthUser> userBehind(std::optional<QString> accessToken);
    QCoro::Task<void> adopt(Session session);
    QCoro::Task<void> forget();
    static bool isRefusal(const std::exception& error);

    BackendClient& m_http;
    SecretStore& m_secrets;
    std::optional<Session> m_session;
    // A stored session whose refresh could not reach the server; retried by the refresh check.
    std::optional<Session> m_unrefreshed;
    bool m_refreshing = false;
    QTimer m_refreshTimer;
};

} // namespace sapor
