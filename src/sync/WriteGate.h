#pragma once

#include "store/SyncLocalStore.h"

#include <atomic>
#include <memory>

namespace sapor {

// Open while the run that started some work lasts. Closing it (the engine stopping, a cycle
// abandoned at its deadline) means work still in flight writes nothing more to the mirror. A
// child gate is open only while its parent is too. Copies share one gate, which may be read on
// any thread.
class WriteGate
{
public:
    WriteGate() : m_state(std::make_shared<State>()) {}
    bool isOpen() const
    {
        for (const State* state = m_state.get(); state; state = state->parent.get()) {
            if (!state->open.load())
                return false;
        }
        return true;
    }
    void close() const { m_state->open.store(false); }
    // A gate of its own that also closes with this one.
    WriteGate child() const
    {
        WriteGate gate;
        gate.m_state->parent = m_state;
        return gate;
    }

private:
    struct State
    {
        std::atomic<bool> open = true;
        std::shared_ptr<const State> parent;
    };
    std::shared_ptr<State> m_state;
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
