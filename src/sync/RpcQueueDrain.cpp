/*
 * Replays the locally queued RPC calls in sequence order and removes each call from the queue once
 * the backend accepts it. drainRpcQueue reads and sorts the queue, then sends the calls one at a
 * time. When a call fails, handleFailure counts the attempt and decides whether the drain stops or
 * skips past that call.
 */
#include "sync/RpcQueueDrain.h"

#include "backend/BackendClient.h"
#include "sync/FailureClass.h"

#include <QDebug>

#include <algorithm>

namespace sapor {

RpcQueueDrain::RpcQueueDrain(SyncLocalStore& store, BackendClient& backend, RpcHooks hooks, QString label,
                             WriteGate gate)
    : m_store(store), m_backend(backend), m_hooks(std::move(hooks)), m_label(std::move(label)), m_gate(std::move(gate))
{
}

QString RpcQueueDrain::prefix() const
{
    return QLatin1Char('[') + m_label + QLatin1Char(']');
}

QCoro::Task<bool> RpcQueueDrain::drainRpcQueue(bool afterPush)
{
    QList<QueuedRpc> entries;
    try {
        entries = m_store.getQueuedRpcs();
    } catch (const std::exception& error) {
        qWarning().noquote() << prefix() << "failed to read RPC queue:" << errorText(error);
        // When the queue cannot be read, true is returned, since nothing could be done.
        co_return true;
    }
    // A stable sort keeps the store's order for calls with equal sequence numbers.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QueuedRpc& a, const QueuedRpc& b) { return a.sequence < b.sequence; });

    for (const QueuedRpc& entry : entries) {
        if (!m_gate.isOpen())
            co_return false;
        try {
            co_await m_backend.rpc(entry.fn, entry.args);
        } catch (const std::exception& error) {
            // Before the push, the first failure ends the drain uncounted, leaving the queue as it
            // was.
            if (!afterPush) {
                qDebug().noquote() << prefix() << "not ready before the push, deferring:" << errorText(error);
                co_return false;
            }
            if (!handleFailure(entry, error))
                co_return false;
            continue;
        }
        // A call leaves the queue only after the backend accepted it.
        m_store.removeQueuedRpc(entry.id);
        if (m_hooks.onRpcReplayed)
            m_hooks.onRpcReplayed(entry.fn);
        qDebug().noquote() << prefix() << QStringLiteral("replayed RPC %1 (%2)").arg(entry.fn, entry.id);
    }
    co_return true;
}

bool RpcQueueDrain::handleFailure(const QueuedRpc& entry, const std::exception& error)
{
    const auto reportError = [&] {
        if (m_hooks.onRpcError)
            m_hooks.onRpcError(entry, error);
    };
    int attempts = 0;
    try {
        attempts = m_store.markRpcAttempt(entry.id);
    } catch (const std::exception& countError) {
        qWarning().noquote() << prefix() << "failed to record RPC attempt for " + entry.id << errorText(countError);
        reportError();
        return false;
    }
    // With a limit of 5, attempts 1 to 4 halt the drain by returning false. Attempt 5 dead-letters
    // the call and returns true, so the drain goes on to the next call.
    if (attempts >= MAX_RPC_RETRIES) {
        qWarning().noquote() << prefix() << QStringLiteral("exhausted %1 retries, dead-lettering:").arg(MAX_RPC_RETRIES)
                             << errorText(error);
        m_store.deadLetterRpc(entry.id, errorText(error));
        if (m_hooks.onRpcDeadLetter)
            m_hooks.onRpcDeadLetter(entry, error);
        return true;
    }
    qWarning().noquote() << prefix()
                         << QStringLiteral("failed (attempt %1/%2), halting drain:").arg(attempts).arg(MAX_RPC_RETRIES)
                         << errorText(error);
    reportError();
    return false;
}

} // namespace sapor
