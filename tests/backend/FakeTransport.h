#pragma once

#include "backend/HttpTransport.h"

#include <QJsonValue>
#include <QList>
#include <functional>

namespace sapor::test {

// A scripted backend: answers by method and path, records every request, and can act as if
// the network were gone.
class FakeTransport final : public HttpTransport
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // Answers requests whose path (under the base URL) equals `path`; a later route for the
    // same request replaces an earlier one.
    void on(const QByteArray& method, const QString& path, Handler handler);
    void setOffline(bool offline) { m_offline = offline; }
    // Each answer arrives after this long, through the event loop.
    void setLatencyMs(int ms) { m_latencyMs = ms; }

    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    QList<HttpRequest> requests;
    // Requests to `path`, in order.
    QList<HttpRequest> requestsTo(const QString& path) const;

private:
    struct Route
    {
        QByteArray method;
        QString path;
        Handler handler;
    };
    QList<Route> m_routes;
    bool m_offline = false;
    int m_latencyMs = 0;
};

HttpResponse jsonResponse(int status, const QJsonValue& body);

// A signed-looking token whose claims name the user and the expiry (epoch seconds).
QString makeAccessToken(const QString& userId, qint64 expiresAt);

// An Auth API session answer for the user.
QJsonObject sessionAnswer(const QString& userId, const QString& email, qint64 expiresAt,
                          const QString& refreshToken = QStringLiteral("refresh-1"));

} // namespace sapor::test
