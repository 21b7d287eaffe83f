/*
 * Keeps the in-memory inbox of one user in step with InboxStorage. Each write action records the
 * generation before touching storage and compares it afterwards. reset raises the generation, so
 * results that arrive after a sign-out are dropped, and receive and backfill delete again the rows
 * they inserted. Entries change through merge and setEntries, which recount unread entries and
 * emit changed(). One process-wide instance is reachable through useNotificationInboxStore once it
 * is installed.
 */
#include "backend/notifications/NotificationInboxStore.h"

#include "core/Clock.h"
#include "core/Uuid.h"

#include <QHash>
#include <algorithm>

namespace sapor {

namespace {

// Null until installNotificationInboxStore sets it.
NotificationInboxStore* processStore = nullptr;

// Rows from storage or the server start unread; merge keeps any readAt that an existing entry
// already has.
InboxNotification unread(const IncomingNotification& row)
{
    return {row.id, row.type, row.data, row.receivedAt, std::nullopt};
}

} // namespace

NotificationInboxStore::NotificationInboxStore(InboxStorage& storage, QObject* parent)
    : QObject(parent), m_storage(storage)
{
}

// The first user to act on an unowned inbox becomes its owner; only reset, or load for another
// user, changes the owner afterwards.
bool NotificationInboxStore::claimOwner(const QString& userId)
{
    if (m_state.ownerId && *m_state.ownerId != userId)
        return false;
    m_state.ownerId = userId;
    return true;
}

bool NotificationInboxStore::isStale(quint64 generation, const QString& userId, const IsCurrent& isCurrent) const
{
    return generation != m_generation || m_state.ownerId != userId || !isCurrent();
}

void NotificationInboxStore::load(const QString& userId)
{
    const quint64 generation = m_generation;
    // Switching user drops the previous user's entries before reading, so two users' entries are
    // never merged.
    if (m_state.ownerId != userId) {
        m_state.entries.clear();
        m_state.ownerId = userId;
    }
    const QList<InboxNotification> stored = m_storage.listInboxNotifications(userId);
    // Checked again after the read in case the store was reset or taken over meanwhile.
    if (generation != m_generation || m_state.ownerId != userId)
        return;
    merge(stored);
}

void NotificationInboxStore::receive(const QString& userId, const QString& type, const QJsonObject& data,
                                     const IsCurrent& isCurrent, const std::optional<ReceiveMeta>& meta)
{
    // Refused before anything is stored when the caller is no longer current or another user owns
    // the inbox.
    if (!isCurrent() || !claimOwner(userId))
        return;
    const quint64 generation = m_generation;
    // With server metadata, the server's id and time are used, so a later backfill of the same row
    // merges into this entry by id; otherwise a fresh id and the app clock are used.
    const IncomingNotification entry{meta ? meta->id : newUuid(), type, data,
                                     meta ? meta->receivedAt : appClock().now()};
    bool stored = false;
    try {
        m_storage.insertInboxNotification(userId, entry);
        stored = true;
    } catch (const std::exception& error) {
        qWarning() << "[inbox] could not persist notification:" << error.what();
    }
    // Late arrival: the row written above is deleted again so storage does not keep a notice the
    // inbox never showed. Nothing is deleted when the write failed.
    if (isStale(generation, userId, isCurrent)) {
        if (stored) {
            try {
                m_storage.deleteInboxNotification(userId, entry.id);
            } catch (const std::exception& error) {
                qWarning() << "[inbox] could not remove a late notification:" << error.what();
            }
        }
        return;
    }
    merge({unread(entry)});
}

void NotificationInboxStore::backfill(const QString& userId, const QList<IncomingNotification>& rows,
                                      const IsCurrent& isCurrent, const std::optional<QDateTime>& cursor)
{
    // An empty page that carries a cursor still goes on, so the cursor can advance.
    if ((rows.isEmpty() && !cursor) || !isCurrent() || !claimOwner(userId))
        return;
    const quint64 generation = m_generation;
    QList<IncomingNotification> toShow = rows;
    QStringList inserted;
    bool stored = true;
    if (!rows.isEmpty()) {
        try {
            // Rows whose id storage does not return as inserted are left out of the display. If
            // the insert throws, every row is still shown, but the cursor stays put.
            inserted = m_storage.insertBackfilledInboxNotifications(userId, rows);
            toShow.removeIf([&inserted](const IncomingNotification& row) { return !inserted.contains(row.id); });
        } catch (const std::exception& error) {
            qWarning() << "[inbox] could not persist backfilled notifications:" << error.what();
            stored = false;
        }
    }
    if (isStale(generation, userId, isCurrent)) {
        // Only the ids this call inserted are deleted; after a failed insert the list is empty and
        // nothing is removed.
        for (const QString& id : inserted) {
            try {
                m_storage.deleteInboxNotification(userId, id);
            } catch (const std::exception& error) {
                qWarning() << "[inbox] could not remove a late notification:" << error.what();
            }
        }
        return;
    }
    QList<InboxNotification> entries;
    for (const IncomingNotification& row : toShow)
        entries.append(unread(row));
    merge(entries);
    // The cursor advances only when every row was stored, so after a failure the next pass fetches
    // the same window again.
    if (!stored || !cursor)
        return;
    try {
        m_storage.advanceBackfillCursor(userId, *cursor);
        // If the pass turned stale while the cursor was written, the cursor is cleared rather than
        // left advanced.
        if (isStale(generation, userId, isCurrent))
            m_storage.clearBackfillCursor(userId);
    } catch (const std::exception& error) {
        qWarning() << "[inbox] could not save the backfill cursor:" << error.what();
    }
}

std::optional<QDateTime> NotificationInboxStore::backfillCursor(const QString& userId)
{
    return m_storage.getBackfillCursor(userId);
}

void NotificationInboxStore::markRead(const QString& userId, const QString& id)
{
    // Storage is written first; a failed write leaves memory untouched, and a reset during the
    // write keeps the fresh state from being altered.
    const quint64 generation = m_generation;
    const QDateTime now = appClock().now();
    try {
        m_storage.markInboxNotificationRead(userId, id, now);
    } catch (const std::exception& error) {
        qWarning() << "[inbox] could not mark notification read:" << error.what();
        return;
    }
    if (generation != m_generation)
        return;
    QList<InboxNotification> entries = m_state.entries;
    for (InboxNotification& entry : entries) {
        // The first read time is kept; marking an entry again does not move it.
        if (entry.id == id && !entry.readAt)
            entry.readAt = now;
    }
    setEntries(std::move(entries));
}

void NotificationInboxStore::markAllRead(const QString& userId)
{
    const quint64 generation = m_generation;
    const QDateTime now = appClock().now();
    try {
        m_storage.markAllInboxNotificationsRead(userId, now);
    } catch (const std::exception& error) {
        qWarning() << "[inbox] could not mark notifications read:" << error.what();
        return;
    }
    if (generation != m_generation)
        return;
    QList<InboxNotification> entries = m_state.entries;
    for (InboxNotification& entry : entries) {
        if (!entry.readAt)
            entry.readAt = now;
    }
    setEntries(std::move(entries));
}

// Also clears the owner, so the next user can claim the inbox.
void NotificationInboxStore::reset()
{
    ++m_generation;
    m_state = initialNotificationInboxState;
    Q_EMIT changed();
}

void NotificationInboxStore::merge(const QList<InboxNotification>& incoming)
{
    QList<InboxNotification> entries = m_state.entries;
    // Maps id to index, so each incoming entry is matched in constant time, including duplicates
    // within the incoming list itself.
    QHash<QString, qsizetype> position;
    for (qsizetype i = 0; i < entries.size(); ++i)
        position.insert(entries[i].id, i);
    for (const InboxNotification& entry : incoming) {
        const auto found = position.constFind(entry.id);
        if (found == position.cend()) {
            position.insert(entry.id, entries.size());
            entries.append(entry);
            continue;
        }
        InboxNotification& existing = entries[*found];
        // A read time is never lost: an incoming copy without readAt takes over the existing one,
        // while every other field comes from the incoming copy.
        const std::optional<QDateTime> readAt = entry.readAt ? entry.readAt : existing.readAt;
        existing = entry;
        existing.readAt = readAt;
    }
    // Newest first; the sort is stable, so entries with equal times keep their prior order, with
    // existing entries before new ones.
    std::stable_sort(entries.begin(), entries.end(), [](const InboxNotification& a, const InboxNotification& b) {
        return a.receivedAt > b.receivedAt;
    });
    // The cap applies after sorting, so the oldest entries are the ones cut.
    if (entries.size() > INBOX_CAP)
        entries.resize(INBOX_CAP);
    setEntries(std::move(entries));
}

void NotificationInboxStore::setEntries(QList<InboxNotification> entries)
{
    m_state.entries = std::move(entries);
    m_state.unreadCount = int(std::count_if(m_state.entries.cbegin(), m_state.entries.cend(),
                                            [](const InboxNotification& entry) { return !entry.readAt; }));
    Q_EMIT changed();
}

NotificationInboxStore& useNotificationInboxStore()
{
    // The assertion only acts in debug builds.
    Q_ASSERT_X(processStore, "useNotificationInboxStore", "the application installs the inbox store at start-up");
    return *processStore;
}

void installNotificationInboxStore(NotificationInboxStore* store)
{
    processStore = store;
}

} // namespace sapor
