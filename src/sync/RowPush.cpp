/*
 * Pushes the rows the local store marks pending to the backend, one table after another, and
 * updates the store by each result. pushPendingRows goes through the tables in their given order,
 * and pushTable splits each table's pending rows with isDelete. Tombstones become one delete
 * request each and are hard-deleted locally once the server accepts them; the other rows are
 * mapped with mapRow and sent as one batch upsert, or one upsert per row after the batch fails. An
 * accepted row leaves pending only through settle, and a refused row goes through
 * handleRowFailure, which counts attempts in the store and dead-letters the row at its cap.
 */
#include "sync/RowPush.h"

#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
#include "core/AppError.h"
#include "sync/FailureClass.h"

#include <QDebug>
#include <QJsonArray>
#include <QSet>

namespace sapor {

namespace {

// Bookkeeping columns that sameContent skips, so a row whose only change is its sync bookkeeping
// still counts as unchanged.
const QString kPendingSync = QStringLiteral("pending_sync");
const QString kSyncedAt = QStringLiteral("synced_at");

// Equal apart from the bookkeeping columns: same columns, and each value of the same type.
bool sameContent(const Row& sent, const Row& now)
{
    // The column lists are compared in order, so the same columns in a different order count as a
    // change.
    if (sent.columns() != now.columns())
        return false;
    for (int i = 0; i < sent.columns().size(); ++i) {
        const QString& column = sent.columns().at(i);
        if (column == kPendingSync || column == kSyncedAt)
            continue;
        const QVariant& a = sent.values().at(i);
        const QVariant& b = now.values().at(i);
        // An invalid value matches only another invalid one. Valid values must also share a type,
        // so an integer 1 and a real 1.0 differ here even though QVariant equality alone would
        // match them.
        if (a.isValid() != b.isValid() || (a.isValid() && (a.typeId() != b.typeId() || a != b)))
            return false;
    }
    return true;
}

QString rowId(const Row& row)
{
    const QVariant id = row.value(QStringLiteral("id"));
    // A missing, invalid or NULL id gives an empty string, which pushDeletes treats as no id.
    return id.isNull() || !id.isValid() ? QString() : id.toString();
}

} // namespace

RowPush::RowPush(SyncLocalStore& store, BackendClient& backend, QList<PushTable> tables, PushHooks hooks, QString label,
                 WriteGate gate)
    : m_store(store), m_backend(backend), m_tables(std::move(tables)), m_hooks(std::move(hooks)),
      m_label(std::move(label)), m_gate(std::move(gate))
{
}

QString RowPush::prefix(const QString& table, std::optional<Kind> kind, const QString& id) const
{
    // Built from the label, table, kind and id, each part only when given; label "push", table
    // "foods", Record and id "a1" give "[push] foods record a1".
    QString text = QLatin1Char('[') + m_label + QStringLiteral("] ") + table;
    if (kind)
        text += *kind == Kind::Record ? QStringLiteral(" record") : QStringLiteral(" tombstone");
    if (!id.isEmpty())
        text += QLatin1Char(' ') + id;
    return text;
}

QCoro::Task<void> RowPush::pushPendingRows()
{
    // The gate is checked only between tables, so a table already being pushed stops only at its
    // own gate checks.
    for (const PushTable& table : m_tables) {
        if (!m_gate.isOpen())
            co_return;
        co_await pushTable(table);
    }
}

QCoro::Task<void> RowPush::pushTable(const PushTable& table)
{
    // Any exception that escapes the table's push, such as one from reading the pending rows or
    // from a local write, is logged here, and the next table is still pushed.
    try {
        const QList<Row> pending = m_store.getPendingSync(table.tableName);
        if (pending.isEmpty()) {
            if (m_hooks.onPushed)
                m_hooks.onPushed(table.tableName, 0);
            co_return;
        }
        QList<Row> tombstones;
        QList<Row> upserts;
        // A table with no isDelete sends every pending row as an upsert.
        for (const Row& row : pending)
            (table.isDelete && table.isDelete(row) ? tombstones : upserts).append(row);
        // Deletes are sent before the upserts.
        if (!tombstones.isEmpty())
            co_await pushDeletes(table, std::move(tombstones));
        if (!upserts.isEmpty())
            co_await batchUpsert(table, std::move(upserts));
    } catch (const std::exception& error) {
        qWarning().noquote() << prefix(table.tableName) << "error pushing" << table.tableName << errorText(error);
    }
}

QCoro::Task<void> RowPush::pushDeletes(const PushTable& table, QList<Row> tombstones)
{
    // The count leaves out skipped and failed tombstones; for three tombstones where one lacks an
    // id and two succeed, onPushed gets 2.
    int deleted = 0;
    bool anyFailed = false;
    for (const Row& row : tombstones) {
        const QString id = rowId(row);
        if (id.isEmpty()) {
            qWarning().noquote() << prefix(table.tableName, Kind::Tombstone) << "tombstone missing id, skipping";
            continue;
        }
        // Checked after the id test and before every request, so a closed gate ends the loop
        // without reporting onPushed.
        if (!m_gate.isOpen())
            co_return;
        try {
            co_await m_backend.call(PostgrestQuery::remove(table.tableName).eq(QStringLiteral("id"), id).request());
        } catch (const std::exception& error) {
            anyFailed = true;
            handleRowFailure(table.tableName, Kind::Tombstone, row, id, error);
            continue;
        }
        // The local row is removed only after the server accepted the delete.
        m_store.hardDeleteRow(table.tableName, id);
        ++deleted;
    }
    // onPushed is reported only when no delete failed.
    if (anyFailed)
        co_return;
    if (m_hooks.onPushed)
        m_hooks.onPushed(table.tableName, deleted);
    qDebug().noquote() << prefix(table.tableName) << "pushed" << deleted << table.tableName << "deletes";
}

QCoro::Task<void> RowPush::upsert(const PushTable& table, QJsonValue body, const QStringList& columns)
{
    BackendRequest request = PostgrestQuery::upsert(table.tableName, body, table.conflictTarget).request();
    // The batch objects can carry different keys, so their union is named in the columns
    // parameter, each name quoted: id and name give "id","name". Per-row calls pass no columns.
    if (!columns.isEmpty()) {
        QStringList quoted;
        for (const QString& column : columns)
            quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
        request.query.append({QStringLiteral("columns"), quoted.join(QLatin1Char(','))});
    }
    co_await m_backend.call(std::move(request));
}

QCoro::Task<void> RowPush::batchUpsert(const PushTable& table, QList<Row> rows)
{
    QList<Row> sentRows;
    QList<QJsonObject> mapped;
    QStringList columns;
    QSet<QString> seenColumns;
    // Builds sentRows and mapped in step, so index i of one belongs to index i of the other; the
    // fallback loop depends on this.
    for (const Row& row : rows) {
        std::optional<QJsonObject> json = table.mapRow(row);
        if (!json) {
            // Nothing of it is ever sent (a catalogue food): it is not waiting for anything.
            m_store.clearPendingSync(table.tableName, rowId(row));
            continue;
        }
        // The union of keys keeps first-seen order: {id,name} followed by {id,kcal} gives id,
        // name, kcal.
        for (auto it = json->constBegin(); it != json->constEnd(); ++it) {
            if (!seenColumns.contains(it.key())) {
                seenColumns.insert(it.key());
                columns.append(it.key());
            }
        }
        sentRows.append(row);
        mapped.append(*json);
    }
    // When every row was left out, the push still reports a count of zero.
    if (mapped.isEmpty()) {
        if (m_hooks.onPushed)
            m_hooks.onPushed(table.tableName, 0);
        co_return;
    }

    QJsonArray batch;
    for (const QJsonObject& json : mapped)
        batch.append(json);
    // The error is kept as text and handled after the try, because C++ does not allow co_await
    // inside a catch handler.
    std::optional<QString> batchError;
    try {
        co_await upsert(table, batch, columns);
    } catch (const std::exception& error) {
        batchError = errorText(error);
    }
    if (!batchError) {
        for (const Row& row : sentRows)
            settle(table.tableName, row);
        if (m_hooks.onPushed)
            m_hooks.onPushed(table.tableName, mapped.size());
        qDebug().noquote() << prefix(table.tableName) << "pushed" << mapped.size() << table.tableName << "records";
        co_return;
    }

    qWarning().noquote() << prefix(table.tableName) << "batch upsert" << table.tableName
                         << "failed, falling back to per-row:" << *batchError;
    // In the fallback each row fails alone, the gate is checked before every request, and no
    // onPushed count is reported.
    for (int i = 0; i < mapped.size(); ++i) {
        if (!m_gate.isOpen())
            co_return;
        try {
            co_await upsert(table, mapped.at(i), {});
        } catch (const std::exception& error) {
            handleRowFailure(table.tableName, Kind::Record, sentRows.at(i), rowId(sentRows.at(i)), error);
            continue;
        }
        settle(table.tableName, sentRows.at(i));
    }
}

// Re-reads the row and clears its pending flag only when it still matches what was sent. A row
// that was deleted or edited meanwhile stays pending, so its newer content goes out on the next
// push.
void RowPush::settle(const QString& table, const Row& sent)
{
    const QString id = rowId(sent);
    try {
        const std::optional<Row> now = m_store.readRow(table, id);
        if (!now || !sameContent(sent, *now)) {
            qDebug().noquote() << prefix(table, Kind::Record, id) << "changed while its push was in flight; staying pending";
            return;
        }
    } catch (const std::exception& error) {
        // When the re-read itself fails, the failure is logged and the row is still cleared.
        qWarning().noquote() << prefix(table, Kind::Record, id) << "failed to re-read" << errorText(error);
    }
    m_store.clearPendingSync(table, id);
}

// A NotCounted failure is only reported. A counted failure adds an attempt in the store and is
// reported until the count reaches attemptCap; at a cap of 3, attempts 1 and 2 are reported and
// attempt 3 dead-letters the row. If counting or dead-lettering throws, the error is reported and
// the row stays pending.
void RowPush::handleRowFailure(const QString& table, Kind kind, const Row& row, const QString& id,
                               const std::exception& error)
{
    const QString where = prefix(table, kind, id);
    const QString message = errorText(error);
    const FailureClass failureClass = classifyPushFailure(error);
    const auto reportError = [&] {
        if (m_hooks.onPushError)
            m_hooks.onPushError(table, row, error);
    };
    if (failureClass == FailureClass::NotCounted) {
        qWarning().noquote() << where << "failed (not counted, will retry):" << message;
        reportError();
        return;
    }
    int attempts = 0;
    try {
        attempts = m_store.markRowAttempt(table, id);
    } catch (const std::exception& countError) {
        qWarning().noquote() << where << "failed to record push attempt" << errorText(countError);
        reportError();
        return;
    }
    const int cap = attemptCap(failureClass);
    if (attempts < cap) {
        qWarning().noquote() << where << QStringLiteral("rejected (attempt %1/%2):").arg(attempts).arg(cap) << message;
        reportError();
        return;
    }
    qWarning().noquote() << where << QStringLiteral("exhausted %1 attempts, dead-lettering:").arg(cap) << message;
    try {
        m_store.deadLetterRow(table, id, message);
    } catch (const std::exception& deadLetterError) {
        qWarning().noquote() << where << "failed to dead-letter" << errorText(deadLetterError);
        reportError();
        return;
    }
    // A dead-lettered row goes to onRowDeadLetter and not to onPushError.
    if (m_hooks.onRowDeadLetter)
        m_hooks.onRowDeadLetter(table, row, error);
}

} // namespace sapor
