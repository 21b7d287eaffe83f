/*
 * Talks to the Auth API and keeps one current session. Every accepted session goes through
 * adopt(), which sets the HTTP client's access token, announces it and writes the session to the
 * secret store; forget() undoes all three. A stored session is restored on start, and refreshed
 * first when it is near expiry. If that refresh fails without a refusal, the session is kept aside
 * in m_unrefreshed, and the timer retries it through the same path as a live session.
 */
#include "backend/AuthClient.h"

#include "backend/BackendErrors.h"
#include "core/Clock.h"
#include "core/SecretStore.h"

#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

namespace sapor {

namespace {

// Every path is prefixed with auth/v1/. A JSON body is attached only when one is given.
BackendRequest authRequest(QByteArray method, const QString& path, std::optional<QJsonObject> body = std::nullopt)
{
    BackendRequest request;
    request.method = std::move(method);
    request.path = QStringLiteral("auth/v1/") + path;
    if (body)
        request.json = *body;
    return request;
}

// A session that fails to parse throws, carrying the reason Session::fromJson gave.
Session sessionFromAnswer(const QJsonValue& answer)
{
    QString whyNot;
    std::optional<Session> session = Session::fromJson(answer.toObject(), appClock().nowSeconds(), &whyNot);
    if (!session)
        throw BackendError(QStringLiteral("The Auth API answered without a usable session: ") + whyNot);
    return *session;
}

} // namespace

AuthClient::AuthClient(BackendClient& http, SecretStore& secrets, QObject* parent)
    : QObject(parent), m_http(http), m_secrets(secrets)
{
    // The timer only triggers a check; refreshIfExpiring decides whether a refresh is due.
    m_refreshTimer.setInterval(REFRESH_CHECK_INTERVAL_MS);
    connect(&m_refreshTimer, &QTimer::timeout, this, [this] { refreshIfExpiring(); });
}

std::optional<QString> AuthClient::currentUserId() const
{
    return m_session ? std::optional<QString>(m_session->user.id) : std::nullopt;
}

bool AuthClient::isRefusal(const std::exception& error)
{
    // Only these answers say the refresh token itself is not accepted; a timeout (408), a rate
    // limit (429) or trouble on the server's side leaves it worth another try.
    const auto* backend = dynamic_cast<const BackendError*>(&error);
    // Any exception that is not a BackendError counts as status 0, so it is never a refusal.
    const int status = backend ? backend->httpStatus() : 0;
    return status == 400 || status == 401 || status == 403;
}

QCoro::Task<std::optional<Session>> AuthClient::restoreSession()
{
    const QString key = m_http.settings().sessionStorageKey();
    const std::optional<QString> stored = co_await m_secrets.read(key);
    if (!stored)
        co_return std::nullopt;

    QString whyNot = QStringLiteral("not a JSON object");
    const QJsonDocument document = QJsonDocument::fromJson(stored->toUtf8());
    const std::optional<Session> session =
        document.isObject() ? Session::fromJson(document.object(), appClock().nowSeconds(), &whyNot) : std::nullopt;
    if (!session) {
        // An unusable stored session is removed, so it is not read again on the next start.
        qWarning().noquote() << "[auth] stored session ignored:" << whyNot;
        co_await m_secrets.remove(key);
        co_return std::nullopt;
    }

    // With enough time left, the session is adopted as it is, with no request to the server.
    if (session->secondsLeft(appClock().nowSeconds()) > REFRESH_MARGIN_SECONDS) {
        co_await adopt(*session);
        co_return std::optional<Session>(m_session);  // a copy: QCoro moves from lvalues
    }

    std::optional<Session> refreshed;
    bool refused = false;
    try {
        refreshed = co_await refresh(session->refreshToken);
    } catch (const std::exception& error) {
        refused = isRefusal(error);
    }
    if (refreshed) {
        co_await adopt(*refreshed);
        co_return std::optional<Session>(m_session);  // a copy: QCoro moves from lvalues
    }
    // A refused token is forgotten. Any other failure keeps the session for a later retry. In both
    // cases the caller sees no session.
    if (refused) {
        qWarning().noquote() << "[auth] stored session refused by the server; removed";
        co_await forget();
    } else {
        qWarning().noquote() << "[auth] could not refresh the stored session; kept for a later try";
        m_unrefreshed = session;
    }
    co_return std::nullopt;
}

QCoro::Task<Session> AuthClient::requestSession(QString grantType, QJsonObject body)
{
    BackendRequest request = authRequest("POST", QStringLiteral("token"), body);
    // grant_type goes in the query string and the credentials in the JSON body.
    request.query.append({QStringLiteral("grant_type"), grantType});
    co_return sessionFromAnswer(co_await m_http.call(std::move(request)));
}

QCoro::Task<Session> AuthClient::refresh(QString refreshToken)
{
    const QJsonObject body{{QStringLiteral("refresh_token"), refreshToken}};
    co_return co_await requestSession(QStringLiteral("refresh_token"), body);
}

QCoro::Task<void> AuthClient::adopt(Session session)
{
    // Clearing m_unrefreshed first means an adopted session replaces any session waiting for a
    // retry.
    m_unrefreshed.reset();
    m_session = std::move(session);
    m_http.setAccessToken(m_session->accessToken);
    Q_EMIT accessTokenChanged(m_session->accessToken);
    // The signal fires before the secret write, so listeners already hold the new token while the
    // write is pending.
    co_await m_secrets.write(m_http.settings().sessionStorageKey(), QString::fromUtf8(m_session->toStoredJson()));
}

QCoro::Task<void> AuthClient::forget()
{
    const bool hadToken = m_session.has_value();
    m_session.reset();
    m_unrefreshed.reset();
    m_http.setAccessToken({});
    // accessTokenChanged fires only when there was a current session. A session that was only kept
    // aside is cleared silently.
    if (hadToken)
        Q_EMIT accessTokenChanged({});
    co_await m_secrets.remove(m_http.settings().sessionStorageKey());
    co_await m_secrets.remove(m_http.settings().codeVerifierKey());
}

QCoro::Task<Session> AuthClient::signInWithPassword(QString email, QString password)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}};
    Session session = co_await requestSession(QStringLiteral("password"), body);
    // The session is adopted before signedIn, so handlers of the signal find the new token already
    // set.
    co_await adopt(session);
    Q_EMIT signedIn(session.user);
    co_return session;
}

