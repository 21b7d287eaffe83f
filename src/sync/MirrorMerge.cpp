#include "sync/MirrorMerge.h"

#include "core/AppError.h"
#include "core/TimeColumns.h"
#include "store/Database.h"
#include "store/TableDefinitions.h"

#include <QHash>
#include <QJsonDocument>
#include <QJsonArray>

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
QString upsertSql(const MergeRule& rule)
{
    QStringList placeholders;
    for (qsizetype i = 0; i < rule.insertColumns.size() + 1; ++i)
        placeholders.append(QStringLiteral("?"));
    QStringList assignments;
    for (const QString& column : rule.updateColumns)
        assignments.append(QStringLiteral("\"%1\" = %2")
                               .arg(column, rule.updateExpressions.value(column, QStringLiteral("excluded.\"%1\"").arg(column))));
    assignments.append(QStringLiteral("synced_at = excluded.synced_at"));
    QString guard = QStringLiteral("%1.pending_sync = 0").arg(rule.table);
    if (rule.hasTombstone)
        guard += QStringLiteral(" AND %1.deleted_at IS NULL").arg(rule.table);
    return QStringLiteral("INSERT INTO %1 (%2, synced_at, pending_sync) VALUES (%3, 0) ON CONFLICT (%4) DO UPDATE SET "
                          "%5 WHERE %6")
        .arg(rule.table, quotedList(rule.insertColumns), placeholders.join(QStringLiteral(", ")),
             quotedList(rule.conflictColumns), assignments.join(QStringLiteral(", ")), guard);
}

QStringList columns(const char* list)
{
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList without(QStringList columns, const QStringList& removed)
{
    for (const QString& column : removed)
        columns.removeAll(column);
    return columns;
}

QStringList localColumns(const QString& table)
{
    for (const TableDefinition& definition : typedTables()) {
        if (definition.name == table)
            return definition.columns;
    }
    throw AppError(QStringLiteral("no table definition for ") + table);
}

QHash<QString, MergeRule> buildSpecs()
{
    const QSet<QString> none;
    QHash<QString, MergeRule> specs;
    const auto add = [&specs](MergeRule rule) {
        rule.upsertSql = upsertSql(rule);
        specs.insert(rule.table, std::move(rule));
    };

    add({QStringLiteral("profiles"), QStringLiteral("profile"),
         columns("id email full_name role avatar_url language sex birth_date default_anthro_formula created_at "
                 "updated_at"),
         columns("email full_name avatar_url language sex birth_date default_anthro_formula updated_at"),
         {QStringLiteral("id")}, {QStringLiteral("created_at")}, none, {}, false});
    add({QStringLiteral("professional_clients"), QStringLiteral("professional_client"),
         columns("id professional_id client_id gym_id goal status service_type share_cross_data invited_at "
                 "accepted_at"),
         columns("id gym_id goal status share_cross_data accepted_at"),
         columns("professional_id client_id service_type"),
         {QStringLiteral("invited_at"), QStringLiteral("accepted_at")},
         {QStringLiteral("share_cross_data")},
         {{QStringLiteral("service_type"), QStringLiteral("nutrition")}, {QStringLiteral("share_cross_data"), false}},
         true,
         // While a goal change for the patient waits in the call queue, the local goal stays. Read
         // in the statement itself, so a change queued during the pull counts too.
         {{QStringLiteral("goal"),
           QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM sync_rpc_queue q WHERE q.status = 'pending' AND q.fn = "
                          "'set_patient_goal' AND CASE WHEN json_valid(q.args) THEN json_extract(q.args, "
                          "'$.p_client_id') END = excluded.client_id) THEN professional_clients.goal ELSE excluded.goal "
                          "END")}}});
    add({QStringLiteral("meal_plans"), QStringLiteral("meal_plan"),
         columns("id professional_id client_id name description is_active target_calories target_protein "
                 "target_carbs target_fat water_target_ml end_date created_at updated_at"),
         columns("name description is_active target_calories target_protein target_carbs target_fat "
                 "water_target_ml end_date client_id updated_at"),
         {QStringLiteral("id")}, {QStringLiteral("created_at"), QStringLiteral("updated_at")},
         {QStringLiteral("is_active")}, {}, true});
    add({QStringLiteral("meal_plan_days"), QStringLiteral("meal_plan"), columns("id meal_plan_id day_name order"),
         columns("day_name order"), {QStringLiteral("id")}, none, none, {}, true});
    add({QStringLiteral("meals"), QStringLiteral("meal_plan"), columns("id meal_plan_day_id meal_type notes order"),
         columns("meal_type notes order"), {QStringLiteral("id")}, none, none, {}, true});
    const QStringList itemColumns =
        columns("id meal_id food_id quantity serving_size serving_unit calories protein carbs fat order");
    add({QStringLiteral("meal_items"), QStringLiteral("meal_plan"), itemColumns,
         without(itemColumns, {QStringLiteral("id"), QStringLiteral("meal_id")}), {QStringLiteral("id")}, none, none,
         {}, true});
    add({QStringLiteral("anthropometry"), QStringLiteral("anthropometry"),
         without(localColumns(QStringLiteral("anthropometry")),
                 {QStringLiteral("synced_at"), QStringLiteral("pending_sync"), QStringLiteral("deleted_at")}),
         columns("measured_at sex age_years weight_kg height_cm body_fat_pct notes"), {QStringLiteral("id")},
         {QStringLiteral("measured_at")}, none, {}, true});
    const QStringList foodLogColumns =
        columns("id client_id food_id meal_type logged_at logged_date quantity serving_size serving_unit calories "
                "protein carbs fat fiber source notes");
    add({QStringLiteral("food_logs"), QStringLiteral("food_log"), foodLogColumns,
         without(foodLogColumns, columns("id client_id food_id source")), {QStringLiteral("id")},
         {QStringLiteral("logged_at")}, none, {}, false});
    add({QStringLiteral("water_logs"), QStringLiteral("water_log"),
         columns("id client_id amount_ml logged_at logged_date deleted_at"),
         columns("amount_ml logged_at logged_date deleted_at"), {QStringLiteral("id")},
         {QStringLiteral("logged_at"), QStringLiteral("deleted_at")}, none, {}, true});
    const QStringList foodColumns =
        columns("id name name_en name_es name_it brand barcode serving_size serving_unit calories protein carbs fat "
                "fiber sugar sodium source source_id created_by is_public");
    add({QStringLiteral("foods"), QStringLiteral("food"), foodColumns,
         without(foodColumns, columns("id source_id created_by")), {QStringLiteral("id")}, none,
         {QStringLiteral("is_public")}, {}, false});
    return specs;
}

