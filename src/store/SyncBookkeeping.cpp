/*
 * Keeps the sync state of mirrored rows: the pending_sync flag and synced_at on each row, and a
 * sync_dead_letters record per row that counts push attempts and becomes a dead letter once
 * dead_at is set. deadLetterRow only marks a record that markRowAttempt created, and
 * clearPendingSync drops it on success. Users list, retry or discard dead letters. Queued RPC
 * calls keep their own retry count and dead status. Most methods log and swallow database errors;
 * readRow, markRowAttempt, the two batch dead-letter methods, enqueueRpc and markRpcAttempt let
 * them propagate.
 */
#include "store/SyncBookkeeping.h"

#include "core/Clock.h"
#include "core/SyncTables.h"
#include "core/TimeColumns.h"
#include "core/Uuid.h"
#include "store/FailureLog.h"
#include "store/LocalDatabase.h"
#include "store/PlanTree.h"

#include <QJsonDocument>

namespace sapor {
namespace {

using detail::logFailure;
using detail::valueOrLogged;

QString rowFailure(const char* operation, const QString& table, const QString& id)
{
    return QStringLiteral("[db] %1(%2, %3) failed:").arg(QLatin1String(operation), table, id);
}

// Table names cannot be bound as parameters, so they are spliced into the text; the public methods
// taking a table call assertSyncTable on it first.
QString sqlFor(const char* pattern, const QString& table)
{
    return QString::fromLatin1(pattern).arg(table);
}

void deleteDeadLetterRecord(Database& db, const QString& table, const QString& id)
{
    db.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id = ?"), {table, id});
}

// Pending rows that are not dead-lettered, one COUNT per sync table (names written as literals).
QString pendingRowCounts()
{
    // The name is also written as a quoted literal for the table_name match. A pending row counts
    // unless its record has dead_at set; a record that only counts attempts does not exclude it.
    QStringList counts;
    for (const QString& table : syncTables()) {
        counts.append(QStringLiteral("SELECT COUNT(*) AS n FROM %1 WHERE pending_sync = 1 AND NOT EXISTS "
                                     "(SELECT 1 FROM sync_dead_letters d WHERE d.table_name = '%1' AND "
                                     "d.row_id = %1.id AND d.dead_at IS NOT NULL)")
                          .arg(table));
    }
    // RPCs count only while pending; dead ones drop out.
    counts.append(QStringLiteral("SELECT COUNT(*) AS n FROM sync_rpc_queue WHERE status = 'pending'"));
    return counts.join(QStringLiteral(" UNION ALL "));
}

QString sumOf(const QString& counts)
{
    return QStringLiteral("SELECT SUM(n) FROM (") + counts + QLatin1Char(')');
}

// Removes a row the backend never had, with its descendants and their failure records.
void deleteUnsyncedTree(Database& db, const QString& table, const QString& id)
{
    // Deepest first: each descendant query joins through the intermediate parents, so deleting
    // meals before their items would hide the items and leave them behind. A table without plan
    // descendants gets an empty list, and only the row itself goes.
    for (const PlanDescendants& descendants : planDescendantsOf(table)) {
        const QString& childTable = descendants.table;
        for (const Row& child : db.query(descendants.idsSql, {id})) {
            const QString childId = child.values().first().toString();
            deleteDeadLetterRecord(db, childTable, childId);
            db.execute(sqlFor("DELETE FROM %1 WHERE id = ?", childTable), {childId});
        }
    }
    db.execute(sqlFor("DELETE FROM %1 WHERE id = ?", table), {id});
}

// The pending plan items that use a custom food the server never had, once that food is
// discarded: no push can ever carry them (their food is gone), so they are given up on at once
// and listed for review, where the user retries or discards them.
void giveUpOnItemsOfDiscardedFood(Database& db, const QString& foodId)
{
    // New records start at 0 attempts; an item already counting attempts keeps its count and only
    // gains dead_at, in milliseconds, and the reason.
    db.execute(QStringLiteral("INSERT INTO sync_dead_letters (table_name, row_id, attempts, dead_at, last_error) "
                              "SELECT 'meal_items', id, 0, ?, ? FROM meal_items WHERE food_id = ? AND pending_sync = 1 "
                              "ON CONFLICT (table_name, row_id) DO UPDATE SET dead_at = excluded.dead_at, "
                              "last_error = excluded.last_error"),
               {appClock().nowMs(), QStringLiteral("its food was discarded before it reached the server"), foodId});
}


} // namespace

void SyncBookkeeping::markPendingSync(const QString& table, const QString& id)
{
    assertSyncTable(table);
    logFailure(rowFailure("markPendingSync", table, id), [&] {
        Database& db = m_local.database();
        // Dropping the record also resets the attempt count, so a row edited again starts a fresh
        // series of retries.
        db.execute(sqlFor("UPDATE %1 SET pending_sync = 1 WHERE id = ?", table), {id});
        deleteDeadLetterRecord(db, table, id);
    });
}

void SyncBookkeeping::markPendingSyncCascade(const QString& table, const QString& id)
{
    assertSyncTable(table);
    logFailure(rowFailure("markPendingSyncCascade", table, id), [&] {
        Database& db = m_local.database();
        db.execute(sqlFor("UPDATE %1 SET pending_sync = 1 WHERE id = ?", table), {id});
        // Unlike markPendingSync, the record is kept with dead_at cleared: the row leaves the
        // dead-letter list and returns to getPendingSync, but its attempt count carries on.
        db.execute(QStringLiteral("UPDATE sync_dead_letters SET dead_at = NULL WHERE table_name = ? AND row_id = ?"),
                   {table, id});
    });
}

void SyncBookkeeping::clearPendingSync(const QString& table, const QString& id)
{
    assertSyncTable(table);
    logFailure(rowFailure("clearPendingSync", table, id), [&] {
        Database& db = m_local.database();
        // synced_at is in seconds, unlike the millisecond dead_at; a non-null synced_at is what
        // discardDeadLetteredRows takes as the backend having the row.
        db.execute(sqlFor("UPDATE %1 SET pending_sync = 0, synced_at = ? WHERE id = ?", table),
                   {appClock().nowSeconds(), id});
        deleteDeadLetterRecord(db, table, id);
    });
}

QList<Row> SyncBookkeeping::getPendingSync(const QString& table)
{
    assertSyncTable(table);
    // Dead-lettered rows are hidden, while rows whose record only counts attempts are returned; a
    // failure is logged and yields an empty list.
    return valueOrLogged(QStringLiteral("[db] getPendingSync(%1) failed:").arg(table), QList<Row>{}, [&] {
        return m_local.database().query(
            sqlFor("SELECT t.* FROM %1 t WHERE t.pending_sync = 1 AND NOT EXISTS (SELECT 1 FROM sync_dead_letters d "
                   "WHERE d.table_name = ? AND d.row_id = t.id AND d.dead_at IS NOT NULL)",
                   table),
            {table});
    });
}

std::optional<Row> SyncBookkeeping::readRow(const QString& table, const QString& id)
{
    assertSyncTable(table);
    return m_local.database().queryFirst(sqlFor("SELECT * FROM %1 WHERE id = ?", table), {id});
}

void SyncBookkeeping::hardDeleteRow(const QString& table, const QString& id)
{
    assertSyncTable(table);
    // Deletes only the row; its failure record and any plan descendants stay.
    logFailure(rowFailure("hardDeleteRow", table, id),
               [&] { m_local.database().execute(sqlFor("DELETE FROM %1 WHERE id = ?", table), {id}); });
}

int SyncBookkeeping::markRowAttempt(const QString& table, const QString& id)
{
    assertSyncTable(table);
    Database& db = m_local.database();
    // Upsert: the first failed push creates the record with 1 and each later one adds one, so the
    // second failure returns 2; dead_at is left as it is.
    db.execute(QStringLiteral("INSERT INTO sync_dead_letters (table_name, row_id, attempts) VALUES (?, ?, 1) "
                              "ON CONFLICT (table_name, row_id) DO UPDATE SET attempts = attempts + 1"),
               {table, id});
    return db.queryValue(QStringLiteral("SELECT attempts FROM sync_dead_letters WHERE table_name = ? AND row_id = ?"),
                         {table, id})
        .toInt();
}

void SyncBookkeeping::deadLetterRow(const QString& table, const QString& id, const QString& error)
{
    assertSyncTable(table);
    logFailure(rowFailure("deadLetterRow", table, id), [&] {
        // Updates an existing record only, so it has no effect before markRowAttempt has created
        // one for this row.
        m_local.database().execute(
            QStringLiteral("UPDATE sync_dead_letters SET dead_at = ?, last_error = ? WHERE table_name = ? AND row_id = ?"),
            {appClock().nowMs(), error, table, id});
    });
}

QList<DeadLetterEntry> SyncBookkeeping::getDeadLetteredRows()
{
    return valueOrLogged(QStringLiteral("[db] getDeadLetteredRows failed:"), QList<DeadLetterEntry>{}, [&] {
        // Only the LEFT JOIN matching the record's table can hit, so subject_id is the owning
        // client for meal_plans, anthropometry and professional_clients and NULL elsewhere; the
        // newest dead letters come first.
        const QList<Row> rows = m_local.database().query(QStringLiteral(
            "SELECT d.table_name, d.row_id, d.last_error, d.attempts, d.dead_at, "
            "COALESCE(mp.client_id, a.client_id, pc.client_id) AS subject_id FROM sync_dead_letters d "
            "LEFT JOIN meal_plans mp ON d.table_name = 'meal_plans' AND mp.id = d.row_id "
            "LEFT JOIN anthropometry a ON d.table_name = 'anthropometry' AND a.id = d.row_id "
            "LEFT JOIN professional_clients pc ON d.table_name = 'professional_clients' AND pc.id = d.row_id "
            "WHERE d.dead_at IS NOT NULL ORDER BY d.dead_at DESC"));
        QList<DeadLetterEntry> entries;
        for (const Row& row : rows) {
            const auto text = [&](const char* column) -> std::optional<QString> {
                const QVariant value = row[QLatin1String(column)];
                return value.isNull() ? std::nullopt : std::optional<QString>(value.toString());
            };
            const QVariant deadAt = row[QStringLiteral("dead_at")];
            entries.append({row[QStringLiteral("table_name")].toString(), row[QStringLiteral("row_id")].toString(),
                            text("last_error"), text("subject_id"), row[QStringLiteral("attempts")].toInt(),
                            deadAt.isNull() ? std::nullopt
                                            : std::optional<QDateTime>(
                                                  QDateTime::fromMSecsSinceEpoch(deadAt.toLongLong(), Qt::UTC))});
        }
        return entries;
    });
}

void SyncBookkeeping::retryDeadLetteredRows(const QList<SyncRowRef>& rows)
{
    for (const SyncRowRef& row : rows)
        assertSyncTable(row.table);
    Database& db = m_local.database();
    for (const SyncRowRef& row : rows) {
        // The row keeps pending_sync, so getPendingSync returns it again and its attempts restart
        // at 1; records without dead_at are not touched.
        db.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id = ? AND dead_at IS NOT NULL"),
                   {row.table, row.rowId});
    }
}

