/*
 * Runs one change read. It reads each changed table since a cursor, merges the rows into the
 * mirror on a background connection, and prunes local rows the server no longer holds. Run keeps
 * the state the steps share. run() fixes their order: relations, then the active patients those
 * relations decide, deletions, profiles, plan trees, patient logs and foods. Plan ids taken from
 * the deletion log wait for the plan step. The merge connection and its checkpointer open at the
 * first non-empty merge and are finished at the end. The outcome lists every table whose step
 * completed.
 */
#include "sync/ChangePull.h"

#include "core/Clock.h"
#include "core/SyncTables.h"
#include "store/Database.h"
#include "store/WalCheckpointer.h"
#include "sync/BackgroundMerge.h"
#include "sync/FailureClass.h"
#include "sync/MirrorMerge.h"
#include "sync/PullReads.h"
#include "sync/ServerPull.h"
#include "sync/TreePrune.h"

#include <QCoroFuture>
#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>

namespace sapor {

namespace {

// Column and table names shared by the queries and the JSON lookups below.
const QString kId = QStringLiteral("id");
const QString kClientId = QStringLiteral("client_id");
const QString kProfiles = QStringLiteral("profiles");
const QString kRelations = QStringLiteral("professional_clients");
const QString kPlans = QStringLiteral("meal_plans");
const QString kFoods = QStringLiteral("foods");

// Long IN lists go in slices of this many parameters.
constexpr qsizetype IN_SLICE = 500;

// For example, 3 gives "?,?,?", which fills the %1 of an IN list. queryIn never asks for 0,
// because it runs no slice for an empty id list.
QString placeholders(qsizetype count)
{
    return QStringList(count, QStringLiteral("?")).join(QLatin1Char(','));
}

// The result is a set, so repeated ids collapse to one. A row without the column contributes an
// empty string.
QSet<QString> idsOf(const QJsonArray& rows, const QString& column = kId)
{
    QSet<QString> ids;
    for (const QJsonValue& row : rows)
        ids.insert(row.toObject().value(column).toString());
    return ids;
}

// A row is protected when pending_sync is exactly 1 or deleted_at holds a value. A query that
// selects no deleted_at gives an invalid variant, which does not protect.
bool isProtected(const Row& row)
{
    const QVariant deletedAt = row.value(QStringLiteral("deleted_at"));
    return row.value(QStringLiteral("pending_sync")).toLongLong() == 1 || (deletedAt.isValid() && !deletedAt.isNull());
}

// The logs of patients, which the full read prunes only for active patients.
bool isPatientLog(const QString& table)
{
    // A linear scan of the mirror registry, matching the table by name.
    return std::any_of(mirrorTables().begin(), mirrorTables().end(), [&table](const MirrorTable& mirrored) {
        return mirrored.name == table && mirrored.prune == PruneScope::PatientChunk;
    });
}

} // namespace

// One run's shared state. ChangePull::run sets summary and since before any step reads them.
// activePatients is refilled once relations are merged, and deletedPlans is filled by
// pullDeletions and read by pullPlans.
struct ChangePull::Run
{
    Run(Database& database, ChangeReads& changeReads, QString user, WriteGate writeGate)
        : db(database), reads(changeReads), userId(std::move(user)), gate(std::move(writeGate))
    {
    }

    // Called after each suspension and before each local delete, so nothing is pruned once the
    // gate has closed.
    void ensureOpen() const
    {
        if (!gate.isOpen())
            throw SyncStopped();
    }

    // Runs `sql` once per slice of `ids` (appended to `params` as the last parameters, filling
    // the IN list the statement ends with) and collects the rows.
    QList<Row> queryIn(const QString& sql, QVariantList params, const QStringList& ids)
    {
        // Example: 1200 ids run the statement three times, with 500, 500 and 200 parameters after
        // `params`. An empty id list runs nothing and returns no rows.
        QList<Row> rows;
        for (qsizetype start = 0; start < ids.size(); start += IN_SLICE) {
            const QStringList slice = ids.mid(start, IN_SLICE);
            QVariantList values = params;
            for (const QString& id : slice)
                values.append(id);
            // arg() fills the lowest-numbered placeholder left in `sql`, so callers must leave the
            // IN list as the only %1.
            rows += db.query(sql.arg(placeholders(slice.size())), values);
        }
        return rows;
    }

    QSet<QString> columnIn(const QString& sql, const QString& column, QVariantList params, const QStringList& ids)
    {
        QSet<QString> values;
        for (const Row& row : queryIn(sql, std::move(params), ids))
            values.insert(row.value(column).toString());
        return values;
    }

