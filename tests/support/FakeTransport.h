#pragma once

#include "backend/HttpTransport.h"

#include <QJsonObject>
#include <QJsonValue>
#include <QList>

#include <functional>

namespace sapor::test {

// Picks the requests a fault applies to.
using RequestMatch = std::function<bool(const HttpRequest&)>;

inline bool everyRequest(const HttpRequest&)
{
    return true;
}

// The one stand-in for the network in tests. Answers by method and path, or from a handler for
// every other request, or passes requests on to a real transport; records every request; and
// injects named faults on cue, for what a real server cannot be made to do: a reply that never
// comes, a connection cut mid-body, malformed JSON, a slow or refused connection. A scripted
// status is a handler that answers with it.
class FakeTransport final : public HttpTransport
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    // With `network`, requests that no route answers go there.
    explicit FakeTransport(HttpTransport* network = nullptr) : m_network(network) {}

    // Answers requests whose path (under the base URL) equals `path`; a later route for the
    // same request replaces an earlier one.
    void on(const QByteArray& method, const QString& path, Handler handler);
    // Answers every request no route answers (before any real network).
    void onAnyRequest(Handler handler) { m_fallback = std::move(handler); }

    // Faults. Each applies to the requests `when` picks; an empty match turns it off.
    // No answer while `when` holds for the request (checked every 50 ms).
    void hang(RequestMatch when) { m_hang = std::move(when); }
    // The server handles the request, but the connection drops before the answer arrives.
    void cutMidBody(RequestMatch when) { m_cut = std::move(when); }
    // The answer arrives with status 200 and a body that is not JSON.
    void sendMalformed(RequestMatch when) { m_malformed = std::move(when); }
    // The connection is refused before the server sees the request.
    void refuse(RequestMatch when) { m_refuse = std::move(when); }
    void setOffline(bool offline) { refuse(offline ? RequestMatch(everyRequest) : RequestMatch()); }
    // Each answer arrives after this long, through the event loop (0: at its next turn). By
    // default a request that no fault holds up is answered at once, within send().
    void setLatencyMs(int ms) { m_latencyMs = ms; }
    // The server answers at once, but the answer is handed over only at the next release().
    void hold(RequestMatch when) { m_hold = std::move(when); }
    void release() { ++m_releases; }

    // Sees each request before the server does, and after its answer arrived.
    std::function<void(const HttpRequest&)> beforeSend;
    std::function<void(const HttpRequest&)> afterReply;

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

    static bool applies(const RequestMatch& fault, const HttpRequest& request) { return fault && fault(request); }
    QCoro::Task<HttpResponse> serverAnswer(HttpRequest request);

    HttpTransport* m_network;
    QList<Route> m_routes;
    Handler m_fallback;
    RequestMatch m_hang;
    RequestMatch m_cut;
    RequestMatch m_malformed;
    RequestMatch m_refuse;
    RequestMatch m_hold;
    int m_latencyMs = -1;
    int m_releases = 0;
};

HttpResponse jsonResponse(int status, const QJsonValue& body);
// A PostgREST error body with the given SQLSTATE.
HttpResponse pgError(const QString& code, const QString& message = QStringLiteral("refused"), int status = 400);

// A signed-looking token whose claims name the user and the expiry (epoch seconds).
QString makeAccessToken(const QString& userId, qint64 expiresAt);

// An Auth API session answer for the user.
QJsonObject sessionAnswer(const QString& userId, const QString& email, qint64 expiresAt,
                          const QString& refreshToken = QStringLiteral("refresh-1"));

} // namespace sapor::test
