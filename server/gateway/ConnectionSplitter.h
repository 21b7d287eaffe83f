#pragma once

#include <QTcpServer>
#include <QWebSocketServer>

namespace sapor::gateway {

// The listening socket of the gateway. Each new connection is peeked at: a request for the
// realtime path goes to the websocket server (which does the handshake), everything else is
// handed on as an HTTP connection. A connection that does not tell which it is within the
// deadline is closed.
class ConnectionSplitter : public QTcpServer
{
    Q_OBJECT

public:
    explicit ConnectionSplitter(int deadlineMs, QObject* parent = nullptr);

signals:
    void webSocketConnected(QWebSocket* socket);
    void httpConnected(QTcpSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void route(QTcpSocket* socket);

    int m_deadlineMs;
    QWebSocketServer m_webSockets;
};

} // namespace sapor::gateway
