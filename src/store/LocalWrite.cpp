/*
 * Builds and runs parameterized INSERT and UPDATE statements on sync tables. Table and column
 * names are spliced into the SQL text, so they are checked before any text is built, while values
 * are always bound. Every public write goes through inTransaction, which opens a Transaction only
 * at the outermost level and counts nesting in m_depth, so writes made inside transaction() or
 * replaceWithServerRow join the enclosing transaction. Pending writes also update
 * sync_dead_letters through markRow inside the same transaction.
 */
#include "store/LocalWrite.h"

#include "core/AppError.h"
#include "core/Clock.h"
#include "core/SyncTables.h"
#include "store/Database.h"
#include "store/LocalDatabase.h"
#include "store/PlanTree.h"

#include <QStringList>

namespace sapor {

namespace {

const QString kId = QStringLiteral("id");
const QString kPendingSync = QStringLiteral("pending_sync");
const QString kSyncedAt = QStringLiteral("synced_at");
const QString kDeletedAt = QStringLiteral("deleted_at");

// The table is a sync table and every column is one of its own, other than the bookkeeping the
// helper writes itself.
void checkColumns(const QString& table, const QStringList& columns)
{
    assertSyncTable(table);
    const QStringList& known = mirrorTable(table).columns;
    for (const QString& column : columns) {
        // The bookkeeping names are tested before table membership, so they are refused with their
        // own message. deleted_at is not refused here.
        if (column == kPendingSync || column == kSyncedAt)
            throw AppError(QStringLiteral("%1.%2 is written by the local-write helper only").arg(table, column));
        if (!known.contains(column))
            throw AppError(QStringLiteral("%1 has no column %2").arg(table, column));
    }
}

QString quoted(const QString& column)
{
    // Quoting turns the name into an SQL identifier. Every caller passes only names that
    // checkColumns has already accepted.
    return QLatin1Char('"') + column + QLatin1Char('"');
}

} // namespace

template <typename Work>
auto LocalWrite::inTransaction(Work&& work)
{
    Database& db = m_local.database();
    // Inside an open transaction the work runs directly; only the outermost call commits or rolls
    // back.
    if (m_depth > 0)
        return work(db);
    // The Transaction is created before m_depth is raised, so a failing BEGIN leaves the depth
    // unchanged.
    Transaction transaction(db);
    ++m_depth;
    // Leave is destroyed before the Transaction, so m_depth drops back even when the work throws,
    // and the Transaction destructor then rolls back the uncommitted work.
    struct Leave
    {
        int& depth;
        ~Leave() { --depth; }
    } leave{m_depth};
    // if constexpr lets void and value-returning work share this helper. In both branches the
    // commit comes only after the work returns.
    if constexpr (std::is_void_v<decltype(work(db))>) {
        work(db);
        transaction.commit();
    } else {
        auto result = work(db);
        transaction.commit();
        return result;
    }
}

void LocalWrite::transaction(const std::function<void(LocalWrite&)>& writes)
{
    inTransaction([&](Database&) { writes(*this); });
}

void LocalWrite::markRow(Database& db, const QString& table, const QString& id, Mark mark)
{
    // An Edit deletes the row's dead-letter record, forgetting its push failures. A SideEffect
    // only clears dead_at and keeps the record.
    if (mark == Mark::Edit)
        db.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id = ?"), {table, id});
    else
        db.execute(QStringLiteral("UPDATE sync_dead_letters SET dead_at = NULL WHERE table_name = ? AND row_id = ?"),
                   {table, id});
}

void LocalWrite::writeRow(const QString& table, const QVariantMap& row, bool replaceExisting, bool pending, Mark mark)
{
    checkColumns(table, row.keys());
    const QString id = row.value(kId).toString();
    // A missing id key and an empty id string both read as empty here.
    if (id.isEmpty())
        throw AppError(QStringLiteral("a row of %1 needs an id").arg(table));
    QStringList columns;
    QStringList placeholders;
    QStringList assignments;
    QVariantList params;
    // Columns, placeholders and params are filled in the same pass, so they stay aligned. id is
    // left out of the assignments because it is the conflict target.
    for (auto it = row.constBegin(); it != row.constEnd(); ++it) {
        columns.append(quoted(it.key()));
        placeholders.append(QStringLiteral("?"));
        params.append(it.value());
        if (it.key() != kId)
            assignments.append(QStringLiteral("%1 = excluded.%1").arg(quoted(it.key())));
    }
    columns << kPendingSync << kSyncedAt;
    placeholders << QStringLiteral("?") << QStringLiteral("?");
    // For example, a pending write binds 1 and NULL, while a server row binds 0 and the clock's
    // current seconds.
    params << (pending ? 1 : 0) << (pending ? QVariant() : QVariant(appClock().nowSeconds()));
    // A pending write leaves synced_at as it was: it tells whether the server has ever had the row.
    assignments << QStringLiteral("pending_sync = excluded.pending_sync");
    // Only a server row overwrites synced_at on conflict.
    if (!pending)
        assignments << QStringLiteral("synced_at = excluded.synced_at");
    // For example, upsert of {id: "a", quantity: 150} on meal_items gives INSERT INTO meal_items
    // ("id", "quantity", pending_sync, synced_at) VALUES (?, ?, ?, ?) ON CONFLICT (id) DO UPDATE
    // SET "quantity" = excluded."quantity", pending_sync = excluded.pending_sync, with the params
    // "a", 150, 1 and NULL.
    QString sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, columns.join(QStringLiteral(", ")), placeholders.join(QStringLiteral(", ")));
    // Without the conflict clause this is a plain INSERT, so an existing id makes execute throw
    // and insert fails.
    if (replaceExisting)
        sql += QStringLiteral(" ON CONFLICT (id) DO UPDATE SET ") + assignments.join(QStringLiteral(", "));
    inTransaction([&](Database& db) {
        db.execute(sql, params);
        // storeServerRow writes with pending false, so it leaves sync_dead_letters untouched.
        if (pending)
            markRow(db, table, id, mark);
    });
}

