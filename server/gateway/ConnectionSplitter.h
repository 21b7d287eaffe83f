#pragma once

#include <QTcpServer>
#include <QWebSocketServer>

namespace sapor::gateway {

// The listening socket of the gateway. Each new connection is peeked at: a request for the
// realtime path goes to the websocket server (which does the handshake), everything else
// becomes a pending connection of the HTTP server bound to this one.
class ConnectionSplitter : public QTcpServer
{
    Q_OBJECT

public:
    explicit ConnectionSplitter(QObject* parent = nullptr);

signals:
    void webSocketConnected(QWebSocket* socket);

protected:
    void incomingConnection(qintptr descriptor) override;

private:
    void route(QTcpSocket* socket);

    QWebSocketServer m_webSockets;
};

} // namespace sapor::gateway
