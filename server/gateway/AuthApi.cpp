/*
 * Serves the auth endpoints: password, refresh-token and PKCE token grants, sign-up, logout,
 * reading and updating the user, recovery mail, and a local sign-in page for the apple and google
 * providers. Each handler leases a pooled connection and runs its statements in one transaction as
 * the service role, answering failures with authError responses or by throwing HttpFailure. A
 * session is a row of auth.sessions with refresh tokens chained by parent, and sessionFor signs an
 * access token whose session_id claim requireUser later checks against that table. The provider
 * flow runs authorize, then consent, then the pkce grant, passing its state through
 * auth.flow_state.
 */
#include "AuthApi.h"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QUrl>

namespace sapor::gateway {

namespace {

// Checked by signup and updateUser; a 5-character password gets 422 weak_password.
constexpr int kMinPasswordLength = 6;
// URL-safe base64 without padding, used for random tokens and for S256 code challenges.
constexpr auto kBase64Url = QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals;

// Builds the user's JSON in the database and returns it as text, with identities as an array, or
// [] when there are none; one row for an existing id, none otherwise.
const QByteArray kUserJson = R"(
    select json_build_object(
      'id', u.id, 'aud', 'authenticated', 'role', 'authenticated', 'email', u.email,
      'email_confirmed_at', u.email_confirmed_at, 'confirmed_at', u.email_confirmed_at,
      'last_sign_in_at', u.last_sign_in_at, 'created_at', u.created_at, 'updated_at', u.updated_at,
      'user_metadata', u.raw_user_meta_data, 'app_metadata', u.raw_app_meta_data,
      'identities', coalesce((select json_agg(json_build_object('id', i.id, 'provider', i.provider,
                                'identity_data', i.identity_data)) from auth.identities i where i.user_id = u.id),
                             '[]'::json))::text
    from auth.users u where u.id = $1)";

QString randomToken(int bytes)
{
    // For example, 24 random bytes encode to 32 base64url characters.
    QByteArray random(bytes, Qt::Uninitialized);
    for (char& byte : random)
        byte = char(QRandomGenerator::system()->bounded(256));
    return QString::fromLatin1(random.toBase64(kBase64Url));
}

QJsonObject parseJsonBody(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    // An empty body or a JSON array is refused as well as broken JSON.
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw HttpFailure{authError(400, QStringLiteral("bad_json"), QStringLiteral("Could not parse request body as JSON"))};
    return doc.object();
}

bool isValidEmail(const QString& email)
{
    static const QRegularExpression pattern(QStringLiteral(R"(^[^\s@]+@[^\s@]+\.[^\s@]+$)"));
    return pattern.match(email).hasMatch();
}

QJsonObject userObject(PgConnection& connection, const QString& userId)
{
    const PgResult result = connection.exec(kUserJson, {pgText(userId)});
    // A token whose user no longer exists ends here with 403.
    if (result.rows() == 0)
        throw HttpFailure{authError(403, QStringLiteral("user_not_found"),
                                    QStringLiteral("User from sub claim in JWT does not exist"))};
    return QJsonDocument::fromJson(result.bytes(0, 0)).object();
}

HttpResponse redirect(const QString& location)
{
    return HttpResponse::empty(302).withHeader("Location", QUrl(location).toEncoded());
}

QString withQuery(const QString& address, const QString& query)
{
    // Joins with & when the address already has a query: x?a=1 plus code=z gives x?a=1&code=z.
    return address + (address.contains(QLatin1Char('?')) ? QLatin1Char('&') : QLatin1Char('?')) + query;
}

QString htmlEscape(const QString& text) { return text.toHtmlEscaped(); }

} // namespace

AuthApi::AuthApi(PgPool& pool, const Jwt& jwt, const AccessControl& access, Outbox& outbox, AuthSettings settings,
                 std::function<qint64()> nowSeconds)
    : m_pool(pool), m_jwt(jwt), m_access(access), m_outbox(outbox), m_settings(std::move(settings)),
      m_now(std::move(nowSeconds))
{
}

