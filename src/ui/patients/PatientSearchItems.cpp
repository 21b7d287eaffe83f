/*
 * Maps each patient, in list order, to one search palette item. The title is empty when there is
 * neither a name nor an e-mail, and the route is built from client_id.
 */
#include "ui/patients/PatientSearchItems.h"

#include "ui/patients/PatientDisplay.h"

namespace sapor {

QList<SearchItem> patientSearchItems(const QList<PatientEntry>& patients)
{
    QList<SearchItem> items;
    items.reserve(patients.size());
    for (const PatientEntry& patient : patients)
        items.append({patient.id, patientName(patient).value_or(QString()), patientEmail(patient),
                      SearchItem::Category::Patients, QStringLiteral("/patients/") + patient.client_id});
    return items;
}

} // namespace sapor
