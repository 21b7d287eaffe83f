/*
 * Deletes one patient's local rows table by table, using a fixed list of id-selecting subqueries
 * that are each keyed only by the client id, and then the profile.
 */
#include "store/PatientPurge.h"

#include "store/Database.h"

namespace sapor {

namespace {

struct PurgeStep
{
    const char* table;
    // Selects the ids of the patient's rows in the table; its one parameter is the client id.
    const char* idsSql;
};

// Each subquery reaches its rows through the parent tables, so meal_items must go before meals,
// meals before days and days before plans; deleting a parent first would leave its children
// unreachable and orphaned.
const PurgeStep kSteps[] = {
    {"meal_items",
     "SELECT id FROM meal_items WHERE meal_id IN (SELECT id FROM meals WHERE meal_plan_day_id IN "
     "(SELECT id FROM meal_plan_days WHERE meal_plan_id IN (SELECT id FROM meal_plans WHERE client_id = ?)))"},
    {"meals",
     "SELECT id FROM meals WHERE meal_plan_day_id IN (SELECT id FROM meal_plan_days WHERE meal_plan_id IN "
     "(SELECT id FROM meal_plans WHERE client_id = ?))"},
    {"meal_plan_days", "SELECT id FROM meal_plan_days WHERE meal_plan_id IN (SELECT id FROM meal_plans WHERE client_id = ?)"},
    {"meal_plans", "SELECT id FROM meal_plans WHERE client_id = ?"},
    {"anthropometry", "SELECT id FROM anthropometry WHERE client_id = ?"},
    {"food_logs", "SELECT id FROM food_logs WHERE client_id = ?"},
    {"water_logs", "SELECT id FROM water_logs WHERE client_id = ?"},
    {"professional_clients", "SELECT id FROM professional_clients WHERE client_id = ? AND service_type = 'nutrition'"},
};

} // namespace

void purgePatientLocalData(Database& db, const QString& clientId)
{
    for (const PurgeStep& step : kSteps) {
        const QString table = QString::fromLatin1(step.table);
        const QString ids = QString::fromLatin1(step.idsSql);
        // The failure records go first because their row_id filter reruns the same subquery, which
        // finds nothing once the table's rows are deleted.
        db.execute(QStringLiteral("DELETE FROM sync_dead_letters WHERE table_name = ? AND row_id IN (%1)").arg(ids),
                   {table, clientId});
        db.execute(QStringLiteral("DELETE FROM %1 WHERE id IN (%2)").arg(table, ids), {clientId});
    }
    // Only nutrition relations were removed above, so a profile still linked by another
    // professional_clients row is kept.
    db.execute(QStringLiteral("DELETE FROM profiles WHERE id = ? "
                              "AND NOT EXISTS (SELECT 1 FROM professional_clients WHERE client_id = ?)"),
               {clientId, clientId});
}

} // namespace sapor
