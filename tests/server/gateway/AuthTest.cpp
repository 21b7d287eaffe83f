/*
 * Exercises the gateway's auth endpoints end to end through GatewayClient: password and
 * refresh-token grants, logout, sign-up checks, password change and recovery mail, and token
 * checks on both the auth and rest routes. It also covers the PKCE provider sign-in through the
 * built-in consent page. Each test makes its own client and a fresh account through signUp, so
 * tests share no sessions. The helpers build the JSON bodies and the two token grants, and consent
 * drives the authorize page and its form to get a redirect carrying a one-time code. Two tests
 * read files from the gateway's data folder, so the gateway must run against the backend folder
 * named by the environment.
 */
#include "GatewayClient.h"
#include "Jwt.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QUrlQuery>
#include <gtest/gtest.h>

using namespace sapor::test;

namespace {

// Serialises an object without whitespace; every JSON request body in these tests goes through it.
QByteArray json(const QJsonObject& object) { return QJsonDocument(object).toJson(QJsonDocument::Compact); }

// Auth errors carry a machine-readable error_code; a body that is not a JSON object, or lacks the
// field, gives an empty string.
QString errorCode(const HttpReply& reply) { return reply.object().value(QStringLiteral("error_code")).toString(); }

// The grant type travels in the query string while the credentials go in the JSON body.
HttpReply passwordGrant(GatewayClient& client, const QString& email, const QString& password)
{
    return client.send("POST", QStringLiteral("/auth/v1/token?grant_type=password"),
                       json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}));
}

// Trades a refresh token for a new session; the tests below rely on each success handing out a
// different refresh token.
HttpReply refreshGrant(GatewayClient& client, const QString& token)
{
    return client.send("POST", QStringLiteral("/auth/v1/token?grant_type=refresh_token"),
                       json({{QStringLiteral("refresh_token"), token}}));
}

TEST(GatewayAuth, PasswordSignInRefreshRotationAndLogout)
{
    GatewayClient client;
    const auto account = client.signUp();

    // A wrong password gives 400 and a fixed message, whether or not the address exists.
    const HttpReply wrong = passwordGrant(client, account.email, QStringLiteral("not-the-password"));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(wrong.object().value(QStringLiteral("msg")).toString(), QStringLiteral("Invalid login credentials"));

    // Signing in with the upper-cased address shows that the email lookup ignores case.
    const HttpReply signedIn = passwordGrant(client, account.email.toUpper(), account.password);
    ASSERT_EQ(signedIn.status, 200) << signedIn.body.toStdString();
    const QJsonObject session = signedIn.object();
    EXPECT_EQ(session.value(QStringLiteral("token_type")).toString(), QStringLiteral("bearer"));
    // expires_at is in seconds since the epoch, so a live session must end after the current
    // second.
    EXPECT_GT(session.value(QStringLiteral("expires_at")).toDouble(), QDateTime::currentSecsSinceEpoch());
    EXPECT_EQ(session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString(), account.id);

    const QString first = session.value(QStringLiteral("refresh_token")).toString();
    const HttpReply rotated = refreshGrant(client, first);
    ASSERT_EQ(rotated.status, 200);
    const QString second = rotated.object().value(QStringLiteral("refresh_token")).toString();
    const QByteArray access = rotated.object().value(QStringLiteral("access_token")).toString().toUtf8();
    // The refresh hands out a different refresh token, and the access token from that refresh must
    // be accepted by /auth/v1/user.
    EXPECT_NE(second, first);
    EXPECT_EQ(client.send("GET", QStringLiteral("/auth/v1/user"), {}, {}, access).status, 200);

    // Logging out ends this session only: its tokens stop working, the other session stays.
    EXPECT_EQ(client.send("POST", QStringLiteral("/auth/v1/logout?scope=local"), {}, {}, access).status, 204);
    EXPECT_EQ(refreshGrant(client, second).status, 400);
    const HttpReply afterLogout = client.send("GET", QStringLiteral("/auth/v1/user"), {}, {}, access);
    // The access token is not expired; it is refused because its session is gone, which shows as
    // 403 with session_not_found.
    EXPECT_EQ(afterLogout.status, 403);
    EXPECT_EQ(errorCode(afterLogout), QStringLiteral("session_not_found"));
    // account.accessToken belongs to the sign-up session, which the local logout leaves alive.
    EXPECT_EQ(client.send("GET", QStringLiteral("/auth/v1/user"), {}, {}, account.accessToken).status, 200);
}

