#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QPair>
#include <QUrl>
#include <optional>

class QNetworkAccessManager;

namespace sapor {

using HttpHeader = QPair<QByteArray, QByteArray>;

struct HttpRequest
{
    QByteArray method;
    QUrl url;
    QList<HttpHeader> headers;
    QByteArray body;
    int timeoutMs = 30000;
};

struct HttpResponse
{
    int status = 0;
    QList<HttpHeader> headers;
    QByteArray body;

    // Case-insensitive header lookup.
    std::optional<QByteArray> header(const QByteArray& name) const;
};

// Sends one request and returns whatever status the server answered with. Throws
// NetworkError when no complete answer arrives: no connection, a cut body, the timeout.
class HttpTransport
{
public:
    virtual ~HttpTransport() = default;
    virtual QCoro::Task<HttpResponse> send(HttpRequest request) = 0;
};

// The real transport: one QNetworkAccessManager, used on the logic thread.
class NetworkTransport final : public HttpTransport
{
public:
    NetworkTransport();
    ~NetworkTransport() override;
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

private:
    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace sapor