const QHash<QString, MergeRule>& specs()
{
    static const QHash<QString, MergeRule> all = buildSpecs();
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
    const auto it = specs().constFind(table);
    if (it == specs().constEnd())
        throw AppError(QStringLiteral("not a pulled table: ") + table);
    return *it;
}

QVariantList MirrorMerge::values(const MergeRule& rule, const QJsonObject& serverRow) const
{
    QVariantList values;
    values.reserve(rule.insertColumns.size() + 1);
    for (const QString& column : rule.insertColumns) {
        QJsonValue value = serverRow.value(column);
        if ((value.isNull() || value.isUndefined()) && rule.insertDefaults.contains(column))
            value = rule.insertDefaults.value(column);
        if (column == QLatin1String("goal") && rule.table == QLatin1String("professional_clients")
            && !isValidGoal(value))
            value = QJsonValue::Null;

        if (value.isNull() || value.isUndefined()) {
            values.append(QVariant());
        } else if (rule.timeColumns.contains(column) && value.isString()) {
            const std::optional<qint64> ms = msFromIso(value.toString());
            values.append(ms ? QVariant(secondsFromMs(*ms)) : QVariant());
        } else if (value.isBool()) {
            values.append(value.toBool() ? 1 : 0);
        } else if (value.isDouble()) {
            const double number = value.toDouble();
            const auto whole = static_cast<qint64>(number);
            values.append(static_cast<double>(whole) == number ? QVariant(whole) : QVariant(number));
        } else if (value.isString()) {
            values.append(value.toString());
        } else {
            values.append(QString::fromUtf8(QJsonDocument(value.isArray() ? QJsonDocument(value.toArray())
                                                                          : QJsonDocument(value.toObject()))
                                                .toJson(QJsonDocument::Compact)));
        }
    }
    values.append(m_nowSeconds);
    return values;
}

bool MirrorMerge::upsert(const MergeRule& rule, const QJsonObject& serverRow)
{
    return m_database.execute(rule.upsertSql, values(rule, serverRow)).rowsAffected > 0;
}

} // namespace sapor
