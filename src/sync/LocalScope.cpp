/*
 * Reads the local rows a pull reconciles against, in keyset slices of SLICE rows, so no single
 * query holds the event loop for long. forEachSlice adds an id cursor, order and limit to a
 * caller's select and hands each slice to a callback. missingFrom and children build on it, and
 * mealPlanTree scans plans, days, meals and items in that order, one sliced scan per level. One
 * elapsed timer is shared by every scan of a LocalScope, so the event loop gets a turn once
 * SLICE_MS has passed since the last turn, whichever scan is running then.
 */
#include "sync/LocalScope.h"

#include "core/SyncTables.h"

#include <QCoroTimer>

#include <chrono>

namespace sapor {

namespace {

const QString kId = QStringLiteral("id");

// A row is protected when it carries unsent work (pending_sync of 1) or a non-null deleted_at
// tombstone; reconciles never list such a row as missing.
bool isProtected(const Row& row)
{
    const QVariant deletedAt = row.value(QStringLiteral("deleted_at"));
    return row.value(QStringLiteral("pending_sync")).toLongLong() == 1 || (deletedAt.isValid() && !deletedAt.isNull());
}

} // namespace

QCoro::Task<void> LocalScope::forEachSlice(QString sql, QString idColumn, QVariantList params, SliceTaker take)
{
    using namespace std::chrono_literals;
    // The caller's select must already end in a WHERE clause, since the slice condition is joined
    // with AND; with idColumn d.id the text becomes "... AND d.id > ? ORDER BY d.id LIMIT 500".
    const QString sliced = sql + QStringLiteral(" AND %1 > ? ORDER BY %1 LIMIT %2").arg(idColumn).arg(SLICE);
    QString after;
    for (;;) {
        // The cursor is appended to a copy of the caller's params, so it always fills the last
        // placeholder.
        const QList<Row> slice = m_db.query(sliced, QVariantList(params) << after);
        take(slice);
        // Only a short slice ends the scan, and take runs before this check; with exactly 500 rows
        // in scope, a second query returns an empty slice that take still receives.
        if (slice.size() < SLICE)
            co_return;
        // The selects name the key as d.id, m.id or i.id, whose result column is still called id,
        // so the cursor is read under that name.
        after = slice.last().value(kId).toString();
        // Once SLICE_MS has passed since the last turn, a zero-length sleep suspends the coroutine
        // so pending events run before the next slice; the timer then restarts.
        if (m_sinceBreath.elapsed() >= SLICE_MS) {
            co_await QCoro::sleepFor(0ms);
            m_sinceBreath.restart();
        }
    }
}

QCoro::Task<QStringList> LocalScope::missingFrom(const ServerIds& returned, QString sql, QVariantList params)
{
    QStringList missing;
    // The lambda holds references to locals, which stay alive because the slicing is awaited
    // before missing is returned.
    co_await forEachSlice(std::move(sql), kId, std::move(params), [&missing, &returned](const QList<Row>& slice) {
        for (const Row& row : slice) {
            const QString id = row.value(kId).toString();
            // A row of the local scope whose id is not in the server's set is listed, unless it is
            // protected.
            if (!isProtected(row) && !returned.contains(id))
                missing.append(id);
        }
    });
    co_return missing;
}

QCoro::Task<QStringList> LocalScope::relationsMissingFrom(const ServerIds& returned, QString userId)
{
    // The select names pending_sync and deleted_at because isProtected reads them from each row.
    return missingFrom(returned,
                       QStringLiteral("SELECT id, pending_sync, deleted_at FROM professional_clients "
                                      "WHERE professional_id = ? AND service_type = 'nutrition'"),
                       {userId});
}

QCoro::Task<QStringList> LocalScope::logsMissingFrom(const ServerIds& returned, const MirrorTable& table, QStringList clientIds)
{
    // One placeholder per patient, so three client ids give "+client_id IN (?,?,?)", bound in the
    // same order.
    const QStringList placeholders(clientIds.size(), QStringLiteral("?"));
    // Tables without a tombstone column select NULL as deleted_at, so isProtected then judges by
    // pending_sync alone.
    return missingFrom(returned,
                       QStringLiteral("SELECT id, pending_sync, %1 AS deleted_at FROM %2 WHERE +client_id IN (%3)")
                           .arg(table.hasTombstone() ? QStringLiteral("deleted_at") : QStringLiteral("NULL"), table.name,
                                placeholders.join(QLatin1Char(','))),
                       QVariantList(clientIds.begin(), clientIds.end()));
}

QCoro::Task<QList<LocalChild>> LocalScope::children(QString sql, QString idColumn, QString userId)
{
    QList<LocalChild> children;
    QVariantList params;
    params.append(userId);
    co_await forEachSlice(std::move(sql), std::move(idColumn), std::move(params), [&children](const QList<Row>& slice) {
        for (const Row& row : slice)
            children.append({row.value(kId).toString(), row.value(QStringLiteral("parent_id")).toString(), isProtected(row)});
    });
    co_return children;
}

QCoro::Task<LocalTree> LocalScope::mealPlanTree(QString userId)
{
    LocalTree tree;
    QVariantList params;
    params.append(userId);
    co_await forEachSlice(QStringLiteral("SELECT id, pending_sync, deleted_at FROM meal_plans WHERE professional_id = ?"), kId,
                          std::move(params), [&tree](const QList<Row>& slice) {
                              for (const Row& row : slice)
                                  tree.plans.append({row.value(kId).toString(), isProtected(row)});
                          });
    // Each level is scanned on its own and joined up to meal_plans only to filter by the
    // professional, so a level lists every such row whatever the state of its parent.
    tree.days = co_await children(QStringLiteral("SELECT d.id, d.meal_plan_id AS parent_id, d.pending_sync, d.deleted_at "
                                                 "FROM meal_plan_days d CROSS JOIN meal_plans p ON d.meal_plan_id = p.id "
                                                 "WHERE p.professional_id = ?"),
                                  QStringLiteral("d.id"), userId);
    tree.meals = co_await children(QStringLiteral("SELECT m.id, m.meal_plan_day_id AS parent_id, m.pending_sync, "
                                                  "m.deleted_at FROM meals m CROSS JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                  "CROSS JOIN meal_plans p ON d.meal_plan_id = p.id WHERE p.professional_id = ?"),
                                   QStringLiteral("m.id"), userId);
    tree.items = co_await children(QStringLiteral("SELECT i.id, i.meal_id AS parent_id, i.pending_sync, i.deleted_at "
                                                  "FROM meal_items i CROSS JOIN meals m ON i.meal_id = m.id "
                                                  "CROSS JOIN meal_plan_days d ON m.meal_plan_day_id = d.id "
                                                  "CROSS JOIN meal_plans p ON d.meal_plan_id = p.id WHERE p.professional_id = ?"),
                                   QStringLiteral("i.id"), userId);
    co_return tree;
}

} // namespace sapor
