/*
 * Reads the professional's meal plans from the local database into summaries for the dashboard.
 * Deleted plans are skipped, and the rest are listed newest first. On a read error it logs and
 * publishes an empty list. Each call replaces the list and emits changed.
 */
#include "app/LocalMealPlanOverview.h"

#include "core/TimeColumns.h"
#include "store/LocalDatabase.h"

#include <QDebug>

namespace sapor {

void LocalMealPlanOverview::load(const QString& professionalId)
{
    QList<MealPlanSummary> plans;
    try {
        const auto rows = m_local.database().query(
            QStringLiteral("SELECT id, professional_id, client_id, name, is_active, end_date, created_at, updated_at "
                           "FROM meal_plans WHERE professional_id = ? AND deleted_at IS NULL "
                           "ORDER BY created_at DESC, rowid DESC"),
            {professionalId});
        for (const Row& row : rows) {
            MealPlanSummary plan;
            plan.id = row["id"].toString();
            plan.professional_id = row["professional_id"].toString();
            // A null client_id or end_date leaves the optional field unset instead of holding an
            // empty string.
            if (!row["client_id"].isNull())
                plan.client_id = row["client_id"].toString();
            plan.name = row["name"].toString();
            plan.is_active = row["is_active"].toLongLong() != 0;
            if (!row["end_date"].isNull())
                plan.end_date = row["end_date"].toString();
            // Timestamps are stored as seconds and converted to ISO text. For example, 0 becomes
            // the epoch.
            plan.created_at = isoFromSeconds(row["created_at"].toLongLong());
            plan.updated_at = isoFromSeconds(row["updated_at"].toLongLong());
            plans.append(plan);
        }
    } catch (const std::exception& error) {
        qWarning().noquote() << "[db] reading the meal plans for the dashboard failed:" << error.what();
    }
    // Assigned outside the try, so a failed read clears any earlier list and listeners still hear
    // changed.
    m_plans = plans;
    Q_EMIT changed();
}

} // namespace sapor
