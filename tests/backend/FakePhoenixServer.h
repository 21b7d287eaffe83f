#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QWebSocketServer>

namespace sapor::test {

// A realtime endpoint on 127.0.0.1 speaking the Phoenix channel protocol, scriptable for what
// the local gateway cannot do on cue: ignore heartbeats, drop every connection, refuse joins.
class FakePhoenixServer final : public QObject
{
    Q_OBJECT
public:
    FakePhoenixServer();
    ~FakePhoenixServer() override;

    // The backend base URL whose realtime path reaches this server.
    QString baseUrl() const;

    // Sends a "notification" broadcast on the topic to every socket that joined it.
    void broadcast(const QString& topic, const QJsonObject& payload);
    // Closes every open socket.
    void dropConnections();

    bool answersHeartbeats = true;
    bool acceptsJoins = true;
    int connections = 0;
    QList<QJsonObject> received;  // every message, in order

    // Messages received with this event.
    QList<QJsonObject> receivedWith(const QString& event) const;

private:
    QWebSocketServer m_server;
    QList<QWebSocket*> m_sockets;
    QHash<QWebSocket*, QHash<QString, QString>> m_joined;  // socket -> topic -> join ref
};

} // namespace sapor::test
