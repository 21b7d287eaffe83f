/*
 * Keeps one Phoenix websocket to the backend's realtime service open while any channel exists,
 * multiplexing every channel over it. subscribe adds a channel and joins it, connecting first when
 * needed. onConnected joins every channel, and onText routes replies and broadcasts by topic and
 * join reference. onDisconnected returns channels to Joining and schedules a reconnect whose delay
 * grows with consecutive failures. Heartbeats, joins and pushes draw refs from one counter; a
 * heartbeat still unanswered at the next beat aborts the socket. Refused or timed-out joins retry
 * per channel with the same delay table.
 */
#include "backend/realtime/RealtimeClient.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrlQuery>
#include <algorithm>

namespace sapor {

namespace {

// Every channel topic carries this prefix; the reserved "phoenix" topic carries only heartbeats
// and their replies.
const QString TOPIC_PREFIX = QStringLiteral("realtime:");
const QString PHOENIX_TOPIC = QStringLiteral("phoenix");

// A missing or non-string value reads as empty text.
QString text(const QJsonObject& object, const char* key) { return object.value(QLatin1String(key)).toString(); }

} // namespace

// Both timers are single-shot; the client sets the join timeout interval and starts them.
RealtimeChannel::RealtimeChannel(QString topic, bool isPrivate, QObject* parent)
    : QObject(parent), m_topic(std::move(topic)), m_private(isPrivate)
{
    m_joinTimeout.setSingleShot(true);
    m_rejoinTimer.setSingleShot(true);
}

RealtimeClient::RealtimeClient(BackendSettings settings, QObject* parent)
    : RealtimeClient(std::move(settings), Timing{}, parent)
{
}

RealtimeClient::RealtimeClient(BackendSettings settings, Timing timing, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_timing(std::move(timing))
{
    m_heartbeatTimer.setInterval(m_timing.heartbeatIntervalMs);
    m_reconnectTimer.setSingleShot(true);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &RealtimeClient::beat);
    connect(&m_reconnectTimer, &QTimer::timeout, this, &RealtimeClient::open);
    connect(&m_socket, &QWebSocket::connected, this, &RealtimeClient::onConnected);
    connect(&m_socket, &QWebSocket::disconnected, this, &RealtimeClient::onDisconnected);
    // An error that leaves the socket unconnected is handled as a disconnect. If disconnected
    // fires as well, the active reconnect timer keeps it to one scheduled reconnect.
    connect(&m_socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this, [this] {
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
    });
    connect(&m_socket, &QWebSocket::textMessageReceived, this, &RealtimeClient::onText);
}

RealtimeClient::~RealtimeClient()
{
    // Disconnected first, so the abort's disconnected signal cannot run onDisconnected on a client
    // being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

// The token is stored even when empty, and only later joins see that. A non-empty token is pushed
// to joined channels under their join ref. Channels still joining already sent the old token.
void RealtimeClient::setAccessToken(const QString& token)
{
    m_accessToken = token;
    if (token.isEmpty())
        return;
    for (RealtimeChannel* channel : m_channels) {
        if (channel->m_state == RealtimeChannel::State::Joined)
            push(channel->m_topic, QStringLiteral("access_token"), {{QStringLiteral("access_token"), token}},
                 channel->m_joinRef);
    }
}

// The channel is Joining before any connect, so onConnected joins it. If a reconnect is pending or
// the socket is still closing, the join waits for that connection.
RealtimeChannel* RealtimeClient::subscribe(const QString& name, bool isPrivate)
{
    auto* channel = new RealtimeChannel(TOPIC_PREFIX + name, isPrivate, this);
    channel->m_joinTimeout.setInterval(m_timing.joinTimeoutMs);
    connect(&channel->m_joinTimeout, &QTimer::timeout, channel,
            [this, channel] { scheduleRejoin(channel, QStringLiteral("join timed out")); });
    connect(&channel->m_rejoinTimer, &QTimer::timeout, channel, [this, channel] { join(channel); });
    m_channels.push_back(channel);
    channel->m_state = RealtimeChannel::State::Joining;
    if (isConnected())
        join(channel);
    else if (m_socket.state() == QAbstractSocket::UnconnectedState && !m_reconnectTimer.isActive())
        open();
    return channel;
}

// An unknown channel is ignored. The Closed state stops scheduleRejoin from arming a retry when
// this is called from a failed handler. deleteLater lets the call come from the channel's own
// signal handler.
void RealtimeClient::removeChannel(RealtimeChannel* channel)
{
    const auto it = std::find(m_channels.begin(), m_channels.end(), channel);
    if (it == m_channels.end())
        return;
    m_channels.erase(it);
    if (channel->m_state == RealtimeChannel::State::Joined && isConnected())
        push(channel->m_topic, QStringLiteral("phx_leave"), {}, channel->m_joinRef);
    channel->m_state = RealtimeChannel::State::Closed;
    channel->m_joinTimeout.stop();
    channel->m_rejoinTimer.stop();
    channel->deleteLater();
    if (m_channels.empty()) {
        m_reconnectTimer.stop();
        m_heartbeatTimer.stop();
        m_socket.close();
    }
}

void RealtimeClient::open()
{
    // Without channels or with a socket not fully closed, nothing is opened; the reconnect timer
    // may call this after the last channel went.
    if (m_channels.empty() || m_socket.state() != QAbstractSocket::UnconnectedState)
        return;
    m_socket.open(socketUrl());
}

QUrl RealtimeClient::socketUrl() const
{
    QUrl url = m_settings.endpoint(QStringLiteral("realtime/v1/websocket"));
    // "https" becomes "wss"; any other scheme, "http" included, becomes "ws".
    url.setScheme(url.scheme() == QStringLiteral("https") ? QStringLiteral("wss") : QStringLiteral("ws"));
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("apikey"), m_settings.anonKey);
    query.addQueryItem(QStringLiteral("vsn"), QStringLiteral("1.0.0"));
    url.setQuery(query);
    return url;
}

void RealtimeClient::onConnected()
{
    qDebug() << "[realtime] connected";
    // A successful connect resets the backoff, and clearing the pending ref keeps the first beat
    // from counting as unanswered.
    m_reconnectAttempt = 0;
    m_pendingHeartbeatRef.clear();
    m_heartbeatTimer.start();
    for (RealtimeChannel* channel : m_channels)
        join(channel);
}

void RealtimeClient::onDisconnected()
{
    m_heartbeatTimer.stop();
    m_pendingHeartbeatRef.clear();
    // Stopping both timers per channel keeps a stale join timeout or rejoin from firing while no
    // socket is up.
    for (RealtimeChannel* channel : m_channels) {
        channel->m_joinTimeout.stop();
        channel->m_rejoinTimer.stop();
        channel->m_state = RealtimeChannel::State::Joining;  // joined again once reconnected
    }
    // A connection still closing when a channel was added reconnects like a lost one.
    if (m_channels.empty())
        return;
    if (!m_reconnectTimer.isActive()) {
        // The attempt count grows with each loss until a connect resets it. With the default
        // delays, losses wait 1000, 2000, 5000, then 10000 ms for every later one.
        const int delay = retryDelay(m_reconnectAttempt++);
        qDebug() << "[realtime] connection lost; reconnecting in" << delay << "ms";
        m_reconnectTimer.start(delay);
    }
}

void RealtimeClient::beat()
{
    if (!m_pendingHeartbeatRef.isEmpty()) {
        // The last heartbeat was never answered: the connection is dead even if the socket
        // has not noticed.
        qDebug() << "[realtime] heartbeat unanswered; reconnecting";
        // If abort already delivered disconnected, calling onDisconnected again only resets the
        // channels, since the active reconnect timer blocks a second schedule.
        m_socket.abort();
        if (m_socket.state() == QAbstractSocket::UnconnectedState)
            onDisconnected();
        return;
    }
    // Draws from the same counter as joins and pushes, so no heartbeat ref equals a join ref.
    m_pendingHeartbeatRef = QString::number(++m_nextRef);
    const QJsonObject message{{QStringLiteral("topic"), PHOENIX_TOPIC},
                              {QStringLiteral("event"), QStringLiteral("heartbeat")},
                              {QStringLiteral("payload"), QJsonObject()},
                              {QStringLiteral("ref"), m_pendingHeartbeatRef}};
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

void RealtimeClient::join(RealtimeChannel* channel)
{
    // Rejoin and join-timeout paths land here while offline; onConnected joins again later.
    if (!isConnected())
        return;
    channel->m_state = RealtimeChannel::State::Joining;
    // A fresh join ref per attempt makes replies to any earlier join fail the ref check in onText.
    channel->m_joinRef = QString::number(++m_nextRef);
    QJsonObject payload{{QStringLiteral("config"),
                         QJsonObject{{QStringLiteral("broadcast"),
                                      QJsonObject{{QStringLiteral("ack"), false}, {QStringLiteral("self"), false}}},
                                     {QStringLiteral("presence"), QJsonObject{{QStringLiteral("key"), QString()}}},
                                     {QStringLiteral("postgres_changes"), QJsonArray()},
                                     {QStringLiteral("private"), channel->m_private}}}};
    // Without a token the join carries none.
    if (!m_accessToken.isEmpty())
        payload.insert(QStringLiteral("access_token"), m_accessToken);
    push(channel->m_topic, QStringLiteral("phx_join"), payload, channel->m_joinRef);
    channel->m_joinTimeout.start();
}

void RealtimeClient::scheduleRejoin(RealtimeChannel* channel, const QString& reason)
{
    channel->m_joinTimeout.stop();
    channel->m_state = RealtimeChannel::State::Errored;
    qDebug() << "[realtime] channel" << channel->m_topic << "failed:" << reason;
    Q_EMIT channel->failed(reason);
    if (channel->m_state == RealtimeChannel::State::Errored)  // still wanted after the signal
        channel->m_rejoinTimer.start(retryDelay(channel->m_rejoinAttempt++));
}

// A message tied to a join carries it as both ref and join_ref, e.g. a join with ref "7" sends
// "ref":"7","join_ref":"7". Without one it takes a fresh ref and no join_ref.
void RealtimeClient::push(const QString& topic, const QString& event, const QJsonObject& payload,
                          const QString& joinRef)
{
    QJsonObject message{{QStringLiteral("topic"), topic},
                        {QStringLiteral("event"), event},
                        {QStringLiteral("payload"), payload},
                        {QStringLiteral("ref"), joinRef.isEmpty() ? QString::number(++m_nextRef) : joinRef}};
    if (!joinRef.isEmpty())
        message.insert(QStringLiteral("join_ref"), joinRef);
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
}

RealtimeChannel* RealtimeClient::findChannel(const QString& topic, const QString& joinRef) const
{
    for (RealtimeChannel* channel : m_channels) {
        // An empty join ref matches the first channel with that topic.
        if (channel->m_topic == topic && (joinRef.isEmpty() || channel->m_joinRef == joinRef))
            return channel;
    }
    return nullptr;
}

void RealtimeClient::onText(const QString& message)
{
    // Unparsable text yields an empty object whose empty topic matches no channel, since every
    // channel topic carries the prefix.
    const QJsonObject object = QJsonDocument::fromJson(message.toUtf8()).object();
    const QString topic = text(object, "topic");
    const QString event = text(object, "event");
    const QJsonObject payload = object.value(QStringLiteral("payload")).toObject();
    const QString ref = object.value(QStringLiteral("ref")).toString();

    if (topic == PHOENIX_TOPIC) {
        // Only a reply to the outstanding heartbeat clears it; stale replies leave the pending ref
        // in place.
        if (event == QStringLiteral("phx_reply") && ref == m_pendingHeartbeatRef)
            m_pendingHeartbeatRef.clear();
        return;
    }
    RealtimeChannel* channel = findChannel(topic, text(object, "join_ref"));
    if (!channel)
        return;
    if (event == QStringLiteral("phx_reply")) {
        // Only the reply to the current join counts. A reply to an access_token push shares the
        // join ref but arrives while Joined, so it is dropped here.
        if (channel->m_state != RealtimeChannel::State::Joining || ref != channel->m_joinRef)
            return;
        channel->m_joinTimeout.stop();
        if (text(payload, "status") == QStringLiteral("ok")) {
            channel->m_state = RealtimeChannel::State::Joined;
            // Resetting the count restarts the rejoin backoff at its first delay.
            channel->m_rejoinAttempt = 0;
            qDebug() << "[realtime] joined" << channel->m_topic;
            Q_EMIT channel->subscribed();
        } else {
            // The reason comes from response.reason and may be empty.
            scheduleRejoin(channel, payload.value(QStringLiteral("response")).toObject().value(QStringLiteral("reason"))
                                        .toString());
        }
    } else if (event == QStringLiteral("phx_close") || event == QStringLiteral("phx_error")) {
        // An Errored channel already has a rejoin pending, so close and error events for it are
        // ignored.
        if (channel->m_state == RealtimeChannel::State::Joined || channel->m_state == RealtimeChannel::State::Joining)
            scheduleRejoin(channel, event);
    } else if (event == QStringLiteral("system") && text(payload, "status") == QStringLiteral("error")) {
        qDebug() << "[realtime] channel" << channel->m_topic << "closed by the server:" << text(payload, "message");
    } else if (event == QStringLiteral("broadcast") && channel->m_state == RealtimeChannel::State::Joined) {
        Q_EMIT channel->broadcastReceived(text(payload, "event"), payload.value(QStringLiteral("payload")).toObject());
    }
}

int RealtimeClient::retryDelay(int attempt) const
{
    const auto& delays = m_timing.retryDelaysMs;
    // The index clamps to the last entry, so attempt 7 with four delays uses index 3, 10000 ms.
    return delays[std::min<std::size_t>(attempt, delays.size() - 1)];
}

} // namespace sapor
