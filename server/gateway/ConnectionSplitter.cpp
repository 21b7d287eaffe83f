/*
 * Accepts TCP connections and routes each one by its first bytes. A request that starts with the
 * realtime request line goes to the embedded websocket server for its handshake, and any other
 * socket is emitted as httpConnected. Each socket gets a named single-shot timer that aborts it
 * until route decides, and route then deletes that timer and drops its own readyRead hook.
 */
#include "ConnectionSplitter.h"

#include <QTcpSocket>
#include <QTimer>
#include <QWebSocket>

namespace sapor::gateway {

namespace {

const QByteArray kRealtimeRequest = "GET /realtime/";
const QString kRouteDeadline = QStringLiteral("routeDeadline");

} // namespace

ConnectionSplitter::ConnectionSplitter(int deadlineMs, QObject* parent)
    : QTcpServer(parent), m_deadlineMs(deadlineMs),
      m_webSockets(QStringLiteral("sapor-gateway"), QWebSocketServer::NonSecureMode)
{
    connect(&m_webSockets, &QWebSocketServer::newConnection, this, [this] {
        while (m_webSockets.hasPendingConnections())
            emit webSocketConnected(m_webSockets.nextPendingConnection());
    });
}

void ConnectionSplitter::incomingConnection(qintptr descriptor)
{
    auto* socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        socket->deleteLater();
        return;
    }
    auto* deadline = new QTimer(socket);
    deadline->setObjectName(kRouteDeadline);
    deadline->setSingleShot(true);
    connect(deadline, &QTimer::timeout, socket, &QTcpSocket::abort);
    deadline->start(m_deadlineMs);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { route(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}

void ConnectionSplitter::route(QTcpSocket* socket)
{
    // Enough bytes to tell the two apart (or a request line that cannot be the realtime one).
    const QByteArray start = socket->peek(kRealtimeRequest.size());
    // Peeked bytes stay unread for whoever takes the socket next. Fewer bytes that still match the
    // prefix mean waiting for more, e.g. "GET /re"; "GET /x" already differs, so it is HTTP.
    if (start.size() < kRealtimeRequest.size() && kRealtimeRequest.startsWith(start))
        return;
    socket->disconnect(this);
    delete socket->findChild<QTimer*>(kRouteDeadline);
    if (start == kRealtimeRequest)
        m_webSockets.handleConnection(socket);
    else
        emit httpConnected(socket);
}

} // namespace sapor::gateway
