/*
 * Implements the fake transport's send path and the response builders that tests hand to its
 * routes. Each request is recorded, optionally delayed, then run through the fault checks in a
 * fixed order around the server answer: hang, refuse, hold, cut, malformed. The server answer
 * comes from the newest matching route, else the fallback handler, else the wrapped network, else
 * a 404. Fault predicates are read again on every pass, so a test can change them while a request
 * is suspended in a sleep loop.
 */
#include "support/FakeTransport.h"

#include "core/AppError.h"

#include <QCoroTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>

namespace sapor::test {

using namespace std::chrono_literals;

void FakeTransport::on(const QByteArray& method, const QString& path, Handler handler)
{
    // Routes are appended and never removed; serverAnswer scans from the back, so the latest route
    // for the same method and path wins.
    m_routes.append({method, path, std::move(handler)});
}

QCoro::Task<HttpResponse> FakeTransport::send(HttpRequest request)
{
    requests.append(request);
    if (beforeSend)
        beforeSend(request);
    // The snapshot is taken before any sleep, so a release() made while latency or a hang is still
    // pending also counts, but releases made before this request arrived do not.
    const int releases = m_releases; // a release from now on hands a held answer over
    // The default of -1 skips the sleep entirely, so the answer can come back without the
    // coroutine ever suspending.
    if (m_latencyMs >= 0)
        co_await QCoro::sleepFor(std::chrono::milliseconds(m_latencyMs));
    // The predicate is checked again every 50 ms, so clearing it with hang({}) or letting it turn
    // false lets the request go on.
    while (applies(m_hang, request))
        co_await QCoro::sleepFor(50ms);
    // Refusal is checked before serverAnswer, so no handler or network sees the request, though it
    // is already recorded and beforeSend has run.
    if (applies(m_refuse, request))
        throw NetworkError(QStringLiteral("fetch failed: Connection refused"));
    // Whether to hold is decided before the server answers, so the handler runs at once and only
    // the handover waits.
    const bool held = applies(m_hold, request);
    HttpResponse response = co_await serverAnswer(request);
    while (held && m_releases == releases)
        co_await QCoro::sleepFor(10ms);
    // The cut comes after the handler ran, so the route's side effects remain while the caller
    // gets a NetworkError.
    if (applies(m_cut, request))
        throw NetworkError(QStringLiteral("fetch failed: connection closed mid-body"));
    // Whatever the route answered, the status becomes 200 and the body truncated JSON; the route's
    // headers are kept.
    if (applies(m_malformed, request)) {
        response.status = 200;
        response.body = "[{\"id\": \"cut";
    }
    // Only requests that get this far reach afterReply; refused or cut requests never do.
    if (afterReply)
        afterReply(request);
    co_return response;
}

QCoro::Task<HttpResponse> FakeTransport::serverAnswer(HttpRequest request)
{
    // Only the leading slash is dropped, and QUrl::path() excludes the query, so
    // /auth/v1/token?grant_type=password matches the route auth/v1/token.
    const QString path = request.url.path().mid(1);
    for (auto route = m_routes.crbegin(); route != m_routes.crend(); ++route)
        if (route->method == request.method && route->path == path)
            co_return route->handler(request);
    if (m_fallback)
        co_return m_fallback(request);
    if (m_network)
        co_return co_await m_network->send(std::move(request));
    // With no route, fallback or network, a 404 JSON body names the unmatched path.
    co_return jsonResponse(404, QJsonObject{{"message", "no route " + path}});
}

QList<HttpRequest> FakeTransport::requestsTo(const QString& path) const
{
    QList<HttpRequest> matching;
    // Same slash-stripped form as route matching, so one path string serves both on() and
    // requestsTo().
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
    // Numbers, booleans and null leave the body empty while the JSON content type is still set.
    if (body.isObject())
        response.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    else if (body.isArray())
        response.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else if (body.isString())
        response.body = '"' + body.toString().toUtf8() + '"';
    return response;
}

HttpResponse pgError(const QString& code, const QString& message, int status)
{
    // details and hint are sent as JSON null, so the body always has these four keys.
    return jsonResponse(status, QJsonObject{{"code", code}, {"message", message}, {"details", QJsonValue()}, {"hint", QJsonValue()}});
}

QString makeAccessToken(const QString& userId, qint64 expiresAt)
{
    // Each segment is compact JSON in unpadded base64url, the form of a JWT's parts, so a client
    // can read the claims.
    const auto segment = [](const QJsonObject& object) {
        return QJsonDocument(object).toJson(QJsonDocument::Compact).toBase64(QByteArray::Base64UrlEncoding
                                                                             | QByteArray::OmitTrailingEquals);
    };
    const QByteArray header = segment({{"alg", "HS256"}, {"typ", "JWT"}});
    const QByteArray payload = segment({{"sub", userId}, {"exp", static_cast<double>(expiresAt)}, {"role", "authenticated"}});
    return QString::fromLatin1(header + '.' + payload + ".c2lnbmF0dXJl");
}

QJsonObject sessionAnswer(const QString& userId, const QString& email, qint64 expiresAt, const QString& refreshToken)
{
    // expires_in is always 3600, independent of expiresAt; the token's exp and expires_at carry
    // the same value.
    return {{"access_token", makeAccessToken(userId, expiresAt)},
            {"token_type", "bearer"},
            {"expires_in", 3600},
            {"expires_at", static_cast<double>(expiresAt)},
            {"refresh_token", refreshToken},
            {"user", QJsonObject{{"id", userId}, {"email", email}, {"user_metadata", QJsonObject{}}}}};
}

} // namespace sapor::test