void SyncBookkeeping::discardDeadLetteredRows(const QList<SyncRowRef>& rows)
{
    for (const SyncRowRef& row : rows)
        assertSyncTable(row.table);
    Database& db = m_local.database();
    for (const auto& [table, id] : rows) {
        // Entries that are not dead letters, such as a row already retried, are skipped.
        const bool dead = db.queryValue(QStringLiteral("SELECT 1 FROM sync_dead_letters WHERE table_name = ? AND "
                                                       "row_id = ? AND dead_at IS NOT NULL"),
                                        {table, id})
                              .isValid();
        if (!dead)
            continue;
        const std::optional<Row> local = db.queryFirst(sqlFor("SELECT synced_at FROM %1 WHERE id = ?", table), {id});
        // A row the backend has is kept: pending_sync goes to 0, and on tables with a tombstone
        // deleted_at is cleared, undoing a local delete.
        if (local) {
            // NULL synced_at means clearPendingSync never ran for the row. Profiles are never
            // deleted here, only reset.
            const bool backendNeverHadIt = local->values().first().isNull();
            if (backendNeverHadIt && table != QLatin1String("profiles")) {
                // For example, a dead meal_plans row that never synced loses its items, meals and
                // days, and then the plan itself.
                deleteUnsyncedTree(db, table, id);
                if (table == QLatin1String("foods"))
                    giveUpOnItemsOfDiscardedFood(db, id);
            }
            else if (mirrorTable(table).hasTombstone())
                db.execute(sqlFor("UPDATE %1 SET pending_sync = 0, deleted_at = NULL WHERE id = ?", table), {id});
            else
                db.execute(sqlFor("UPDATE %1 SET pending_sync = 0 WHERE id = ?", table), {id});
        }
        // Also runs when the local row is already gone, so the record does not outlive its
        // discard.
        deleteDeadLetterRecord(db, table, id);
    }
}

