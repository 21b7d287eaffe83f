#include "sync/ServerPull.h"

#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "core/Clock.h"
#include "core/SyncTables.h"
#include "core/WorkerThread.h"
#include "store/LocalDatabase.h"
#include "store/WalCheckpointer.h"
#include "sync/BackgroundMerge.h"
#include "sync/FailureClass.h"
#include "sync/MirrorMerge.h"
#include "sync/PageRead.h"
#include "sync/TreePrune.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDebug>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>

#include <chrono>
#include <functional>
#include <utility>

namespace sapor {

namespace {

using namespace std::chrono_literals;

const QString kId = QStringLiteral("id");

// Lets the event loop run between slices of long work on the logic thread so the window stays
// responsive.
class EventLoopBreather
{
public:
    static constexpr qint64 SLICE_MS = 16;

    EventLoopBreather() { m_since.start(); }
    bool due() const { return m_since.elapsed() >= SLICE_MS; }
    QCoro::Task<void> breathe()
    {
        co_await QCoro::sleepFor(0ms);
        m_since.restart();
    }

private:
    QElapsedTimer m_since;
};

// The answer's rows, parsed on a worker thread, with the text they came in; nothing when the
// answer is not an array. Throws as BackendClient::call does.
QCoro::Task<std::optional<Page>> readPage(BackendClient& backend, BackendRequest request)
{
    const QString path = request.path;
    HttpResponse response = co_await backend.fetch(std::move(request));
    if (response.status >= 400 || response.status < 200)
        throwResponseError(path, response);
    if (response.body.trimmed().isEmpty())
        co_return std::nullopt;
    const QFuture<std::optional<QJsonValue>> parsing =
        runOnWorkerThread([body = response.body] { return parseJsonValue(body); });
    const std::optional<QJsonValue> json = co_await parsing;
    if (!json)
        throw BackendError(QStringLiteral("The answer is not valid JSON"), {}, {}, {}, response.status);
    if (!json->isArray())
        co_return std::nullopt;
    co_return Page{std::move(response.body), json->toArray()};
}

// Pages of the query in id order; once the engine run is stopped, no further page is requested.
PageReader keysetReader(BackendClient& backend, PostgrestQuery base, WriteGate gate)
{
    return [&backend, base, gate](std::optional<QString> afterId, int limit) {
        if (!gate.isOpen())
            throw SyncStopped();
        PostgrestQuery query = base;
        if (afterId)
            query.gt(kId, *afterId);
        query.order(kId).limit(limit);
        return readPage(backend, query.request());
    };
}

QList<QStringList> chunksOf(const QStringList& ids, int size)
{
    QList<QStringList> chunks;
    for (qsizetype start = 0; start < ids.size(); start += size)
        chunks.append(ids.mid(start, size));
    return chunks;
}

bool isSet(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// One pull: the user, the gate of the engine run, the merge (on its own thread) and the
// reconciles, which read and delete on the logic thread once the merge of their rows is done.
class PullRun
{
public:
    PullRun(Database& database, BackendClient& backend, QString userId, WriteGate gate,
            WalCheckpointer::LogBound logBound)
        : m_db(database), m_backend(backend), m_userId(std::move(userId)),
          m_userParams{m_userId}, m_gate(std::move(gate)),
          m_merge(database.path(), m_gate, appClock().nowSeconds(), std::move(logBound))
    {
    }

    QCoro::Task<void> run()
    {
        co_await pullOwnProfile();
        co_await pullRelations();
        co_await pullPatientProfiles();
        co_await pullMealPlans();
        co_await pullPatientLogs();
        co_await pullFoods();
    }

private:
    void ensureOpen() const
    {
        if (!m_gate.isOpen())
            throw SyncStopped();
    }

    // Merges one row; a failure is logged and the merge goes on.
    static void mergeRow(MirrorMerge& merge, const MergeRule& rule, const QJsonObject& row)
    {
        try {
            merge.upsert(rule, row);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[sync] upsert" << rule.table.singular << "failed:" << errorText(error);
        }
    }

    // Merges one page's rows on the merge thread, each by the rule.
    QCoro::Task<void> mergePage(Page page, const MergeRule& rule)
    {
        QList<QByteArray> pages;
        pages.append(std::move(page.json));
        return mergePages(std::move(pages), rule);
    }

    // Merges the pages' rows on the merge thread, each by the rule.
    QCoro::Task<void> mergePages(QList<QByteArray> pages, const MergeRule& rule)
    {
        return mergePages(std::move(pages), [&rule](MirrorMerge& merge, const QJsonObject& row) { mergeRow(merge, rule, row); });
    }

    // Merges the pages' rows on the merge thread, each through `write`.
    QCoro::Task<void> mergePages(QList<QByteArray> pages, BackgroundMerge::RowWriter write)
    {
        const QFuture<MergeOutcome> merging = m_merge.merge(std::move(pages), std::move(write));
        const MergeOutcome outcome = co_await merging;
        if (outcome.stopped)
            throw SyncStopped();
        if (outcome.error)
            qWarning().noquote() << "[sync] merge failed:" << *outcome.error;
    }

    // Runs a select of local rows in slices ordered by idColumn, handing each slice to `take` and
    // letting the event loop run between slices: a scope can hold a patient chunk's year of logs.
    // The statements steer SQLite onto the id index (a unary + on other filters, CROSS JOIN for
    // the order), so a slice walks the table in id order instead of sorting the whole scope each
    // time.
    QCoro::Task<void> forEachSlice(QString sql, QString idColumn, QVariantList params,
                                   std::function<void(const QList<Row>&)> take)
    {
        static constexpr int SLICE = 500;
        const QString sliced = sql + QStringLiteral(" AND %1 > ? ORDER BY %1 LIMIT %2").arg(idColumn).arg(SLICE);
        QString after;
        for (;;) {
            const QList<Row> slice = m_db.query(sliced, QVariantList(params) << after);
            take(slice);
            if (slice.size() < SLICE)
                co_return;
            after = slice.last().value(kId).toString();
            if (m_breather.due())
                co_await m_breather.breathe();
        }
    }

    // Every row of the select, converted.
    template <typename Item>
    QCoro::Task<QList<Item>> queryInSlices(QString sql, QString idColumn, QVariantList params, Item (*convert)(const Row&))
    {
        QList<Item> items;
        co_await forEachSlice(std::move(sql), std::move(idColumn), std::move(params), [&items, convert](const QList<Row>& slice) {
            for (const Row& row : slice)
                items.append(convert(row));
        });
        co_return items;
    }

    static bool isProtected(const Row& row)
    {
        return row.value(QStringLiteral("pending_sync")).toLongLong() == 1 || isSet(row.value(QStringLiteral("deleted_at")));
    }

    static LocalScopeRow scopeRowOf(const Row& row) { return {row.value(kId).toString(), isProtected(row)}; }

    QCoro::Task<QList<LocalScopeRow>> localScope(QString sql, QVariantList params)
    {
        return queryInSlices(std::move(sql), kId, std::move(params), &scopeRowOf);
    }

    QCoro::Task<void> pullOwnProfile()
    {
        std::optional<Page> page;
        try {
            page = co_await readPage(m_backend,
                                     PostgrestQuery::select(QStringLiteral("profiles")).eq(kId, m_userId).limit(1).request());
        } catch (const std::exception& error) {
            qWarning().noquote() << "[sync] pull own profile failed:" << errorText(error);
        }
        if (page)
            co_await mergePage(std::move(*page), mergeSpec(QStringLiteral("profiles"))); // limit 1
    }

    QCoro::Task<void> pullRelations()
    {
        QStringList clientIds;
        QSet<QString> activeClientIds;
        const PageObserver noteClients = [&clientIds, &activeClientIds](const QJsonArray& rows) {
            for (const QJsonValue& value : rows) {
                const QJsonObject row = value.toObject();
                const QString clientId = row.value(QStringLiteral("client_id")).toString();
                if (!clientIds.contains(clientId))
                    clientIds.append(clientId);
                if (row.value(QStringLiteral("status")).toString() == QLatin1String("active"))
                    activeClientIds.insert(clientId);
            }
        };
        PageResult read = co_await fetchAllPages(
            keysetReader(m_backend, PostgrestQuery::select(QStringLiteral("professional_clients"))
                                        .eq(QStringLiteral("professional_id"), m_userId)
                                        .eq(QStringLiteral("service_type"), QStringLiteral("nutrition")),
                         m_gate),
            MAX_PAGE_SIZE, noteClients);
        ensureOpen();
        if (read.error) {
            qWarning().noquote() << "[sync] pull professional_clients failed:" << *read.error;
            co_return;
        }
        co_await mergePages(std::exchange(read.pages, {}), mergeSpec(QStringLiteral("professional_clients")));
        m_clientIds = std::move(clientIds);
        m_activeClientIds = std::move(activeClientIds);
        co_await reconcile(mirrorTable(QStringLiteral("professional_clients")), QStringLiteral("professional_clients"),
                           std::move(read),
                           QStringLiteral("SELECT id, pending_sync, deleted_at FROM professional_clients "
                                          "WHERE professional_id = ? AND service_type = 'nutrition'"),
                           m_userParams, PrunePolicy::MeansScopeIsEmpty);
    }

    // Deletes the scope's unprotected local rows that the read proves gone; logs a skipped prune.
    // The local scope is compared with the read slice by slice: for a chunk of logs it is large.
    QCoro::Task<void> reconcile(const MirrorTable& table, QString scopeLabel, PageResult read, QString scopeSql,
                                QVariantList params, PrunePolicy policy)
    {
        std::optional<QString> failure;
        try {
            PrunePlan plan{pruneSkipReason(read, policy), {}};
            if (plan.skipReason) {
                qWarning().noquote() << pruneSkipWarning(scopeLabel, plan, read);
                co_return;
            }
            co_await forEachSlice(scopeSql, kId, params, [&plan, &read](const QList<Row>& slice) {
                QList<LocalScopeRow> local;
                for (const Row& row : slice)
                    local.append(scopeRowOf(row));
                plan.toDelete.append(missingFrom(read.ids, local));
            });
            ensureOpen();
            MirrorPrune(m_db).deleteUnprotected(table, plan.toDelete);
        } catch (const SyncStopped&) {
            throw;
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (failure)
            qWarning().noquote() << "[sync] reconcile " + table.name + " deletions failed:" << *failure;
    }

    QCoro::Task<void> pullPatientProfiles()
    {
        for (const QStringList& chunk : chunksOf(m_clientIds, ServerPull::CLIENT_CHUNK_SIZE)) {
            std::optional<Page> page;
            try {
                page = co_await readPage(m_backend, PostgrestQuery::select(QStringLiteral("profiles")).in(kId, chunk).request());
            } catch (const std::exception& error) {
                qWarning().noquote() << "[sync] pull patient profiles failed:" << errorText(error);
                continue;
            }
            if (page)
                co_await mergePage(std::move(*page), mergeSpec(QStringLiteral("profiles")));
        }
    }

    // Merges a parent and, unless a protected local row kept it out, its nested children. A
    // failure leaves the rest of the tree for the next cycle.
    static void mergeTree(MirrorMerge& merge, const QJsonObject& node, int level)
    {
        static const QStringList tables = {QStringLiteral("meal_plans"), QStringLiteral("meal_plan_days"),
                                           QStringLiteral("meals"), QStringLiteral("meal_items")};
        const QString childKey = tables.value(level + 1);
        QJsonObject row = node;
        row.remove(childKey);
        if (!merge.upsert(mergeSpec(tables.at(level)), row) || childKey.isEmpty())
            return;
        for (const QJsonValue& child : node.value(childKey).toArray())
            mergeTree(merge, child.toObject(), level + 1);
    }

    QCoro::Task<void> pullMealPlans()
    {
        ServerTree tree(ServerPull::CHILD_ARRAY_CAP);
        PageResult read = co_await fetchAllPages(
            keysetReader(m_backend, PostgrestQuery::select(QStringLiteral("meal_plans"),
                                                           QStringLiteral("*,meal_plan_days(*,meals(*,meal_items(*)))"))
                                        .eq(QStringLiteral("professional_id"), m_userId),
                         m_gate),
            ServerPull::MEAL_PLAN_PAGE_SIZE, [&tree](const QJsonArray& plans) { tree.add(plans); });
        ensureOpen();
        if (read.error) {
            qWarning().noquote() << "[sync] pull meal_plans failed:" << *read.error;
            co_return;
        }
        const BackgroundMerge::RowWriter write = [](MirrorMerge& merge, const QJsonObject& plan) {
            try {
                mergeTree(merge, plan, 0);
            } catch (const std::exception& error) {
                qWarning().noquote() << "[sync] upsert meal_plan failed:" << errorText(error);
            }
        };
        co_await mergePages(std::exchange(read.pages, {}), write);
        std::optional<QString> failure;
        try {
            co_await reconcileMealPlans(std::move(read), std::move(tree));
        } catch (const SyncStopped&) {
            throw;
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (failure)
            qWarning().noquote() << "[sync] reconcile meal_plans deletions failed:" << *failure;
    }

    static LocalChild childOf(const Row& row)
    {
        return {row.value(kId).toString(), row.value(QStringLiteral("parent_id")).toString(), isProtected(row)};
    }

    QCoro::Task<QList<LocalChild>> localChildren(QString sql, QString idColumn)
    {
        return queryInSlices(std::move(sql), std::move(idColumn), m_userParams, &childOf);
    }

    // Reads the local tree here; plans the prune on a worker thread, which also frees the read.
    QCoro::Task<void> reconcileMealPlans(PageResult read, ServerTree tree)
    {
        LocalTree local;
        local.plans = co_await localScope(
            QStringLiteral("SELECT id, pending_sync, deleted_at FROM meal_plans WHERE professional_id = ?"), m_userParams);
        local.days = co_await localChildren(QStringLiteral("SELECT d.id, d.meal_plan_id AS parent_id, d.pending_sync, d.deleted_at "
                                                           "FROM meal_plan_days d CROSS JOIN meal_plans p ON d.meal_plan_id = p.id "
                                                           "WHERE p.professional_id = ?"),
                                            QStringLiteral("d.id"));
        local.meals = co_await localChildren(QStringLiteral("SELECT m.id, m.meal_plan_day_id AS parent_id, m.pending_sync, "
                                                            "m.deleted_at FROM meals m CROSS JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                            "CROSS JOIN meal_plans p ON d.meal_plan_id = p.id WHERE p.professional_id = ?"),
                                             QStringLiteral("m.id"));
        local.items = co_await localChildren(QStringLiteral("SELECT i.id, i.meal_id AS parent_id, i.pending_sync, i.deleted_at "
                                                            "FROM meal_items i CROSS JOIN meals m ON i.meal_id = m.id "
                                                            "CROSS JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                            "CROSS JOIN meal_plans p ON d.meal_plan_id = p.id WHERE p.professional_id = ?"),
                                             QStringLiteral("i.id"));
        const QFuture<TreePrune> planning =
            runOnWorkerThread([read = std::move(read), tree = std::move(tree), local = std::move(local)] {
                return planTreePrune(read, tree, local);
            });
        const TreePrune prune = co_await planning;
        for (const QString& warning : prune.warnings)
            qWarning().noquote() << warning;
        ensureOpen();
        MirrorPrune(m_db).deleteTree(prune);
    }

    // One chunk of one patient-log table.
    struct LogRead
    {
        const MirrorTable* table;
        QStringList clientIds;
        QString label;
    };

    // Every patient-log table's chunks, in registry order: anthropometry, food_logs, water_logs.
    QList<LogRead> logReads() const
    {
        const QList<QStringList> chunks = chunksOf(m_clientIds, ServerPull::CLIENT_CHUNK_SIZE);
        QList<LogRead> reads;
        for (const MirrorTable& table : mirrorTables()) {
            if (table.prune != PruneScope::PatientChunk)
                continue;
            for (qsizetype i = 0; i < chunks.size(); ++i)
                reads.append({&table, chunks.at(i), QStringLiteral("%1 chunk %2/%3").arg(table.name).arg(i + 1).arg(chunks.size())});
        }
        return reads;
    }

    // The chunk's pages; the read holds its own copy of the query and the gate.
    QCoro::Task<PageResult> fetchLogs(const LogRead& chunk) const
    {
        return fetchAllPages(keysetReader(m_backend,
                                          PostgrestQuery::select(chunk.table->name).in(QStringLiteral("client_id"), chunk.clientIds),
                                          m_gate));
    }

    // Each chunk is merged while the next one is read; requests stay one at a time, in order.
    QCoro::Task<void> pullPatientLogs()
    {
        const QList<LogRead> reads = logReads();
        if (reads.isEmpty())
            co_return;
        QCoro::Task<PageResult> nextRead = fetchLogs(reads.first());
        for (qsizetype i = 0; i < reads.size(); ++i) {
            PageResult read = co_await nextRead;
            ensureOpen();
            if (i + 1 < reads.size())
                nextRead = fetchLogs(reads.at(i + 1));
            std::exception_ptr stopped;
            try {
                co_await mergeLogs(reads.at(i), std::move(read));
            } catch (const SyncStopped&) {
                stopped = std::current_exception();
            }
            if (stopped) {
                co_await nextRead; // the closed gate ends it at its next page
                std::rethrow_exception(stopped);
            }
        }
    }

    QCoro::Task<void> mergeLogs(const LogRead& chunk, PageResult read)
    {
        if (read.error) {
            qWarning().noquote() << "[sync] pull " + chunk.label + " failed:" << *read.error;
            co_return;
        }
        const MergeRule& rule = mergeSpec(chunk.table->name);
        co_await mergePages(std::exchange(read.pages, {}), rule);

        QStringList active;
        for (const QString& clientId : chunk.clientIds) {
            if (m_activeClientIds.contains(clientId))
                active.append(clientId);
        }
        if (active.isEmpty())
            co_return;
        const QStringList placeholders(active.size(), QStringLiteral("?"));
        co_await reconcile(*chunk.table, chunk.label, std::move(read),
                           QStringLiteral("SELECT id, pending_sync, %1 AS deleted_at FROM %2 WHERE +client_id IN (%3)")
                               .arg(chunk.table->hasTombstone() ? QStringLiteral("deleted_at") : QStringLiteral("NULL"), chunk.table->name,
                                    placeholders.join(QLatin1Char(','))),
                           QVariantList(active.begin(), active.end()), PrunePolicy::NotEvidence);
    }

    // The foods a plan of this practice can name: the user's own, every food a plan item of theirs
    // uses (a catalogue food far down the table included), and a stable first slice of the public
    // catalogue for searching offline. The rest of the catalogue is searched on the server. Each
    // read fails alone.
    QCoro::Task<void> pullFoods()
    {
        const MergeRule& rule = mergeSpec(QStringLiteral("foods"));
        PageResult own = co_await fetchAllPages(keysetReader(
            m_backend, PostgrestQuery::select(QStringLiteral("foods")).eq(QStringLiteral("created_by"), m_userId), m_gate));
        ensureOpen();
        if (own.error) {
            qWarning().noquote() << "[sync] pull foods failed:" << *own.error;
            own.ids = {}; // nothing of it was merged: a plan's own food is read with the others
        } else {
            co_await mergePages(std::exchange(own.pages, {}), rule);
        }

        for (const QStringList& chunk : chunksOf(foodsUsedByPlans(own.ids), ServerPull::CLIENT_CHUNK_SIZE))
            co_await mergeFoods(PostgrestQuery::select(QStringLiteral("foods")).in(kId, chunk).request(), rule);
        co_await mergeFoods(PostgrestQuery::select(QStringLiteral("foods"))
                                .eq(QStringLiteral("is_public"), QStringLiteral("true"))
                                .order(QStringLiteral("name"))
                                .order(kId)
                                .limit(ServerPull::FOOD_CACHE_LIMIT)
                                .request(),
                            rule);
    }

    // The foods the items of the user's plans point at (merged, or written here and not yet
    // pushed), other than the given ones.
    QStringList foodsUsedByPlans(const ServerIds& except) const
    {
        QStringList used;
        for (const Row& row : m_db.query(QStringLiteral("SELECT DISTINCT i.food_id FROM meal_items i JOIN meals m ON i.meal_id = m.id "
                                                        "JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                        "JOIN meal_plans p ON d.meal_plan_id = p.id "
                                                        "WHERE p.professional_id = ? AND i.food_id IS NOT NULL ORDER BY i.food_id"),
                                         m_userParams)) {
            const QString foodId = row.value(QStringLiteral("food_id")).toString();
            if (!except.contains(foodId))
                used.append(foodId);
        }
        return used;
    }

    QCoro::Task<void> mergeFoods(BackendRequest request, const MergeRule& rule)
    {
        ensureOpen();
        std::optional<Page> page;
        try {
            page = co_await readPage(m_backend, std::move(request));
        } catch (const std::exception& error) {
            qWarning().noquote() << "[sync] pull foods failed:" << errorText(error);
        }
        if (page)
            co_await mergePage(std::move(*page), rule);
    }

    Database& m_db;
    BackendClient& m_backend;
    QString m_userId;
    QVariantList m_userParams; // the user id, as the only statement parameter
    WriteGate m_gate;
    BackgroundMerge m_merge;
    EventLoopBreather m_breather;
    QStringList m_clientIds;
    QSet<QString> m_activeClientIds;
};

} // namespace

QCoro::Task<void> ServerPull::pullServerRows(QString userId, WriteGate gate)
{
    std::optional<WalCheckpointer> checkpoints;
    try {
        checkpoints.emplace(m_local.database());
        PullRun run(m_local.database(), m_backend, std::move(userId), std::move(gate), checkpoints->logBound());
        co_await run.run();
    } catch (const SyncStopped&) {
        qDebug() << "[sync] pull stopped: the engine was stopped";
    } catch (const std::exception& error) {
        qWarning().noquote() << "[sync] pull failed:" << errorText(error);
    }
    if (checkpoints)
        co_await checkpoints->finish();
}

} // namespace sapor
