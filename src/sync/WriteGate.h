#pragma once

#include "store/SyncLocalStore.h"

#include <atomic>
#include <memory>

namespace sapor {

// Open while the engine run that started some work lasts. Stopping the engine closes it, so
// work still in flight (a step abandoned at its deadline, say) writes nothing more to the mirror.
// Copies share one gate, which may be read on any thread.
class WriteGate
{
public:
    WriteGate() : m_open(std::make_shared<std::atomic<bool>>(true)) {}
    bool isOpen() const { return m_open->load(); }
    void close() const { m_open->store(false); }

private:
    std::shared_ptr<std::atomic<bool>> m_open;
};

// The local store as the work of one engine run sees it: writes pass only while its gate is
// open; once closed they do nothing, and counting a failure throws.
class GatedLocalStore final : public SyncLocalStore
{
public:
    GatedLocalStore(SyncLocalStore& inner, WriteGate gate) : m_inner(inner), m_gate(std::move(gate)) {}

    QList<Row> getPendingSync(const QString& table) override { return m_inner.getPendingSync(table); }
    std::optional<Row> readRow(const QString& table, const QString& id) override { return m_inner.readRow(table, id); }
    QList<QueuedRpc> getQueuedRpcs() override { return m_inner.getQueuedRpcs(); }

    void clearPendingSync(const QString& table, const QString& id) override;
    void hardDeleteRow(const QString& table, const QString& id) override;
    int markRowAttempt(const QString& table, const QString& id) override;
    void deadLetterRow(const QString& table, const QString& id, const QString& error) override;
    void removeQueuedRpc(const QString& id) override;
    int markRpcAttempt(const QString& id) override;
    void deadLetterRpc(const QString& id, const QString& error) override;

private:
    void throwWhenClosed() const;

    SyncLocalStore& m_inner;
    WriteGate m_gate;
};

} // namespace sapor