void AuthApi::registerRoutes(Router& router)
{
    // Adapts a member handler to the router's callback, ignoring the callback's second argument.
    const auto bind = [this](HttpResponse (AuthApi::*method)(const HttpRequest&)) {
        return [this, method](const HttpRequest& request, const QString&) { return (this->*method)(request); };
    };
    router.add({"POST"}, QStringLiteral("/auth/v1/token"), bind(&AuthApi::token));
    router.add({"POST"}, QStringLiteral("/auth/v1/signup"), bind(&AuthApi::signup));
    router.add({"POST"}, QStringLiteral("/auth/v1/logout"), bind(&AuthApi::logout));
    router.add({"GET"}, QStringLiteral("/auth/v1/user"), bind(&AuthApi::getUser));
    router.add({"PUT"}, QStringLiteral("/auth/v1/user"), bind(&AuthApi::updateUser));
    router.add({"POST"}, QStringLiteral("/auth/v1/recover"), bind(&AuthApi::recover));
    router.add({"GET"}, QStringLiteral("/auth/v1/authorize"), bind(&AuthApi::authorize));
    router.add({"POST"}, QStringLiteral("/auth/v1/authorize/consent"), bind(&AuthApi::consent));
}

QJsonObject AuthApi::sessionFor(PgConnection& connection, const QString& userId, const QString& sessionId,
                                const QString& refreshToken)
{
    // last_sign_in_at is updated before the user JSON is read, so the returned user already shows
    // it.
    connection.exec("update auth.users set last_sign_in_at = now() where id = $1", {pgText(userId)});
    const QJsonObject user = userObject(connection, userId);
    const qint64 now = m_now();
    const qint64 expiresAt = now + kAccessTokenLifetime;
    const QJsonObject claims{{QStringLiteral("iss"), QStringLiteral("sapor-gateway/auth/v1")},
                             {QStringLiteral("sub"), userId},
                             {QStringLiteral("aud"), QStringLiteral("authenticated")},
                             {QStringLiteral("role"), QStringLiteral("authenticated")},
                             {QStringLiteral("email"), user.value(QStringLiteral("email"))},
                             {QStringLiteral("session_id"), sessionId},
                             {QStringLiteral("iat"), double(now)},
                             {QStringLiteral("exp"), double(expiresAt)},
                             {QStringLiteral("app_metadata"), user.value(QStringLiteral("app_metadata"))},
                             {QStringLiteral("user_metadata"), user.value(QStringLiteral("user_metadata"))}};
    // expires_in is the lifetime in seconds and expires_at the absolute second it ends, both
    // derived from the same now.
    return {{QStringLiteral("access_token"), QString::fromLatin1(m_jwt.sign(claims))},
            {QStringLiteral("token_type"), QStringLiteral("bearer")},
            {QStringLiteral("expires_in"), double(kAccessTokenLifetime)},
            {QStringLiteral("expires_at"), double(expiresAt)},
            {QStringLiteral("refresh_token"), refreshToken},
            {QStringLiteral("user"), user}};
}

QJsonObject AuthApi::newSession(PgConnection& connection, const QString& userId)
{
    const QString refreshToken = randomToken(24);
    // The session row and its first refresh token are inserted in one statement, which returns the
    // session id that goes into the access token's session_id claim.
    const PgResult session = connection.exec(R"(
        with s as (insert into auth.sessions (user_id) values ($1) returning id)
        insert into auth.refresh_tokens (token, user_id, session_id) select $2, $1, s.id from s
        returning session_id)",
                                             {pgText(userId), pgText(refreshToken)});
    return sessionFor(connection, userId, session.text(0, 0), refreshToken);
}

