/*
 * Accepts websocket connections and speaks Phoenix channel messages over them, one Client per
 * socket keyed by the socket's raw pointer. A connection is kept only if its apikey query item
 * verifies, and the vsn item fixes whether replies go out as arrays or objects; incoming frames
 * are read in either form. A join is granted only through authorize, which ties the topic to the
 * token's subject and records the token's expiry. A five-second sweep closes expired channels and
 * silent sockets, and broadcastNotification pushes a notification to every client that joined that
 * user's topic.
 */
#include "RealtimeHub.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <QWebSocket>

namespace sapor::gateway {

namespace {

const QString kTopicPrefix = QStringLiteral("realtime:");
const QString kUserChannelPrefix = QStringLiteral("user:");

// Wall-clock milliseconds, used only for idle tracking; token expiry is compared against the
// injected seconds clock m_now instead.
qint64 nowMs() { return QDateTime::currentMSecsSinceEpoch(); }

} // namespace

RealtimeHub::RealtimeHub(const AccessControl& access, std::function<qint64()> nowSeconds, QObject* parent)
    : QObject(parent), m_access(access), m_now(std::move(nowSeconds))
{
    // Timeouts are enforced only at sweeps, so they can fire up to 5 s late: a channel whose exp
    // is 1000 stays open until the first sweep at which m_now() is at least 1000.
    m_sweepTimer.setInterval(5000);
    connect(&m_sweepTimer, &QTimer::timeout, this, &RealtimeHub::sweep);
    m_sweepTimer.start();
}

RealtimeHub::~RealtimeHub()
{
    // Cuts the signal connections made in accept, whose lambdas capture this and touch m_clients,
    // so they cannot run while the hub and its map are being torn down.
    for (auto& [socket, client] : m_clients)
        socket->disconnect(this);
}

void RealtimeHub::accept(std::unique_ptr<QWebSocket> socket)
{
    const QUrlQuery query(socket->requestUrl());
    const QByteArray apiKey = query.queryItemValue(QStringLiteral("apikey")).toUtf8();
    if (!m_access.verifyToken(apiKey)) {
        socket->close(QWebSocketProtocol::CloseCodePolicyViolated, QStringLiteral("Invalid API key"));
        // Ownership leaves the unique_ptr and the event loop deletes the socket later, after close
        // has been issued.
        socket.release()->deleteLater();
        return;
    }
    // The raw pointer is taken before the unique_ptr moves into the Client; it is the map key and
    // what the lambdas capture.
    QWebSocket* raw = socket.get();
    Client client;
    // A missing vsn reads as an empty string, so such clients get object-form replies.
    client.arrayFormat = query.queryItemValue(QStringLiteral("vsn")).startsWith(QLatin1Char('2'));
    // The idle clock starts at accept, so a client that never sends anything is still closed after
    // kIdleTimeoutMs.
    client.lastMessageMs = nowMs();
    client.socket = std::move(socket);
    m_clients.emplace(raw, std::move(client));
    connect(raw, &QWebSocket::textMessageReceived, this, [this, raw](const QString& text) { onText(raw, text); });
    connect(raw, &QWebSocket::disconnected, this, [this, raw] {
        auto it = m_clients.find(raw);
        if (it != m_clients.end()) {
            // This runs inside the socket's own signal, so the socket is released and deleted
            // later rather than destroyed with the map entry.
            it->second.socket.release()->deleteLater();
            m_clients.erase(it);
        }
    });
}

void RealtimeHub::onText(QWebSocket* socket, const QString& text)
{
    auto it = m_clients.find(socket);
    if (it == m_clients.end())
        return;
    Client& client = it->second;
    // Refreshed before parsing, so even a frame that is not a channel message keeps the socket
    // alive.
    client.lastMessageMs = nowMs();

    Message message;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // Array form is join_ref, ref, topic, event, payload; an array of any other length is dropped
    // without a reply.
    if (doc.isArray() && doc.array().size() == 5) {
        const QJsonArray parts = doc.array();
        message = {parts[0], parts[1], parts[2].toString(), parts[3].toString(), parts[4].toObject()};
    } else if (doc.isObject()) {
        const QJsonObject object = doc.object();
        message = {object.value(QStringLiteral("join_ref")), object.value(QStringLiteral("ref")),
                   object.value(QStringLiteral("topic")).toString(), object.value(QStringLiteral("event")).toString(),
                   object.value(QStringLiteral("payload")).toObject()};
    } else {
        return;  // not a channel message: nothing to answer
    }

    if (message.topic == QStringLiteral("phoenix") && message.event == QStringLiteral("heartbeat"))
        reply(client, message, true, {});
    else if (message.event == QStringLiteral("phx_join"))
        join(client, message);
    else if (message.event == QStringLiteral("access_token"))
        updateToken(client, message);
    else if (message.event == QStringLiteral("phx_leave")) {
        // Leaving a topic that was never joined still gets an ok reply.
        client.channels.remove(message.topic);
        reply(client, message, true, {});
    } else
        reply(client, message, false, {{QStringLiteral("reason"), QStringLiteral("unsupported event")}});
}

std::variant<RealtimeHub::Channel, QString> RealtimeHub::authorize(const QString& topic, const QByteArray& token) const
{
    const QString subTopic = topic.startsWith(kTopicPrefix) ? topic.mid(kTopicPrefix.size()) : topic;
    const QString refusal =
        QStringLiteral("Unauthorized: You do not have permissions to read from this Channel topic: %1").arg(subTopic);
    const auto claims = m_access.verifyToken(token);
    // Example: topic "realtime:user:42" passes only if the token verifies, has role
    // "authenticated" and has sub "42". The same refusal text is returned for every failure.
    if (!topic.startsWith(kTopicPrefix) || !subTopic.startsWith(kUserChannelPrefix) || !claims)
        return refusal;
    const QString userId = claims->value(QStringLiteral("sub")).toString();
    if (claims->value(QStringLiteral("role")).toString() != QStringLiteral("authenticated")
        || subTopic.mid(kUserChannelPrefix.size()) != userId || userId.isEmpty())
        return refusal;
    // joinRef is filled in by join. A token without exp gives expiresAt 0, so the channel closes
    // at the next sweep.
    return Channel{{}, userId, qint64(claims->value(QStringLiteral("exp")).toDouble())};
}

void RealtimeHub::join(Client& client, const Message& message)
{
    const QString token = message.payload.value(QStringLiteral("access_token")).toString();
    // A join without its own token reuses the one stored by an earlier join or access_token
    // message.
    if (!token.isEmpty())
        client.accessToken = token.toUtf8();
    auto result = authorize(message.topic, client.accessToken);
    if (auto* refusal = std::get_if<QString>(&result)) {
        reply(client, message, false, {{QStringLiteral("reason"), *refusal}});
        return;
    }
    Channel channel = std::get<Channel>(result);
    // Falls back to ref when join_ref is not a string, so later pushes can still be matched to the
    // join.
    channel.joinRef = message.joinRef.isString() ? message.joinRef.toString() : message.ref.toString();
    // Rejoining a topic replaces its Channel, including its joinRef and expiry.
    client.channels.insert(message.topic, channel);
    reply(client, message, true, {{QStringLiteral("postgres_changes"), QJsonArray()}});
}

void RealtimeHub::updateToken(Client& client, const Message& message)
{
    const QString token = message.payload.value(QStringLiteral("access_token")).toString();
    // An empty token is ignored silently, with no reply.
    if (token.isEmpty())
        return;
    client.accessToken = token.toUtf8();
    // Every joined channel must still be allowed under the new token.
    for (const QString& topic : client.channels.keys()) {
        auto result = authorize(topic, client.accessToken);
        if (auto* refusal = std::get_if<QString>(&result))
            closeChannel(client, topic, *refusal);
        else
            client.channels[topic].expiresAt = std::get<Channel>(result).expiresAt;
    }
}

void RealtimeHub::send(Client& client, const QJsonValue& joinRef, const QJsonValue& ref, const QString& topic,
                       const QString& event, const QJsonObject& payload)
{
    // Undefined refs become JSON null, so the array keeps five slots and the object keeps both ref
    // keys.
    const auto orNull = [](const QJsonValue& v) { return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v; };
    QJsonDocument doc;
    if (client.arrayFormat) {
        doc = QJsonDocument(QJsonArray{orNull(joinRef), orNull(ref), topic, event, payload});
    } else {
        doc = QJsonDocument(QJsonObject{{QStringLiteral("topic"), topic},
                                        {QStringLiteral("event"), event},
                                        {QStringLiteral("payload"), payload},
                                        {QStringLiteral("ref"), orNull(ref)},
                                        {QStringLiteral("join_ref"), orNull(joinRef)}});
    }
    client.socket->sendTextMessage(QString::fromUtf8(doc.toJson(QJsonDocument::Compact)));
}

void RealtimeHub::reply(Client& client, const Message& message, bool ok, const QJsonObject& response)
{
    send(client, message.joinRef, message.ref, message.topic, QStringLiteral("phx_reply"),
         {{QStringLiteral("status"), ok ? QStringLiteral("ok") : QStringLiteral("error")},
          {QStringLiteral("response"), response}});
}

void RealtimeHub::closeChannel(Client& client, const QString& topic, const QString& reason)
{
    // Read before the channel is removed, so both closing messages carry the original join
    // reference.
    const QString joinRef = client.channels.value(topic).joinRef;
    send(client, joinRef, {}, topic, QStringLiteral("system"),
         {{QStringLiteral("status"), QStringLiteral("error")}, {QStringLiteral("message"), reason},
          {QStringLiteral("extension"), QStringLiteral("system")}, {QStringLiteral("channel"), topic}});
    send(client, joinRef, {}, topic, QStringLiteral("phx_close"), {});
    client.channels.remove(topic);
}

void RealtimeHub::broadcastNotification(const QJsonObject& notification)
{
    // A notification without user_id gives "realtime:user:", which no client can hold because
    // authorize refuses an empty user id.
    const QString topic = kTopicPrefix + kUserChannelPrefix + notification.value(QStringLiteral("user_id")).toString();
    const QJsonObject payload{{QStringLiteral("type"), QStringLiteral("broadcast")},
                              {QStringLiteral("event"), QStringLiteral("notification")},
                              {QStringLiteral("payload"),
                               QJsonObject{{QStringLiteral("id"), notification.value(QStringLiteral("id"))},
                                           {QStringLiteral("type"), notification.value(QStringLiteral("type"))},
                                           {QStringLiteral("data"), notification.value(QStringLiteral("data"))},
                                           {QStringLiteral("created_at"),
                                            notification.value(QStringLiteral("created_at"))}}}};
    for (auto& [socket, client] : m_clients) {
        auto channel = client.channels.constFind(topic);
        if (channel != client.channels.constEnd())
            send(client, channel->joinRef, {}, topic, QStringLiteral("broadcast"), payload);
    }
}

void RealtimeHub::sweep()
{
    const qint64 now = m_now();
    QList<QWebSocket*> silent;
    for (auto& [socket, client] : m_clients) {
        // A silent socket (no heartbeat) is gone or half-closed.
        if (nowMs() - client.lastMessageMs > kIdleTimeoutMs) {
            // Silent sockets are closed after the loop, because closing may trigger the
            // disconnected handler that erases from m_clients while it is being iterated.
            silent.append(socket);
            continue;
        }
        for (const QString& topic : client.channels.keys()) {
            // Example: with kIdleTimeoutMs at 60000 and sweeps every 5 s, a silent socket is
            // closed after 60 to 65 s without a message.
            if (client.channels[topic].expiresAt <= now)
                closeChannel(client, topic, QStringLiteral("Token has expired"));
        }
    }
    for (QWebSocket* socket : silent)
        socket->close(QWebSocketProtocol::CloseCodeGoingAway, QStringLiteral("heartbeat timeout"));
}

} // namespace sapor::gateway
