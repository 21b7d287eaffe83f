#pragma once

#include "core/Completion.h"
#include "sync/PushTables.h"
#include "sync/RowPush.h"
#include "sync/RpcQueueDrain.h"
#include "sync/WriteGate.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <map>
#include <memory>
#include <optional>

namespace sapor {

class BackendClient;
class OnlineStatus;
class SyncLocalStore;

struct SyncEngineSettings
{
    int intervalMs = 300000;
    int userFetchTimeoutMs = 5000;
    int connectivityDebounceMs = 1000;
    int cycleTimeoutMs = 120000;
    QString label = QStringLiteral("sync");
};

struct SyncEngineState
{
    bool isRunning = false;
    bool isSyncing = false;
    std::optional<QDateTime> lastSyncAt;
    std::optional<QString> lastError;
};

// Everything an engine is built from.
struct SyncEngineConfig
{
    BackendClient* backend = nullptr;
    SyncLocalStore* localStore = nullptr;
    QList<PushTable> pushTables;
    // Pulls the user's rows; writes only while the gate is open.
    std::function<QCoro::Task<void>(QString userId, WriteGate gate)> pull;
    // The id of the user the backend sees behind the session; nothing (or a throw) when none.
    std::function<QCoro::Task<std::optional<QString>>()> fetchUserId;
    // Unset: always online.
    OnlineStatus* connectivity = nullptr;
    PushHooks pushHooks;
    RpcHooks rpcHooks;
    SyncEngineSettings settings;
};

// Runs sync cycles: drain the call queue, push, drain again if the first drain stopped, pull.
// Cycles never overlap; explicit requests during a cycle coalesce into one follow-up. Runs on
// the logic thread; every state change goes to the listeners.
class SyncEngine : public QObject
{
    Q_OBJECT
public:
    using Listener = std::function<void(const SyncEngineState&)>;

    // Throws AppError "[<label>] ..." for an invalid setting or an engine with nothing to do.
    explicit SyncEngine(SyncEngineConfig config, QObject* parent = nullptr);
    ~SyncEngine() override;

    const SyncEngineState& state() const { return m_state; }
    const SyncEngineSettings& settings() const { return m_config.settings; }

    // Timers, the connectivity trigger and a first cycle when online. A no-op while running.
    void start();
    // Stops timers and the trigger and drops a waiting follow-up. A cycle in flight runs to its
    // end but writes nothing more to the mirror.
    void stop();
    // Runs a cycle now, or once more after the one in progress; resolves when it has ended.
    QCoro::Task<void> syncOnce();
    // Runs or joins a cycle when online; logs and returns when offline.
    QCoro::Task<void> syncIfConnected();

    // Returns the function that removes the listener.
    std::function<void()> subscribe(Listener listener);

private:
    QCoro::Task<void> runOrJoin();
    std::shared_ptr<Completion> startCycles();
    QCoro::Task<void> driveCycles();
    QCoro::Task<void> runCycle();
    QCoro::Task<void> runSteps(WriteGate gate, QDeadlineTimer deadline);
    void onConnectivityChanged(bool online);
    void update(const std::function<void(SyncEngineState&)>& change);
    QString prefix() const { return QLatin1Char('[') + m_config.settings.label + QLatin1Char(']'); }

    SyncEngineConfig m_config;
    SyncEngineState m_state;
    WriteGate m_gate;
    quint64 m_generation = 0;
    std::shared_ptr<Completion> m_current;
    std::shared_ptr<Completion> m_followUp;
    QTimer m_interval;
    QTimer m_debounce;
    QMetaObject::Connection m_connectivitySubscription;
    std::map<quint64, Listener> m_listeners;
    quint64 m_nextListenerId = 0;
};

} // namespace sapor