void LocalWrite::insert(const QString& table, const QVariantMap& row, Mark mark)
{
    writeRow(table, row, false, true, mark);
}

void LocalWrite::upsert(const QString& table, const QVariantMap& row, Mark mark)
{
    writeRow(table, row, true, true, mark);
}

void LocalWrite::storeServerRow(const QString& table, const QVariantMap& row)
{
    writeRow(table, row, true, false, Mark::Edit);
}

qint64 LocalWrite::mirrorQueuedCall(const QString& table, const QVariantMap& match, const QVariantMap& columns)
{
    checkColumns(table, match.keys() + columns.keys());
    // The emptiness check comes after the column check, so a bad column name is reported before an
    // empty map.
    if (match.isEmpty() || columns.isEmpty())
        throw AppError(QStringLiteral("a mirrored call on %1 needs columns and a match").arg(table));
    QStringList assignments;
    QStringList conditions;
    QVariantList params;
    // SET values are appended before WHERE values, which matches the order of the ? marks in the
    // SQL text. No pending mark is set and markRow is not called.
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
        assignments.append(quoted(it.key()) + QStringLiteral(" = ?"));
        params.append(it.value());
    }
    for (auto it = match.constBegin(); it != match.constEnd(); ++it) {
        conditions.append(quoted(it.key()) + QStringLiteral(" = ?"));
        params.append(it.value());
    }
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                            .arg(table, assignments.join(QStringLiteral(", ")), conditions.join(QStringLiteral(" AND ")));
    // A match that hits no row returns 0 instead of throwing.
    return inTransaction([&](Database& db) { return db.execute(sql, params).rowsAffected; });
}

void LocalWrite::replaceWithServerRow(const QString& table, const QString& replacedId, const QVariantMap& row)
{
    checkColumns(table, row.keys());
    const QString id = row.value(kId).toString();
    inTransaction([&](Database& db) {
        // The dead-letter record under the old id is dropped and the row is renamed, so the
        // following upsert finds it by the new id and rewrites it instead of adding a second row.
        // When no row has replacedId, the rename changes nothing and the upsert inserts.
        if (replacedId != id) {
            db.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id = ?"), {table, replacedId});
            db.execute(QStringLiteral("UPDATE %1 SET id = ? WHERE id = ?").arg(table), {id, replacedId});
        }
        // storeServerRow's own inTransaction joins this one because m_depth is above zero. Its
        // check for an empty id rolls back the rename too.
        storeServerRow(table, row);
    });
}

bool LocalWrite::update(const QString& table, const QString& id, const QVariantMap& columns, Mark mark)
{
    checkColumns(table, columns.keys());
    if (columns.contains(kId))
        throw AppError(QStringLiteral("the id of a %1 row cannot change").arg(table));
    QStringList assignments;
    QVariantList params;
    for (auto it = columns.constBegin(); it != columns.constEnd(); ++it) {
        assignments.append(quoted(it.key()) + QStringLiteral(" = ?"));
        params.append(it.value());
    }
    // The row is always marked pending, and synced_at is left untouched. The id is bound last, for
    // the WHERE clause.
    assignments.append(QStringLiteral("pending_sync = 1"));
    params.append(id);
    const QString sql = QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, assignments.join(QStringLiteral(", ")));
    return inTransaction([&](Database& db) {
        // No matching row returns false before markRow, and the commit then has nothing to write.
        if (db.execute(sql, params).rowsAffected == 0)
            return false;
        markRow(db, table, id, mark);
        return true;
    });
}

bool LocalWrite::tombstone(const QString& table, const QString& id)
{
    assertSyncTable(table);
    if (!mirrorTable(table).hasTombstone())
        throw AppError(QStringLiteral("%1 rows are not deleted by tombstone").arg(table));
    // One timestamp shared by the root row and every descendant.
    const qint64 now = appClock().nowSeconds();
    // Returns whether a row with that id exists. Rows already tombstoned are stamped again with
    // the new time.
    const auto markDeleted = [now](Database& db, const QString& rowTable, const QString& rowId) {
        return db.execute(QStringLiteral("UPDATE %1 SET deleted_at = ?, pending_sync = 1 WHERE id = ?").arg(rowTable),
                          {now, rowId})
                   .rowsAffected
            > 0;
    };
    return inTransaction([&](Database& db) {
        // A missing root returns false without touching any descendants.
        if (!markDeleted(db, table, id))
            return false;
        markRow(db, table, id, Mark::Edit);
        for (const PlanDescendants& descendants : planDescendantsOf(table)) {
            // Each entry's idsSql runs with the root id bound, and the first column of each result
            // row is taken as a child id in that entry's table.
            for (const Row& child : db.query(descendants.idsSql, {id})) {
                const QString childId = child.values().first().toString();
                markDeleted(db, descendants.table, childId);
                markRow(db, descendants.table, childId, Mark::SideEffect);
            }
        }
        return true;
    });
}

} // namespace sapor
