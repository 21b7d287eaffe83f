/*
 * Turns server JSON rows into guarded SQLite upserts for the mirrored tables. rules builds one
 * upsert statement per registry table at the first call, and mergeSpec finds it by table name.
 * values converts a server object into the positional parameters those statements expect, ending
 * with the merge's timestamp for synced_at. upsertTree walks a nested meal plan down through days,
 * meals and items, descending only below rows that were written.
 */
#include "sync/MirrorMerge.h"

#include "core/AppError.h"
#include "core/SyncTables.h"
#include "core/TimeColumns.h"
#include "store/Database.h"

#include <QJsonDocument>
#include <QJsonArray>

#include <map>

namespace sapor {

namespace {

QString quotedList(const QStringList& columns)
{
    QStringList quoted;
    for (const QString& column : columns)
        quoted.append(QLatin1Char('"') + column + QLatin1Char('"'));
    return quoted.join(QStringLiteral(", "));
}

// INSERT ... ON CONFLICT DO UPDATE ... WHERE the local row carries no unsent work.
QString upsertSql(const MirrorTable& table)
{
    // One placeholder per insert column plus one for synced_at, while pending_sync is the literal
    // 0; four insert columns give (?, ?, ?, ?, ?, 0).
    QStringList placeholders;
    for (qsizetype i = 0; i < table.insertColumns.size() + 1; ++i)
        placeholders.append(QStringLiteral("?"));
    QStringList assignments;
    // Each update column takes the table's own expression when the registry has one, otherwise the
    // server's value through excluded.
    for (const QString& column : table.updateColumns)
        assignments.append(QStringLiteral("\"%1\" = %2")
                               .arg(column, table.updateExpressions.value(column, QStringLiteral("excluded.\"%1\"").arg(column))));
    assignments.append(QStringLiteral("synced_at = excluded.synced_at"));
    // The WHERE on DO UPDATE makes SQLite skip the update when the local row is pending or, for
    // tombstoned tables, has a deleted_at; no row is then affected, and upsert reports false.
    QString guard = QStringLiteral("%1.pending_sync = 0").arg(table.name);
    if (table.hasTombstone())
        guard += QStringLiteral(" AND %1.deleted_at IS NULL").arg(table.name);
    return QStringLiteral("INSERT INTO %1 (%2, synced_at, pending_sync) VALUES (%3, 0) ON CONFLICT (%4) DO UPDATE SET "
                          "%5 WHERE %6")
        .arg(table.name, quotedList(table.insertColumns), placeholders.join(QStringLiteral(", ")),
             quotedList(table.conflictColumns), assignments.join(QStringLiteral(", ")), guard);
}

const std::map<QString, MergeRule>& rules()
{
    // Built once, at the first call, from the registry; try_emplace keeps the first entry should
    // two tables share a name.
    static const std::map<QString, MergeRule> all = [] {
        std::map<QString, MergeRule> built;
        for (const MirrorTable& table : mirrorTables())
            built.try_emplace(table.name, MergeRule{table, upsertSql(table)});
        return built;
    }();
    return all;
}

bool isValidGoal(const QJsonValue& goal)
{
    static const QStringList goals = {QStringLiteral("lose"), QStringLiteral("maintain"), QStringLiteral("gain")};
    return goal.isString() && goals.contains(goal.toString());
}

} // namespace

const MergeRule& mergeSpec(const QString& table)
{
    // The map is keyed by the registry's own names, so the given name goes through mirrorTable
    // before the lookup.
    return rules().at(mirrorTable(table).name);
}

QVariantList MirrorMerge::values(const MirrorTable& table, const QJsonObject& serverRow) const
{
    QVariantList values;
    values.reserve(table.insertColumns.size() + 1);
    for (const QString& column : table.insertColumns) {
        // A missing or null server value falls back to the table's insert default for that column,
        // when it has one.
        QJsonValue value = serverRow.value(column);
        if ((value.isNull() || value.isUndefined()) && table.insertDefaults.contains(column))
            value = table.insertDefaults.value(column);
        // A professional_clients goal other than lose, maintain or gain is written as null.
        if (column == QLatin1String("goal") && table.name == QLatin1String("professional_clients")
            && !isValidGoal(value))
            value = QJsonValue::Null;

        if (value.isNull() || value.isUndefined()) {
            values.append(QVariant());
        } else if (table.timeColumns.contains(column) && value.isString()) {
            const std::optional<qint64> ms = msFromIso(value.toString());
            values.append(ms ? QVariant(secondsFromMs(*ms)) : QVariant());
        } else if (value.isBool()) {
            values.append(value.toBool() ? 1 : 0);
        } else if (value.isDouble()) {
            // JSON numbers arrive as doubles; a whole one binds as an integer and any other stays
            // a double, so 3.0 goes in as 3 and 2.5 as 2.5.
            const double number = value.toDouble();
            const auto whole = static_cast<qint64>(number);
            values.append(static_cast<double>(whole) == number ? QVariant(whole) : QVariant(number));
        } else if (value.isString()) {
            values.append(value.toString());
        } else {
            // Arrays and objects are stored as compact JSON text.
            values.append(QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                                          : QJsonDocument(value.toObject()))
                                                .toJson(QJsonDocument::Compact)));
        }
    }
    // The last parameter fills synced_at, the same timestamp for every row of this merge.
    values.append(m_nowSeconds);
    return values;
}

bool MirrorMerge::upsert(const MergeRule& rule, const QJsonObject& serverRow)
{
    // A guarded update affects no row, and that zero is what makes this return false.
    return m_database.execute(rule.upsertSql, values(rule.table, serverRow)).rowsAffected > 0;
}

void MirrorMerge::upsertTree(const QJsonObject& node, int level)
{
    static const QStringList tables = {QStringLiteral("meal_plans"), QStringLiteral("meal_plan_days"),
                                       QStringLiteral("meals"), QStringLiteral("meal_items")};
    // The next level's table name doubles as the key of the nested array; at meal_items, level 3,
    // value(4) is empty, so the walk ends after the row.
    const QString childKey = tables.value(level + 1);
    // The row written is the node without its nested children.
    QJsonObject row = node;
    row.remove(childKey);
    // When a protected local row keeps the parent out, its whole subtree is skipped; an exception
    // from upsert leaves the remaining siblings unwritten.
    if (!upsert(mergeSpec(tables.at(level)), row) || childKey.isEmpty())
        return;
    for (const QJsonValue& child : node.value(childKey).toArray())
        upsertTree(child.toObject(), level + 1);
}

} // namespace sapor
