/*
 * Keeps a per-user notification inbox and a backfill cursor in the local database, reaching the
 * shared connection through LocalDatabase::database() on every call. Inserts skip ids already
 * stored, and each insert path ends with a trim that keeps only the user's newest INBOX_CAP rows,
 * in the same newest-first order the listing reads with. Times are stored as milliseconds since
 * the epoch and read back as UTC, and notification data is stored as compact JSON text. The two
 * reads log and return an empty result on failure, while the other writes let database errors
 * reach the caller.
 */
#include "store/InboxStorage.h"

#include "store/FailureLog.h"
#include "store/LocalDatabase.h"

#include <QJsonDocument>

namespace sapor {
namespace {

// A NULL or non-numeric value reads as 0 through toLongLong, which gives the epoch itself; for
// example, 1500 gives 1.5 seconds past the epoch in UTC.
QDateTime timeFromMs(const QVariant& ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms.toLongLong(), Qt::UTC);
}

// Only TEXT values are parsed, so NULL, integer or blob values give an empty object. Text holding
// a JSON array, or text that fails to parse, also gives {}, because object() returns an empty
// object for anything but an object document.
QJsonObject storedObject(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return {};
    return QJsonDocument::fromJson(value.toString().toUtf8()).object();
}

} // namespace

// INSERT OR IGNORE turns an id conflict into zero affected rows instead of an error. The return
// value therefore tells whether the notification was new, and the backfill path uses it to collect
// the added ids.
bool InboxStorage::insert(const QString& userId, const IncomingNotification& notification)
{
    const ExecResult result = m_local.database().execute(
        QStringLiteral("INSERT OR IGNORE INTO notification_inbox (id, user_id, type, data, received_at) "
                       "VALUES (?, ?, ?, ?, ?)"),
        {notification.id, userId, notification.type,
         QString::fromUtf8(QJsonDocument(notification.data).toJson(QJsonDocument::Compact)),
         notification.receivedAt.toMSecsSinceEpoch()});
    return result.rowsAffected > 0;
}

void InboxStorage::trim(const QString& userId)
{
    // The subquery picks the user's newest INBOX_CAP ids, ordered by received_at descending with
    // rowid descending as the tie-break, and every other row of that user is deleted. For example,
    // with 201 rows the single oldest is removed. userId is bound twice, once for the outer filter
    // and once for the subquery.
    m_local.database().execute(
        QStringLiteral("DELETE FROM notification_inbox WHERE user_id = ? AND id NOT IN (SELECT id FROM "
                       "notification_inbox WHERE user_id = ? ORDER BY received_at DESC, rowid DESC LIMIT ?)"),
        {userId, userId, INBOX_CAP});
}

void InboxStorage::insertInboxNotification(const QString& userId, const IncomingNotification& notification)
{
    // The result of insert is not checked, so the trim runs even for a duplicate id; the trim only
    // removes rows beyond the cap.
    insert(userId, notification);
    trim(userId);
}

QStringList InboxStorage::insertBackfilledInboxNotifications(const QString& userId,
                                                             const QList<IncomingNotification>& notifications)
{
    QStringList added;
    // An empty batch returns before any statement runs, including the trim.
    if (notifications.isEmpty())
        return added;
    // An insert that throws ends the loop before the trim, and the rows inserted before it stay
    // stored.
    for (const IncomingNotification& notification : notifications) {
        if (insert(userId, notification))
            added.append(notification.id);
    }
    // The batch is trimmed once, after every insert. A trim failure is only logged, so the
    // collected ids still reach the caller. A new row older than the newest INBOX_CAP is removed
    // here but stays in the returned list.
    detail::logFailure(QStringLiteral("[db] insertBackfilledInboxNotifications: trim failed:"), [&] { trim(userId); });
    return added;
}

QList<InboxNotification> InboxStorage::listInboxNotifications(const QString& userId)
{
    return detail::valueOrLogged(QStringLiteral("[db] listInboxNotifications failed:"), QList<InboxNotification>{}, [&] {
        // The same order and limit as trim, so the listing shows at most INBOX_CAP rows even when
        // an earlier trim failed.
        const QList<Row> rows = m_local.database().query(
            QStringLiteral("SELECT id, type, data, received_at, read_at FROM notification_inbox WHERE user_id = ? "
                           "ORDER BY received_at DESC, rowid DESC LIMIT ?"),
            {userId, INBOX_CAP});
        QList<InboxNotification> notifications;
        for (const Row& row : rows) {
            // A NULL read_at arrives as an invalid QVariant, whose isNull() is true, and becomes
            // an unread entry.
            const QVariant readAt = row[QStringLiteral("read_at")];
            notifications.append({row[QStringLiteral("id")].toString(), row[QStringLiteral("type")].toString(),
                                  storedObject(row[QStringLiteral("data")]),
                                  timeFromMs(row[QStringLiteral("received_at")]),
                                  readAt.isNull() ? std::nullopt : std::optional<QDateTime>(timeFromMs(readAt))});
        }
        return notifications;
    });
}

void InboxStorage::markInboxNotificationRead(const QString& userId, const QString& id, const QDateTime& time)
{
    // The read_at IS NULL guard keeps the first read time, so a repeated call affects no rows. An
    // unknown id, or an id belonging to another user, changes nothing and does not throw.
    m_local.database().execute(
        QStringLiteral("UPDATE notification_inbox SET read_at = ? WHERE user_id = ? AND id = ? AND read_at IS NULL"),
        {time.toMSecsSinceEpoch(), userId, id});
}

void InboxStorage::markAllInboxNotificationsRead(const QString& userId, const QDateTime& time)
{
    // Only the user's unread rows take the time; rows already read keep their earlier read_at.
    m_local.database().execute(
        QStringLiteral("UPDATE notification_inbox SET read_at = ? WHERE user_id = ? AND read_at IS NULL"),
        {time.toMSecsSinceEpoch(), userId});
}

void InboxStorage::deleteInboxNotification(const QString& userId, const QString& id)
{
    m_local.database().execute(QStringLiteral("DELETE FROM notification_inbox WHERE user_id = ? AND id = ?"),
                               {userId, id});
}

std::optional<QDateTime> InboxStorage::getBackfillCursor(const QString& userId)
{
    return detail::valueOrLogged(QStringLiteral("[db] getBackfillCursor failed:"), std::optional<QDateTime>{}, [&] {
        // With no cursor row, queryValue returns an invalid QVariant, which the isNull check turns
        // into nullopt.
        const QVariant cursor = m_local.database().queryValue(
            QStringLiteral("SELECT cursor_at FROM notification_backfill_cursor WHERE user_id = ?"), {userId});
        return cursor.isNull() ? std::nullopt : std::optional<QDateTime>(timeFromMs(cursor));
    });
}

void InboxStorage::advanceBackfillCursor(const QString& userId, const QDateTime& time)
{
    // An upsert keyed on user_id. MAX keeps the later of the stored and the new time, so a stored
    // 5000 ms with a new 3000 ms stays 5000 ms.
    m_local.database().execute(
        QStringLiteral("INSERT INTO notification_backfill_cursor (user_id, cursor_at) VALUES (?, ?) "
                       "ON CONFLICT(user_id) DO UPDATE SET cursor_at = MAX(cursor_at, excluded.cursor_at)"),
        {userId, time.toMSecsSinceEpoch()});
}

void InboxStorage::clearBackfillCursor(const QString& userId)
{
    // After this, getBackfillCursor returns nullopt for the user until the next advance.
    m_local.database().execute(QStringLiteral("DELETE FROM notification_backfill_cursor WHERE user_id = ?"), {userId});
}

} // namespace sapor
