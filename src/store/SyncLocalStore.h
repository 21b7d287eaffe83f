#pragma once

#include "store/Database.h"

#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace sapor {

// A server call waiting in the offline queue.
struct QueuedRpc
{
    QString id;
    QString fn;
    QJsonObject args;  // an object; stored text that is not one reads as {}
    QString enqueuedAt; // ISO 8601 UTC
    qint64 sequence = 0; // the replay order: grows with every enqueue, whatever the clock does
};

// What the sync engine may do to the local file, and nothing more, so tests can hand it a fake.
class SyncLocalStore
{
public:
    virtual ~SyncLocalStore() = default;

    // Pending rows of a sync table that are not dead-lettered. Logs; empty on failure.
    virtual QList<Row> getPendingSync(const QString& table) = 0;
    // Clears the flag, stamps synced_at and forgets the row's failures. Logs.
    virtual void clearPendingSync(const QString& table, const QString& id) = 0;
    // Logs.
    virtual void hardDeleteRow(const QString& table, const QString& id) = 0;
    // Throws.
    virtual std::optional<Row> readRow(const QString& table, const QString& id) = 0;
    // Counts one more failed push of the row; returns the count. Throws.
    virtual int markRowAttempt(const QString& table, const QString& id) = 0;
    // Gives up on the row (it stays pending). Logs.
    virtual void deadLetterRow(const QString& table, const QString& id, const QString& error) = 0;

    // Replayable calls in the order they were enqueued. Logs; empty on failure.
    virtual QList<QueuedRpc> getQueuedRpcs() = 0;
    // Logs.
    virtual void removeQueuedRpc(const QString& id) = 0;
    // Counts one more failed replay; returns the count (0 when the entry is gone). Throws.
    virtual int markRpcAttempt(const QString& id) = 0;
    // Logs.
    virtual void deadLetterRpc(const QString& id, const QString& error) = 0;
};

} // namespace sapor