void SyncBookkeeping::retryDeadLetters()
{
    logFailure(QStringLiteral("[db] retryDeadLetters failed:"), [&] {
        // The rows keep pending_sync and return to getPendingSync with fresh attempt counts.
        m_local.database().execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE dead_at IS NOT NULL"));
    });
}

void SyncBookkeeping::clearAllDeadLetters()
{
    logFailure(QStringLiteral("[db] clearAllDeadLetters failed:"),
               [&] { m_local.database().execute(QStringLiteral("DELETE FROM sync_dead_letters")); });
}

std::optional<qint64> SyncBookkeeping::countPendingRows()
{
    // Built once per process from the sync table list; a failure yields an empty optional instead
    // of a count.
    static const QString sql = sumOf(pendingRowCounts());
    return valueOrLogged(QStringLiteral("[db] countPendingRows failed:"), std::optional<qint64>{},
                         [&] { return std::optional<qint64>(m_local.database().queryValue(sql).toLongLong()); });
}

qint64 SyncBookkeeping::countUnpushedRows()
{
    // Pending counts exclude dead-lettered rows, so such a row is counted once, through its
    // record; -1 signals a failed query.
    static const QString sql =
        sumOf(pendingRowCounts()
              + QStringLiteral(" UNION ALL SELECT COUNT(*) AS n FROM sync_dead_letters WHERE dead_at IS NOT NULL"));
    return valueOrLogged(QStringLiteral("[db] countUnpushedRows failed:"), qint64(-1),
                         [&] { return m_local.database().queryValue(sql).toLongLong(); });
}