    // Writes the rows on the merge thread; false when any of them could not be written.
    QCoro::Task<bool> merge(QJsonArray rows, std::function<void(MirrorMerge&, const QJsonObject&)> write)
    {
        // An empty batch succeeds without opening the merge connection.
        if (rows.isEmpty())
            co_return true;
        // The checkpointer is created first because the merge connection takes its log bound.
        // While it is active, the logic connection makes no automatic checkpoints.
        if (!background) {
            checkpoints.emplace(db);
            background.emplace(db.path(), gate, appClock().nowSeconds(), checkpoints->logBound());
        }
        // The flag is shared and atomic because the writer sets it on the merge thread and it is
        // read here after the await.
        auto rowFailed = std::make_shared<std::atomic<bool>>(false);
        // The whole batch goes to the merge thread as a single page of compact JSON.
        QList<QByteArray> pages{QJsonDocument(rows).toJson(QJsonDocument::Compact)};
        const QFuture<MergeOutcome> merging =
            background->merge(std::move(pages), [write = std::move(write), rowFailed](MirrorMerge& merge, const QJsonObject& row) {
                // A failed row is logged and flagged, but the rows after it are still merged. The
                // step still reports false, so its cursor does not move.
                try {
                    write(merge, row);
                } catch (const std::exception& error) {
                    rowFailed->store(true);
                    qWarning().noquote() << "[sync] upsert" << row.value(kId).toString() << "failed:" << errorText(error);
                }
            });
        const MergeOutcome outcome = co_await merging;
        // A gate that closed during the merge aborts the whole run rather than just this step.
        if (outcome.stopped)
            throw SyncStopped();
        ensureOpen();
        if (outcome.error)
            qWarning().noquote() << "[sync] merge failed:" << *outcome.error;
        co_return !outcome.error && !rowFailed->load();
    }

    QCoro::Task<bool> mergeBy(QJsonArray rows, const MergeRule& rule)
    {
        return merge(std::move(rows), [&rule](MirrorMerge& merge, const QJsonObject& row) { merge.upsert(rule, row); });
    }

    // The table's changed rows, or nothing when the read did not reach its end (logged).
    QCoro::Task<std::optional<QJsonArray>> readChanged(QString table)
    {
        // Reads from the run's cursor and stops early when the gate closes. An incomplete read
        // merges nothing.
        ChangeRead changes = co_await reads.changedRows(table, since, gate);
        ensureOpen();
        if (changes.read.complete)
            co_return std::move(changes.rows);
        qWarning().noquote() << "[sync] change read of" << table << "did not reach its end:"
                             << changes.read.error.value_or(changes.read.incompleteReason.value_or(QString()));
        co_return std::nullopt;
    }

    void refreshActivePatients()
    {
        // Takes the active nutrition patients of this professional from the mirror, so it must run
        // after the relations have been merged.
        activePatients.clear();
        for (const Row& row : db.query(QStringLiteral("SELECT DISTINCT client_id FROM professional_clients WHERE "
                                                      "professional_id = ? AND service_type = 'nutrition' AND status = 'active'"),
                                       {userId}))
            activePatients.insert(row.value(kClientId).toString());
    }

    QCoro::Task<bool> pullRows(QString table)
    {
        const std::optional<QJsonArray> rows = co_await readChanged(table);
        if (!rows)
            co_return false;
        co_return co_await mergeBy(*rows, mergeSpec(table));
    }

