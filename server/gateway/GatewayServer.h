#pragma once

#include "ConnectionSplitter.h"
#include "HttpConnection.h"
#include "HttpMessage.h"
#include "Router.h"

#include <QThreadPool>

namespace sapor::gateway {

class RealtimeHub;

// The HTTP front: reads each request within the limits, runs the router on a worker thread
// (database calls block) and writes the answer back on the connection's thread, one log line
// per request. Websocket upgrades go to the realtime hub.
class GatewayServer : public QObject
{
    Q_OBJECT

public:
    GatewayServer(const Router& router, RealtimeHub& realtime, int workerThreads, HttpLimits limits = {},
                  QObject* parent = nullptr);
    ~GatewayServer() override;

    // Port 0 picks a free port; serverPort() tells which.
    bool listenOnLoopback(quint16 port);
    quint16 serverPort() const { return m_listener.serverPort(); }

private:
    void accept(QTcpSocket* socket);
    void dispatch(HttpConnection* connection, const HttpRequest& request);

    const Router& m_router;
    const HttpLimits m_limits;
    ConnectionSplitter m_listener;
    QThreadPool m_workers;
};

} // namespace sapor::gateway