QCoro::Task<std::optional<Session>> AuthClient::signUp(QString email, QString password, QJsonObject data)
{
    const QJsonObject body{{QStringLiteral("email"), email}, {QStringLiteral("password"), password}, {QStringLiteral("data"), data}};
    const QJsonValue answer = co_await m_http.call(authRequest("POST", QStringLiteral("signup"), body));
    // Without an access token in the answer, no session is created and the current one is left
    // untouched.
    if (!answer.toObject().contains(QLatin1String("access_token")))
        co_return std::nullopt;  // e-mail confirmation comes first
    Session session = sessionFromAnswer(answer);
    co_await adopt(session);
    Q_EMIT signedIn(session.user);
    co_return session;
}

QCoro::Task<Session> AuthClient::setSession(QString accessToken, QString refreshToken)
{
    // The token is sent to the server for checking only: nothing is installed before it proved
    // to be a whole session of the user behind it.
    const AuthUser user = co_await userBehind(accessToken);
    QJsonObject json{{QStringLiteral("access_token"), accessToken},
                     {QStringLiteral("refresh_token"), refreshToken},
                     {QStringLiteral("token_type"), QStringLiteral("bearer")},
                     {QStringLiteral("user"), user.raw}};
    // The token's own expiry.
    const QStringList segments = accessToken.split(QLatin1Char('.'));
    // The claims are the second dot-separated segment of the token, decoded as base64url without
    // padding and read as JSON. A malformed token gives an empty object, so no exp is copied.
    const QJsonObject claims = QJsonDocument::fromJson(QByteArray::fromBase64(
        segments.value(1).toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals)).object();
    json.insert(QStringLiteral("expires_at"), claims.value(QLatin1String("exp")));
    Session session = sessionFromAnswer(json);
    co_await adopt(session);
    Q_EMIT signedIn(session.user);
    co_return session;
}

