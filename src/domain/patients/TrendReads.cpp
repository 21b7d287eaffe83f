/*
 * Reads, in one query, up to two of the newest non-deleted anthropometry rows for each distinct
 * client id, and turns each row into a TrendSample whose numbers go through numberOrNone. The rows
 * come grouped by client with the newest first. A caller can therefore take a client's first
 * sample as the latest and a second one, if present, as the one before it.
 */
#include "domain/patients/TrendReads.h"

#include "store/Database.h"
#include "store/RowValues.h"

namespace sapor {

QList<TrendSample> readTrendSamples(Database& db, const QStringList& clientIds)
{
    // Two index probes per client; two measurements taken at the same instant are ordered by id,
    // so the choice is stable.
    const auto rows = db.query(QStringLiteral(
        "SELECT a.client_id, a.adipose_mass_pct, a.body_fat_pct, a.muscle_mass_pct, a.triceps_mm, "
        "a.subscapular_mm, a.supraespinal_mm, a.abdominal_mm, a.thigh_mm, a.calf_mm "
        "FROM (SELECT DISTINCT value FROM json_each(?)) AS ids "
        "JOIN anthropometry AS a ON a.id IN ("
        "  SELECT id FROM anthropometry WHERE client_id = ids.value AND deleted_at IS NULL"
        "  ORDER BY measured_at DESC, id DESC LIMIT 2) "
        "ORDER BY a.client_id, a.measured_at DESC, a.id DESC"),
        {idsParameter(clientIds)});
    // The ids reach SQL as one JSON array expanded by json_each and made DISTINCT, so a client
    // listed twice still yields at most two rows. A client with no live measurements yields none.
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
