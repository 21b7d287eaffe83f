/*
 * Builds the application's sync engine and what surrounds it. The constructor fills a
 * SyncEngineConfig with the backend, the bookkeeping store, the push tables, a pull routed through
 * the change-aware pull, the user fetch and connectivity, then creates the engine, the status
 * store over it and the live-change trigger. Push hooks log rejections and feed the push-failure
 * list; the RPC hooks only log.
 */
#include "sync/SyncService.h"

#include "core/Clock.h"
#include "store/SyncBookkeeping.h"
#include "sync/FailureClass.h"

#include <QDebug>

namespace sapor {

namespace {

// The patient a rejected row concerns, used to group it in the review: only the three listed
// tables carry one, and a null or missing client_id gives nothing.
std::optional<QString> subjectOf(const QString& table, const Row& row)
{
    static const QStringList withPatient = {QStringLiteral("professional_clients"), QStringLiteral("meal_plans"),
                                            QStringLiteral("anthropometry")};
    const QVariant clientId = row.value(QStringLiteral("client_id"));
    if (!withPatient.contains(table) || clientId.isNull() || !clientId.isValid())
        return std::nullopt;
    return clientId.toString();
}

QString rowIdOf(const Row& row)
{
    // A row with no id, or an empty one, is reported as "(unknown)".
    const QString id = row.value(QStringLiteral("id")).toString();
    return id.isEmpty() ? QStringLiteral("(unknown)") : id;
}

RpcHooks rpcHooks()
{
    return {
        [](const QString& fn) { qDebug().noquote() << "[sync] offline RPC replayed: " + fn; },
        [](const QueuedRpc& entry, const std::exception& error) {
            qWarning().noquote() << "[sync] offline RPC " + entry.fn + " (" + entry.id + ") failed:" << errorText(error);
        },
        [](const QueuedRpc& entry, const std::exception& error) {
            qWarning().noquote() << "[sync] offline RPC " + entry.fn + " (" + entry.id + ") dead-lettered:"
                                 << errorText(error);
        },
    };
}

} // namespace

PushHooks SyncService::pushHooks()
{
    // The hooks capture a reference into m_deps, so they rely on the service outliving the engine
    // that calls them. A rejection records an entry with the table, row id, message, time and
    // patient; a successful push to a table clears that table's recorded failures.
    PushFailureList& failures = m_deps.failures;
    return {
        [&failures](const QString& table, const Row& row, const std::exception& error) {
            qWarning().noquote() << "[sync] push rejected on " + table + ":" << errorText(error);
            failures.record({table, rowIdOf(row), errorText(error), appClock().now(), false, subjectOf(table, row)});
        },
        [&failures](const QString& table, int) { failures.clearTable(table); },
        [](const QString& table, const Row& row, const std::exception& error) {
            qWarning().noquote() << "[sync] gave up on " + table + " " + rowIdOf(row) << errorText(error);
        },
    };
}

// m_deps must be built before m_pull and m_pull before m_changeAwarePull, which takes it; the
// class's member order gives that. The engine must exist before SyncStore and LiveChangeTrigger,
// which take it by reference.
SyncService::SyncService(Dependencies dependencies, SyncEngineSettings settings)
    : m_deps(std::move(dependencies)), m_pull(m_deps.local, m_deps.backend),
      m_changeAwarePull(m_deps.local, m_deps.backend, m_pull)
{
    // The label is forced to LABEL whatever the caller passed; only the other settings come
    // through.
    settings.label = LABEL;
    SyncEngineConfig config;
    config.backend = &m_deps.backend;
    config.localStore = &m_deps.bookkeeping;
    config.pushTables = pushTables();
    // The lambda captures this, so the pull it hands the engine works only while the service
    // lives.
    config.pull = [this](QString userId, WriteGate gate) { return m_changeAwarePull.pull(std::move(userId), std::move(gate)); };
    config.fetchUserId = m_deps.fetchUserId;
    config.connectivity = &m_deps.online;
    config.pushHooks = pushHooks();
    config.rpcHooks = rpcHooks();
    config.settings = settings;
    m_engine = std::make_unique<SyncEngine>(std::move(config));
    m_status = std::make_unique<SyncStore>(
        SyncStore::Dependencies{m_deps.bookkeeping, m_deps.failures, m_deps.online, *m_engine});
    m_liveTrigger = std::make_unique<LiveChangeTrigger>(*m_engine, &m_deps.online);
}

SyncService::~SyncService() = default;

} // namespace sapor