HttpResponse AuthApi::token(const HttpRequest& request)
{
    // This checks only the apikey and any bearer; the grants below identify the user from the
    // body, and a body that is not a JSON object fails before the grant type is looked at.
    m_access.authenticate(request, ApiStyle::Auth);
    const QJsonObject body = parseJsonBody(request.body);
    const QString grant = request.queryValue(QStringLiteral("grant_type"));
    if (grant == QStringLiteral("password"))
        return passwordGrant(body);
    if (grant == QStringLiteral("refresh_token"))
        return refreshGrant(body);
    if (grant == QStringLiteral("pkce"))
        return pkceGrant(body);
    return authError(400, QStringLiteral("unsupported_grant_type"),
                     QStringLiteral("unsupported_grant_type"));
}

HttpResponse AuthApi::passwordGrant(const QJsonObject& body)
{
    // The email is trimmed but not lowercased; the lookup lowers both sides.
    const QString email = body.value(QStringLiteral("email")).toString().trimmed();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (email.isEmpty() || password.isEmpty())
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("missing email or phone"));
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // crypt with the stored hash as salt reproduces that hash only for the right password;
        // users without a password, such as those created by consent, never match.
        const PgResult user = connection.exec(R"(
            select id, email_confirmed_at is not null from auth.users
            where lower(email) = lower($1) and encrypted_password is not null
              and encrypted_password = extensions.crypt($2, encrypted_password))",
                                              {pgText(email), pgText(password)});
        if (user.rows() == 0)
            return authError(400, QStringLiteral("invalid_credentials"), QStringLiteral("Invalid login credentials"));
        // Booleans come back in text form as t or f.
        if (user.text(0, 1) != QStringLiteral("t"))
            return authError(400, QStringLiteral("email_not_confirmed"), QStringLiteral("Email not confirmed"));
        return HttpResponse::json(200, newSession(connection, user.text(0, 0)));
    });
}

HttpResponse AuthApi::refreshGrant(const QJsonObject& body)
{
    const QString token = body.value(QStringLiteral("refresh_token")).toString();
    if (token.isEmpty())
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("refresh_token required"));
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // for update locks the token row until commit, so two refreshes of one token run one after
        // the other and the second one sees it revoked.
        const PgResult found = connection.exec(
            "select user_id, session_id, revoked from auth.refresh_tokens where token = $1 for update",
            {pgText(token)});
        // A token with no session_id counts as not found.
        if (found.rows() == 0 || found.isNull(0, 1))
            return authError(400, QStringLiteral("refresh_token_not_found"),
                             QStringLiteral("Invalid Refresh Token: Refresh Token Not Found"));
        const QString userId = found.text(0, 0);
        const QString sessionId = found.text(0, 1);
        if (found.text(0, 2) == QStringLiteral("t")) {
            // A rotated token came back: someone else may hold the chain, so the session ends.
            connection.exec("delete from auth.sessions where id = $1", {pgText(sessionId)});
            return authError(400, QStringLiteral("refresh_token_already_used"),
                             QStringLiteral("Invalid Refresh Token: Already Used"));
        }
        // Rotation: the old token is revoked and a new one inserted with the old one as parent, in
        // the same session, which the new access token keeps.
        const QString next = randomToken(24);
        connection.exec(R"(
            with old as (update auth.refresh_tokens set revoked = true, updated_at = now() where token = $1)
            insert into auth.refresh_tokens (token, user_id, session_id, parent) values ($2, $3, $4, $1))",
                        {pgText(token), pgText(next), pgText(userId), pgText(sessionId)});
        return HttpResponse::json(200, sessionFor(connection, userId, sessionId, next));
    });
}

