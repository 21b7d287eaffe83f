#pragma once

#include "AccessControl.h"

#include <QHash>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>
#include <unordered_map>
#include <variant>

class QWebSocket;

namespace sapor::gateway {

// The realtime websocket: Phoenix channel messages (object form of protocol 1.0.0 and array
// form of 2.0.0). A socket may join only "realtime:user:<id>" for the user of a valid access
// token; notification inserts are broadcast to that topic as event "notification".
class RealtimeHub : public QObject
{
    Q_OBJECT

public:
    static constexpr int kIdleTimeoutMs = 60000;

    RealtimeHub(const AccessControl& access, std::function<qint64()> nowSeconds, QObject* parent = nullptr);
    ~RealtimeHub() override;

    void accept(std::unique_ptr<QWebSocket> socket);
    // A row of the notifications channel: id, user_id, type, data, created_at.
    void broadcastNotification(const QJsonObject& notification);

private:
    struct Channel
    {
        QString joinRef;
        QString userId;
        qint64 expiresAt = 0;
    };
    struct Client
    {
        std::unique_ptr<QWebSocket> socket;
        bool arrayFormat = false;
        QByteArray accessToken;
        qint64 lastMessageMs = 0;
        QHash<QString, Channel> channels;   // by topic
    };
    struct Message
    {
        QJsonValue joinRef;
        QJsonValue ref;
        QString topic;
        QString event;
        QJsonObject payload;
    };

    void onText(QWebSocket* socket, const QString& text);
    void join(Client& client, const Message& message);
    void updateToken(Client& client, const Message& message);
    // The channel of a topic for these claims, or the reason it is refused.
    std::variant<Channel, QString> authorize(const QString& topic, const QByteArray& token) const;
    void send(Client& client, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
              const QString& event, const QJsonObject& payload);
    void reply(Client& client, const Message& message, bool ok, const QJsonObject& response);
    void closeChannel(Client& client, const QString& topic, const QString& reason);
    void sweep();

    const AccessControl& m_access;
    std::function<qint64()> m_now;
    std::unordered_map<QWebSocket*, Client> m_clients;
    QTimer m_sweepTimer;
};

} // namespace sapor::gateway