TEST(GatewayAuth, ReusingARotatedRefreshTokenEndsTheSession)
{
    GatewayClient client;
    const auto account = client.signUp();
    // This single rotation marks account.refreshToken as used.
    const HttpReply rotated = refreshGrant(client, account.refreshToken);
    ASSERT_EQ(rotated.status, 200);

    // Presenting the already rotated token again counts as reuse, not as an unknown token.
    const HttpReply reused = refreshGrant(client, account.refreshToken);
    EXPECT_EQ(reused.status, 400);
    EXPECT_EQ(errorCode(reused), QStringLiteral("refresh_token_already_used"));
    // The whole chain is revoked, including the token handed out by the rotation.
    EXPECT_EQ(refreshGrant(client, rotated.object().value(QStringLiteral("refresh_token")).toString()).status, 400);
    // A token that was never issued gets a different error code than a reused one.
    EXPECT_EQ(errorCode(refreshGrant(client, QStringLiteral("never-issued"))), QStringLiteral("refresh_token_not_found"));
}

TEST(GatewayAuth, SignUpValidatesAndRefusesDuplicates)
{
    GatewayClient client;
    const auto account = client.signUp();
    // Sends a bare sign-up without the metadata block that GatewayClient::signUp adds.
    const auto signUp = [&](const QString& email, const QString& password) {
        return client.send("POST", QStringLiteral("/auth/v1/signup"),
                           json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}));
    };
    // The address of the account made above is refused as a duplicate even with a different
    // password.
    EXPECT_EQ(errorCode(signUp(account.email, QStringLiteral("another-password"))), QStringLiteral("user_already_exists"));
    EXPECT_EQ(signUp(QStringLiteral("not-an-address"), QStringLiteral("long-enough")).status, 400);
    // The address is well formed, so only the three-character password can cause the refusal.
    EXPECT_EQ(errorCode(signUp(QStringLiteral("short@gateway.test"), QStringLiteral("abc"))), QStringLiteral("weak_password"));

    // The profile trigger received the metadata.
    const HttpReply profile = client.send("GET", QStringLiteral("/rest/v1/profiles?select=role,full_name&id=eq.") + account.id,
                                          {}, {{"Accept", "application/vnd.pgrst.object+json"}}, account.accessToken);
    // The role comes from the data block that signUp sends, copied into the profile row.
    EXPECT_EQ(profile.object().value(QStringLiteral("role")).toString(), QStringLiteral("nutritionist"));
}

TEST(GatewayAuth, UserUpdateAndRecoveryMail)
{
    GatewayClient client;
    const auto account = client.signUp();
    // PUT on /auth/v1/user changes the password of the user named by the bearer token.
    const HttpReply changed = client.send("PUT", QStringLiteral("/auth/v1/user"),
                                          json({{QStringLiteral("password"), QStringLiteral("a-new-password")}}), {},
                                          account.accessToken);
    ASSERT_EQ(changed.status, 200);
    // After the change the old password fails and the new one signs in.
    EXPECT_EQ(passwordGrant(client, account.email, account.password).status, 400);
    EXPECT_EQ(passwordGrant(client, account.email, QStringLiteral("a-new-password")).status, 200);

    // Recovery answers 200 for a known and an unknown address alike, so the response does not show
    // which addresses exist; only the outbox differs.
    EXPECT_EQ(client.send("POST", QStringLiteral("/auth/v1/recover"), json({{QStringLiteral("email"), account.email}})).status, 200);
    EXPECT_EQ(client.send("POST", QStringLiteral("/auth/v1/recover"),
                          json({{QStringLiteral("email"), QStringLiteral("nobody@gateway.test")}})).status, 200);
    // The outbox is searched as one byte string, so the checks are plain substring matches over
    // every mail in it.
    QFile outbox(GatewayClient::gatewayDataDir() + QStringLiteral("/outbox.jsonl"));
    ASSERT_TRUE(outbox.open(QIODevice::ReadOnly));
    const QByteArray mails = outbox.readAll();
    EXPECT_TRUE(mails.contains(account.email.toUtf8()));
    EXPECT_FALSE(mails.contains("nobody@gateway.test"));
}