HttpResponse AuthApi::pkceGrant(const QJsonObject& body)
{
    const QString code = body.value(QStringLiteral("auth_code")).toString();
    const QString verifier = body.value(QStringLiteral("code_verifier")).toString();
    if (code.isEmpty() || verifier.isEmpty())
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("invalid request: both auth code and code verifier should be non-empty"));
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // A code is good for one exchange, right or wrong.
        const PgResult flow = connection.exec(R"(
            delete from auth.flow_state where auth_code = $1 and user_id is not null
            returning user_id, code_challenge, lower(code_challenge_method),
                      auth_code_issued_at > now() - interval '5 minutes')",
                                              {pgText(code)});
        if (flow.rows() == 0)
            return authError(404, QStringLiteral("flow_state_not_found"),
                             QStringLiteral("invalid flow state, no valid flow state found"));
        // Codes older than 5 minutes are refused, and the row is already deleted.
        if (flow.text(0, 3) != QStringLiteral("t"))
            return authError(400, QStringLiteral("flow_state_expired"),
                             QStringLiteral("invalid flow state, flow state has expired"));
        // plain compares the verifier as given; otherwise the base64url SHA-256 of the verifier
        // must equal the stored challenge.
        const QByteArray computed = flow.text(0, 2) == QStringLiteral("plain")
                                        ? verifier.toUtf8()
                                        : QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                              .toBase64(kBase64Url);
        if (computed != flow.bytes(0, 1))
            return authError(400, QStringLiteral("bad_code_verifier"),
                             QStringLiteral("code challenge does not match previously saved code verifier"));
        return HttpResponse::json(200, newSession(connection, flow.text(0, 0)));
    });
}

HttpResponse AuthApi::signup(const HttpRequest& request)
{
    m_access.authenticate(request, ApiStyle::Auth);
    const QJsonObject body = parseJsonBody(request.body);
    // Lowercased here, so the stored address is always lower case.
    const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
    const QString password = body.value(QStringLiteral("password")).toString();
    if (!isValidEmail(email))
        return authError(400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unable to validate email address: invalid format"));
    if (password.size() < kMinPasswordLength)
        return authError(422, QStringLiteral("weak_password"),
                         QStringLiteral("Password should be at least %1 characters.").arg(kMinPasswordLength));
    const QJsonObject metadata = body.value(QStringLiteral("data")).toObject();
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // Any conflict leaves the insert without a row, which is answered as user_already_exists;
        // email_confirmed_at is set only when auto-confirming, and passwordGrant refuses the null
        // value as not confirmed.
        const PgResult created = connection.exec(R"(
            insert into auth.users (email, encrypted_password, raw_user_meta_data, raw_app_meta_data, email_confirmed_at)
            values ($1, extensions.crypt($2, extensions.gen_salt('bf')), $3::jsonb,
                    '{"provider": "email", "providers": ["email"]}', case when $4::boolean then now() end)
            on conflict do nothing
            returning id)",
                                                 {pgText(email), pgText(password),
                                                  QJsonDocument(metadata).toJson(QJsonDocument::Compact),
                                                  m_settings.autoConfirm ? "true" : "false"});
        if (created.rows() == 0)
            return authError(422, QStringLiteral("user_already_exists"), QStringLiteral("User already registered"));
        const QString userId = created.text(0, 0);
        // The email identity uses the new user's id as its provider_id.
        connection.exec(R"(
            insert into auth.identities (user_id, provider, provider_id, identity_data)
            values ($1::uuid, 'email', $1::text, jsonb_build_object('sub', $1::text, 'email', $2::text)))",
                        {pgText(userId), pgText(email)});
        // Without auto-confirm, no session is made; the response is the bare user object, and the
        // notice goes to the outbox.
        if (!m_settings.autoConfirm) {
            m_outbox.append(email, QStringLiteral("Confirm your sign-up"),
                            QStringLiteral("Sign-ups of this local backend are confirmed by an administrator."),
                            m_now());
            return HttpResponse::json(200, userObject(connection, userId));
        }
        return HttpResponse::json(200, newSession(connection, userId));
    });
}

