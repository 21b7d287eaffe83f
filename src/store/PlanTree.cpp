#include "store/PlanTree.h"

#include "core/SyncTables.h"

#include <map>

namespace sapor {

namespace {

// The mirrored table whose parent link points at `table`, if any.
const MirrorTable* childOf(const QString& table)
{
    for (const MirrorTable& candidate : mirrorTables()) {
        if (candidate.parent && candidate.parent->table == table)
            return &candidate;
    }
    return nullptr;
}

// The ids of the last table of the chain below a row of the first table's parent: the chain is
// walked up from the deepest table (t0) by the parent links.
QString idsSql(const QList<const MirrorTable*>& chain)
{
    const qsizetype depth = chain.size();
    QString sql = QStringLiteral("SELECT t0.id FROM %1 t0").arg(chain.last()->name);
    for (qsizetype level = 1; level < depth; ++level) {
        const MirrorTable* below = chain.at(depth - level);
        const MirrorTable* above = chain.at(depth - level - 1);
        sql += QStringLiteral(" JOIN %1 t%2 ON t%3.%4 = t%2.id").arg(above->name).arg(level).arg(level - 1).arg(below->parent->column);
    }
    return sql + QStringLiteral(" WHERE t%1.%2 = ?").arg(depth - 1).arg(chain.first()->parent->column);
}

QList<PlanDescendants> descendantsOf(const QString& table)
{
    QList<const MirrorTable*> chain;
    for (const MirrorTable* child = childOf(table); child; child = childOf(child->name))
        chain.append(child);
    QList<PlanDescendants> deepestFirst;
    for (qsizetype length = chain.size(); length > 0; --length)
        deepestFirst.append({chain.at(length - 1)->name, idsSql(chain.first(length))});
    return deepestFirst;
}

} // namespace

const QList<PlanDescendants>& planDescendantsOf(const QString& table)
{
    static const std::map<QString, QList<PlanDescendants>> all = [] {
        std::map<QString, QList<PlanDescendants>> built;
        for (const MirrorTable& mirrored : mirrorTables())
            built.emplace(mirrored.name, descendantsOf(mirrored.name));
        return built;
    }();
    static const QList<PlanDescendants> none;
    const auto found = all.find(table);
    return found == all.end() ? none : found->second;
}

} // namespace sapor
