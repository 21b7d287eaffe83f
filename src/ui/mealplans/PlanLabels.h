#pragma once

#include "domain/patients/PatientEntry.h"

#include <QHash>
#include <QList>
#include <QString>

namespace sapor {

// The label of a day name: the catalogue's for the seven weekday keys, else the name itself.
QString dayLabel(const QString& dayName);
// The label of a meal type: the catalogue's for the six known types, else the stored text.
QString mealTypeLabel(const QString& mealType);
// The bundled icon of a meal type: a cup, an apple, crossed cutlery (also for unknown types), a
// cookie, a drumstick or a moon.
QString mealTypeIconName(const QString& mealType);

// A patient as lists name them: the trimmed full name, else the e-mail, else the id.
QString patientDisplayName(const PatientEntry& patient);
// Display names by patient id.
QHash<QString, QString> patientNamesById(const QList<PatientEntry>& patients);
// The patients whose relation is active, in list order.
QList<PatientEntry> activePatients(const QList<PatientEntry>& patients);

} // namespace sapor
