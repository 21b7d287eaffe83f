/*
 * Runs a loopback WebSocket server that speaks enough of the Phoenix channel protocol to answer
 * heartbeats and joins, records every text message it receives, and remembers for each socket
 * which topics it joined and under which join ref. The constructor wires each accepted socket to a
 * message handler that replies with phx_reply, either ok or an Unauthorized error. broadcast
 * reaches only the sockets whose join was accepted. dropConnections closes the sockets, and the
 * disconnected handler then forgets them. answersHeartbeats and acceptsJoins are read on each
 * message, so a test can change them between steps.
 */
#include "FakePhoenixServer.h"

#include <QJsonDocument>
#include <QWebSocket>

namespace sapor::test {

namespace {

// Serializes the object as compact JSON and sends it as a single text frame.
void sendJson(QWebSocket* socket, const QJsonObject& message)
{
    socket->sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

} // namespace

FakePhoenixServer::FakePhoenixServer() : m_server(QStringLiteral("fake-realtime"), QWebSocketServer::NonSecureMode)
{
    // Port 0 lets the system pick a free port; baseUrl reads the chosen port back through
    // serverPort.
    m_server.listen(QHostAddress::LocalHost, 0);
    connect(&m_server, &QWebSocketServer::newConnection, this, [this] {
        // Drains every pending connection, because one newConnection signal can stand for several
        // sockets.
        while (QWebSocket* socket = m_server.nextPendingConnection()) {
            ++connections;
            m_sockets.append(socket);
            // The socket leaves both the list and the join map before deleteLater, so broadcast
            // and the destructor never reach a socket that is being deleted.
            connect(socket, &QWebSocket::disconnected, this, [this, socket] {
                m_sockets.removeAll(socket);
                m_joined.remove(socket);
                socket->deleteLater();
            });
            connect(socket, &QWebSocket::textMessageReceived, this, [this, socket](const QString& text) {
                // Text that is not a JSON object parses to an empty object; it is still recorded
                // and then ignored, because its event is empty.
                const QJsonObject message = QJsonDocument::fromJson(text.toUtf8()).object();
                received.append(message);
                const QString event = message.value("event").toString();
                const QString topic = message.value("topic").toString();
                const bool heartbeat = event == "heartbeat";
                // Only heartbeats (while answersHeartbeats holds) and phx_join get a reply; any
                // other event, such as phx_leave, is only recorded. For example, with
                // answersHeartbeats false a heartbeat goes unanswered, so the client's heartbeat
                // wait runs out.
                if ((heartbeat && !answersHeartbeats) || (!heartbeat && event != "phx_join"))
                    return;
                // Heartbeats always get ok; a join gets error when acceptsJoins is false and is
                // then not recorded, so later broadcasts skip that socket.
                const bool ok = heartbeat || acceptsJoins;
                if (event == "phx_join" && ok)
                    m_joined[socket].insert(topic, message.value("join_ref").toString());
                // Echoes ref and join_ref so the client can match the reply to its pending push.
                sendJson(socket, {{"topic", topic},
                                  {"event", "phx_reply"},
                                  {"ref", message.value("ref")},
                                  {"join_ref", message.value("join_ref")},
                                  {"payload", QJsonObject{{"status", ok ? "ok" : "error"},
                                                          {"response", ok ? QJsonObject() : QJsonObject{{"reason", "Unauthorized"}}}}}});
            });
        }
    });
}

FakePhoenixServer::~FakePhoenixServer()
{
    // Each socket is disconnected from this object first, so its disconnected lambda cannot run
    // during abort and change m_sockets while the loop walks it.
    for (QWebSocket* socket : m_sockets) {
        socket->disconnect(this);
        socket->abort();
        delete socket;
    }
}

QString FakePhoenixServer::baseUrl() const
{
    // Uses the port the server actually got from listen.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_server.serverPort());
}

void FakePhoenixServer::broadcast(const QString& topic, const QJsonObject& payload)
{
    // A socket gets the message only if it joined this topic, and the join_ref it sent at join
    // time is echoed back.
    for (auto it = m_joined.cbegin(); it != m_joined.cend(); ++it) {
        if (const auto ref = it->constFind(topic); ref != it->cend())
            sendJson(it.key(), {{"topic", topic},
                                {"event", "broadcast"},
                                {"join_ref", *ref},
                                {"payload", QJsonObject{{"type", "broadcast"}, {"event", "notification"}, {"payload", payload}}}});
    }
}

void FakePhoenixServer::dropConnections()
{
    // Walks a copy, because closing a socket can lead to its disconnected handler removing it from
    // m_sockets.
    for (QWebSocket* socket : QList<QWebSocket*>(m_sockets))
        socket->close();
}

QList<QJsonObject> FakePhoenixServer::receivedWith(const QString& event) const
{
    QList<QJsonObject> matching;
    // Keeps arrival order, so tests can index the result.
    for (const QJsonObject& message : received)
        if (message.value("event").toString() == event)
            matching.append(message);
    return matching;
}

} // namespace sapor::test