// The token must belong to an authenticated user with sub and session_id, and that session must
// still exist, so a token from a session ended by logout or by refresh-token reuse is refused even
// before it expires.
Caller AuthApi::requireUser(PgConnection& connection, const HttpRequest& request)
{
    const Caller caller = m_access.authenticate(request, ApiStyle::Auth);
    const QString sessionId = caller.claims.value(QStringLiteral("session_id")).toString();
    if (caller.role != QStringLiteral("authenticated") || caller.userId().isEmpty() || sessionId.isEmpty())
        throw HttpFailure{authError(403, QStringLiteral("bad_jwt"), QStringLiteral("invalid claim: missing sub claim"))};
    const PgResult session = connection.exec("select 1 from auth.sessions where id = $1::uuid and user_id = $2::uuid",
                                             {pgText(sessionId), pgText(caller.userId())});
    if (session.rows() == 0)
        throw HttpFailure{authError(403, QStringLiteral("session_not_found"),
                                    QStringLiteral("Session from session_id claim in JWT does not exist"))};
    return caller;
}

HttpResponse AuthApi::logout(const HttpRequest& request)
{
    // Any scope other than global or others, or no scope, ends only the current session.
    const QString scope = request.queryValue(QStringLiteral("scope"));
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        const Caller caller = requireUser(connection, request);
        const QString userId = caller.userId();
        const QString sessionId = caller.claims.value(QStringLiteral("session_id")).toString();
        if (scope == QStringLiteral("global"))
            connection.exec("delete from auth.sessions where user_id = $1", {pgText(userId)});
        else if (scope == QStringLiteral("others"))
            connection.exec("delete from auth.sessions where user_id = $1 and id <> $2::uuid",
                            {pgText(userId), pgText(sessionId)});
        else
            connection.exec("delete from auth.sessions where id = $1::uuid", {pgText(sessionId)});
        return HttpResponse::empty(204);
    });
}

HttpResponse AuthApi::getUser(const HttpRequest& request)
{
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        return HttpResponse::json(200, userObject(connection, requireUser(connection, request).userId()));
    });
}

HttpResponse AuthApi::updateUser(const HttpRequest& request)
{
    // The body is parsed before the user is checked, so a malformed body gets bad_json even
    // without a valid token.
    const QJsonObject body = parseJsonBody(request.body);
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        const QString userId = requireUser(connection, request).userId();
        if (body.contains(QStringLiteral("password"))) {
            const QString password = body.value(QStringLiteral("password")).toString();
            if (password.size() < kMinPasswordLength)
                return authError(422, QStringLiteral("weak_password"),
                                 QStringLiteral("Password should be at least %1 characters.").arg(kMinPasswordLength));
            connection.exec(R"(update auth.users set encrypted_password = extensions.crypt($2, extensions.gen_salt('bf')),
                               updated_at = now() where id = $1)",
                            {pgText(userId), pgText(password)});
        }
        if (body.contains(QStringLiteral("email"))) {
            const QString email = body.value(QStringLiteral("email")).toString().trimmed().toLower();
            if (!isValidEmail(email))
                return authError(400, QStringLiteral("validation_failed"),
                                 QStringLiteral("Unable to validate email address: invalid format"));
            // Another account holding the address blocks the change; the user's own row is
            // excluded.
            const PgResult taken = connection.exec(
                "select 1 from auth.users where lower(email) = $1 and id <> $2", {pgText(email), pgText(userId)});
            if (taken.rows() > 0)
                return authError(422, QStringLiteral("email_exists"),
                                 QStringLiteral("A user with this email address has already been registered"));
            connection.exec("update auth.users set email = $2, updated_at = now() where id = $1",
                            {pgText(userId), pgText(email)});
            // The notice goes to the new address.
            m_outbox.append(email, QStringLiteral("Email address changed"),
                            QStringLiteral("The e-mail address of your account is now this one."), m_now());
        }
        if (body.value(QStringLiteral("data")).isObject()) {
            // jsonb || merges top-level keys, and the new values replace old ones with the same
            // key.
            connection.exec(R"(update auth.users set raw_user_meta_data = raw_user_meta_data || $2::jsonb,
                               updated_at = now() where id = $1)",
                            {pgText(userId),
                             QJsonDocument(body.value(QStringLiteral("data")).toObject()).toJson(QJsonDocument::Compact)});
        }
        return HttpResponse::json(200, userObject(connection, userId));
    });
}