    // Deletions: relations of the practice and logs of active patients go at once (unless local
    // work protects them); plans are reconciled with the changed plans.
    QCoro::Task<bool> pullDeletions()
    {
        const ChangeRead deletions = co_await reads.deletions(since, gate);
        ensureOpen();
        if (!deletions.read.complete) {
            qWarning().noquote() << "[sync] change read of deletions did not reach its end:"
                                 << deletions.read.error.value_or(deletions.read.incompleteReason.value_or(QString()));
            co_return false;
        }
        QHash<QString, QStringList> gone;
        for (const QJsonValue& value : deletions.rows) {
            const QJsonObject entry = value.toObject();
            const QString table = entry.value(QStringLiteral("table_name")).toString();
            const QString rowId = entry.value(QStringLiteral("row_id")).toString();
            // Plan deletions are deferred to pullPlans. Relation deletions are narrowed to this
            // practice below. Log deletions count only for active patients, and entries for any
            // other table are ignored.
            if (table == kPlans)
                deletedPlans.append(rowId);
            else if (table == kRelations)
                gone[table].append(rowId);
            else if (isPatientLog(table) && activePatients.contains(entry.value(kClientId).toString()))
                gone[table].append(rowId);
        }
        MirrorPrune prune(db);
        // take() removes the relations from `gone`, so the loop below does not delete them again
        // without the practice filter.
        if (const QStringList relations = gone.take(kRelations); !relations.isEmpty()) {
            const QSet<QString> practice = columnIn(QStringLiteral("SELECT id FROM professional_clients WHERE professional_id = ? "
                                                                   "AND service_type = 'nutrition' AND id IN (%1)"),
                                                    kId, {userId}, relations);
            // Only ids found among this professional's nutrition relations reach the prune.
            prune.deleteUnprotected(mirrorTable(kRelations), QStringList(practice.begin(), practice.end()));
        }
        // The remaining entries are patient logs already limited to active patients.
        for (auto it = gone.begin(); it != gone.end(); ++it)
            prune.deleteUnprotected(mirrorTable(it.key()), it.value());
        co_return true;
    }

    // Changed plans come whole: each is merged and its tree reconciled as the full read does;
    // plans in the deletion log go with everything below them.
    QCoro::Task<bool> pullPlans(bool changed)
    {
        // The changed plans are handed to the prune as one complete read. A plan's id lands in
        // read.ids only when it came back from the server.
        PageResult read;
        read.complete = true;
        ServerTree tree(ServerPull::CHILD_ARRAY_CAP);
        // Deleted plans join the local lookup without joining read.ids.
        QStringList planIds = deletedPlans;
        if (changed) {
            const std::optional<QJsonArray> rows = co_await readChanged(kPlans);
            if (!rows)
                co_return false;
            // When the merge fails, the step stops before any prune and reports false.
            const bool merged =
                co_await merge(*rows, [](MirrorMerge& merge, const QJsonObject& plan) { merge.upsertPlanTree(plan); });
            if (!merged)
                co_return false;
            tree.add(*rows);
            for (const QString& id : idsOf(*rows)) {
                read.ids.insert(id);
                planIds.append(id);
            }
            read.rowCount = rows->size();
        }
        // With no changed plan and no deleted one there is nothing to reconcile.
        if (planIds.isEmpty())
            co_return true;
        LocalTree local = localTree(planIds);
        const TreePrune prune = planTreePrune(read, tree, local);
        for (const QString& warning : prune.warnings)
            qWarning().noquote() << warning;
        // The gate is checked right before deleting, after the local tree and the prune plan were
        // built.
        ensureOpen();
        MirrorPrune(db).deleteTree(prune);
        co_return true;
    }

    static LocalChild childOf(const Row& row)
    {
        return {row.value(kId).toString(), row.value(QStringLiteral("parent_id")).toString(), isProtected(row)};
    }

    QList<LocalChild> childrenIn(const QString& sql, const QStringList& parentIds)
    {
        QList<LocalChild> children;
        for (const Row& row : queryIn(sql, {}, parentIds))
            children.append(childOf(row));
        return children;
    }

    static QStringList idsOfChildren(const QList<LocalChild>& children)
    {
        QStringList ids;
        for (const LocalChild& child : children)
            ids.append(child.id);
        return ids;
    }

    // The user's local plans among `planIds`, with all their days, meals and items.
    LocalTree localTree(const QStringList& planIds)
    {
        // Plans are limited to this professional. Each level is looked up by the ids of the level
        // above, so a level with no rows gives empty levels below it without running a query.
        LocalTree tree;
        QStringList plans;
        for (const Row& row : queryIn(QStringLiteral("SELECT id, pending_sync, deleted_at FROM meal_plans WHERE professional_id = ? "
                                                     "AND id IN (%1)"),
                                      {userId}, planIds)) {
            tree.plans.append({row.value(kId).toString(), isProtected(row)});
            plans.append(row.value(kId).toString());
        }
        tree.days = childrenIn(QStringLiteral("SELECT id, meal_plan_id AS parent_id, pending_sync, deleted_at FROM meal_plan_days "
                                              "WHERE meal_plan_id IN (%1)"),
                               plans);
        tree.meals = childrenIn(QStringLiteral("SELECT id, meal_plan_day_id AS parent_id, pending_sync, deleted_at FROM meals "
                                               "WHERE meal_plan_day_id IN (%1)"),
                                idsOfChildren(tree.days));
        tree.items = childrenIn(QStringLiteral("SELECT id, meal_id AS parent_id, pending_sync, deleted_at FROM meal_items "
                                               "WHERE meal_id IN (%1)"),
                                idsOfChildren(tree.meals));
        return tree;
    }

