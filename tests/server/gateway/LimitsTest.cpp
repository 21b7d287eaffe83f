// Requests are bounded before they are read: an oversize body or head is answered from the
// request head alone, and slow or idle connections are closed. The refusals run against the
// real gateway; the deadlines against the same server class in this process with short limits.
#include "GatewayClient.h"

#include "AccessControl.h"
#include "GatewayServer.h"
#include "Jwt.h"
#include "RealtimeHub.h"

#include <QDateTime>
#include <QTcpSocket>
#include <QTest>
#include <gtest/gtest.h>

#include <memory>

using namespace sapor::gateway;
using namespace sapor::test;

namespace {

// Sends a raw request to the real gateway and returns what comes back until the answer's head
// is complete or the connection closes (at most five seconds).
QByteArray exchange(const QByteArray& raw)
{
    const QUrl base(GatewayClient().backend().baseUrl);
    QTcpSocket socket;
    socket.connectToHost(base.host(), quint16(base.port()));
    if (!socket.waitForConnected(3000))
        return "not connected";
    socket.write(raw);
    QByteArray received;
    const qint64 end = QDateTime::currentMSecsSinceEpoch() + 5000;
    while (!received.contains("\r\n\r\n") && QDateTime::currentMSecsSinceEpoch() < end
           && socket.state() == QAbstractSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        received += socket.readAll();
    }
    return received + socket.readAll();
}

int statusOf(const QByteArray& answer)
{
    return answer.startsWith("HTTP/1.1 ") ? answer.mid(9, 3).toInt() : 0;
}

TEST(GatewayLimits, OversizeAndMalformedRequestsAreAnsweredFromTheirHead)
{
    QByteArray manyHeaders;
    for (int i = 0; i < 10000; ++i)
        manyHeaders += "X-Header-" + QByteArray::number(i) + ": v\r\n";
    QByteArray someHeaders;
    for (int i = 0; i < 150; ++i)
        someHeaders += "A: b\r\n";
    const struct { const char* what; QByteArray request; int status; } cases[] = {
        // No body follows: the answer cannot wait for it.
        {"a 50 MB Content-Length", "POST /rest/v1/meal_plans HTTP/1.1\r\nHost: x\r\nContent-Length: 52428800\r\n\r\n", 413},
        {"a 1 MB header", "GET /health HTTP/1.1\r\nHost: x\r\nX-Big: " + QByteArray(1024 * 1024, 'a') + "\r\n\r\n", 431},
        {"10,000 headers", "GET /health HTTP/1.1\r\nHost: x\r\n" + manyHeaders + "\r\n", 431},
        {"150 short headers", "GET /health HTTP/1.1\r\n" + someHeaders + "\r\n", 431},
        {"a chunked body", "POST /rest/v1/meal_plans HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 411},
        {"a malformed Content-Length", "POST /rest/v1/meal_plans HTTP/1.1\r\nHost: x\r\nContent-Length: 12abc\r\n\r\n", 400},
        {"a request line without a version", "GET /health\r\n\r\n", 400},
        {"a header line without a name", "GET /health HTTP/1.1\r\n: v\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QByteArray answer = exchange(c.request);
        EXPECT_EQ(statusOf(answer), c.status) << answer.left(200).toStdString();
        EXPECT_TRUE(answer.contains("Connection: close"));
    }
    EXPECT_EQ(statusOf(exchange("GET /health HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")), 200);
}

// The same server class in this process, with limits short enough to wait out.
class ShortLimits : public ::testing::Test
{
protected:
    ShortLimits()
    {
        router.add({"GET", "POST"}, QStringLiteral("/ping"),
                   [](const HttpRequest& request, const QString&) { return HttpResponse::rawJson(200, request.body); });
        HttpLimits limits;
        limits.requestTimeoutMs = 300;
        limits.idleTimeoutMs = 500;
        limits.lingerMs = 200;
        server = std::make_unique<GatewayServer>(router, realtime, 2, limits);
        EXPECT_TRUE(server->listenOnLoopback(0));
    }

    std::unique_ptr<QTcpSocket> connectAndSend(const QByteArray& raw)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server->serverPort());
        socket->write(raw);
        return socket;
    }

    // Waits (running the event loop, which also runs the server) until the socket is closed.
    static bool closedWithin(QTcpSocket& socket, int ms)
    {
        return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    Jwt jwt{QByteArray(32, 'k')};
    AccessControl access{jwt, [] { return QDateTime::currentSecsSinceEpoch(); }};
    RealtimeHub realtime{access, [] { return QDateTime::currentSecsSinceEpoch(); }};
    Router router;
    std::unique_ptr<GatewayServer> server;
};

TEST_F(ShortLimits, SlowRequestsGet408AndAreClosed)
{
    const QByteArray slow[] = {
        "GET /ping HTTP/1.1\r\nHo",                                          // half a head
        "POST /ping HTTP/1.1\r\nHost: x\r\nContent-Length: 10\r\n\r\n{\"a",  // part of the body
    };
    for (const QByteArray& start : slow) {
        SCOPED_TRACE(start.toStdString());
        auto socket = connectAndSend(start);
        ASSERT_TRUE(closedWithin(*socket, 3000));
        EXPECT_EQ(statusOf(socket->readAll()), 408);
    }
}

TEST_F(ShortLimits, SilentAndIdleConnectionsAreClosed)
{
    auto silent = connectAndSend({});
    auto idle = connectAndSend("GET /ping HTTP/1.1\r\nHost: x\r\n\r\n");
    ASSERT_TRUE(closedWithin(*silent, 3000));
    ASSERT_TRUE(closedWithin(*idle, 3000));
    EXPECT_EQ(statusOf(idle->readAll()), 200);  // answered, then closed once it stayed idle
}

TEST_F(ShortLimits, ThreeHundredHalfSentHeadsAreAllClosed)
{
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < 300; ++i)
        sockets.push_back(connectAndSend("GET /ping HTTP/1.1\r\nHost: x\r\nX-Slow: "));
    const bool allClosed = QTest::qWaitFor([&] {
        return std::all_of(sockets.begin(), sockets.end(),
                           [](const auto& s) { return s->state() == QAbstractSocket::UnconnectedState; });
    }, 10000);
    EXPECT_TRUE(allClosed);
    // The server still answers, and keeps a connection alive across requests.
    auto socket = connectAndSend("POST /ping HTTP/1.1\r\nContent-Length: 2\r\n\r\n{}GET /ping HTTP/1.1\r\n\r\n");
    QByteArray answers;
    QTest::qWaitFor([&] { return (answers += socket->readAll()).count("HTTP/1.1 200") == 2; }, 3000);
    EXPECT_EQ(answers.count("HTTP/1.1 200"), 2) << answers.toStdString();
}

} // namespace
