#pragma once

#include "export/ExportFile.h"

#include <QDateTime>
#include <optional>

namespace sapor {

class Database;

inline const QString kPatientExportMimeType = QStringLiteral("application/json;charset=utf-8;");

// Writes the patient's data export into the downloads folder; nothing when the patient is not
// the nutritionist's. Throws when the mirror cannot be read or the file cannot be saved.
std::optional<SavedExportFile> savePatientExport(Database& db, const QString& downloadsFolder,
                                                 const QString& professionalId, const QString& clientId,
                                                 const QDateTime& now);

} // namespace sapor
