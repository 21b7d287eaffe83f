/*
 * Builds, once, the fixed description of every table mirrored locally. Each description lists its
 * columns, the columns sent on push and how, the columns written when a pulled row is inserted or
 * updated, its conflict key, its time columns and its prune scope. Column lists are written as
 * space-separated words and split by words(). mirrorTable finds a table by name and throws
 * AppError for unknown names. syncTables, isSyncTable and assertSyncTable cover only the tables
 * marked pushed, so food_logs and water_logs are mirrored but not among them.
 */
#include "core/SyncTables.h"

#include "core/AppError.h"

#include <algorithm>

namespace sapor {

namespace {

QStringList words(const char* list)
{
    // Empty parts are skipped, so double or trailing spaces in a list add no empty column name.
    return QString::fromLatin1(list).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

QStringList without(QStringList columns, const QStringList& removed)
{
    // removeAll drops every copy of a name; names that are not present are ignored.
    for (const QString& column : removed)
        columns.removeAll(column);
    return columns;
}

QList<PushColumn> sent(const QStringList& columns, PushAs as = PushAs::Value, const QJsonValue& fallback = QJsonValue::Null)
{
    QList<PushColumn> pushed;
    for (const QString& column : columns)
        pushed.append({column, as, fallback});
    return pushed;
}

QList<PushColumn> sent(const char* columns, PushAs as = PushAs::Value, const QJsonValue& fallback = QJsonValue::Null)
{
    return sent(words(columns), as, fallback);
}

// Local bookkeeping columns: tables add them to their column list but keep them out of their
// insert, update and push lists.
const QStringList kLocalOnly = words("synced_at pending_sync deleted_at");

MirrorTable profiles()
{
    MirrorTable table{.name = QStringLiteral("profiles"), .singular = QStringLiteral("profile")};
    table.columns = words("id email full_name role avatar_url language sex birth_date default_anthro_formula created_at "
                          "updated_at synced_at pending_sync");
    table.pushed = true;
    // Only these eight columns are pushed. sex, birth_date and default_anthro_formula are stored
    // from pulls but never sent.
    table.pushColumns = sent("id email full_name role avatar_url language") + sent("created_at", PushAs::IsoTime)
        + sent("updated_at", PushAs::PushTime);
    table.insertColumns = words("id email full_name role avatar_url language sex birth_date default_anthro_formula "
                                "created_at updated_at");
    // id and role are left out, so a pulled row never changes them on an existing local profile.
    table.updateColumns = words("email full_name avatar_url language sex birth_date default_anthro_formula updated_at");
    table.timeColumns = {QStringLiteral("created_at")};
    return table;
}

MirrorTable relations()
{
    MirrorTable table{.name = QStringLiteral("professional_clients"), .singular = QStringLiteral("professional_client")};
    table.columns = words("id professional_id client_id gym_id status service_type share_cross_data invited_at "
                          "accepted_at goal synced_at pending_sync deleted_at");
    table.pushed = true;
    // Only the three link columns and service_type are pushed; the fallback "nutrition" matches
    // the insert default below.
    table.pushColumns = sent("id professional_id client_id") + sent("service_type", PushAs::Value, QStringLiteral("nutrition"));
    table.insertColumns = words("id professional_id client_id gym_id goal status service_type share_cross_data "
                                "invited_at accepted_at");
    table.updateColumns = words("id gym_id goal status share_cross_data accepted_at");
    // Rows are matched by professional, client and service rather than by id. Because id is among
    // the update columns, a pulled row can replace the local id of a matching relation.
    table.conflictColumns = words("professional_id client_id service_type");
    table.timeColumns = {QStringLiteral("invited_at"), QStringLiteral("accepted_at")};
    table.insertDefaults = {{QStringLiteral("service_type"), QStringLiteral("nutrition")},
                            {QStringLiteral("share_cross_data"), false}};
    // While a goal change for the patient waits in the call queue, the local goal stays. Read in
    // the statement itself, so a change queued during the pull counts too.
    table.updateExpressions = {
        {QStringLiteral("goal"),
         QStringLiteral("CASE WHEN EXISTS (SELECT 1 FROM sync_rpc_queue q WHERE q.status = 'pending' AND q.fn = "
                        "'set_patient_goal' AND CASE WHEN json_valid(q.args) THEN json_extract(q.args, "
                        "'$.p_client_id') END = excluded.client_id) THEN professional_clients.goal ELSE excluded.goal END")}};
    table.prune = PruneScope::Practice;
    return table;
}

MirrorTable mealPlans()
{
    MirrorTable table{.name = QStringLiteral("meal_plans"), .singular = QStringLiteral("meal_plan")};
    table.columns = words("id professional_id client_id name description is_active target_calories target_protein "
                          "target_carbs target_fat water_target_ml end_date created_at updated_at synced_at pending_sync "
                          "deleted_at");
    table.pushed = true;
    // is_active is sent as a Flag, the two timestamps as IsoTime, and end_date as a plain value.
    table.pushColumns = sent("id professional_id client_id name description") + sent("is_active", PushAs::Flag)
        + sent("target_calories target_protein target_carbs target_fat water_target_ml end_date")
        + sent("created_at updated_at", PushAs::IsoTime);
    table.insertColumns = words("id professional_id client_id name description is_active target_calories target_protein "
                                "target_carbs target_fat water_target_ml end_date created_at updated_at");
    // client_id is updated but professional_id and created_at are not, so a pulled plan can change
    // patient and keep its owner.
    table.updateColumns = words("name description is_active target_calories target_protein target_carbs target_fat "
                                "water_target_ml end_date client_id updated_at");
    table.timeColumns = {QStringLiteral("created_at"), QStringLiteral("updated_at")};
    table.prune = PruneScope::PlanTree;
    return table;
}

// A day, meal or item: merged with its plan's tree, pruned below it.
MirrorTable planChild(const char* name, const char* parentTable, const char* parentColumn, const char* ownColumns,
                      const char* pushedColumns, QList<PushColumn> defaulted)
{
    // Every plan child uses the singular "meal_plan", the same as the plan itself.
    MirrorTable table{.name = QLatin1String(name), .singular = QStringLiteral("meal_plan")};
    // Own columns plus the local-only ones, so every child carries deleted_at locally.
    table.columns = words(ownColumns) + kLocalOnly;
    table.pushed = true;
    // The named columns go as plain values, followed by the defaulted entries with their
    // fallbacks.
    table.pushColumns = sent(pushedColumns) + defaulted;
    table.insertColumns = words(ownColumns);
    // Example: for meals this leaves meal_type, notes and order; the id and the link to the day
    // are never overwritten.
    table.updateColumns = without(words(ownColumns), {QStringLiteral("id"), QLatin1String(parentColumn)});
    table.prune = PruneScope::PlanTree;
    // Names the parent table and the column in this table that points at it.
    table.parent = ParentLink{QLatin1String(parentTable), QLatin1String(parentColumn)};
    return table;
}

MirrorTable foods()
{
    MirrorTable table{.name = QStringLiteral("foods"), .singular = QStringLiteral("food")};
    const QStringList own = words("id name name_en name_es name_it brand barcode serving_size serving_unit calories protein "
                                  "carbs fat fiber sugar sodium source source_id created_by is_public");
    table.columns = own + kLocalOnly;
    table.pushed = true;
    // The column-value pair source = "custom" is the push filter for this table.
    table.pushOnlyWhere = std::pair(QStringLiteral("source"), QStringLiteral("custom"));
    // name_en is stored but not pushed. Missing numbers fall back to 0 and the unit to "g".
    table.pushColumns = sent("id name name_es name_it brand barcode") + sent("serving_size", PushAs::Value, 0)
        + sent("serving_unit", PushAs::Value, QStringLiteral("g")) + sent("calories protein carbs fat fiber", PushAs::Value, 0)
        + sent("sugar sodium source source_id created_by") + sent("is_public", PushAs::Flag);
    table.insertColumns = own;
    // Pulled updates leave source_id and created_by as they were inserted.
    table.updateColumns = without(own, words("id source_id created_by"));
    return table;
}

MirrorTable measurements()
{
    MirrorTable table{.name = QStringLiteral("anthropometry"), .singular = QStringLiteral("anthropometry")};
    table.columns = words(
        "id client_id measured_by measured_at sex age_years weight_kg height_cm sitting_height_cm body_fat_pct waist_cm "
        "hip_cm chest_cm arm_right_cm arm_left_cm thigh_right_cm thigh_left_cm calf_right_cm calf_left_cm head_cm "
        "arm_flexed_tensed_cm forearm_cm chest_mesosternal_cm thigh_upper_cm biacromial_cm chest_transverse_cm "
        "chest_anteroposterior_cm biiliocristal_cm humerus_biepicondylar_cm femur_biepicondylar_cm triceps_mm "
        "subscapular_mm biceps_mm suprailiac_mm supraespinal_mm calf_mm abdominal_mm thigh_mm chest_mm midaxillary_mm "
        "adipose_mass_kg adipose_mass_pct muscle_mass_kg muscle_mass_pct residual_mass_kg residual_mass_pct bone_mass_kg "
        "bone_mass_pct skin_mass_kg skin_mass_pct endomorph mesomorph ectomorph somatocarta_x somatocarta_y bmi bsa_m2 "
        "whr ponderal_index bmr_kcal bmr_formula protocol caliper_brand scale_brand tape_brand tem_mm "
        "anthropometrist_name formula_used photo_front_url photo_side_url photo_back_url notes synced_at pending_sync "
        "deleted_at");
    table.pushed = true;
    // Every own column is pushed. Each entry is a copy, so only measured_at is switched to
    // IsoTime.
    const QStringList own = without(table.columns, kLocalOnly);
    for (PushColumn column : sent(own)) {
        if (column.name == QLatin1String("measured_at"))
            column.as = PushAs::IsoTime;
        table.pushColumns.append(column);
    }
    table.insertColumns = own;
    // Only these seven columns follow later pulls; the rest of a measurement is written on insert
    // alone.
    table.updateColumns = words("measured_at sex age_years weight_kg height_cm body_fat_pct notes");
    table.timeColumns = {QStringLiteral("measured_at")};
    table.prune = PruneScope::PatientChunk;
    return table;
}

MirrorTable foodLogs()
{
    MirrorTable table{.name = QStringLiteral("food_logs"), .singular = QStringLiteral("food_log")};
    const QStringList own = words("id client_id food_id meal_type logged_at logged_date quantity serving_size serving_unit "
                                  "calories protein carbs fat fiber source notes");
    // There is no deleted_at here, and pushed is left at its default, as it is in waterLogs.
    table.columns = own + words("synced_at pending_sync");
    table.insertColumns = own;
    table.updateColumns = without(own, words("id client_id food_id source"));
    table.timeColumns = {QStringLiteral("logged_at")};
    table.prune = PruneScope::PatientChunk;
    return table;
}

MirrorTable waterLogs()
{
    MirrorTable table{.name = QStringLiteral("water_logs"), .singular = QStringLiteral("water_log")};
    table.columns = words("id client_id amount_ml logged_date logged_at deleted_at synced_at pending_sync");
    // deleted_at is inserted and updated from pulls, so a pulled soft delete reaches the mirror.
    table.insertColumns = words("id client_id amount_ml logged_at logged_date deleted_at");
    table.updateColumns = words("amount_ml logged_at logged_date deleted_at");
    table.timeColumns = {QStringLiteral("logged_at"), QStringLiteral("deleted_at")};
    table.prune = PruneScope::PatientChunk;
    return table;
}

QList<MirrorTable> buildTables()
{
    // The planChild arguments are: table, parent table, link column, own columns, plainly pushed
    // columns, and pushed columns with fallbacks. Each plan table is listed ahead of its children.
    QList<MirrorTable> tables = {
        profiles(),
        relations(),
        mealPlans(),
        planChild("meal_plan_days", "meal_plans", "meal_plan_id", "id meal_plan_id day_name order", "id meal_plan_id day_name",
                  sent("order", PushAs::Value, 0)),
        planChild("meals", "meal_plan_days", "meal_plan_day_id", "id meal_plan_day_id meal_type notes order",
                  "id meal_plan_day_id meal_type notes", sent("order", PushAs::Value, 0)),
        planChild("meal_items", "meals", "meal_id",
                  "id meal_id food_id quantity serving_size serving_unit calories protein carbs fat order",
                  "id meal_id food_id",
                  sent("quantity", PushAs::Value, 1) + sent("serving_size", PushAs::Value, 0)
                      + sent("serving_unit", PushAs::Value, QStringLiteral("g"))
                      + sent("calories protein carbs fat order", PushAs::Value, 0)),
        foods(),
        measurements(),
        foodLogs(),
        waterLogs(),
    };
    // Only professional_clients sets its own conflict key; every other table matches on id.
    for (MirrorTable& table : tables) {
        if (table.conflictColumns.isEmpty())
            table.conflictColumns = {QStringLiteral("id")};
    }
    return tables;
}

} // namespace

const QList<MirrorTable>& mirrorTables()
{
    // Built on the first call and kept for the process. Function-local static initialisation is
    // thread-safe.
    static const QList<MirrorTable> tables = buildTables();
    return tables;
}

const MirrorTable& mirrorTable(const QString& name)
{
    const QList<MirrorTable>& tables = mirrorTables();
    // A linear search on the exact name.
    const auto found = std::find_if(tables.begin(), tables.end(), [&](const MirrorTable& table) { return table.name == name; });
    if (found == tables.end())
        throw AppError(QStringLiteral("Invalid sync table: ") + name);
    return *found;
}

const QStringList& syncTables()
{
    // The names of the tables marked pushed, in list order, computed once.
    static const QStringList names = [] {
        QStringList pushed;
        for (const MirrorTable& table : mirrorTables()) {
            if (table.pushed)
                pushed.append(table.name);
        }
        return pushed;
    }();
    return names;
}

bool isSyncTable(const QString& table)
{
    return syncTables().contains(table);
}

void assertSyncTable(const QString& table)
{
    // Mirrored but unpushed tables also throw here; for example, "food_logs" is found by
    // mirrorTable but fails this check.
    if (!isSyncTable(table))
        throw AppError(QStringLiteral("Invalid sync table: ") + table);
}

} // namespace sapor
