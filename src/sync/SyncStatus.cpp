/*
 * Holds the sync status the screens read. SyncStore mirrors the engine's state through a listener,
 * follows the push-failure list and connectivity through signals, and re-reads pending and
 * dead-lettered rows from the bookkeeping, emitting changed after each update. Free functions turn
 * that state into the indicator state, group failures and dead-lettered rows by table and patient
 * for the review, and build the copied details text. A process-wide pointer holds the installed
 * store.
 */
#include "sync/SyncStatus.h"

#include "core/Connectivity.h"
#include "core/SyncTables.h"
#include "i18n/Translator.h"

#include <QDebug>
#include <QPointer>

namespace sapor {

namespace {

// Set by installSyncStore and cleared by the store's destructor if it is still the one installed;
// useSyncStore asserts that it is set.
SyncStore* installedStore = nullptr;

QString labelKey(const QString& table)
{
    // Tables that isSyncTable rejects all share the "sync.records.other" key.
    return QStringLiteral("sync.records.") + (isSyncTable(table) ? table : QStringLiteral("other"));
}

// Groups entries by table and patient name, in first-seen order.
template <typename Entry, typename Fill>
QList<ReviewGroup> groupBy(const QList<Entry>& entries, const PatientNameLookup& nameOf, Fill fill)
{
    QList<ReviewGroup> groups;
    for (const Entry& entry : entries) {
        // Entries without a subject, or without a lookup, group under no name. The linear search
        // keeps first-seen order: entries (meal_plans, p1), (anthropometry, none), (meal_plans,
        // p1) form two groups, the first with count 2.
        const std::optional<QString> name = entry.subjectId && nameOf ? nameOf(*entry.subjectId) : std::nullopt;
        auto group = std::find_if(groups.begin(), groups.end(), [&](const ReviewGroup& g) {
            return g.table == entry.table && g.name == name;
        });
        if (group == groups.end())
            group = groups.insert(groups.end(), ReviewGroup{entry.table, labelKey(entry.table), name});
        ++group->count;
        group->rowIds.append(entry.rowId);
        fill(*group, entry);
    }
    return groups;
}

void addError(ReviewGroup& group, const std::optional<QString>& error)
{
    // Empty and repeated messages are skipped, so each group lists distinct errors.
    if (error && !error->isEmpty() && !group.errors.contains(*error))
        group.errors.append(*error);
}

void appendSection(QStringList& lines, const QString& heading, const QList<ReviewGroup>& groups)
{
    // A section with no groups adds nothing, not even its heading; otherwise a blank line precedes
    // the heading.
    if (groups.isEmpty())
        return;
    lines << QString() << heading;
    for (const ReviewGroup& group : groups) {
        QString line = QStringLiteral("- ") + translate(group.labelKey);
        if (group.name)
            line += QStringLiteral(" · ") + *group.name;
        lines << line + QStringLiteral(" ×") + QString::number(group.count);
        if (!group.rowIds.isEmpty())
            lines << QStringLiteral("  ids: ") + group.rowIds.join(QStringLiteral(", "));
        if (!group.errors.isEmpty())
            lines << QStringLiteral("  ") + group.errors.join(QStringLiteral(" | "));
    }
}

} // namespace

QString syncStateName(SyncIndicatorState state)
{
    switch (state) {
    case SyncIndicatorState::Synced: return QStringLiteral("synced");
    case SyncIndicatorState::Syncing: return QStringLiteral("syncing");
    case SyncIndicatorState::Pending: return QStringLiteral("pending");
    case SyncIndicatorState::Offline: return QStringLiteral("offline");
    case SyncIndicatorState::Attention: return QStringLiteral("attention");
    }
    return {};
}

SyncIndicatorState deriveSyncState(const SyncStore::State& state)
{
    // The order settles ties: dead-lettered rows beat offline, offline beats push failures, and
    // failures beat an active cycle, so an offline engine with failures shows Offline. An unknown
    // pendingCount, which means counting failed, shows Pending, as does any positive count.
    if (!state.deadLettered.isEmpty())
        return SyncIndicatorState::Attention;
    if (!state.isOnline)
        return SyncIndicatorState::Offline;
    if (!state.failures.isEmpty())
        return SyncIndicatorState::Attention;
    if (state.isSyncing)
        return SyncIndicatorState::Syncing;
    if (!state.pendingCount || *state.pendingCount > 0)
        return SyncIndicatorState::Pending;
    return SyncIndicatorState::Synced;
}

SyncStore::SyncStore(Dependencies dependencies, QObject* parent) : QObject(parent), m_deps(dependencies)
{
    // Failures and connectivity are read once here; after that the signals connected below keep
    // them current.
    m_state.failures = m_deps.failures.entries();
    m_state.isOnline = m_deps.online.isOnline();
    m_unsubscribe = m_deps.engine.subscribe([this](const SyncEngineState& engine) { onEngineState(engine); });
    connect(&m_deps.failures, &PushFailureList::changed, this,
            [this] { update([this](State& state) { state.failures = m_deps.failures.entries(); }); });
    connect(&m_deps.online, &OnlineStatus::onlineChanged, this,
            [this](bool online) { update([online](State& state) { state.isOnline = online; }); });
    refreshDeadLetterCount();
}

SyncStore::~SyncStore()
{
    // Unsubscribing first stops the engine from calling back into a destroyed store.
    m_unsubscribe();
    if (installedStore == this)
        installedStore = nullptr;
}

void SyncStore::update(const std::function<void(State&)>& change)
{
    change(m_state);
    Q_EMIT changed();
}

void SyncStore::onEngineState(const SyncEngineState& engine)
{
    update([&engine](State& state) {
        state.isRunning = engine.isRunning;
        state.isSyncing = engine.isSyncing;
        state.lastSyncAt = engine.lastSyncAt;
        state.lastError = engine.lastError;
    });
    // The pending count is re-read on every engine state change, but the dead-lettered list only
    // when lastSyncAt takes a new value, which the engine sets only after a completed cycle.
    refreshPendingCount();
    if (engine.lastSyncAt && engine.lastSyncAt != m_lastSeenSyncAt) {
        m_lastSeenSyncAt = engine.lastSyncAt;
        refreshDeadLetterCount();
    }
}

void SyncStore::refreshPendingCount()
{
    const std::optional<qint64> count = m_deps.bookkeeping.countPendingRows();
    update([count](State& state) { state.pendingCount = count; });
}

void SyncStore::refreshDeadLetterCount()
{
    const QList<DeadLetterEntry> rows = m_deps.bookkeeping.getDeadLetteredRows();
    for (const DeadLetterEntry& row : rows) {
        if (row.lastError)
            qWarning().noquote() << "[sync] given up on " + row.table + " " + row.rowId + ": " + *row.lastError;
    }
    update([&rows](State& state) {
        state.deadLettered = rows;
        state.deadLetterCount = int(rows.size());
    });
}

QCoro::Task<void> SyncStore::syncNow()
{
    co_await m_deps.engine.syncOnce();
}

QCoro::Task<void> SyncStore::retryDeadLettered()
{
    m_deps.bookkeeping.retryDeadLetters();
    refreshDeadLetterCount();
    co_await m_deps.engine.syncOnce();
}

QCoro::Task<void> SyncStore::retryRecords(QList<SyncRowRef> rows)
{
    // If the bookkeeping call throws, the dead-letter list is refreshed before rethrowing and no
    // sync starts.
    try {
        m_deps.bookkeeping.retryDeadLetteredRows(rows);
    } catch (...) {
        refreshDeadLetterCount();
        throw;
    }
    refreshDeadLetterCount();
    co_await m_deps.engine.syncOnce();
}

QCoro::Task<void> SyncStore::discardRecords(QList<SyncRowRef> rows)
{
    // A failed discard still refreshes both counts before rethrowing; the reload runs only after a
    // discard succeeds and only when one was set.
    try {
        m_deps.bookkeeping.discardDeadLetteredRows(rows);
    } catch (...) {
        refreshDeadLetterCount();
        refreshPendingCount();
        throw;
    }
    refreshDeadLetterCount();
    refreshPendingCount();
    if (m_reloadAfterDiscard)
        co_await m_reloadAfterDiscard();
}

void SyncStore::reset()
{
    // Only counts and lists are cleared; the engine's fields and isOnline keep their values.
    update([](State& state) {
        state.deadLetterCount = 0;
        state.deadLettered.clear();
        state.failures.clear();
        state.pendingCount = 0;
    });
}

SyncStore& useSyncStore()
{
    Q_ASSERT_X(installedStore, "useSyncStore", "the sync service has not installed the store");
    return *installedStore;
}

void installSyncStore(SyncStore* store)
{
    installedStore = store;
}

QList<ReviewGroup> givenUpGroups(const QList<DeadLetterEntry>& deadLettered, const PatientNameLookup& nameOf)
{
    // Each group keeps the highest attempt count and the latest deadAt among its entries.
    return groupBy(deadLettered, nameOf, [](ReviewGroup& group, const DeadLetterEntry& entry) {
        group.attempts = std::max(group.attempts, entry.attempts);
        if (entry.deadAt && (!group.deadAt || *entry.deadAt > *group.deadAt))
            group.deadAt = entry.deadAt;
        addError(group, entry.lastError);
    });
}

QList<ReviewGroup> retryingGroups(const QList<PushFailure>& failures, const PatientNameLookup& nameOf)
{
    return groupBy(failures, nameOf, [](ReviewGroup& group, const PushFailure& entry) { addError(group, entry.message); });
}

QString syncDetailsText(const SyncStore::State& state, const PatientNameLookup& nameOf)
{
    QStringList lines;
    lines << QStringLiteral("Sync status: ") + syncStateName(deriveSyncState(state));
    // The last sync is shown in UTC as ISO 8601 with milliseconds, or "never" when no cycle has
    // completed.
    lines << QStringLiteral("Last sync: ")
                 + (state.lastSyncAt ? state.lastSyncAt->toUTC().toString(Qt::ISODateWithMs) : QStringLiteral("never"));
    appendSection(lines, QStringLiteral("Not sent:"), givenUpGroups(state.deadLettered, nameOf));
    appendSection(lines, QStringLiteral("Retrying automatically:"), retryingGroups(state.failures, nameOf));
    return lines.join(QLatin1Char('\n'));
}

} // namespace sapor