HttpResponse AuthApi::recover(const HttpRequest& request)
{
    m_access.authenticate(request, ApiStyle::Auth);
    const QString email = parseJsonBody(request.body).value(QStringLiteral("email")).toString().trimmed().toLower();
    if (!isValidEmail(email))
        return authError(400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unable to validate email address: invalid format"));
    auto lease = m_pool.acquire();
    const bool known = runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // The lookup runs in its own transaction; the mail is appended after that transaction.
        return connection.exec("select 1 from auth.users where lower(email) = $1", {pgText(email)}).rows() > 0;
    });
    // The answer is the same either way, so it does not reveal which addresses have accounts.
    if (known) {
        m_outbox.append(email, QStringLiteral("Reset your password"),
                        QStringLiteral("A password reset was requested for this account of the local backend."),
                        m_now());
    }
    return HttpResponse::json(200, QJsonObject());
}

HttpResponse AuthApi::authorize(const HttpRequest& request)
{
    const QString provider = request.queryValue(QStringLiteral("provider"));
    const QString redirectTo = request.queryValue(QStringLiteral("redirect_to"));
    const QString challenge = request.queryValue(QStringLiteral("code_challenge"));
    const QString method = request.queryValue(QStringLiteral("code_challenge_method")).toLower();
    if (provider != QStringLiteral("apple") && provider != QStringLiteral("google"))
        return authError(400, QStringLiteral("validation_failed"),
                         QStringLiteral("Unsupported provider: provider is not enabled"));
    const QUrl target(redirectTo);
    const QString targetAddress = target.adjusted(QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::StripTrailingSlash)
                                      .toString();
    if (redirectTo.isEmpty() || !m_settings.redirectAllowList.contains(targetAddress))
        return authError(400, QStringLiteral("validation_failed"), QStringLiteral("redirect_to is not allowed"));
    // The method was lowercased above, so S256 is accepted too.
    if (challenge.isEmpty() || (method != QStringLiteral("s256") && method != QStringLiteral("plain")))
        return authError(400, QStringLiteral("validation_failed"),
                         QStringLiteral("PKCE flow requires code_challenge and code_challenge_method"));
    auto lease = m_pool.acquire();
    // The new flow has no user yet; its id goes into the page's hidden field for consent.
    const QString flowId = runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        return connection
            .exec(R"(insert into auth.flow_state (provider_type, code_challenge, code_challenge_method, redirect_to)
                     values ($1, $2, $3, $4) returning id)",
                  {pgText(provider), pgText(challenge), pgText(method), pgText(redirectTo)})
            .text(0, 0);
    });
    const QString providerName = provider == QStringLiteral("apple") ? QStringLiteral("Apple") : QStringLiteral("Google");
    // Both values are HTML-escaped before they go into the page.
    const QString page = QStringLiteral(R"(<!doctype html>
<html><head><meta charset="utf-8"><title>Sign in with %1</title></head>
<body style="font-family: sans-serif; max-width: 28em; margin: 4em auto">
<h1>Sign in with %1</h1>
<p>This local backend stands in for %1. Enter the e-mail address of the account to sign in with.</p>
<form method="post" action="/auth/v1/authorize/consent">
<input type="hidden" name="flow_id" value="%2">
<p><label>E-mail <input type="email" name="email" required autofocus></label></p>
<p><label>Name <input type="text" name="full_name"></label></p>
<p><button type="submit" name="action" value="allow">Continue</button>
<button type="submit" name="action" value="deny" formnovalidate>Cancel</button></p>
</form></body></html>)")
                             .arg(htmlEscape(providerName), htmlEscape(flowId));
    return HttpResponse{200, {{"Content-Type", "text/html; charset=utf-8"}}, page.toUtf8()};
}

