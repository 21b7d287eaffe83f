#include "GatewayServer.h"

#include "ConnectionSplitter.h"
#include "RealtimeHub.h"

#include <QDateTime>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QMetaEnum>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

namespace sapor::gateway {

namespace {

QByteArray methodName(QHttpServerRequest::Method method)
{
    switch (method) {
    case QHttpServerRequest::Method::Get: return "GET";
    case QHttpServerRequest::Method::Put: return "PUT";
    case QHttpServerRequest::Method::Delete: return "DELETE";
    case QHttpServerRequest::Method::Post: return "POST";
    case QHttpServerRequest::Method::Head: return "HEAD";
    case QHttpServerRequest::Method::Options: return "OPTIONS";
    case QHttpServerRequest::Method::Patch: return "PATCH";
    default: return "OTHER";
    }
}

QByteArray reasonPhrase(int status)
{
    const QMetaEnum statusEnum = QMetaEnum::fromType<QHttpServerResponder::StatusCode>();
    const char* key = statusEnum.valueToKey(status);
    return key ? QByteArray(key) : QByteArray("Status");
}

HttpRequest toHttpRequest(const QHttpServerRequest& request)
{
    HttpRequest converted;
    converted.method = methodName(request.method());
    converted.path = request.url().path();
    converted.query = HttpRequest::parseQuery(request.url().query(QUrl::FullyEncoded).toUtf8());
    converted.headers = request.headers();
    converted.body = request.body();
    return converted;
}

} // namespace

GatewayServer::GatewayServer(const Router& router, RealtimeHub& realtime, int workerThreads, QObject* parent)
    : QAbstractHttpServer(parent), m_router(router)
{
    m_workers.setMaxThreadCount(workerThreads);
    auto* listener = new ConnectionSplitter(this);
    connect(listener, &ConnectionSplitter::webSocketConnected, this,
            [&realtime](QWebSocket* socket) { realtime.accept(std::unique_ptr<QWebSocket>(socket)); });
    bind(listener);
}

GatewayServer::~GatewayServer()
{
    m_workers.waitForDone();
}

bool GatewayServer::listenOnLoopback(quint16 port)
{
    const QList<QTcpServer*> listeners = servers();
    return !listeners.isEmpty() && listeners.first()->listen(QHostAddress::LocalHost, port);
}

bool GatewayServer::handleRequest(const QHttpServerRequest& qRequest, QTcpSocket* socket)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    HttpRequest request = toHttpRequest(qRequest);
    const bool closeAfter = request.header("connection").toLower() == "close";
    if (request.body.size() > kMaxBodyBytes) {
        respond(socket, request, gatewayError(413, QStringLiteral("Payload too large")), started, true);
        return true;
    }
    QPointer<QTcpSocket> guarded(socket);
    m_workers.start([this, guarded, request = std::move(request), started, closeAfter] {
        HttpResponse response = m_router.dispatch(request);
        QMetaObject::invokeMethod(this, [this, guarded, request, response = std::move(response), started,
                                         closeAfter] {
            respond(guarded, request, response, started, closeAfter);
        }, Qt::QueuedConnection);
    });
    return true;
}

void GatewayServer::missingHandler(const QHttpServerRequest& request, QTcpSocket* socket)
{
    respond(socket, toHttpRequest(request), gatewayError(404, QStringLiteral("no route matched with those values")),
            QDateTime::currentMSecsSinceEpoch(), false);
}

void GatewayServer::respond(QTcpSocket* socket, const HttpRequest& request, const HttpResponse& response,
                            qint64 startedMs, bool closeAfter)
{
    // The path only: query strings may carry keys, e-mail addresses or other personal data.
    qInfo().noquote() << QStringLiteral("[gateway] %1 %2 %3 %4ms")
                             .arg(QString::fromLatin1(request.method), request.path)
                             .arg(response.status)
                             .arg(QDateTime::currentMSecsSinceEpoch() - startedMs);
    if (!socket || socket->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonPhrase(response.status) + "\r\n";
    for (const auto& [name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += closeAfter ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    socket->write(head);
    socket->write(response.body);
    if (closeAfter)
        socket->disconnectFromHost();
}

} // namespace sapor::gateway
