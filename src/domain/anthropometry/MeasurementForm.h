#pragma once

#include "domain/anthropometry/AnalysisTypes.h"
#include "domain/anthropometry/MeasurementRecord.h"

#include <QDate>
#include <QDateTime>
#include <QMap>
#include <QStringList>
#include <variant>

namespace sapor {

// Decimal years from a birth date to a date, both read as calendar dates ("yyyy-mm-dd"), with
// years of 365.2425 days; nothing when either is not a date or the date is before the birth.
std::optional<double> ageAt(const QString& birthDate, const QString& date);

// What the measurement form knows of the patient.
struct MeasurementPatient
{
    QString clientId;
    std::optional<Sex> sex;
    std::optional<QString> birthDate; // "yyyy-mm-dd"
    Formula defaultFormula = Formula::kerr5;
};

// The number fields besides the measurement sites, by name.
inline const QLatin1String ageOverrideField("ageOverride");
inline const QLatin1String temField("tem");
inline const QLatin1String weightField("weightKg");
inline const QLatin1String heightField("heightCm");
inline const QLatin1String sittingHeightField("sittingHeightCm");

// Every number field of the form: the five above, then the breadths, girths and skinfolds by
// their site names.
QStringList numberFieldNames();

// The site fields a formula needs (no sex chosen reads as male); basic needs none.
QStringList requiredSiteFields(Formula formula, std::optional<Sex> sex);

// The form as typed. Numbers stay text until they are validated or saved.
struct MeasurementForm
{
    Formula formula = Formula::kerr5;
    QString measuredAt; // "yyyy-mm-dd"
    std::optional<Sex> sex;
    QMap<QString, QString> numbers; // typed text by field name; a missing entry is empty
    QString protocol;
    QString caliperBrand;
    QString scaleBrand;
    QString tapeBrand;
    QString anthropometristName;
    QString notes;
};

MeasurementForm initialMeasurementForm(const MeasurementPatient& patient, const QDate& today);

// The fields whose text is not empty but does not read as a number (or, for the measurement
// date, as a date).
QStringList invalidFields(const MeasurementForm& form);

// The number a field reads as; nothing when empty or unreadable.
std::optional<double> formNumber(const MeasurementForm& form, const QString& field);

// The age override when given, else the age at the measurement date from the birth date.
std::optional<double> formAge(const MeasurementForm& form, const std::optional<QString>& birthDate);

// Why the form cannot be analysed or saved, in the order saving checks.
enum class MeasurementStop { invalidFields, missingSex, missingAge, missingWeightHeight, analysisFailed };

struct MeasurementProblem
{
    MeasurementStop stop;
    QString errorKind; // for analysisFailed: the AnthropometryError kind
    QString message;   // developer text
};

struct MeasurementAnalysis
{
    AnalysisInput input;
    AnalysisResult result;
};

// The preview: the analysis of what can be read, or why it cannot run. Unreadable fields
// count as not given here; saving refuses them.
std::variant<MeasurementProblem, MeasurementAnalysis> previewMeasurement(const MeasurementForm& form,
                                                                         const MeasurementPatient& patient);

// The record to add, or the first stop of saving. measured_at is the chosen date at the local
// time of day of now.
std::variant<MeasurementProblem, MeasurementRecord> prepareMeasurement(const MeasurementForm& form,
                                                                       const MeasurementPatient& patient,
                                                                       const QString& measuredBy,
                                                                       const QDateTime& now);

} // namespace sapor
