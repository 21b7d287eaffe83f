#include "sync/TreePrune.h"

#include "core/SyncTables.h"
#include "store/Database.h"

#include <QJsonObject>

namespace sapor {

namespace {

const QString kId = QStringLiteral("id");

QSet<QString> idsOf(const QJsonArray& rows)
{
    QSet<QString> ids;
    for (const QJsonValue& row : rows)
        ids.insert(row.toObject().value(kId).toString());
    return ids;
}

// The children of the given server parents, and which parents sent a whole group.
struct ServerLevel
{
    QJsonArray nodes;
    QSet<QString> ids;
    QSet<QString> reconciledParents;
    int truncatedParents = 0;
};

ServerLevel childLevel(const QJsonArray& parents, const QString& key, int childArrayCap)
{
    ServerLevel level;
    for (const QJsonValue& parentValue : parents) {
        const QJsonObject parent = parentValue.toObject();
        const QJsonValue group = parent.value(key);
        if (!group.isArray())
            continue;
        const QJsonArray children = group.toArray();
        if (children.size() >= childArrayCap)
            ++level.truncatedParents;
        else
            level.reconciledParents.insert(parent.value(kId).toString());
        for (const QJsonValue& child : children) {
            level.nodes.append(child);
            level.ids.insert(child.toObject().value(kId).toString());
        }
    }
    return level;
}

ChildPrune childrenToDelete(const QList<LocalChild>& local, const QSet<QString>& removedParents,
                            const ServerLevel& server)
{
    ChildPrune prune;
    for (const LocalChild& child : local) {
        if (removedParents.contains(child.parentId))
            prune.ofRemovedParents.append(child.id);
        else if (!child.isProtected && server.reconciledParents.contains(child.parentId) && !server.ids.contains(child.id))
            prune.missing.append(child.id);
    }
    return prune;
}

QSet<QString> allOf(const ChildPrune& prune)
{
    QSet<QString> ids(prune.ofRemovedParents.begin(), prune.ofRemovedParents.end());
    for (const QString& id : prune.missing)
        ids.insert(id);
    return ids;
}

QString unprotectedGuard(const MirrorTable& table)
{
    return table.hasTombstone() ? QStringLiteral("pending_sync = 0 AND deleted_at IS NULL") : QStringLiteral("pending_sync = 0");
}

} // namespace

TreePrune planTreePrune(const PageResult& read, const LocalTree& local, int childArrayCap)
{
    const PrunePlan planPlan = planPrune(read, idsOf(read.rows), local.plans, PrunePolicy::MeansScopeIsEmpty);
    const ServerLevel days = childLevel(read.rows, QStringLiteral("meal_plan_days"), childArrayCap);
    const ServerLevel meals = childLevel(days.nodes, QStringLiteral("meals"), childArrayCap);
    const ServerLevel items = childLevel(meals.nodes, QStringLiteral("meal_items"), childArrayCap);

    TreePrune prune;
    prune.plans = planPlan.toDelete;
    prune.days = childrenToDelete(local.days, QSet<QString>(prune.plans.begin(), prune.plans.end()), days);
    prune.meals = childrenToDelete(local.meals, allOf(prune.days), meals);
    prune.items = childrenToDelete(local.items, allOf(prune.meals), items);
    if (planPlan.skipReason)
        prune.warnings.append(pruneSkipWarning(QStringLiteral("meal_plans (desktop)"), planPlan, read));
    const int truncated = days.truncatedParents + meals.truncatedParents + items.truncatedParents;
    if (truncated > 0)
        prune.warnings.append(QStringLiteral("[sync] meal_plans (desktop): %1 parent(s) returned a child array at "
                                             "the PostgREST cap; their subtrees were left alone")
                                  .arg(truncated));
    return prune;
}

int MirrorPrune::deleteUnprotected(const MirrorTable& table, const QStringList& ids)
{
    if (ids.isEmpty())
        return 0;
    const QString sql = QStringLiteral("DELETE FROM %1 WHERE id = ? AND %2").arg(table.name, unprotectedGuard(table));
    Transaction transaction(m_database);
    int deleted = 0;
    for (const QString& id : ids)
        deleted += int(m_database.execute(sql, {id}).rowsAffected);
    transaction.commit();
    return deleted;
}

int MirrorPrune::deleteChildren(const MirrorTable& table, const ChildPrune& prune)
{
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
    if (prune.plans.isEmpty() && allOf(prune.days).isEmpty() && allOf(prune.meals).isEmpty()
        && allOf(prune.items).isEmpty())
        return;
    Transaction transaction(m_database);
    const MirrorTable& plans = mirrorTable(QStringLiteral("meal_plans"));
    const QString planSql = QStringLiteral("DELETE FROM %1 WHERE id = ? AND %2").arg(plans.name, unprotectedGuard(plans));
    for (const QString& id : prune.plans)
        m_database.execute(planSql, {id});
    deleteChildren(mirrorTable(QStringLiteral("meal_plan_days")), prune.days);
    deleteChildren(mirrorTable(QStringLiteral("meals")), prune.meals);
    deleteChildren(mirrorTable(QStringLiteral("meal_items")), prune.items);
    transaction.commit();
}

} // namespace sapor
