/*
 * Keeps one libpq connection listening on kChannel and emits notification for each payload that
 * parses as a JSON object. A QSocketNotifier calls readNotifications when the socket is readable.
 * Any failure drops the connection and arms a two-second single-shot timer that reconnects.
 */
#include "NotificationListener.h"

#include <QDebug>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <libpq-fe.h>

namespace sapor::gateway {

NotificationListener::NotificationListener(QByteArray conninfo, QObject* parent)
    : QObject(parent), m_conninfo(std::move(conninfo))
{
    m_retry.setSingleShot(true);
    m_retry.setInterval(2000);
    connect(&m_retry, &QTimer::timeout, this, &NotificationListener::connectAndListen);
}

NotificationListener::~NotificationListener()
{
    dropConnection();
}

void NotificationListener::start()
{
    connectAndListen();
}

void NotificationListener::connectAndListen()
{
    dropConnection();
    m_conn = PQconnectdb(m_conninfo.constData());
    // The channel name is double-quoted because it contains a colon.
    PGresult* listen = PQstatus(m_conn) == CONNECTION_OK
                           ? PQexec(m_conn, QByteArray("listen \"") + kChannel + '"')
                           : nullptr;
    const bool listening = listen && PQresultStatus(listen) == PGRES_COMMAND_OK;
    // PQclear accepts null, which covers the case where the connection failed and LISTEN never
    // ran.
    PQclear(listen);
    if (!listening) {
        qWarning().noquote() << "[gateway] realtime listener cannot listen, retrying:"
                             << QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        dropConnection();
        m_retry.start();
        return;
    }
    m_notifier = std::make_unique<QSocketNotifier>(PQsocket(m_conn), QSocketNotifier::Read);
    connect(m_notifier.get(), &QSocketNotifier::activated, this, &NotificationListener::readNotifications);
}

void NotificationListener::readNotifications()
{
    if (!PQconsumeInput(m_conn)) {
        qWarning().noquote() << "[gateway] realtime listener lost its connection, reconnecting";
        dropConnection();
        m_retry.start();
        return;
    }
    // One read can bring several notifications, so the queue is drained until empty. Payloads that
    // are not JSON objects are dropped without a signal.
    while (PGnotify* notify = PQnotifies(m_conn)) {
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray(notify->extra));
        PQfreemem(notify);
        if (doc.isObject())
            emit notification(doc.object());
    }
}

void NotificationListener::dropConnection()
{
    // The notifier is removed before PQfinish so it never watches a closed socket.
    m_notifier.reset();
    if (m_conn) {
        PQfinish(m_conn);
        m_conn = nullptr;
    }
}

} // namespace sapor::gateway