TEST(GatewayAuth, ExpiredForgedAndMissingCredentialsAreRefused)
{
    GatewayClient client;
    const auto account = client.signUp();
    // Reading the gateway's own secret lets the test mint a token that is correctly signed but
    // expired.
    QFile secretFile(GatewayClient::gatewayDataDir() + QStringLiteral("/jwt_secret"));
    ASSERT_TRUE(secretFile.open(QIODevice::ReadOnly));
    const sapor::gateway::Jwt jwt(secretFile.readAll().trimmed());
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // exp lies ten seconds in the past.
    const QByteArray expired = jwt.sign({{QStringLiteral("sub"), account.id},
                                         {QStringLiteral("role"), QStringLiteral("authenticated")},
                                         {QStringLiteral("exp"), double(now - 10)}});
    // Signed with another secret and claiming service_role, this token can only be refused by the
    // signature check.
    const QByteArray forged = sapor::gateway::Jwt("not-the-secret").sign(
        {{QStringLiteral("sub"), account.id}, {QStringLiteral("role"), QStringLiteral("service_role")},
         {QStringLiteral("exp"), double(now + 600)}});

    // The rest routes answer 401 for both tokens but with distinct codes for the expired and the
    // badly signed case.
    const HttpReply expiredRest = client.send("GET", QStringLiteral("/rest/v1/profiles"), {}, {}, expired);
    EXPECT_EQ(expiredRest.status, 401);
    EXPECT_EQ(expiredRest.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST303"));
    const HttpReply forgedRest = client.send("GET", QStringLiteral("/rest/v1/profiles"), {}, {}, forged);
    EXPECT_EQ(forgedRest.status, 401);
    EXPECT_EQ(forgedRest.object().value(QStringLiteral("code")).toString(), QStringLiteral("PGRST301"));
    // The auth route refuses the same expired token with 403 instead.
    EXPECT_EQ(client.send("GET", QStringLiteral("/auth/v1/user"), {}, {}, expired).status, 403);
    // The extra header replaces the anon key that send sets, so the forged token is the only
    // credential sent.
    EXPECT_EQ(client.send("GET", QStringLiteral("/rest/v1/profiles"), {}, {{"apikey", forged}}).status, 401);
}

// Provider sign-in: the consent page stands in for the provider and redirects with a code.
struct ConsentResult
{
    int status = 0;
    QUrl location;
};

// Opens the authorize page with an S256 challenge and the desktop callback as redirect target,
// scrapes the hidden flow_id from the HTML and posts the consent form for email. send does not
// follow redirects, so the 302 status and its Location come back unchanged.
ConsentResult consent(GatewayClient& client, const QString& challenge, const QString& email)
{
    // redirect_to is percent-encoded because its "://" and slashes would otherwise break the outer
    // query string.
    const QString authorize = QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=%1&code_challenge=%2"
                                             "&code_challenge_method=s256")
                                  .arg(QString::fromUtf8(QUrl::toPercentEncoding(
                                           QStringLiteral("com.brightforge.altavia.sapor.desktop://auth/callback"))),
                                       challenge);
    const HttpReply page = client.send("GET", authorize);
    EXPECT_EQ(page.status, 200);
    // The pattern needs the name attribute before value, exactly as written; if nothing matches,
    // captured(1) is empty and the form carries an empty flow_id.
    const auto match = QRegularExpression(QStringLiteral("name=\"flow_id\" value=\"([^\"]+)\"")).match(QString::fromUtf8(page.body));
    EXPECT_TRUE(match.hasMatch());
    const QByteArray form = "flow_id=" + match.captured(1).toUtf8() + "&email=" + QUrl::toPercentEncoding(email) + "&action=allow";
    const HttpReply redirect = client.send("POST", QStringLiteral("/auth/v1/authorize/consent"), form,
                                           {{"Content-Type", "application/x-www-form-urlencoded"}});
    // A missing Location header yields an empty QUrl, whose query then has no code.
    return {redirect.status, QUrl(QString::fromUtf8(redirect.header("Location")))};
}

