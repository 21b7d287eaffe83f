#pragma once

#include "domain/patients/PatientEntry.h"
#include "ui/shell/SearchPalette.h"

namespace sapor {

// One search palette item per patient: the full name (else the e-mail, else empty), the e-mail
// as description, the patient's page as route.
QList<SearchItem> patientSearchItems(const QList<PatientEntry>& patients);

} // namespace sapor
