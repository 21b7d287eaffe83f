#include "store/TableDefinitions.h"

namespace sapor {

const QList<TableDefinition>& typedTables()
{
    static const QList<TableDefinition> tables = {
        {QStringLiteral("profiles"),
         QStringList{
             "id", "email", "full_name", "role", "avatar_url", "language", "sex", "birth_date",
             "default_anthro_formula", "created_at", "updated_at", "synced_at", "pending_sync"}},
        {QStringLiteral("professional_clients"),
         QStringList{
             "id", "professional_id", "client_id", "gym_id", "status", "service_type",
             "share_cross_data", "invited_at", "accepted_at", "goal", "synced_at", "pending_sync",
             "deleted_at"}},
        {QStringLiteral("meal_plans"),
         QStringList{
             "id", "professional_id", "client_id", "name", "description", "is_active",
             "target_calories", "target_protein", "target_carbs", "target_fat", "water_target_ml",
             "end_date", "created_at", "updated_at", "synced_at", "pending_sync", "deleted_at"}},
        {QStringLiteral("meal_plan_days"),
         QStringList{
             "id", "meal_plan_id", "day_name", "order", "synced_at", "pending_sync", "deleted_at"}},
        {QStringLiteral("meals"),
         QStringList{
             "id", "meal_plan_day_id", "meal_type", "notes", "order", "synced_at", "pending_sync",
             "deleted_at"}},
        {QStringLiteral("meal_items"),
         QStringList{
             "id", "meal_id", "food_id", "quantity", "serving_size", "serving_unit", "calories",
             "protein", "carbs", "fat", "order", "synced_at", "pending_sync", "deleted_at"}},
        {QStringLiteral("foods"),
         QStringList{
             "id", "name", "name_en", "name_es", "name_it", "brand", "barcode", "serving_size",
             "serving_unit", "calories", "protein", "carbs", "fat", "fiber", "sugar", "sodium",
             "source", "source_id", "created_by", "is_public", "synced_at", "pending_sync"}},
        {QStringLiteral("food_logs"),
         QStringList{
             "id", "client_id", "food_id", "meal_type", "logged_at", "logged_date", "quantity",
             "serving_size", "serving_unit", "calories", "protein", "carbs", "fat", "fiber", "source",
             "notes", "synced_at", "pending_sync"}},
        {QStringLiteral("water_logs"),
         QStringList{
             "id", "client_id", "amount_ml", "logged_date", "logged_at", "deleted_at", "synced_at",
             "pending_sync"}},
        {QStringLiteral("anthropometry"),
         QStringList{
             "id", "client_id", "measured_by", "measured_at", "sex", "age_years", "weight_kg",
             "height_cm", "sitting_height_cm", "body_fat_pct", "waist_cm", "hip_cm", "chest_cm",
             "arm_right_cm", "arm_left_cm", "thigh_right_cm", "thigh_left_cm", "calf_right_cm",
             "calf_left_cm", "head_cm", "arm_flexed_tensed_cm", "forearm_cm", "chest_mesosternal_cm",
             "thigh_upper_cm", "biacromial_cm", "chest_transverse_cm", "chest_anteroposterior_cm",
             "biiliocristal_cm", "humerus_biepicondylar_cm", "femur_biepicondylar_cm", "triceps_mm",
             "subscapular_mm", "biceps_mm", "suprailiac_mm", "supraespinal_mm", "calf_mm",
             "abdominal_mm", "thigh_mm", "chest_mm", "midaxillary_mm", "adipose_mass_kg",
             "adipose_mass_pct", "muscle_mass_kg", "muscle_mass_pct", "residual_mass_kg",
             "residual_mass_pct", "bone_mass_kg", "bone_mass_pct", "skin_mass_kg", "skin_mass_pct",
             "endomorph", "mesomorph", "ectomorph", "somatocarta_x", "somatocarta_y", "bmi", "bsa_m2",
             "whr", "ponderal_index", "bmr_kcal", "bmr_formula", "protocol", "caliper_brand",
             "scale_brand", "tape_brand", "tem_mm", "anthropometrist_name", "formula_used",
             "photo_front_url", "photo_side_url", "photo_back_url", "notes", "synced_at",
             "pending_sync", "deleted_at"}},
        {QStringLiteral("sync_rpc_queue"),
         QStringList{
             "id", "fn", "args", "enqueued_at", "retry_count", "status", "last_error"}},
        {QStringLiteral("notification_inbox"),
         QStringList{
             "id", "user_id", "type", "data", "received_at", "read_at"}},
    };
    return tables;
}

} // namespace sapor
