#pragma once

#include "store/SyncLocalStore.h"

#include <QDateTime>

namespace sapor {

class LocalDatabase;

// A row of a sync table, named by table and id.
struct SyncRowRef
{
    QString table;
    QString rowId;
};

// A row the push gave up on, as the sync review lists it.
struct DeadLetterEntry
{
    QString table;
    QString rowId;
    std::optional<QString> lastError;
    std::optional<QString> subjectId; // the patient of a meal plan, measurement or relation row
    int attempts = 0;
    std::optional<QDateTime> deadAt;
};

// The sync engine's bookkeeping in the local file: pending flags, per-row push failures
// (sync_dead_letters), the offline call queue (sync_rpc_queue) and the counts the status shows.
// Every operation taking a table name throws "Invalid sync table: <name>" before any SQL when the
// name is not a sync table. The others either log and return a fallback or throw, as noted.
class SyncBookkeeping final : public SyncLocalStore
{
public:
    explicit SyncBookkeeping(LocalDatabase& local) : m_local(local) {}

    // Flags a local write and forgets the row's earlier failures. Logs.
    void markPendingSync(const QString& table, const QString& id);
    // Flags the row and revives it when dead-lettered, keeping its attempt count. Logs.
    void markPendingSyncCascade(const QString& table, const QString& id);

    QList<Row> getPendingSync(const QString& table) override;
    void clearPendingSync(const QString& table, const QString& id) override;
    std::optional<Row> readRow(const QString& table, const QString& id) override;
    void hardDeleteRow(const QString& table, const QString& id) override;
    int markRowAttempt(const QString& table, const QString& id) override;
    void deadLetterRow(const QString& table, const QString& id, const QString& error) override;

    // Newest dead first. Logs; empty on failure.
    QList<DeadLetterEntry> getDeadLetteredRows();
    // Makes the given dead rows pushable again with a fresh attempt count. Throws.
    void retryDeadLetteredRows(const QList<SyncRowRef>& rows);
    // Drops the local change of each given dead row: a row the backend never had is deleted with
    // its plan descendants; any other row (and every profile) loses its pending flag and
    // tombstone. Pending plan items that use a discarded custom food the backend never had can
    // never be pushed: they are given up on at once, for the review. Throws; rows handled before
    // a failure stay handled.
    void discardDeadLetteredRows(const QList<SyncRowRef>& rows);
    // Revives every dead row. Logs.
    void retryDeadLetters();
    // Forgets every failure record. Logs.
    void clearAllDeadLetters();

    // Pending rows that are not dead plus pending calls. Logs; nothing when unknown.
    std::optional<qint64> countPendingRows();
    // Every change a sign-out would lose: pending rows, dead or not, plus pending calls. Logs; -1.
    qint64 countUnpushedRows();

    // Queues a server call; returns the new entry id. Throws.
    QString enqueueRpc(const QString& fn, const QJsonObject& args);
    QList<QueuedRpc> getQueuedRpcs() override;
    void removeQueuedRpc(const QString& id) override;
    int markRpcAttempt(const QString& id) override;
    void deadLetterRpc(const QString& id, const QString& error) override;

private:
    LocalDatabase& m_local;
};

} // namespace sapor