QString SyncBookkeeping::enqueueRpc(const QString& fn, const QJsonObject& args)
{
    // The id is returned so the caller can later remove or mark this entry; args are stored as
    // compact JSON and enqueued_at in milliseconds.
    const QString id = newUuid();
    m_local.database().execute(
        QStringLiteral("INSERT INTO sync_rpc_queue (id, fn, args, enqueued_at) VALUES (?, ?, ?, ?)"),
        {id, fn, QString::fromUtf8(QJsonDocument(args).toJson(QJsonDocument::Compact)), appClock().nowMs()});
    return id;
}

QList<QueuedRpc> SyncBookkeeping::getQueuedRpcs()
{
    return valueOrLogged(QStringLiteral("[db] getQueuedRpcs failed:"), QList<QueuedRpc>{}, [&] {
        // Oldest first by rowid, which each entry carries; args that do not parse as JSON give an
        // empty object.
        const QList<Row> rows = m_local.database().query(
            QStringLiteral("SELECT rowid, id, fn, args, enqueued_at FROM sync_rpc_queue WHERE status = 'pending' "
                           "ORDER BY rowid ASC"));
        QList<QueuedRpc> entries;
        for (const Row& row : rows) {
            entries.append({row[QStringLiteral("id")].toString(), row[QStringLiteral("fn")].toString(),
                            QJsonDocument::fromJson(row[QStringLiteral("args")].toString().toUtf8()).object(),
                            isoFromMs(row[QStringLiteral("enqueued_at")].toLongLong()),
                            row[QStringLiteral("rowid")].toLongLong()});
        }
        return entries;
    });
}

void SyncBookkeeping::removeQueuedRpc(const QString& id)
{
    logFailure(QStringLiteral("[db] removeQueuedRpc(%1) failed:").arg(id), [&] {
        m_local.database().execute(QStringLiteral("DELETE FROM sync_rpc_queue WHERE id = ?"), {id});
    });
}

int SyncBookkeeping::markRpcAttempt(const QString& id)
{
    // RETURNING gives the count after the increment, so the first failure returns 1.
    return m_local.database()
        .queryValue(QStringLiteral("UPDATE sync_rpc_queue SET retry_count = retry_count + 1 WHERE id = ? "
                                   "RETURNING retry_count"),
                    {id})
        .toInt();
}

void SyncBookkeeping::deadLetterRpc(const QString& id, const QString& error)
{
    logFailure(QStringLiteral("[db] deadLetterRpc(%1) failed:").arg(id), [&] {
        // A dead call keeps its row but leaves getQueuedRpcs and the pending counts, which both
        // filter on status pending.
        m_local.database().execute(QStringLiteral("UPDATE sync_rpc_queue SET status = 'dead', last_error = ? WHERE id = ?"),
                                   {error, id});
    });
}

} // namespace sapor
