/*
 * Reads a nutritionist's patient list from the local mirror: the relations, whether a client has
 * any live nutrition relation, and the clients' profiles by id. readPatientRelations gives entries
 * without profile or trends, and a caller joins readPatientProfiles onto them by client id.
 */
#include "domain/patients/PatientReads.h"

#include "core/TimeColumns.h"
#include "store/Database.h"
#include "store/RowValues.h"

namespace sapor {

QList<PatientEntry> readPatientRelations(Database& db, const QString& professionalId)
{
    // ORDER BY rowid gives insertion order, which keeps the list stable between loads.
    const auto rows = db.query(QStringLiteral(
        "SELECT id, professional_id, client_id, service_type, status, share_cross_data, goal, invited_at, gym_id "
        "FROM professional_clients WHERE professional_id = ? AND service_type = ? AND deleted_at IS NULL "
        "ORDER BY rowid"), {professionalId, QStringLiteral("nutrition")});
    QList<PatientEntry> entries;
    entries.reserve(rows.size());
    for (const Row& row : rows) {
        PatientEntry entry;
        entry.id = row["id"].toString();
        entry.professional_id = row["professional_id"].toString();
        entry.client_id = row["client_id"].toString();
        entry.service_type = row["service_type"].toString();
        entry.status = row["status"].toString();
        // Stored as an integer flag; any non-zero value is true.
        entry.share_cross_data = row["share_cross_data"].toLongLong() != 0;
        entry.goal = textOrNone(row["goal"]);
        // invited_at is stored as seconds and exposed as ISO text; a missing or non-numeric value
        // leaves it empty.
        if (const auto invitedAt = numberOrNone(row["invited_at"]))
            entry.invited_at = isoFromSeconds(qint64(*invitedAt));
        entry.gym_id = textOrNone(row["gym_id"]);
        entries.append(entry);
    }
    return entries;
}

// The check is not limited to one professional: a live nutrition relation of the client with
// anyone counts.
bool hasLinkedPatient(Database& db, const QString& clientId)
{
    // The result rests on queryValue giving a valid QVariant only when a row matches.
    return db.queryValue(QStringLiteral("SELECT 1 FROM professional_clients "
                                        "WHERE client_id = ? AND service_type = ? AND deleted_at IS NULL"),
                         {clientId, QStringLiteral("nutrition")})
        .isValid();
}

// All ids travel as one JSON array parameter; ids without a profile row are simply absent from the
// hash, and duplicate ids give one entry.
QHash<QString, PatientProfile> readPatientProfiles(Database& db, const QStringList& ids)
{
    const auto rows = db.query(QStringLiteral(
        "SELECT id, email, full_name, role, sex, birth_date, default_anthro_formula FROM profiles "
        "WHERE id IN (SELECT value FROM json_each(?))"), {idsParameter(ids)});
    QHash<QString, PatientProfile> profiles;
    for (const Row& row : rows) {
        const QString id = row["id"].toString();
        profiles.insert(id, {id, row["email"].toString(), textOrNone(row["full_name"]), row["role"].toString(),
                             textOrNone(row["sex"]), textOrNone(row["birth_date"]),
                             textOrNone(row["default_anthro_formula"])});
    }
    return profiles;
}

} // namespace sapor
