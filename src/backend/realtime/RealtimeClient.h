#pragma once

#include "backend/BackendSettings.h"

#include <QJsonObject>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWebSocket>

#include <memory>
#include <vector>

namespace sapor {

class RealtimeClient;

// One channel of the realtime connection. It joins when subscribed and joins again after every
// reconnect, a refused join or a channel the server closed; each successful join is announced.
class RealtimeChannel final : public QObject
{
    Q_OBJECT
public:
Q_SIGNALS:
    // The join was accepted: the first one and every rejoin.
    void subscribed();
    // The server refused the join or closed the channel; a rejoin follows.
    void failed(const QString& reason);
    void broadcastReceived(const QString& event, const QJsonObject& payload);

private:
    friend class RealtimeClient;
    enum class State { Closed, Joining, Joined, Errored };

    RealtimeChannel(QString topic, bool isPrivate, QObject* parent);

    QString m_topic;  // "realtime:" + the name given by the caller
    bool m_private;
    State m_state = State::Closed;
    QString m_joinRef;
    int m_rejoinAttempt = 0;
    QTimer m_joinTimeout;
    QTimer m_rejoinTimer;
};

// The backend's realtime connection (Phoenix channels over a websocket). It connects with the
// anonymous key while a channel exists, sends a heartbeat at a fixed interval, treats a
// heartbeat that is still unanswered at the next beat as a dead connection and reconnects with
// growing delays, rejoining every channel with the current access token.
class RealtimeClient final : public QObject
{
    Q_OBJECT
public:
    struct Timing
    {
        int heartbeatIntervalMs = 25000;
        int joinTimeoutMs = 10000;
        // Reconnect and rejoin delays; the last one repeats.
        std::vector<int> retryDelaysMs{1000, 2000, 5000, 10000};
    };

    explicit RealtimeClient(BackendSettings settings, QObject* parent = nullptr);
    RealtimeClient(BackendSettings settings, Timing timing, QObject* parent = nullptr);
    ~RealtimeClient() override;

    // The token presented when joining; joined channels receive a new one at once. Empty text
    // withdraws it (later joins present none and the server refuses private channels).
    void setAccessToken(const QString& token);

    // A new channel named e.g. "user:<id>", owned by this client; joins it (connecting first
    // when needed).
    RealtimeChannel* subscribe(const QString& name, bool isPrivate);
    // Leaves the channel and deletes it; the connection closes with the last channel.
    void removeChannel(RealtimeChannel* channel);

private:
    bool isConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

    void open();
    void onConnected();
    void onDisconnected();
    void onText(const QString& text);
    void beat();
    void scheduleReconnect();
    void join(RealtimeChannel* channel);
    void scheduleRejoin(RealtimeChannel* channel, const QString& reason);
    void push(const QString& topic, const QString& event, const QJsonObject& payload, const QString& joinRef = {});
    RealtimeChannel* findChannel(const QString& topic, const QString& joinRef) const;
    int retryDelay(int attempt) const;
    QUrl socketUrl() const;

    BackendSettings m_settings;
    Timing m_timing;
    QWebSocket m_socket;
    QString m_accessToken;
    std::vector<RealtimeChannel*> m_channels;
    quint64 m_nextRef = 0;
    QString m_pendingHeartbeatRef;
    QTimer m_heartbeatTimer;
    QTimer m_reconnectTimer;
    int m_reconnectAttempt = 0;
};

} // namespace sapor