    // A patient's logs: merged; for patients whose relation opened, the read holds their whole
    // history, so their local rows it lacks are pruned as the full read would (an empty read of
    // a practice without any such row proves nothing).
    QCoro::Task<bool> pullLogs(QString table)
    {
        const std::optional<QJsonArray> rows = co_await readChanged(table);
        if (!rows)
            co_return false;
        const bool merged = co_await mergeBy(*rows, mergeSpec(table));
        if (!merged)
            co_return false;
        QStringList opened;
        // Only patients who entered the scope and are active now count as opened.
        for (const QString& patient : summary.entered) {
            if (activePatients.contains(patient))
                opened.append(patient);
        }
        if (opened.isEmpty())
            co_return true;
        const MirrorTable& mirrored = mirrorTable(table);
        const QSet<QString> returned = idsOf(*rows);
        const QSet<QString> returnedPatients = idsOf(*rows, kClientId);
        // Evidence is a returned row of any opened patient. Otherwise, a local row in this table
        // for any other active patient counts.
        bool evidence = std::any_of(opened.begin(), opened.end(),
                                    [&returnedPatients](const QString& patient) { return returnedPatients.contains(patient); });
        if (!evidence) {
            QStringList others(activePatients.begin(), activePatients.end());
            for (const QString& patient : opened)
                others.removeAll(patient);
            // arg(table, "%1") fills in the table and leaves %1 for queryIn's IN list. When there
            // are no other active patients, queryIn runs nothing and there is no evidence.
            evidence = !queryIn(QStringLiteral("SELECT 1 FROM %1 WHERE client_id IN (%2) LIMIT 1").arg(table, QStringLiteral("%1")),
                                {}, others)
                            .isEmpty();
        }
        if (!evidence) {
            qWarning().noquote() << "[sync]" << table
                                 << "of newly opened patients: empty payload; skipping prune — an empty read is not evidence";
            co_return true;
        }
        QStringList missing;
        // Tables without a tombstone select NULL, so isProtected goes only by pending_sync.
        const QString tombstone = mirrored.hasTombstone() ? QStringLiteral("deleted_at") : QStringLiteral("NULL");
        for (const Row& row : queryIn(QStringLiteral("SELECT id, pending_sync, %1 AS deleted_at FROM %2 WHERE client_id IN (%3)")
                                          .arg(tombstone, table, QStringLiteral("%1")),
                                      {}, opened)) {
            // Only the opened patients' unprotected rows that the read did not return are pruned.
            if (!isProtected(row) && !returned.contains(row.value(kId).toString()))
                missing.append(row.value(kId).toString());
        }
        ensureOpen();
        MirrorPrune(db).deleteUnprotected(mirrored, missing);
        co_return true;
    }

    // Changed foods the full read would hold: the user's own, those already in the mirror and
    // those a plan names; then, when plans changed, every food a plan names that the mirror
    // lacks. A new public food joins the offline catalogue at the next full read.
    QCoro::Task<bool> pullFoods(bool changed, bool plansChanged)
    {
        QJsonArray wanted;
        if (changed) {
            const std::optional<QJsonArray> rows = co_await readChanged(kFoods);
            if (!rows)
                co_return false;
            const QSet<QString> ids = idsOf(*rows);
            const QStringList idList(ids.begin(), ids.end());
            // The known foods are those already in the mirror plus those named by any local meal
            // item.
            const QSet<QString> known =
                columnIn(QStringLiteral("SELECT id FROM foods WHERE id IN (%1)"), kId, {}, idList)
                + columnIn(QStringLiteral("SELECT DISTINCT food_id FROM meal_items WHERE food_id IN (%1)"), QStringLiteral("food_id"), {},
                           idList);
            for (const QJsonValue& row : *rows) {
                const QJsonObject food = row.toObject();
                // A changed food is kept when the user created it or it is already known; all
                // others are dropped.
                if (food.value(QStringLiteral("created_by")).toString() == userId || known.contains(food.value(kId).toString()))
                    wanted.append(food);
            }
        }
        // An empty `wanted` merges nothing and counts as done.
        bool done = co_await mergeBy(wanted, mergeSpec(kFoods));
        // plansChanged also covers deleted plans, so foods named by plans are checked after
        // deletions alone.
        if (plansChanged) {
            const bool named = co_await pullFoodsNamedByPlans();
            done = done && named;
        }
        co_return done;
    }

