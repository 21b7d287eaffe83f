#pragma once

#include "store/SyncLocalStore.h"
#include "sync/WriteGate.h"

#include <QCoroTask>

#include <exception>
#include <functional>

namespace sapor {

class BackendClient;

inline constexpr int MAX_RPC_RETRIES = 5;

struct RpcHooks
{
    std::function<void(const QString& fn)> onRpcReplayed;
    std::function<void(const QueuedRpc& entry, const std::exception& error)> onRpcError;
    std::function<void(const QueuedRpc& entry, const std::exception& error)> onRpcDeadLetter;
};

// Replays the offline call queue in enqueue order. Once the gate closes no further call is sent.
class RpcQueueDrain
{
public:
    RpcQueueDrain(SyncLocalStore& store, BackendClient& backend, RpcHooks hooks, QString label, WriteGate gate = {});

    // True when the queue was drained or nothing could be done; false when it stopped at a call.
    // Before the push a failure only defers; after it, failures are counted and a call failing
    // for the MAX_RPC_RETRIES-th time is dead-lettered so the calls behind it can go.
    QCoro::Task<bool> drainRpcQueue(bool afterPush);

private:
    // False when the drain has to stop here.
    bool handleFailure(const QueuedRpc& entry, const std::exception& error);
    QString prefix() const;

    SyncLocalStore& m_store;
    BackendClient& m_backend;
    RpcHooks m_hooks;
    QString m_label;
    WriteGate m_gate;
};

} // namespace sapor
