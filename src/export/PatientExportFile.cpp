/*
 * Builds the patient's export document with exportPatientData and, when one comes back, saves it
 * as indented JSON under patientExportFileName through saveExportFile.
 */
#include "export/PatientExportFile.h"

#include "domain/patients/PatientExport.h"
#include "export/JsonText.h"

namespace sapor {

std::optional<SavedExportFile> savePatientExport(Database& db, const QString& downloadsFolder,
                                                 const QString& professionalId, const QString& clientId,
                                                 const QDateTime& now)
{
    const std::optional<QJsonObject> document = exportPatientData(db, professionalId, clientId, now);
    // No document means nothing is saved and no file is touched.
    if (!document)
        return std::nullopt;
    return saveExportFile(downloadsFolder, indentedJson(*document), kPatientExportMimeType,
                          patientExportFileName(*document, now));
}

} // namespace sapor
