#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QTimer>
#include <memory>

class QSocketNotifier;
struct pg_conn;

namespace sapor::gateway {

// LISTENs on the database's notification channel without blocking the event loop: its own
// connection, read when the socket has data, reconnected after a failure.
class NotificationListener : public QObject
{
    Q_OBJECT

public:
    static constexpr auto kChannel = "realtime:notifications";

    explicit NotificationListener(QByteArray conninfo, QObject* parent = nullptr);
    ~NotificationListener() override;

    void start();

signals:
    void notification(const QJsonObject& payload);

private:
    void connectAndListen();
    void readNotifications();
    void dropConnection();

    QByteArray m_conninfo;
    pg_conn* m_conn = nullptr;
    std::unique_ptr<QSocketNotifier> m_notifier;
    QTimer m_retry;
};

} // namespace sapor::gateway
