#pragma once

#include "store/InboxStorage.h"

#include <QObject>

#include <functional>
#include <optional>

namespace sapor {

// The local inbox of notifications in memory, newest first, owned by one user at a time. Every
// action first checks the owner and the caller's "still current" test; a late result (the
// generation raised at sign-out, the owner changed, the caller no longer current) is dropped,
// and what it stored is removed again.
class NotificationInboxStore final : public QObject
{
    Q_OBJECT
public:
    struct State
    {
        QList<InboxNotification> entries;
        int unreadCount = 0;
        std::optional<QString> ownerId;
    };

    // Whether the caller (a subscription, a backfill pass) still wants its result applied.
    using IsCurrent = std::function<bool()>;

    // The server's id and creation time of a live notification.
    struct ReceiveMeta
    {
        QString id;
        QDateTime receivedAt;
    };

    explicit NotificationInboxStore(InboxStorage& storage, QObject* parent = nullptr);

    const State& state() const { return m_state; }
    quint64 generation() const { return m_generation; }

    // Reads the stored inbox of the user into memory.
    void load(const QString& userId);
    // Stores and lists one live notification; a failed store is logged and the entry still shown.
    void receive(const QString& userId, const QString& type, const QJsonObject& data, const IsCurrent& isCurrent,
                 const std::optional<ReceiveMeta>& meta);
    // Stores fetched notifications (oldest first), lists the new ones as unread and advances the
    // cursor when they were all stored.
    void backfill(const QString& userId, const QList<IncomingNotification>& rows, const IsCurrent& isCurrent,
                  const std::optional<QDateTime>& cursor);
    std::optional<QDateTime> backfillCursor(const QString& userId);
    void markRead(const QString& userId, const QString& id);
    void markAllRead(const QString& userId);

    // Sign-out: raises the generation and returns to the initial state.
    void reset();

Q_SIGNALS:
    void changed();

private:
    // Takes ownership for the user; false when another user owns the inbox.
    bool claimOwner(const QString& userId);
    bool isStale(quint64 generation, const QString& userId, const IsCurrent& isCurrent) const;
    void merge(const QList<InboxNotification>& incoming);
    void setEntries(QList<InboxNotification> entries);

    InboxStorage& m_storage;
    State m_state;
    quint64 m_generation = 0;
};

inline const NotificationInboxStore::State initialNotificationInboxState{};

// The process-wide store, installed by the application at start-up.
NotificationInboxStore& useNotificationInboxStore();
void installNotificationInboxStore(NotificationInboxStore* store);

} // namespace sapor
