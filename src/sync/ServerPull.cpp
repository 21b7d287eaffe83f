/*
 * Pulls the signed-in user's server rows into the local database in this order: own profile,
 * client relations, client profiles, meal plan trees, patient logs, then foods. PullRun performs
 * one pull. Reads go through the backend on the logic thread, their pages are written by a
 * BackgroundMerge on its own thread, and reconciles delete local rows that a completed read proves
 * gone from the server. A failed read, merge or reconcile makes the result incomplete and the pull
 * goes on, but a closed gate throws SyncStopped, which ends the whole run. pullServerRows wraps
 * each run in a WalCheckpointer and finishes it on every path.
 */
#include "sync/ServerPull.h"

#include "backend/BackendClient.h"
#include "core/Clock.h"
#include "core/SyncTables.h"
#include "core/WorkerThread.h"
#include "store/LocalDatabase.h"
#include "store/WalCheckpointer.h"
#include "sync/BackgroundMerge.h"
#include "sync/FailureClass.h"
#include "sync/FoodReads.h"
#include "sync/LocalScope.h"
#include "sync/MirrorMerge.h"
#include "sync/PageRead.h"
#include "sync/PatientChunks.h"
#include "sync/PullReads.h"
#include "sync/TreePrune.h"

#include <QCoroFuture>
#include <QDebug>
#include <QJsonArray>
#include <QJsonObject>

#include <exception>
#include <functional>
#include <utility>

namespace sapor {

namespace {

const QString kId = QStringLiteral("id");

// Merges each row by the rule; a failure is logged and the merge goes on.
BackgroundMerge::RowWriter rowWriter(const MergeRule& rule)
{
    // The writer holds the rule by reference, so the rule passed in must outlive every call of the
    // writer.
    return [&rule](MirrorMerge& merge, const QJsonObject& row) {
        try {
            merge.upsert(rule, row);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[sync] upsert" << rule.table.singular << "failed:" << errorText(error);
        }
    };
}

// One pull: the user, the gate of the engine run, the merge (on its own thread) and the
// reconciles, which read and delete on the logic thread once the merge of their rows is done.
class PullRun
{
public:
    // m_gate is declared before m_merge, so it is already set when m_merge is built from it;
    // reordering the members would hand the merge a moved-from gate. The merge's time is read
    // once, when the run is constructed.
    PullRun(Database& database, BackendClient& backend, QString userId, WriteGate gate,
            WalCheckpointer::LogBound logBound)
        : m_db(database), m_backend(backend), m_userId(std::move(userId)), m_gate(std::move(gate)),
          m_merge(database.path(), m_gate, appClock().nowSeconds(), std::move(logBound)), m_scope(database)
    {
    }

    // True when every read reached the end of its scope and everything read was written.
    QCoro::Task<bool> run()
    {
        co_await readAndMerge(PostgrestQuery::select(QStringLiteral("profiles")).eq(kId, m_userId).limit(1).request(),
                              rowWriter(mergeSpec(QStringLiteral("profiles"))), "[sync] pull own profile failed:");
        // pullRelations fills m_clients, and the patient profile, meal plan, log and food reads
        // after it depend on that.
        co_await pullRelations();
        // Patient profiles are read in chunks of at most CLIENT_CHUNK_SIZE ids, one in-filter
        // request per chunk.
        for (const QStringList& chunk : chunksOf(m_clients.clientIds, ServerPull::CLIENT_CHUNK_SIZE))
            co_await readAndMerge(PostgrestQuery::select(QStringLiteral("profiles")).in(kId, chunk).request(),
                                  rowWriter(mergeSpec(QStringLiteral("profiles"))), "[sync] pull patient profiles failed:");
        co_await pullMealPlans();
        co_await pullPatientLogs();
        co_await pullFoods();
        co_return m_complete;
    }

private:
    void ensureOpen() const
    {
        if (!m_gate.isOpen())
            throw SyncStopped();
    }

    // Ends when the merge thread has written the job; throws SyncStopped when the gate closed first.
    QCoro::Task<void> finishMerge(QFuture<MergeOutcome> merging)
    {
        // A merge stopped by the gate ends the run; a merge error only marks the run incomplete.
        const MergeOutcome outcome = co_await merging;
        if (outcome.stopped)
            throw SyncStopped();
        if (outcome.error) {
            m_complete = false;
            qWarning().noquote() << "[sync] merge failed:" << *outcome.error;
        }
    }

