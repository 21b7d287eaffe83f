/*
 * Plans and carries out the removal of local meal-plan trees (plans, days, meals, items) that a
 * paged server read shows to be gone. ServerTree gathers, page by page, the child ids each level
 * returned and which parents sent a child array below the cap. planTreePrune feeds each level's
 * deletions into the next level as its removed parents, so a removal cascades downward.
 * MirrorPrune::deleteTree then applies the plan in one transaction, plans first, with SQL guards
 * that recheck each row at delete time.
 */
#include "sync/TreePrune.h"

#include "core/SyncTables.h"
#include "store/Database.h"

#include <QJsonObject>

namespace sapor {

namespace {

const QString kId = QStringLiteral("id");

// A child whose parent is going lands in ofRemovedParents whatever its protection. Otherwise it is
// only "missing" when it is unprotected, its parent sent a whole group, and no such id came back
// at that level. For example, an unprotected day d1 under reconciled plan p1 that is absent from
// server.ids is pruned; if p1's array hit the cap, d1 is kept.
ChildPrune childrenToDelete(const QList<LocalChild>& local, const QSet<QString>& removedParents,
                            const ServerLevel& server)
{
    ChildPrune prune;
    for (const LocalChild& child : local) {
        // The else-if lists a child at most once. Note that ids is one set for the whole level, so
        // an id returned under any parent counts as present.
        if (removedParents.contains(child.parentId))
            prune.ofRemovedParents.append(child.id);
        else if (!child.isProtected && server.reconciledParents.contains(child.parentId) && !server.ids.contains(child.id))
            prune.missing.append(child.id);
    }
    return prune;
}

// The union of both lists becomes the next level's removed parents, so the meals of a missing day
// are pruned along with it.
QSet<QString> allOf(const ChildPrune& prune)
{
    QSet<QString> ids(prune.ofRemovedParents.begin(), prune.ofRemovedParents.end());
    for (const QString& id : prune.missing)
        ids.insert(id);
    return ids;
}

QString unprotectedGuard(const MirrorTable& table)
{
    // With a tombstone column, a soft-deleted row is kept just like a pending one.
    return table.hasTombstone() ? QStringLiteral("pending_sync = 0 AND deleted_at IS NULL") : QStringLiteral("pending_sync = 0");
}

} // namespace

void ServerTree::add(const QJsonArray& plans)
{
    // Each level's returned children are the parents of the next, so one page is walked plans,
    // then days, then meals, then items.
    const QJsonArray pageDays = addLevel(days, plans, QStringLiteral("meal_plan_days"));
    const QJsonArray pageMeals = addLevel(meals, pageDays, QStringLiteral("meals"));
    addLevel(items, pageMeals, QStringLiteral("meal_items"));
}

QJsonArray ServerTree::addLevel(ServerLevel& level, const QJsonArray& parents, const QString& key) const
{
    QJsonArray allChildren;
    for (const QJsonValue& parentValue : parents) {
        const QJsonObject parent = parentValue.toObject();
        const QJsonValue group = parent.value(key);
        if (!group.isArray())
            continue;
        const QJsonArray children = group.toArray();
        // A group at or over the cap may have been cut, so its parent is not marked reconciled and
        // missing children under it are never pruned. With a cap of 1000, an array of 1000 counts
        // as truncated.
        if (children.size() >= m_childArrayCap)
            ++level.truncatedParents;
        else
            level.reconciledParents.insert(parent.value(kId).toString());
        // Children of a truncated parent are still recorded and passed down, so their own full
        // groups can still reconcile.
        for (const QJsonValue& child : children) {
            allChildren.append(child);
            level.ids.insert(child.toObject().value(kId).toString());
        }
    }
    return allChildren;
}

TreePrune planTreePrune(const PageResult& read, const ServerTree& server, const LocalTree& local)
{
    const PrunePlan planPlan = planPrune(read, local.plans, PrunePolicy::MeansScopeIsEmpty);
    TreePrune prune;
    prune.plans = planPlan.toDelete;
    // Each level takes the full set from the level above, protected and unprotected alike.
    prune.days = childrenToDelete(local.days, QSet<QString>(prune.plans.begin(), prune.plans.end()), server.days);
    prune.meals = childrenToDelete(local.meals, allOf(prune.days), server.meals);
    prune.items = childrenToDelete(local.items, allOf(prune.meals), server.items);
    if (planPlan.skipReason)
        prune.warnings.append(pruneSkipWarning(QStringLiteral("meal_plans (desktop)"), planPlan, read));
    // The count is summed over all levels and all pages added, and it only produces a warning.
    const int truncated = server.days.truncatedParents + server.meals.truncatedParents + server.items.truncatedParents;
    if (truncated > 0)
        prune.warnings.append(QStringLiteral("[sync] meal_plans (desktop): %1 parent(s) returned a child array at "
                                             "the PostgREST cap; their subtrees were left alone")
                                  .arg(truncated));
    return prune;
}

int MirrorPrune::deleteUnprotected(const MirrorTable& table, const QStringList& ids)
{
    // An empty list returns before a transaction is opened.
    if (ids.isEmpty())
        return 0;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE id = ? AND %2").arg(table.name, unprotectedGuard(table));
    Transaction transaction(m_database);
    int deleted = 0;
    // There is one guarded statement per id, so ids that are already gone, or that became
    // protected, add 0 to the count.
    for (const QString& id : ids)
        deleted += int(m_database.execute(sql, {id}).rowsAffected);
    transaction.commit();
    return deleted;
}

int MirrorPrune::deleteChildren(const MirrorTable& table, const ChildPrune& prune)
{
    // An orphan is deleted only once its parent row no longer exists, and its own pending state is
    // not checked. A child whose parent survived because it became protected is therefore kept.
    // This relies on the parent level being deleted first.
    const QString orphanSql = QStringLiteral("DELETE FROM %1 WHERE id = ? AND NOT EXISTS (SELECT 1 FROM %2 p WHERE p.id = "
                                             "%1.%3)")
                                  .arg(table.name, table.parent->table, table.parent->column);
    const QString missingSql = QStringLiteral("DELETE FROM %1 WHERE id = ? AND %2").arg(table.name, unprotectedGuard(table));
    int deleted = 0;
    for (const QString& id : prune.ofRemovedParents)
        deleted += int(m_database.execute(orphanSql, {id}).rowsAffected);
    for (const QString& id : prune.missing)
        deleted += int(m_database.execute(missingSql, {id}).rowsAffected);
    return deleted;
}

void MirrorPrune::deleteTree(const TreePrune& prune)
{
    // Skips opening a transaction when every level is empty.
    if (prune.plans.isEmpty() && allOf(prune.days).isEmpty() && allOf(prune.meals).isEmpty()
        && allOf(prune.items).isEmpty())
        return;
    Transaction transaction(m_database);
    const MirrorTable& plans = mirrorTable(QStringLiteral("meal_plans"));
    const QString planSql = QStringLiteral("DELETE FROM %1 WHERE id = ? AND %2").arg(plans.name, unprotectedGuard(plans));
    for (const QString& id : prune.plans)
        m_database.execute(planSql, {id});
    // The order matters: each NOT EXISTS check must see its parent level already deleted within
    // this transaction.
    deleteChildren(mirrorTable(QStringLiteral("meal_plan_days")), prune.days);
    deleteChildren(mirrorTable(QStringLiteral("meals")), prune.meals);
    deleteChildren(mirrorTable(QStringLiteral("meal_items")), prune.items);
    transaction.commit();
}

} // namespace sapor
