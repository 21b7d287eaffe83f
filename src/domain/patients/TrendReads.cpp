#include "domain/patients/TrendReads.h"

#include "domain/patients/RowValues.h"
#include "store/Database.h"

namespace sapor {

QList<TrendSample> readTrendSamples(Database& db, const QStringList& clientIds)
{
    // Two measurements taken at the same instant are ordered by id, so the choice is stable.
    const auto rows = db.query(QStringLiteral(
        "SELECT client_id, adipose_mass_pct, body_fat_pct, muscle_mass_pct, triceps_mm, subscapular_mm, "
        "supraespinal_mm, abdominal_mm, thigh_mm, calf_mm FROM ("
        "  SELECT *, ROW_NUMBER() OVER (PARTITION BY client_id ORDER BY measured_at DESC, id DESC) AS recency"
        "  FROM anthropometry"
        "  WHERE deleted_at IS NULL AND client_id IN (SELECT value FROM json_each(?))"
        ") WHERE recency <= 2 ORDER BY client_id, recency"),
        {idsParameter(clientIds)});
    QList<TrendSample> samples;
    samples.reserve(rows.size());
    for (const Row& row : rows) {
        samples.append({row["client_id"].toString(),
                        numberOrNone(row["adipose_mass_pct"]),
                        numberOrNone(row["body_fat_pct"]),
                        numberOrNone(row["muscle_mass_pct"]),
                        {numberOrNone(row["triceps_mm"]), numberOrNone(row["subscapular_mm"]),
                         numberOrNone(row["supraespinal_mm"]), numberOrNone(row["abdominal_mm"]),
                         numberOrNone(row["thigh_mm"]), numberOrNone(row["calf_mm"])}});
    }
    return samples;
}

} // namespace sapor
