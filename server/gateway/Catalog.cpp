/*
 * Reads the `public` schema's tables, columns, primary and foreign keys and plain functions from
 * the Postgres system catalogs into lookup tables, and shares the result across threads.
 * Catalog::load runs three catalog queries in order: columns, then constraints, then functions.
 * The constraint pass needs the tables already filled, because foreign keys are kept only when the
 * referenced table is known. CatalogCache hands out one immutable Catalog through a shared_ptr. A
 * newer load replaces it, while holders of the old pointer keep a consistent copy.
 */
#include "Catalog.h"

#include <QDateTime>

namespace sapor::gateway {

namespace {

// Drops the outer braces, then splits on commas and unquotes quoted items. For example "{a,b}"
// gives [a, b], and "{}" leaves an empty inner string, so it gives an empty list.
QStringList textArray(const QString& pgArray)
{
    // Arrays of plain identifiers as Postgres prints them: {a,b,"c d"}.
    QString inner = pgArray.mid(1, pgArray.size() - 2);
    if (inner.isEmpty())
        return {};
    QStringList items = inner.split(QLatin1Char(','));
    for (QString& item : items) {
        if (item.startsWith(QLatin1Char('"')))
            item = item.mid(1, item.size() - 2).replace(QStringLiteral("\\\""), QStringLiteral("\""));
    }
    return items;
}

} // namespace

const TableInfo* Catalog::table(const QString& name) const
{
    // Returns a pointer into the hash, or null when the name is unknown. It stays valid as long as
    // this Catalog is alive.
    auto it = m_tables.constFind(name);
    return it == m_tables.constEnd() ? nullptr : &*it;
}

const FunctionInfo* Catalog::function(const QString& name) const
{
    auto it = m_functions.constFind(name);
    return it == m_functions.constEnd() ? nullptr : &*it;
}

// Matches keys in either direction, so the caller must check `table` to learn which side holds the
// reference.
QList<ForeignKey> Catalog::foreignKeysBetween(const QString& a, const QString& b) const
{
    QList<ForeignKey> found;
    for (const ForeignKey& key : m_foreignKeys) {
        if ((key.table == a && key.referencedTable == b) || (key.table == b && key.referencedTable == a))
            found.append(key);
    }
    return found;
}

Catalog Catalog::load(PgConnection& connection)
{
    Catalog catalog;
    const PgResult columns = connection.exec(R"(
        select c.relname, a.attname
        from pg_class c
        join pg_namespace n on n.oid = c.relnamespace
        join pg_attribute a on a.attrelid = c.oid and a.attnum > 0 and not a.attisdropped
        where n.nspname = 'public' and c.relkind in ('r', 'v', 'm', 'p', 'f')
        order by c.relname, a.attnum)");
    // Rows come sorted by table, then by attribute number, so appending keeps the columns in table
    // order. operator[] creates each table on its first row.
    for (int row = 0; row < columns.rows(); ++row) {
        TableInfo& table = catalog.m_tables[columns.text(row, 0)];
        table.name = columns.text(row, 0);
        table.columns.append(columns.text(row, 1));
    }

    const PgResult constraints = connection.exec(R"(
        select k.contype, c.relname,
               array(select a.attname from unnest(k.conkey) with ordinality u(n, i)
                     join pg_attribute a on a.attrelid = k.conrelid and a.attnum = u.n order by u.i),
               coalesce(r.relname, ''),
               array(select a.attname from unnest(k.confkey) with ordinality u(n, i)
                     join pg_attribute a on a.attrelid = k.confrelid and a.attnum = u.n order by u.i)
        from pg_constraint k
        join pg_class c on c.oid = k.conrelid
        join pg_namespace n on n.oid = c.relnamespace
        left join pg_class r on r.oid = k.confrelid
        where n.nspname = 'public' and k.contype in ('p', 'f'))");
    for (int row = 0; row < constraints.rows(); ++row) {
        if (constraints.text(row, 0) == QStringLiteral("p")) {
            catalog.m_tables[constraints.text(row, 1)].primaryKey = textArray(constraints.text(row, 2));
        } else if (catalog.m_tables.contains(constraints.text(row, 3))) {
            catalog.m_foreignKeys.append({constraints.text(row, 1), textArray(constraints.text(row, 2)),
                                          constraints.text(row, 3), textArray(constraints.text(row, 4))});
        }
    }

    const PgResult functions = connection.exec(R"(
        select p.proname, p.pronargs, p.pronargdefaults, p.proretset,
               t.typtype = 'c' or p.prorettype = 'record'::regtype, p.prorettype = 'void'::regtype,
               coalesce(p.proargnames[1:p.pronargs], '{}'),
               array(select format_type(u.t, null) from unnest(p.proargtypes) with ordinality u(t, i) order by u.i)
        from pg_proc p
        join pg_namespace n on n.oid = p.pronamespace
        join pg_type t on t.oid = p.prorettype
        where n.nspname = 'public' and p.prokind = 'f')");
    for (int row = 0; row < functions.rows(); ++row) {
        FunctionInfo info;
        info.name = functions.text(row, 0);
        const int argCount = functions.text(row, 1).toInt();
        const int defaults = functions.text(row, 2).toInt();
        info.returnsSet = functions.text(row, 3) == QStringLiteral("t");
        info.returnsRow = functions.text(row, 4) == QStringLiteral("t");
        info.returnsVoid = functions.text(row, 5) == QStringLiteral("t");
        const QStringList names = textArray(functions.text(row, 6));
        const QStringList types = textArray(functions.text(row, 7));
        // Postgres puts defaults on the trailing arguments. With argCount 3 and defaults 1, only
        // index 2 gets hasDefault. Missing names or types become empty strings through value(i).
        for (int i = 0; i < argCount; ++i)
            info.args.append({names.value(i), types.value(i), i >= argCount - defaults});
        // Overloads are not callable by named arguments alone; the one with most arguments wins.
        if (!catalog.m_functions.contains(info.name) || catalog.m_functions[info.name].args.size() < info.args.size())
            catalog.m_functions.insert(info.name, info);
    }
    return catalog;
}

CatalogCache::CatalogCache(PgPool& pool) : m_pool(pool) {}

std::shared_ptr<const Catalog> CatalogCache::current()
{
    {
        QMutexLocker lock(&m_mutex);
        if (m_catalog)
            return m_catalog;
    }
    return reloadIfStale();
}

std::shared_ptr<const Catalog> CatalogCache::reloadIfStale()
{
    QMutexLocker lock(&m_mutex);
    // Reloads only when the cached copy is at least 1000 ms old. The mutex is held through the
    // load, so concurrent callers wait and then reuse the fresh copy instead of querying again.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_catalog && now - m_loadedAtMs < 1000)
        return m_catalog;
    auto lease = m_pool.acquire();
    m_catalog = std::make_shared<const Catalog>(Catalog::load(*lease));
    m_loadedAtMs = now;
    return m_catalog;
}

} // namespace sapor::gateway