    QCoro::Task<void> mergePages(QList<QByteArray> pages, BackgroundMerge::RowWriter write)
    {
        return finishMerge(m_merge.merge(std::move(pages), std::move(write)));
    }

    // Reads one request's rows and merges them; a failed read is logged with `failureLine` and
    // merges nothing.
    QCoro::Task<void> readAndMerge(BackendRequest request, BackgroundMerge::RowWriter write, const char* failureLine)
    {
        // The gate is checked before each read. A failed read marks the run incomplete and returns
        // without merging, and the run goes on.
        ensureOpen();
        std::optional<Page> page;
        try {
            page = co_await readPage(m_backend, std::move(request));
        } catch (const std::exception& error) {
            m_complete = false;
            qWarning().noquote() << failureLine << errorText(error);
        }
        if (!page)
            co_return;
        QList<QByteArray> pages;
        pages.append(std::move(page->json));
        co_await mergePages(std::move(pages), std::move(write));
    }

    using MissingRows = std::function<QCoro::Task<QStringList>()>;

    // Deletes the scope's local rows that `findMissing` finds the read proves gone, unless the read
    // proves nothing; logs a skipped prune.
    QCoro::Task<void> reconcile(const MirrorTable& table, QString scopeLabel, const PageResult& read, PrunePolicy policy,
                                MissingRows findMissing)
    {
        // A prune skipped by pruneSkipReason is logged but does not mark the run incomplete.
        // SyncStopped is rethrown so that it ends the run; other errors are logged after the
        // catch, since the handlers only record them.
        std::optional<QString> failure;
        try {
            const PrunePlan skipped{pruneSkipReason(read, policy), {}};
            if (skipped.skipReason) {
                qWarning().noquote() << pruneSkipWarning(scopeLabel, skipped, read);
                co_return;
            }
            const QStringList missing = co_await findMissing();
            // findMissing suspends, so the gate is checked again before anything is deleted.
            ensureOpen();
            MirrorPrune(m_db).deleteUnprotected(table, missing);
        } catch (const SyncStopped&) {
            throw;
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (failure) {
            m_complete = false;
            qWarning().noquote() << "[sync] reconcile " + table.name + " deletions failed:" << *failure;
        }
    }

    QCoro::Task<void> pullRelations()
    {
        PracticeClients clients;
        // Every page is read with keyset paging at MAX_PAGE_SIZE, and the rows of each page are
        // added to clients as the pages arrive.
        PageResult read = co_await fetchAllPages(
            keysetReader(m_backend, PostgrestQuery::select(QStringLiteral("professional_clients"))
                                        .eq(QStringLiteral("professional_id"), m_userId)
                                        .eq(QStringLiteral("service_type"), QStringLiteral("nutrition")),
                         m_gate),
            MAX_PAGE_SIZE, [&clients](const QJsonArray& rows) { clients.add(rows); });
        ensureOpen();
        m_complete = m_complete && read.complete;
        if (read.error) {
            qWarning().noquote() << "[sync] pull professional_clients failed:" << *read.error;
            co_return;
        }
        const MirrorTable& table = mirrorTable(QStringLiteral("professional_clients"));
        co_await mergePages(std::exchange(read.pages, {}), rowWriter(mergeSpec(table.name)));
        // Set only after the read succeeded and its rows were merged; when the read fails,
        // m_clients stays as it was constructed, and the patient reads later in the run use it.
        m_clients = std::move(clients);
        // The lambda holds read by reference, which is valid because the reconcile is awaited
        // while read is still alive.
        co_await reconcile(table, table.name, read, PrunePolicy::MeansScopeIsEmpty,
                           [this, &read] { return m_scope.relationsMissingFrom(read.ids, m_userId); });
    }

    QCoro::Task<void> pullMealPlans()
    {
        ServerTree tree(ServerPull::CHILD_ARRAY_CAP);
        // One nested select brings each plan with its days, meals and items, paged at
        // MEAL_PLAN_PAGE_SIZE plans, and every page is also added to the tree the prune compares
        // with.
        PageResult read = co_await fetchAllPages(
            keysetReader(m_backend, PostgrestQuery::select(QStringLiteral("meal_plans"),
                                                           QStringLiteral("*,meal_plan_days(*,meals(*,meal_items(*)))"))
                                        .eq(QStringLiteral("professional_id"), m_userId),
                         m_gate),
            ServerPull::MEAL_PLAN_PAGE_SIZE, [&tree](const QJsonArray& plans) { tree.add(plans); });
        ensureOpen();
        m_complete = m_complete && read.complete;
        if (read.error) {
            qWarning().noquote() << "[sync] pull meal_plans failed:" << *read.error;
            co_return;
        }
        // Each plan is upserted as a whole tree, and a failed plan is only logged.
        co_await mergePages(std::exchange(read.pages, {}), [](MirrorMerge& merge, const QJsonObject& plan) {
            try {
                merge.upsertPlanTree(plan);
            } catch (const std::exception& error) {
                qWarning().noquote() << "[sync] upsert meal_plan failed:" << errorText(error);
            }
        });
        std::optional<QString> failure;
        try {
            co_await reconcileMealPlans(std::move(read), std::move(tree));
        } catch (const SyncStopped&) {
            throw;
        } catch (const std::exception& error) {
            failure = errorText(error);
        }
        if (failure) {
            m_complete = false;
            qWarning().noquote() << "[sync] reconcile meal_plans deletions failed:" << *failure;
        }
    }

    // Reads the local tree here; plans the prune on a worker thread.
    QCoro::Task<void> reconcileMealPlans(PageResult read, ServerTree tree)
    {
        // The local tree is read on the logic thread. The read, the server tree and the local tree
        // are then moved into the worker lambda, so only the worker touches them while planning
        // runs.
        LocalTree local = co_await m_scope.mealPlanTree(m_userId);
        const QFuture<TreePrune> planning =
            runOnWorkerThread([read = std::move(read), tree = std::move(tree), local = std::move(local)] {
                return planTreePrune(read, tree, local);
            });
        const TreePrune prune = co_await planning;
        for (const QString& warning : prune.warnings)
            qWarning().noquote() << warning;
        // The gate is checked after both awaits and before the planned deletes.
        ensureOpen();
        MirrorPrune(m_db).deleteTree(prune);
    }

    // The chunk's pages; the read holds its own copy of the query and the gate.
    QCoro::Task<PageResult> fetchLogs(const LogChunk& chunk) const
    {
        // QCoro tasks start running when they are created, so calling this starts the read at
        // once; pullPatientLogs relies on that to overlap a read with a merge.
        return fetchAllPages(
            keysetReader(m_backend, PostgrestQuery::select(chunk.table->name).in(QStringLiteral("client_id"), chunk.clientIds), m_gate));
    }

    // A chunk merges while the next one is read and the one before it is reconciled: requests stay
    // one at a time, in order, and at most two chunks' pages are held. A failed read merges nothing
    // of its chunk.
    QCoro::Task<void> pullPatientLogs()
    {
        // With three chunks, the loop goes like this. Step 0 awaits read 0, starts merge 0 and
        // read 1, then awaits merge 0. Step 1 awaits read 1, starts merge 1 and read 2, reconciles
        // chunk 0, then awaits merge 1. Step 2 awaits read 2, starts merge 2, reconciles chunk 1,
        // then awaits merge 2. Chunk 2 is reconciled after the loop.
        const QList<LogChunk> chunks = patientLogChunks(m_clients, ServerPull::CLIENT_CHUNK_SIZE);
        if (chunks.isEmpty())
            co_return;
        QCoro::Task<PageResult> nextRead = fetchLogs(chunks.first());
        // A pointer into chunks, which lives unchanged until the function returns.
        std::optional<std::pair<const LogChunk*, PageResult>> unreconciled;
        for (qsizetype i = 0; i < chunks.size(); ++i) {
            const LogChunk& chunk = chunks.at(i);
            PageResult read = co_await nextRead;
            ensureOpen();
            m_complete = m_complete && read.complete;
            if (read.error)
                qWarning().noquote() << "[sync] pull " + chunk.label + " failed:" << *read.error;
            // A failed read merges an empty list, so the chunk still goes through finishMerge.
            QFuture<MergeOutcome> merging = m_merge.merge(read.error ? QList<QByteArray>() : std::exchange(read.pages, {}),
                                                          rowWriter(mergeSpec(chunk.table->name)));
            const bool more = i + 1 < chunks.size();
            if (more)
                nextRead = fetchLogs(chunks.at(i + 1));
            std::exception_ptr stopped;
            try {
                if (unreconciled)
                    co_await reconcileLogs(*unreconciled->first, unreconciled->second);
                unreconciled.reset();
                co_await finishMerge(std::move(merging));
            } catch (const SyncStopped&) {
                stopped = std::current_exception();
            }
            // The next read, already started, is awaited before rethrowing, so no read is left
            // running once the run unwinds.
            if (stopped) {
                if (more)
                    co_await nextRead; // the closed gate ends it at its next page
                std::rethrow_exception(stopped);
            }
            // Chunks whose read failed are never reconciled.
            if (!read.error)
                unreconciled.emplace(&chunk, std::move(read));
        }
        if (unreconciled)
            co_await reconcileLogs(*unreconciled->first, unreconciled->second);
    }

    // Patient logs are pruned only for active patients, and an empty read proves nothing.
    QCoro::Task<void> reconcileLogs(const LogChunk& chunk, const PageResult& read)
    {
        // Without active clients in the chunk there is nothing to prune.
        if (chunk.activeClientIds.isEmpty())
            co_return;
        co_await reconcile(*chunk.table, chunk.label, read, PrunePolicy::NotEvidence, [this, &chunk, &read] {
            return m_scope.logsMissingFrom(read.ids, *chunk.table, chunk.activeClientIds);
        });
    }

    // Each read fails alone.
    QCoro::Task<void> pullFoods()
    {
        const BackgroundMerge::RowWriter write = rowWriter(mergeSpec(QStringLiteral("foods")));
        // Own foods are read first; their ids go to foodsUsedByPractice, and the catalogue reads
        // come from its result.
        PageResult own = co_await fetchAllPages(keysetReader(m_backend, ownFoodsQuery(m_userId), m_gate));
        ensureOpen();
        m_complete = m_complete && own.complete;
        if (own.error) {
            qWarning().noquote() << "[sync] pull foods failed:" << *own.error;
            own.ids = {}; // nothing of it was merged: a plan's own food is read with the others
        } else {
            co_await mergePages(std::exchange(own.pages, {}), write);
        }
        // The catalogue reads are built from the foods the practice uses, with CLIENT_CHUNK_SIZE
        // and FOOD_CACHE_LIMIT passed on, and each read merges or fails alone through
        // readAndMerge.
        QList<BackendRequest> reads = catalogueFoodReads(foodsUsedByPractice(m_db, m_userId, own.ids), ServerPull::CLIENT_CHUNK_SIZE,
                                                         ServerPull::FOOD_CACHE_LIMIT);
        for (BackendRequest& request : reads)
            co_await readAndMerge(std::move(request), write, "[sync] pull foods failed:");
    }

    Database& m_db;
    BackendClient& m_backend;
    QString m_userId;
    WriteGate m_gate;
    BackgroundMerge m_merge;
    LocalScope m_scope;
    PracticeClients m_clients;
    bool m_complete = true;
};

} // namespace

QCoro::Task<bool> ServerPull::pullServerRows(QString userId, WriteGate gate)
{
    // Stays false when the run stopped or threw.
    bool complete = false;
    std::optional<WalCheckpointer> checkpoints;
    try {
        // The checkpointer is created before the run, which takes its log bound; a failure to
        // create it is caught below like any other pull error.
        checkpoints.emplace(m_local.database());
        PullRun run(m_local.database(), m_backend, std::move(userId), std::move(gate), checkpoints->logBound());
        complete = co_await run.run();
    } catch (const SyncStopped&) {
        qDebug() << "[sync] pull stopped: the engine was stopped";
    } catch (const std::exception& error) {
        qWarning().noquote() << "[sync] pull failed:" << errorText(error);
    }
    // The finish is awaited outside the handlers, because co_await is not allowed in a catch, and
    // it runs after a stop or failure too.
    if (checkpoints)
        co_await checkpoints->finish();
    co_return complete;
}

} // namespace sapor
