/*
 * Implements the blocking test client. Each send builds its own network manager, spins a local
 * event loop until the reply finishes or a 15-second timer fires, and copies status, headers and
 * body into an HttpReply. signUp goes through send to create an account with random credentials
 * and keeps the returned session tokens. The base address and anon key come from
 * LocalBackend::fromEnvironment when the client is built.
 */
#include "GatewayClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>
#include <QUuid>

namespace sapor::test {

QByteArray HttpReply::header(const QByteArray& name) const
{
    // Names compare without case; the first match wins and an absent header gives an empty array.
    for (const auto& [key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

GatewayClient::GatewayClient() : m_backend(LocalBackend::fromEnvironment()) {}

QString GatewayClient::gatewayDataDir()
{
    // With the variable unset this yields just "/gateway".
    return qEnvironmentVariable("SAPOR_BACKEND_DIR") + QStringLiteral("/gateway");
}

HttpReply GatewayClient::send(const QByteArray& method, const QString& path, const QByteArray& body,
                              const QList<QPair<QByteArray, QByteArray>>& headers, const QByteArray& bearer)
{
    QNetworkAccessManager manager;
    QNetworkRequest request(QUrl(m_backend.baseUrl + path));
    // Manual redirects keep 302 responses as they are, which the provider sign-in tests read.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    request.setRawHeader("apikey", m_backend.anonKey.toUtf8());
    request.setRawHeader("Content-Type", "application/json");
    if (!bearer.isEmpty())
        request.setRawHeader("Authorization", "Bearer " + bearer);
    // Caller headers are set last, so they replace apikey or Content-Type when the same name is
    // given.
    for (const auto& [name, value] : headers)
        request.setRawHeader(name, value);
    QNetworkReply* reply = manager.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // On timeout the loop quits with the reply unfinished, and the result keeps status 0 with
    // empty headers and body.
    QTimer::singleShot(15000, &loop, &QEventLoop::quit);
    loop.exec();
    HttpReply result;
    if (reply->isFinished()) {
        result.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        result.headers = reply->rawHeaderPairs();
        result.body = reply->readAll();
    }
    delete reply;
    return result;
}

GatewayClient::Account GatewayClient::signUp()
{
    Account account;
    // Id128 gives 32 hex digits without braces; the first 12 make the address unique.
    account.email = QStringLiteral("gw-%1@gateway.test").arg(QUuid::createUuid().toString(QUuid::Id128).left(12));
    account.password = QStringLiteral("pass-%1").arg(QUuid::createUuid().toString(QUuid::Id128).left(8));
    const QJsonObject body{{QStringLiteral("email"), account.email},
                           {QStringLiteral("password"), account.password},
                           {QStringLiteral("data"), QJsonObject{{QStringLiteral("full_name"), QStringLiteral("Test Nutritionist")},
                                                                {QStringLiteral("role"), QStringLiteral("nutritionist")}}}};
    const HttpReply reply = send("POST", QStringLiteral("/auth/v1/signup"), QJsonDocument(body).toJson());
    const QJsonObject session = reply.object();
    account.id = session.value(QStringLiteral("user")).toObject().value(QStringLiteral("id")).toString();
    account.accessToken = session.value(QStringLiteral("access_token")).toString().toUtf8();
    account.refreshToken = session.value(QStringLiteral("refresh_token")).toString();
    // The fields are read first so the message can carry the body; a failed sign-up throws instead
    // of returning a half-filled account.
    if (reply.status != 200 || account.accessToken.isEmpty())
        throw std::runtime_error("sign-up failed: " + reply.body.toStdString());
    return account;
}

} // namespace sapor::test
