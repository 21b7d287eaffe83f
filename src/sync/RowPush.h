#pragma once

#include "store/SyncLocalStore.h"
#include "sync/PushTables.h"
#include "sync/WriteGate.h"

#include <QCoroTask>

#include <exception>
#include <functional>

namespace sapor {

class BackendClient;

// What the push reports as it goes.
struct PushHooks
{
    std::function<void(const QString& table, const Row& row, const std::exception& error)> onPushError;
    std::function<void(const QString& table, int count)> onPushed;
    std::function<void(const QString& table, const Row& row, const std::exception& error)> onRowDeadLetter;
};

// Carries pending rows to the backend, table by table: tombstones become deletes, other rows one
// batch upsert (row by row after a batch failed). Accepted rows are cleared unless edited during
// the round trip; refusals of the counted classes are counted and dead-lettered at their cap.
// Once the gate closes no further request is sent.
class RowPush
{
public:
    RowPush(SyncLocalStore& store, BackendClient& backend, QList<PushTable> tables, PushHooks hooks, QString label,
            WriteGate gate = {});

    // Never throws for a row or a table.
    QCoro::Task<void> pushPendingRows();

private:
    enum class Kind { Record, Tombstone };

    QCoro::Task<void> pushTable(const PushTable& table);
    QCoro::Task<void> pushDeletes(const PushTable& table, QList<Row> tombstones);
    QCoro::Task<void> batchUpsert(const PushTable& table, QList<Row> rows);
    QCoro::Task<void> upsert(const PushTable& table, QJsonValue body, const QStringList& columns);
    void settle(const QString& table, const Row& sent);
    void handleRowFailure(const QString& table, Kind kind, const Row& row, const QString& id,
                          const std::exception& error);
    QString prefix(const QString& table, std::optional<Kind> kind = {}, const QString& id = {}) const;

    SyncLocalStore& m_store;
    BackendClient& m_backend;
    QList<PushTable> m_tables;
    PushHooks m_hooks;
    QString m_label;
    WriteGate m_gate;
};

} // namespace sapor
