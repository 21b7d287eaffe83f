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

// The profiles among the ids, by id.
QHash<QString, PatientProfile> readPatientProfiles(Database& db, const QStringList& ids);

} // namespace sapor
