#pragma once

#include "HttpMessage.h"

#include <QObject>
#include <QTimer>

class QTcpSocket;

namespace sapor::gateway {

// What one HTTP connection may cost the gateway. A request is judged by its head before any of
// its body is read, and every phase of a connection has a deadline.
struct HttpLimits
{
    qint64 maxHeadBytes = 32 * 1024;        // request line and headers
    int maxHeaderCount = 100;
    qint64 maxBodyBytes = 8 * 1024 * 1024;
    int requestTimeoutMs = 30000;           // from a request's first byte to its last
    int idleTimeoutMs = 60000;              // a kept-alive connection between requests
    int lingerMs = 2000;                    // reading and dropping the rest of a refused request
};

// One HTTP/1.1 connection: reads requests one at a time within the limits, hands each complete
// request on, and writes its response. A request over a limit is answered (413, 431, 408, 400,
// 411) and the connection closed after the rest of its input is read and dropped for a moment,
// so the client sees the answer instead of a reset. Owns the socket.
class HttpConnection : public QObject
{
    Q_OBJECT

public:
    HttpConnection(QTcpSocket* socket, const HttpLimits& limits, QObject* parent = nullptr);

    // Reads what already arrived and starts the deadlines; call once requestReady is connected.
    void start();

    // The answer to the request last handed on; the next request is read afterwards.
    void respond(const HttpResponse& response);

signals:
    void requestReady(const HttpRequest& request);

private:
    enum class State { Head, Body, Handling, Draining };

    void readAvailable();
    void parseHead(qsizetype headEnd);
    void finishRequest();
    void refuse(int status, const QString& message);
    void write(const HttpResponse& response, bool close);
    void awaitNextRequest();
    void onDeadline();

    QTcpSocket* m_socket;
    HttpLimits m_limits;
    State m_state = State::Head;
    QByteArray m_buffer;
    HttpRequest m_request;
    qint64 m_bodyLength = 0;
    bool m_closeAfterResponse = false;
    QTimer m_deadline;
};

// The reason phrase of a status code.
QByteArray reasonPhrase(int status);

} // namespace sapor::gateway
