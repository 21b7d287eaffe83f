/*
 * Validates the engine's configuration and runs its sync cycles. Each cycle fetches the user id,
 * drains the queued calls, pushes pending rows, drains again if the first drain returned false,
 * then pulls, with every step limited by what remains of the cycle's deadline. Callers reach
 * cycles through runOrJoin, which joins the cycle in flight, or through syncOnce, which queues one
 * follow-up shared by every request made during a cycle; driveCycles runs that follow-up next and
 * completes each Completion that callers await. Each cycle writes through a child of m_gate,
 * closed when the cycle ends or the engine stops. Every state change goes through update, which
 * hands a snapshot to each listener.
 */
#include "sync/SyncEngine.h"

#include "core/AppError.h"
#include "core/Clock.h"
#include "core/Connectivity.h"
#include "sync/FailureClass.h"

#include <QDeadlineTimer>
#include <QDebug>

#include <algorithm>

namespace sapor {

namespace {

using std::chrono::milliseconds;

// Throws an AppError that names the setting and its value when the value is zero or negative; e.g.
// intervalMs 0 under label "sync" gives "[sync] intervalMs must be a positive number (got 0)".
void requirePositive(const QString& label, const char* name, int value)
{
    if (value <= 0)
        throw AppError(QStringLiteral("[%1] %2 must be a positive number (got %3)").arg(label, QLatin1String(name)).arg(value));
}

void validate(const SyncEngineConfig& config)
{
    const SyncEngineSettings& settings = config.settings;
    requirePositive(settings.label, "intervalMs", settings.intervalMs);
    requirePositive(settings.label, "userFetchTimeoutMs", settings.userFetchTimeoutMs);
    // Zero is allowed here: onConnectivityChanged then syncs at once instead of starting the
    // debounce timer.
    if (settings.connectivityDebounceMs < 0)
        throw AppError(QStringLiteral("[%1] connectivityDebounceMs must be >= 0 (got %2)")
                           .arg(settings.label)
                           .arg(settings.connectivityDebounceMs));
    requirePositive(settings.label, "cycleTimeoutMs", settings.cycleTimeoutMs);
    // An engine with no push tables and no pull handler would have nothing to do, so construction
    // fails.
    if (config.pushTables.isEmpty() && !config.pull)
        throw AppError(QStringLiteral("[%1] config must provide at least one pushTable or a pull handler").arg(settings.label));
    if (!config.backend || !config.localStore || !config.fetchUserId)
        throw AppError(QStringLiteral("[%1] config must provide a backend, a local store and a user check").arg(settings.label));
}

AppError timedOut(const QString& step, qint64 ms)
{
    return AppError(QStringLiteral("[sync] %1 timed out after %2ms").arg(step).arg(ms));
}

// The hooks as one cycle's push calls them: once its gate has closed, nothing more is reported,
// so a stopped or abandoned cycle leaves no failure behind for the next session to show.
PushHooks gatedHooks(const PushHooks& hooks, const WriteGate& gate)
{
    // Each wrapped hook checks at call time, not at wrap time, so a hook that is empty, or called
    // after the cycle's gate has closed, does nothing.
    const auto gated = [gate](auto hook) {
        return [gate, hook](const auto&... arguments) {
            if (hook && gate.isOpen())
                hook(arguments...);
        };
    };
    return {gated(hooks.onPushError), gated(hooks.onPushed), gated(hooks.onRowDeadLetter)};
}

// What one cycle's steps work with. Shared, so a step abandoned at its deadline keeps it alive.
struct CycleWork
{
    // store is declared before push and drain, and both are built from it; member initialisation
    // follows declaration order, so reordering the fields would hand them an unbuilt store.
    CycleWork(const SyncEngineConfig& config, const WriteGate& gate)
        : store(*config.localStore, gate),
          push(store, *config.backend, config.pushTables, gatedHooks(config.pushHooks, gate), config.settings.label, gate),
          drain(store, *config.backend, config.rpcHooks, config.settings.label, gate)
    {
    }
    GatedLocalStore store;
    RowPush push;
    RpcQueueDrain drain;
};

// A throwing user fetch counts as "no user", so runSteps skips the cycle instead of failing it.
QCoro::Task<std::optional<QString>> userOrNothing(std::function<QCoro::Task<std::optional<QString>>()> fetch)
{
    try {
        co_return co_await fetch();
    } catch (const std::exception&) {
        co_return std::nullopt;
    }
}

// The shared_ptr is taken by value so this coroutine's frame owns the work; if withDeadline
// abandons the step, the store, push and drain it uses stay alive until it finishes.
QCoro::Task<bool> drainStep(std::shared_ptr<CycleWork> work, bool afterPush)
{
    co_return co_await work->drain.drainRpcQueue(afterPush);
}

QCoro::Task<void> pushStep(std::shared_ptr<CycleWork> work)
{
    co_await work->push.pushPendingRows();
}

} // namespace

// validate runs on the moved-in config, so a bad config throws before any timer is wired. Interval
// ticks go through syncIfConnected, which skips when offline; the debounce timer calls runOrJoin
// directly because it fires only after connectivity came back.
SyncEngine::SyncEngine(SyncEngineConfig config, QObject* parent) : QObject(parent), m_config(std::move(config))
{
    validate(m_config);
    m_interval.setInterval(m_config.settings.intervalMs);
    m_debounce.setSingleShot(true);
    connect(&m_interval, &QTimer::timeout, this, [this] { (void)syncIfConnected(); });
    connect(&m_debounce, &QTimer::timeout, this, [this] {
        qDebug().noquote() << prefix()
                           << QStringLiteral("connectivity restored (debounced %1ms), syncing")
                                  .arg(m_config.settings.connectivityDebounceMs);
        (void)runOrJoin();
    });
}

// Closing the gate keeps an in-flight cycle from writing after destruction, and a waiting
// follow-up is completed so its awaiters do not hang.
SyncEngine::~SyncEngine()
{
    m_gate.close();
    if (std::shared_ptr<Completion> followUp = std::exchange(m_followUp, nullptr))
        followUp->complete();
}

// Ids only grow and are never reused, so each returned function removes only its own listener; the
// QPointer makes a call after the engine is gone do nothing.
std::function<void()> SyncEngine::subscribe(Listener listener)
{
    const quint64 id = m_nextListenerId++;
    m_listeners.emplace(id, std::move(listener));
    return [self = QPointer<SyncEngine>(this), id] {
        if (self)
            self->m_listeners.erase(id);
    };
}

// The state and the listener map are copied before calling out, so a listener that unsubscribes
// during the loop cannot break the iteration; a throwing listener is logged and the others still
// run.
void SyncEngine::update(const std::function<void(SyncEngineState&)>& change)
{
    change(m_state);
    const SyncEngineState snapshot = m_state;
    const std::map<quint64, Listener> listeners = m_listeners;
    for (const auto& [id, listener] : listeners) {
        try {
            listener(snapshot);
        } catch (const std::exception& error) {
            qWarning().noquote() << prefix() << "state listener threw" << errorText(error);
        }
    }
}

void SyncEngine::start()
{
    if (m_state.isRunning)
        return;
    // A fresh WriteGate replaces the one closed by a previous stop, so cycles after a restart can
    // write again.
    m_gate = WriteGate();
    if (m_config.connectivity)
        m_connectivitySubscription = connect(m_config.connectivity, &OnlineStatus::onlineChanged, this,
                                             &SyncEngine::onConnectivityChanged);
    m_interval.start();
    update([](SyncEngineState& state) { state.isRunning = true; });
    // The first sync runs as a detached coroutine; its exceptions are logged here, so start itself
    // does not throw because of the cycle.
    [](QPointer<SyncEngine> self) -> QCoro::Task<void> {
        try {
            co_await self->syncIfConnected();
        } catch (const std::exception& error) {
            qWarning().noquote() << "initial sync failed:" << errorText(error);
        }
    }(this);
}

void SyncEngine::stop()
{
    m_interval.stop();
    m_debounce.stop();
    disconnect(m_connectivitySubscription);
    // The in-flight cycle is not cancelled: closing m_gate stops its writes, and the dropped
    // follow-up is completed so whoever awaits it resolves. The new generation is what driveCycles
    // compares a follow-up against.
    ++m_generation;
    m_gate.close();
    if (std::shared_ptr<Completion> followUp = std::exchange(m_followUp, nullptr))
        followUp->complete();
    update([](SyncEngineState& state) { state.isRunning = false; });
}

void SyncEngine::onConnectivityChanged(bool online)
{
    if (!online)
        return;
    if (m_config.settings.connectivityDebounceMs == 0) {
        qDebug().noquote() << prefix() << "connectivity restored, syncing";
        (void)runOrJoin();
        return;
    }
    // Restarting the single-shot timer means several online flips within connectivityDebounceMs
    // (1000 by default) start one cycle.
    m_debounce.start(m_config.settings.connectivityDebounceMs);
}

QCoro::Task<void> SyncEngine::syncIfConnected()
{
    if (m_config.connectivity && !m_config.connectivity->isOnline()) {
        qDebug().noquote() << prefix() << "offline, skipping sync";
        co_return;
    }
    co_await runOrJoin();
}

QCoro::Task<void> SyncEngine::runOrJoin()
{
    // (Kept out of the co_await expression: g++ 12 mis-evaluates a conditional there.)
    std::shared_ptr<Completion> cycle = m_current;
    if (!cycle)
        cycle = startCycles();
    co_await waitFor(std::move(cycle));
}

// A request during a cycle does not join it: all such requests share one follow-up Completion, so
// three calls during one cycle give one more cycle, awaited by all three.
QCoro::Task<void> SyncEngine::syncOnce()
{
    if (!m_current) {
        co_await waitFor(startCycles());
        co_return;
    }
    if (!m_followUp)
        m_followUp = std::make_shared<Completion>(m_generation);
    co_await waitFor(m_followUp);
}

std::shared_ptr<Completion> SyncEngine::startCycles()
{
    // m_current must be set before driveCycles starts, because its loop reads it at once;
    // driveCycles is not awaited, and callers wait on the returned Completion.
    m_current = std::make_shared<Completion>(m_generation);
    std::shared_ptr<Completion> first = m_current;
    (void)driveCycles();
    return first;
}

QCoro::Task<void> SyncEngine::driveCycles()
{
    QPointer<SyncEngine> self(this);
    for (;;) {
        // Held here too: an engine destroyed during the cycle still resolves whoever waits for it.
        const std::shared_ptr<Completion> running = m_current;
        co_await runCycle();
        if (!self) {
            running->complete();
            co_return;
        }
        // The follow-up becomes m_current before finished is completed, so a caller woken by that
        // completion who calls runOrJoin joins the follow-up instead of starting an overlapping
        // cycle.
        std::shared_ptr<Completion> finished = std::exchange(m_current, nullptr);
        std::shared_ptr<Completion> next = std::exchange(m_followUp, nullptr);
        if (next)
            m_current = next;
        finished->complete();
        // self is checked again because completing finished can resume awaiters that destroy the
        // engine.
        if (!self || !next)
            co_return;
        // A stop while the follow-up waited resolves it without running it.
        if (next->generation() != m_generation) {
            if (m_current == next)
                m_current = nullptr;
            next->complete();
            co_return;
        }
    }
}

QCoro::Task<void> SyncEngine::runCycle()
{
    QPointer<SyncEngine> self(this);
    // One deadline spans the whole cycle, 120000 ms by default, shared by all its steps.
    const QDeadlineTimer deadline(m_config.settings.cycleTimeoutMs);
    // This cycle's own gate: closed by a stop, and closed when the cycle ends, on time or not, so
    // a step abandoned at the deadline writes nothing after the next cycle has begun.
    const WriteGate gate = m_gate.child();
    update([](SyncEngineState& state) {
        state.isSyncing = true;
        state.lastError.reset();
    });
    std::optional<QString> failure;
    try {
        co_await runSteps(gate, deadline);
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    // The gate closes even after success, so late writes from a step abandoned at its deadline are
    // refused; self is checked next because the awaited steps may outlive the engine.
    gate.close();
    if (!self)
        co_return;
    if (failure)
        qWarning().noquote() << prefix() << "sync failed:" << *failure;
    update([&failure](SyncEngineState& state) {
        if (failure)
            state.lastError = failure;
        state.isSyncing = false;
    });
}

QCoro::Task<void> SyncEngine::runSteps(WriteGate gate, QDeadlineTimer deadline)
{
    QPointer<SyncEngine> self(this);
    // Floor of 1 ms: once the deadline has passed, remainingTime gives 0, and each later step gets
    // a 1 ms limit instead of zero.
    const auto timeLeft = [&deadline] { return std::max<qint64>(deadline.remainingTime(), 1); };

    // The user fetch gets the smaller of its own limit and the time left: with userFetchTimeoutMs
    // 5000 and 3000 ms left, the limit is 3000.
    const qint64 userLimit = std::min<qint64>(m_config.settings.userFetchTimeoutMs, timeLeft());
    const std::optional<QString> userId = co_await withDeadline(
        userOrNothing(m_config.fetchUserId), milliseconds(userLimit), timedOut(QStringLiteral("supabase.auth.getUser"), userLimit));
    if (!self)
        co_return;
    if (!userId) {
        qDebug().noquote() << prefix() << "no user logged in, skipping sync";
        co_return;
    }

    const auto work = std::make_shared<CycleWork>(m_config, gate);
    qint64 limit = timeLeft();
    const bool drained = co_await withDeadline(drainStep(work, false), milliseconds(limit),
                                               timedOut(QStringLiteral("rpc drain"), limit));
    limit = timeLeft();
    co_await withDeadline(pushStep(work), milliseconds(limit), timedOut(QStringLiteral("push"), limit));
    if (!drained) {
        limit = timeLeft();
        co_await withDeadline(drainStep(work, true), milliseconds(limit),
                              timedOut(QStringLiteral("rpc drain after push"), limit));
    }
    if (!self)
        co_return;
    if (m_config.pull) {
        limit = timeLeft();
        co_await withDeadline(m_config.pull(*userId, gate), milliseconds(limit), timedOut(QStringLiteral("pull"), limit));
    }
    if (!self)
        co_return;
    // A stop during the steps closes the gate; the cycle then ends without setting lastSyncAt, so
    // a cycle cut short never counts as a completed sync.
    if (!gate.isOpen()) {
        qDebug().noquote() << prefix() << "sync stopped before it completed";
        co_return;
    }
    const qint64 now = appClock().nowMs();
    update([now](SyncEngineState& state) { state.lastSyncAt = QDateTime::fromMSecsSinceEpoch(now, Qt::UTC); });
    qDebug().noquote() << prefix() << "sync completed";
}

} // namespace sapor