HttpResponse AuthApi::consent(const HttpRequest& request)
{
    // Form bodies encode spaces as +, which are replaced before the body is parsed as query items.
    const QueryItems form = HttpRequest::parseQuery(QByteArray(request.body).replace('+', ' '));
    // Returns the first field with the name, trimmed, or an empty string when it is missing.
    const auto field = [&form](const char* name) {
        for (const auto& [key, value] : form) {
            if (key == QLatin1String(name))
                return value.trimmed();
        }
        return QString();
    };
    const QString flowId = field("flow_id");
    const QString email = field("email").toLower();
    auto lease = m_pool.acquire();
    return runAsCaller(*lease, Caller::serviceRole(), [&](PgConnection& connection) {
        // Accepts only an open flow with no user yet, younger than 10 minutes, and locks it until
        // commit, so a second consent on the same flow finds user_id set and gets not found.
        const PgResult flow = connection.exec(R"(
            select provider_type, redirect_to from auth.flow_state
            where id::text = $1 and user_id is null and created_at > now() - interval '10 minutes' for update)",
                                              {pgText(flowId)});
        if (flow.rows() == 0)
            return authError(404, QStringLiteral("flow_state_not_found"),
                             QStringLiteral("invalid flow state, no valid flow state found"));
        const QString provider = flow.text(0, 0);
        const QString redirectTo = flow.text(0, 1);
        // Any action other than allow deletes the flow and sends the browser back with
        // access_denied.
        if (field("action") != QStringLiteral("allow")) {
            connection.exec("delete from auth.flow_state where id::text = $1", {pgText(flowId)});
            return redirect(withQuery(redirectTo, QStringLiteral("error=access_denied&error_description=")
                                                      + QString::fromUtf8(QUrl::toPercentEncoding(
                                                          QStringLiteral("The user cancelled the sign-in")))));
        }
        // The email is checked only after the cancel branch, so cancelling works without an
        // address.
        if (!isValidEmail(email))
            return authError(400, QStringLiteral("validation_failed"),
                             QStringLiteral("Unable to validate email address: invalid format"));
        // The provider's account: linked to the user with this address, or a new user.
        const PgResult user = connection.exec(R"(
            with existing as (
              select user_id as id from auth.identities where provider = $1 and provider_id = $2
              union all select id from auth.users where lower(email) = $2
              limit 1),
            created as (
              insert into auth.users (email, raw_user_meta_data, raw_app_meta_data, email_confirmed_at)
              select $2, jsonb_strip_nulls(jsonb_build_object('full_name', nullif($3::text, ''))),
                     jsonb_build_object('provider', $1::text, 'providers', jsonb_build_array($1::text)), now()
              where not exists (select 1 from existing)
              returning id)
            select id from existing union all select id from created)",
                                              {pgText(provider), pgText(email), pgText(field("full_name"))});
        // The query takes the user linked by this provider identity, or else the user with this
        // address; only when neither exists does it insert a confirmed user without a password, so
        // one row comes back.
        const QString userId = user.text(0, 0);
        // The provider_id is the email address; if this provider already links that address,
        // nothing is inserted.
        connection.exec(R"(
            insert into auth.identities (user_id, provider, provider_id, identity_data)
            values ($1, $2, $3, jsonb_build_object('sub', $3::text, 'email', $3::text))
            on conflict (provider, provider_id) do nothing)",
                        {pgText(userId), pgText(provider), pgText(email)});
        const QString code = randomToken(24);
        // Setting user_id and the code marks the flow completed, and pkceGrant accepts it for 5
        // minutes from auth_code_issued_at.
        connection.exec(R"(update auth.flow_state set user_id = $2, auth_code = $3, auth_code_issued_at = now()
                           where id::text = $1)",
                        {pgText(flowId), pgText(userId), pgText(code)});
        // The code goes back to the redirect address, where the client exchanges it with its code
        // verifier.
        return redirect(withQuery(redirectTo, QStringLiteral("code=") + code));
    });
}

} // namespace sapor::gateway