TEST(GatewayAuth, PkceSignInWithS256AndAWrongVerifier)
{
    GatewayClient client;
    // The verifier is long enough for PKCE, which asks for 43 to 128 characters.
    const QString verifier = QStringLiteral("verifier-0123456789-0123456789-0123456789-abcdef");
    // The S256 challenge is the SHA-256 of the verifier in unpadded base64url, as the PKCE
    // standard defines it.
    const QString challenge = QString::fromLatin1(QCryptographicHash::hash(verifier.toUtf8(), QCryptographicHash::Sha256)
                                                      .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // The millisecond clock makes the address unique per run, so the first consent creates a new
    // user.
    const QString email = QStringLiteral("provider-%1@gateway.test").arg(QDateTime::currentMSecsSinceEpoch());
    const auto exchange = [&](const QString& code, const QString& codeVerifier) {
        return client.send("POST", QStringLiteral("/auth/v1/token?grant_type=pkce"),
                           json({{QStringLiteral("auth_code"), code}, {QStringLiteral("code_verifier"), codeVerifier}}));
    };

    const ConsentResult refused = consent(client, challenge, email);
    ASSERT_EQ(refused.status, 302);
    EXPECT_EQ(refused.location.scheme(), QStringLiteral("com.brightforge.altavia.sapor.desktop"));
    const QString firstCode = QUrlQuery(refused.location).queryItemValue(QStringLiteral("code"));
    // A verifier that does not hash to the challenge is refused with bad_code_verifier.
    const HttpReply wrong = exchange(firstCode, QStringLiteral("a-different-verifier-0123456789-0123456789-xyz"));
    EXPECT_EQ(wrong.status, 400);
    EXPECT_EQ(errorCode(wrong), QStringLiteral("bad_code_verifier"));
    // Even the right verifier now fails, showing the failed attempt already used up the code.
    EXPECT_EQ(exchange(firstCode, verifier).status, 404) << "a code is good for one exchange";

    // Each consent gets a new code but reuses the same challenge, so the same verifier fits it.
    const ConsentResult accepted = consent(client, challenge, email);
    const HttpReply session = exchange(QUrlQuery(accepted.location).queryItemValue(QStringLiteral("code")), verifier);
    ASSERT_EQ(session.status, 200) << session.body.toStdString();
    const QJsonObject user = session.object().value(QStringLiteral("user")).toObject();
    EXPECT_EQ(user.value(QStringLiteral("email")).toString(), email);

    // The same provider account signs in as the same user the next time.
    const ConsentResult again = consent(client, challenge, email);
    const HttpReply second = exchange(QUrlQuery(again.location).queryItemValue(QStringLiteral("code")), verifier);
    // Matching user ids show the second provider sign-in found the existing user instead of
    // creating one.
    EXPECT_EQ(second.object().value(QStringLiteral("user")).toObject().value(QStringLiteral("id")), user.value(QStringLiteral("id")));
}

TEST(GatewayAuth, AuthorizeRedirectsOnlyToAllowedAddresses)
{
    GatewayClient client;
    // A redirect target other than the desktop callback is refused.
    const HttpReply elsewhere = client.send(
        "GET", QStringLiteral("/auth/v1/authorize?provider=google&redirect_to=https%3A%2F%2Fevil.test%2Fcb"
                              "&code_challenge=abc&code_challenge_method=s256"));
    EXPECT_EQ(elsewhere.status, 400);
    // A provider other than the one the other tests use is refused as well, even with the allowed
    // callback.
    const HttpReply unknownProvider = client.send(
        "GET", QStringLiteral("/auth/v1/authorize?provider=github&redirect_to=com.brightforge.altavia.sapor.desktop%3A%2F%2Fauth%2Fcallback"
                              "&code_challenge=abc&code_challenge_method=s256"));
    EXPECT_EQ(unknownProvider.status, 400);
}

} // namespace
