#pragma once

#include "domain/patients/PatientEntry.h"

#include <QHash>
#include <QList>
#include <QStringList>

namespace sapor {

class Database;

// The nutritionist's nutrition relations that are not cancelled, of every status, in storage
// order; profile and trends are left empty.
QList<PatientEntry> readPatientRelations(Database& db, const QString& professionalId);

// Whether the mirror holds a nutrition relation with the client that is not cancelled.
bool hasLinkedPatient(Database& db, const QString& clientId);

// The profiles among the ids, by id.
QHash<QString, PatientProfile> readPatientProfiles(Database& db, const QStringList& ids);

} // namespace sapor
