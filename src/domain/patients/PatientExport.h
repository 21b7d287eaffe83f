#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <optional>

namespace sapor {

class Database;

// Everything the nutritionist holds about one patient as a JSON document: identity and goal,
// the measurements this nutritionist took (with derived indices), and the meal plans. Nothing
// when the patient is not the nutritionist's.
std::optional<QJsonObject> exportPatientData(Database& db, const QString& professionalId, const QString& clientId,
                                             const QDateTime& now);

// "altavia-patient-<slug>-<yyyy-mm-dd>.json" from the document's patient (full name, else e-mail,
// else id; the slug cut to 100 characters) and the UTC date of now.
QString patientExportFileName(const QJsonObject& document, const QDateTime& now);

// Lower-case ASCII letters and digits joined by "-": accents are dropped, other characters
// separate words.
QString fileNameSlug(const QString& text);

} // namespace sapor