    QCoro::Task<bool> pullFoodsNamedByPlans()
    {
        QStringList missing;
        // Every food named by this professional's plan items that the mirror does not hold.
        for (const Row& row : db.query(QStringLiteral("SELECT DISTINCT i.food_id FROM meal_items i JOIN meals m ON i.meal_id = m.id "
                                                      "JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                      "JOIN meal_plans p ON d.meal_plan_id = p.id "
                                                      "WHERE p.professional_id = ? AND i.food_id IS NOT NULL "
                                                      "AND NOT EXISTS (SELECT 1 FROM foods f WHERE f.id = i.food_id)"),
                                       {userId}))
            missing.append(row.value(QStringLiteral("food_id")).toString());
        if (missing.isEmpty())
            co_return true;
        QJsonArray foods;
        // A failed food read is logged and reported as false instead of thrown.
        try {
            foods = co_await reads.foods(missing);
        } catch (const std::exception& error) {
            qWarning().noquote() << "[sync] pull foods failed:" << errorText(error);
            co_return false;
        }
        ensureOpen();
        co_return co_await mergeBy(foods, mergeSpec(kFoods));
    }

    QCoro::Task<ChangePullOutcome> run()
    {
        ChangePullOutcome outcome;
        // A table missing from the summary has a count of 0 and so counts as unchanged.
        const auto changed = [this](const QString& table) { return summary.changed.value(table) > 0; };
        // A table without changes counts as read. (Kept out of conditional expressions: g++ 12
        // mis-evaluates co_await there.)
        const auto note = [&outcome](const QString& table, bool done) {
            if (done)
                outcome.tablesRead.append(table);
        };
        // `done` starts true for each table, so a table without changes is still reported as read.
        bool done = true;
        // Relations first: they decide whose logs the deletions may prune.
        if (changed(kRelations))
            done = co_await pullRows(kRelations);
        note(kRelations, done);
        ensureOpen();
        // This refresh runs after the relation merge, so a relation that just opened admits its
        // patient's log deletions and prune.
        refreshActivePatients();
        done = true;
        if (changed(CHANGE_DELETIONS))
            done = co_await pullDeletions();
        note(CHANGE_DELETIONS, done);
        done = true;
        if (changed(kProfiles))
            done = co_await pullRows(kProfiles);
        note(kProfiles, done);
        // This is evaluated after pullDeletions, the only step that fills deletedPlans.
        const bool plansChanged = changed(kPlans) || !deletedPlans.isEmpty();
        ensureOpen();
        // The plan step always runs, because deleted plans may need pruning even when no plan row
        // changed.
        done = co_await pullPlans(changed(kPlans));
        note(kPlans, done);
        for (const QString& table : changeReadTables()) {
            if (!isPatientLog(table))
                continue;
            done = true;
            if (changed(table))
                done = co_await pullLogs(table);
            note(table, done);
        }
        ensureOpen();
        done = co_await pullFoods(changed(kFoods), plansChanged);
        note(kFoods, done);
        ensureOpen();
        // Any refusal seen during the reads is passed to the caller, which decides whether the
        // cursors move.
        outcome.refusal = reads.refusal();
        // finish() waits for the queued checkpoints and gives the logic connection its automatic
        // checkpoints back.
        if (checkpoints)
            co_await checkpoints->finish();
        co_return outcome;
    }

    Database& db;
    ChangeReads& reads;
    QString userId;
    WriteGate gate;
    ChangeSummary summary;
    QString since;
    QSet<QString> activePatients;
    QStringList deletedPlans;
    // checkpoints is declared before background, so background is destroyed first and its job is
    // marked abandoned before the checkpointer restores automatic checkpoints.
    std::optional<WalCheckpointer> checkpoints;
    std::optional<BackgroundMerge> background;
};

ChangePull::ChangePull(Database& database, ChangeReads& reads, QString userId, WriteGate gate)
    : m_run(std::make_unique<Run>(database, reads, std::move(userId), std::move(gate)))
{
}

// Defined here, where Run is a complete type, as std::unique_ptr's deleter requires.
ChangePull::~ChangePull() = default;

QCoro::Task<ChangePullOutcome> ChangePull::run(ChangeSummary summary, QString since)
{
    // The summary and the cursor must be set before Run::run, whose steps read both.
    m_run->summary = std::move(summary);
    m_run->since = std::move(since);
    co_return co_await m_run->run();
}

} // namespace sapor
