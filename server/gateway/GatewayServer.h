#pragma once

#include "HttpMessage.h"
#include "Router.h"

#include <QAbstractHttpServer>
#include <QThreadPool>

namespace sapor::gateway {

class RealtimeHub;

// The HTTP front: turns each request into an HttpRequest, runs the router on a worker thread
// (database calls block) and writes the answer back on the socket's thread, one log line per
// request. Websocket upgrades go to the realtime hub.
class GatewayServer : public QAbstractHttpServer
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxBodyBytes = 8 * 1024 * 1024;

    GatewayServer(const Router& router, RealtimeHub& realtime, int workerThreads, QObject* parent = nullptr);
    ~GatewayServer() override;

    bool listenOnLoopback(quint16 port);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    void respond(QTcpSocket* socket, const HttpRequest& request, const HttpResponse& response, qint64 startedMs,
                 bool closeAfter);

    const Router& m_router;
    QThreadPool m_workers;
};

} // namespace sapor::gateway
