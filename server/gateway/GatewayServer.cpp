/*
 * Connects the splitter to the gateway: websocket connections go to the realtime hub, which takes
 * ownership, and each HTTP socket is wrapped in an HttpConnection whose requests run through the
 * router on the thread pool. Each response is posted back to this object's thread, and a QPointer
 * drops it if the connection was deleted meanwhile.
 */
#include "GatewayServer.h"

#include "RealtimeHub.h"

#include <QDateTime>
#include <QPointer>
#include <QTcpSocket>
#include <QWebSocket>

namespace sapor::gateway {

// The splitter's routing deadline reuses the request timeout.
GatewayServer::GatewayServer(const Router& router, RealtimeHub& realtime, int workerThreads, HttpLimits limits,
                             QObject* parent)
    : QObject(parent), m_router(router), m_limits(limits), m_listener(limits.requestTimeoutMs)
{
    m_workers.setMaxThreadCount(workerThreads);
    connect(&m_listener, &ConnectionSplitter::webSocketConnected, this,
            [&realtime](QWebSocket* socket) { realtime.accept(std::unique_ptr<QWebSocket>(socket)); });
    connect(&m_listener, &ConnectionSplitter::httpConnected, this, &GatewayServer::accept);
}

GatewayServer::~GatewayServer()
{
    // Pending router tasks capture this, so they must finish before the members are destroyed.
    m_workers.waitForDone();
}

bool GatewayServer::listenOnLoopback(quint16 port)
{
    return m_listener.listen(QHostAddress::LocalHost, port);
}

void GatewayServer::accept(QTcpSocket* socket)
{
    auto* connection = new HttpConnection(socket, m_limits, this);
    connect(connection, &HttpConnection::requestReady, this,
            [this, connection](const HttpRequest& request) { dispatch(connection, request); });
    connection->start();
}

void GatewayServer::dispatch(HttpConnection* connection, const HttpRequest& request)
{
    const qint64 started = QDateTime::currentMSecsSinceEpoch();
    QPointer<HttpConnection> guarded(connection);
    m_workers.start([this, guarded, request, started] {
        HttpResponse response = m_router.dispatch(request);
        // The path only: query strings may carry keys, e-mail addresses or other personal data.
        qInfo().noquote() << QStringLiteral("[gateway] %1 %2 %3 %4ms")
                                 .arg(QString::fromLatin1(request.method), request.path)
                                 .arg(response.status)
                                 .arg(QDateTime::currentMSecsSinceEpoch() - started);
        // Queued onto this object's thread, so respond and the socket write run where the
        // connection lives.
        QMetaObject::invokeMethod(this, [guarded, response = std::move(response)] {
            if (guarded)
                guarded->respond(response);
        }, Qt::QueuedConnection);
    });
}

} // namespace sapor::gateway
