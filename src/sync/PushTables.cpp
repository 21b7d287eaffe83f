/*
 * Builds, for each pushed registry table, the function that turns a local row into the JSON object
 * sent to the server, plus a tombstone check for tables that have deleted_at. Each column is
 * converted by its push kind: push time, flag, ISO time or plain value.
 */
#include "sync/PushTables.h"

#include "core/Clock.h"
#include "core/SyncTables.h"
#include "core/TimeColumns.h"

namespace sapor {

QJsonValue jsonFromColumn(const QVariant& value)
{
    if (!value.isValid() || value.isNull())
        return QJsonValue::Null;
    // Integer and double columns become JSON numbers; any other type goes as its string form.
    switch (value.typeId()) {
    case QMetaType::LongLong:
    case QMetaType::Int:
        return QJsonValue(value.toLongLong());
    case QMetaType::Double:
        return QJsonValue(value.toDouble());
    default:
        return QJsonValue(value.toString());
    }
}

namespace {

QJsonValue pushedValue(const PushColumn& column, const Row& row)
{
    const QVariant value = row.value(column.name);
    const bool isNull = !value.isValid() || value.isNull();
    switch (column.as) {
    case PushAs::PushTime:
        // A PushTime column ignores the stored value and sends the clock's current time.
        return isoFromMs(appClock().nowMs());
    case PushAs::Flag:
        // A flag is true only for a stored 1; null and 0 both send false.
        return value.toLongLong() == 1;
    case PushAs::IsoTime:
        return isNull ? QJsonValue(QJsonValue::Null) : QJsonValue(isoFromSeconds(value.toLongLong()));
    case PushAs::Value:
        break;
    }
    // A null plain value sends the column's fallback instead.
    return isNull ? column.fallback : jsonFromColumn(value);
}

std::optional<QJsonObject> serverRow(const MirrorTable& table, const Row& row)
{
    // When the table has a pushOnlyWhere condition, a row whose column text differs from the
    // required value gives no object.
    if (table.pushOnlyWhere && row.value(table.pushOnlyWhere->first).toString() != table.pushOnlyWhere->second)
        return std::nullopt;
    QJsonObject json;
    for (const PushColumn& column : table.pushColumns)
        json.insert(column.name, pushedValue(column, row));
    return json;
}

bool hasTombstone(const Row& row)
{
    const QVariant deletedAt = row.value(QStringLiteral("deleted_at"));
    return deletedAt.isValid() && !deletedAt.isNull();
}

} // namespace

QList<PushTable> pushTables()
{
    QList<PushTable> tables;
    for (const MirrorTable& table : mirrorTables()) {
        if (!table.pushed)
            continue;
        // The lambda holds the registry entry by reference.
        tables.append({table.name, [&table](const Row& row) { return serverRow(table, row); },
                       table.hasTombstone() ? std::function<bool(const Row&)>(hasTombstone) : nullptr});
    }
    return tables;
}

} // namespace sapor
