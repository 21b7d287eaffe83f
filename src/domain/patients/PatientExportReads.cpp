/*
 * Reads, in one pass over the local database, every row a patient export needs, and returns
 * nothing unless the professional has a live nutrition relation with the client. The relation
 * check runs first; the profile, the professional's own measurements, the meal plans with their
 * days, meals and items, and the names of the foods used follow. Day, meal and item queries select
 * plans through the same subquery and bind the same two owner parameters, and they join up to the
 * day so that children of deleted parents are left out too.
 */
#include "domain/patients/PatientExportReads.h"

#include "store/RowValues.h"

#include <QSet>

namespace sapor {
namespace {

// Only relations of this service type grant an export.
const QString kNutrition = QStringLiteral("nutrition");

// The plans of the export, for joining their children.
const QString kExportedPlans = QStringLiteral(
    "SELECT id FROM meal_plans WHERE professional_id = ? AND client_id = ? AND deleted_at IS NULL");

// Food ids are deduplicated and sent as one JSON array parameter that json_each expands into rows,
// so the number of items does not change the number of placeholders.
QHash<QString, QString> readFoodNames(Database& db, const QList<Row>& items)
{
    QSet<QString> ids;
    for (const Row& item : items)
        ids.insert(item["food_id"].toString());
    QHash<QString, QString> names;
    const auto rows = db.query(QStringLiteral("SELECT id, name FROM foods WHERE id IN (SELECT value FROM json_each(?))"),
                               {idsParameter(QStringList(ids.cbegin(), ids.cend()))});
    // Foods absent from the table get no entry, which the export writes as a null food name.
    for (const Row& row : rows)
        names.insert(row["id"].toString(), row["name"].toString());
    return names;
}

} // namespace

// Order matters: the relation is checked before anything else, so a patient who is not this
// professional's yields no reads at all.
std::optional<PatientExportRows> readPatientExportRows(Database& db, const QString& professionalId,
                                                       const QString& clientId)
{
    const auto relation = db.queryFirst(
        QStringLiteral("SELECT goal FROM professional_clients "
                       "WHERE professional_id = ? AND client_id = ? AND service_type = ? AND deleted_at IS NULL"),
        {professionalId, clientId, kNutrition});
    if (!relation)
        return std::nullopt;

    // Both parameters fill the two placeholders of kExportedPlans, so every query built on it
    // takes this same list.
    const QVariantList planOwner{professionalId, clientId};
    PatientExportRows rows{*relation, {}, {}, {}, {}, {}, {}, {}};
    // The profile is read without a deletion filter and may be absent; the export then writes null
    // fields.
    rows.profile = db.queryFirst(
        QStringLiteral("SELECT full_name, email, sex, birth_date, default_anthro_formula FROM profiles WHERE id = ?"),
        {clientId});
    // Only measurements this professional took are included, by matching measured_by.
    rows.measurements = db.query(
        QStringLiteral("SELECT * FROM anthropometry WHERE client_id = ? AND measured_by = ? AND deleted_at IS NULL"),
        {clientId, professionalId});
    rows.plans = db.query(
        QStringLiteral("SELECT * FROM meal_plans WHERE professional_id = ? AND client_id = ? AND deleted_at IS NULL "
                       "ORDER BY created_at, id"),
        planOwner);
    rows.days = db.query(
        QStringLiteral("SELECT * FROM meal_plan_days WHERE deleted_at IS NULL AND meal_plan_id IN (%1) "
                       "ORDER BY \"order\", id").arg(kExportedPlans),
        planOwner);
    rows.meals = db.query(
        QStringLiteral("SELECT m.* FROM meals m JOIN meal_plan_days d ON d.id = m.meal_plan_day_id "
                       "WHERE m.deleted_at IS NULL AND d.deleted_at IS NULL AND d.meal_plan_id IN (%1) "
                       "ORDER BY m.\"order\", m.id").arg(kExportedPlans),
        planOwner);
    rows.items = db.query(
        QStringLiteral("SELECT i.* FROM meal_items i JOIN meals m ON m.id = i.meal_id "
                       "JOIN meal_plan_days d ON d.id = m.meal_plan_day_id "
                       "WHERE i.deleted_at IS NULL AND m.deleted_at IS NULL AND d.deleted_at IS NULL "
                       "AND d.meal_plan_id IN (%1) ORDER BY i.\"order\", i.id").arg(kExportedPlans),
        planOwner);
    // Runs after the items are read, since the food ids come from them.
    rows.foodNames = readFoodNames(db, rows.items);
    return rows;
}

} // namespace sapor
