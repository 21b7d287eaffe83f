/*
 * Keeps pull bookkeeping in two SQLite tables keyed by scope: one cursor row per table, and one
 * completion time per scope. Reads go straight to the database. advance and recordFullRead share
 * write's upsert and wrap it in a transaction, so a failure part way through rolls back every row
 * they touched.
 */
#include "store/ChangeCursorStore.h"

#include "store/Database.h"
#include "store/LocalDatabase.h"

namespace sapor {

std::map<QString, ChangeCursor> ChangeCursorStore::cursors(const QString& scope)
{
    std::map<QString, ChangeCursor> cursors;
    // Tables never written for this scope are absent from the map.
    for (const Row& row : m_local.database().query(
             QStringLiteral("SELECT table_name, change_cursor, issued_at FROM sync_change_cursors WHERE scope = ?"), {scope}))
        cursors.emplace(row.value(QStringLiteral("table_name")).toString(),
                        ChangeCursor{row.value(QStringLiteral("change_cursor")).toString(),
                                     row.value(QStringLiteral("issued_at")).toLongLong()});
    return cursors;
}

std::optional<qint64> ChangeCursorStore::lastFullReadAt(const QString& scope)
{
    const QVariant at =
        m_local.database().queryValue(QStringLiteral("SELECT completed_at FROM sync_full_reads WHERE scope = ?"), {scope});
    // No row and a NULL completed_at both read as "no full read yet".
    if (at.isNull() || !at.isValid())
        return std::nullopt;
    return at.toLongLong();
}

void ChangeCursorStore::write(const QString& scope, const QStringList& tables, const ChangeCursor& cursor)
{
    // Every listed table gets the same cursor, overwriting any existing row for that scope and
    // table. On its own this loop is not atomic, which is why the callers open a transaction
    // around it.
    for (const QString& table : tables)
        m_local.database().execute(QStringLiteral("INSERT INTO sync_change_cursors (scope, table_name, change_cursor, issued_at) "
                                                  "VALUES (?, ?, ?, ?) ON CONFLICT (scope, table_name) DO UPDATE SET "
                                                  "change_cursor = excluded.change_cursor, issued_at = excluded.issued_at"),
                                   {scope, table, cursor.value, cursor.issuedAt});
}

void ChangeCursorStore::advance(const QString& scope, const QStringList& tables, const ChangeCursor& cursor)
{
    Transaction transaction(m_local.database());
    write(scope, tables, cursor);
    transaction.commit();
}

void ChangeCursorStore::recordFullRead(const QString& scope, const QStringList& tables, const ChangeCursor& cursor,
                                       qint64 completedAt)
{
    Transaction transaction(m_local.database());
    write(scope, tables, cursor);
    // Written in the same transaction as the cursors, so a recorded completion never exists
    // without them. With an empty table list, only the time is recorded.
    m_local.database().execute(QStringLiteral("INSERT INTO sync_full_reads (scope, completed_at) VALUES (?, ?) "
                                              "ON CONFLICT (scope) DO UPDATE SET completed_at = excluded.completed_at"),
                               {scope, completedAt});
    transaction.commit();
}

} // namespace sapor