QCoro::Task<void> AuthClient::signOut()
{
    // The server logout is sent only when there is a current session, with local scope. Its
    // failure is only logged.
    if (m_session) {
        BackendRequest request = authRequest("POST", QStringLiteral("logout"));
        request.query.append({QStringLiteral("scope"), QStringLiteral("local")});
        try {
            co_await m_http.call(std::move(request));
        } catch (const std::exception&) {
            qWarning().noquote() << "[auth] sign-out request failed; removing the stored session anyway";
        }
    }
    co_await forget();
    // signedOut is emitted even when there was no session to end.
    Q_EMIT signedOut();
}

QCoro::Task<AuthUser> AuthClient::getUser()
{
    co_return co_await userBehind(std::nullopt);
}

QCoro::Task<AuthUser> AuthClient::userBehind(std::optional<QString> accessToken)
{
    BackendRequest request = authRequest("GET", QStringLiteral("user"));
    request.bearer = std::move(accessToken);
    const QJsonObject user = (co_await m_http.call(std::move(request))).toObject();
    // An answer without a string id is refused. The e-mail may still come back empty.
    if (!user.value(QLatin1String("id")).isString())
        throw BackendError(QStringLiteral("The Auth API answered without a user"));
    co_return AuthUser{user.value(QLatin1String("id")).toString(), user.value(QLatin1String("email")).toString(), user};
}

QCoro::Task<void> AuthClient::updateUser(QJsonObject attributes)
{
    co_await m_http.call(authRequest("PUT", QStringLiteral("user"), attributes));
}

QCoro::Task<void> AuthClient::requestRecovery(QString email)
{
    const QJsonObject body{{QStringLiteral("email"), email}};
    co_await m_http.call(authRequest("POST", QStringLiteral("recover"), body));
}

void AuthClient::startAutoRefresh()
{
    m_refreshTimer.start();
}

void AuthClient::stopAutoRefresh()
{
    m_refreshTimer.stop();
}

QCoro::Task<void> AuthClient::refreshIfExpiring()
{
    // The signed-in session is preferred. Without one, the session kept aside after a failed
    // restore is the one retried.
    const std::optional<Session> current = m_session ? m_session : m_unrefreshed;
    // m_refreshing stops overlapping ticks from starting a second refresh. A session with more
    // time left than the margin is left alone.
    if (m_refreshing || !current || current->secondsLeft(appClock().nowSeconds()) > REFRESH_MARGIN_SECONDS)
        co_return;
    const bool wasSignedIn = m_session.has_value();
    m_refreshing = true;
    // QPointer shows whether the client was destroyed during the await. If it was, nothing further
    // is touched.
    QPointer<AuthClient> self(this);
    // The outcome applies only while the session it refreshed is still the current one.
    const auto stillCurrent = [&] {
        const std::optional<Session>& now = m_session ? m_session : m_unrefreshed;
        return now && now->refreshToken == current->refreshToken;
    };
    std::optional<Session> refreshed;
    bool refused = false;
    try {
        refreshed = co_await refresh(current->refreshToken);
    } catch (const std::exception& error) {
        refused = isRefusal(error);
    }
    if (!self)
        co_return;
    m_refreshing = false;
    if (!stillCurrent())
        co_return;
    if (refreshed) {
        co_await adopt(*refreshed);
        // A session kept aside emits signedIn on success, because the user was not signed in until
        // now.
        if (wasSignedIn)
            Q_EMIT tokenRefreshed();
        else
            Q_EMIT signedIn(refreshed->user);
    } else if (refused) {
        qWarning().noquote() << "[auth] session refresh refused; signed out";
        co_await forget();
        Q_EMIT signedOut();
    } else {
        // The session stays as it was, and the next tick tries again while it is still inside the
        // margin.
        qWarning().noquote() << "[auth] session refresh failed; will retry";
    }
}

} // namespace sapor
