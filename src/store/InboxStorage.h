#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sapor {

class LocalDatabase;

// Rows kept per user in notification_inbox.
inline constexpr int INBOX_CAP = 200;

// A notification as received, before it is stored.
struct IncomingNotification
{
    QString id;
    QString type;
    QJsonObject data;
    QDateTime receivedAt;
};

// A stored notification.
struct InboxNotification
{
    QString id;
    QString type;
    QJsonObject data; // a stored value that is not a JSON object reads as {}
    QDateTime receivedAt;
    std::optional<QDateTime> readAt;
};

// The notification inbox and the backfill cursor in the local file. Every insert keeps only the
// user's newest INBOX_CAP rows; a later insert wins among rows received at the same time.
class InboxStorage
{
public:
    explicit InboxStorage(LocalDatabase& local) : m_local(local) {}

    // Stores the notification unless its id is present, then trims. Throws.
    void insertInboxNotification(const QString& userId, const IncomingNotification& notification);
    // Stores each notification in order; returns the ids that were new. Insert failures throw; a
    // failing trim is logged.
    QStringList insertBackfilledInboxNotifications(const QString& userId,
                                                   const QList<IncomingNotification>& notifications);
    // Newest first, at most INBOX_CAP. Logs; empty on failure.
    QList<InboxNotification> listInboxNotifications(const QString& userId);
    // Keeps the first read time. Throws.
    void markInboxNotificationRead(const QString& userId, const QString& id, const QDateTime& time);
    void markAllInboxNotificationsRead(const QString& userId, const QDateTime& time);
    void deleteInboxNotification(const QString& userId, const QString& id);

    // Logs; nothing on failure.
    std::optional<QDateTime> getBackfillCursor(const QString& userId);
    // Moves the cursor forward only. Throws.
    void advanceBackfillCursor(const QString& userId, const QDateTime& time);
    void clearBackfillCursor(const QString& userId);

private:
    bool insert(const QString& userId, const IncomingNotification& notification);
    void trim(const QString& userId);

    LocalDatabase& m_local;
};

} // namespace sapor
