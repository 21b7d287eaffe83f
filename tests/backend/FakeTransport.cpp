/*
 * Implements the scripted transport. send records each request, can wait through a single-shot
 * timer in the event loop, throws a NetworkError while offline, and otherwise lets the newest
 * matching route answer, falling back to a 404 JSON body. The free helpers build JSON responses
 * and an Auth API session whose access token has three base64url segments carrying the user and
 * the expiry.
 */
#include "FakeTransport.h"

#include "core/AppError.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>

namespace sapor::test {

void FakeTransport::on(const QByteArray& method, const QString& path, Handler handler)
{
    m_routes.append({method, path, std::move(handler)});
}

QCoro::Task<HttpResponse> FakeTransport::send(HttpRequest request)
{
    // The request is recorded before the latency wait and the offline check, so refused requests
    // also appear in requests.
    requests.append(request);
    if (m_latencyMs > 0) {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(m_latencyMs);
        co_await timer;
    }
    if (m_offline)
        throw NetworkError(QStringLiteral("fetch failed: Connection refused"));
    // mid(1) drops the leading slash, so routes are registered as "rest/v1/foods" and compared
    // against the whole URL path.
    const QString path = request.url.path().mid(1);
    // Walks the routes from newest to oldest, so when two routes match, for example two GET
    // rest/v1/foods routes, the one registered last answers.
    for (auto route = m_routes.crbegin(); route != m_routes.crend(); ++route)
        if (route->method == request.method && route->path == path)
            co_return route->handler(request);
    // An unmatched request gets a 404 whose message names the path.
    co_return jsonResponse(404, QJsonObject{{"message", "no route " + path}});
}

QList<HttpRequest> FakeTransport::requestsTo(const QString& path) const
{
    QList<HttpRequest> matching;
    for (const HttpRequest& request : requests)
        if (request.url.path().mid(1) == path)
            matching.append(request);
    return matching;
}

HttpResponse jsonResponse(int status, const QJsonValue& body)
{
    HttpResponse response;
    response.status = status;
    response.headers.append(HttpHeader("Content-Type", "application/json"));
    // The body is chosen by JSON type; a null, bool or number leaves the body empty while the
    // Content-Type still names JSON.
    if (body.isObject())
        response.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        response.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else if (body.isString())
        response.body = '"' + body.toString().toUtf8() + '"';
    return response;
}

QString makeAccessToken(const QString& userId, qint64 expiresAt)
{
    const auto segment = [](const QJsonObject& object) {
        // Base64url without padding, the form used for each segment of a JWT.
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding
                                                                             | QByteArray::OmitTrailingEquals);
    };
    const QByteArray header = segment({{"alg", "HS256"}, {"typ", "JWT"}});
    // exp goes in as a double because QJsonValue stores numbers as doubles; epoch seconds fit
    // exactly.
    const QByteArray payload = segment({{"sub", userId}, {"exp", static_cast<double>(expiresAt)}, {"role", "authenticated"}});
    // The signature segment is the same fixed text for every token; only the header and claims
    // vary.
    return QString::fromLatin1(header + '.' + payload + ".c2lnbmF0dXJl");
}

QJsonObject sessionAnswer(const QString& userId, const QString& email, qint64 expiresAt, const QString& refreshToken)
{
    // expires_in is always 3600 and does not depend on expiresAt, so the two fields can disagree.
    return {{"access_token", makeAccessToken(userId, expiresAt)},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"expires_at", static_cast<double>(expiresAt)},
            {"refresh_token", refreshToken},
            {"user", QJsonObject{{"id", userId}, {"email", email}, {"user_metadata", QJsonObject{}}}}};
}

} // namespace sapor::test
