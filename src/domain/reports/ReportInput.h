#pragma once

#include "domain/patients/PatientEntry.h"
#include "domain/reports/BodyCompositionReport.h"

#include <QList>

namespace sapor {

// What the report still needs from the patient's profile.
struct ReportNeeds
{
    bool sex = false;
    bool birthDate = false;
    bool any() const { return sex || birthDate; }
};

// The newest measurement's sex (its own, else the profile's) and age (its own, else the age at
// its date from the profile's birth date): what is missing of the two.
ReportNeeds reportNeeds(const MeasurementRecord& newest, const std::optional<PatientProfile>& profile);

// The report of the newest measurement against the one before it; nothing without a
// measurement or while reportNeeds() finds something missing. The name is the profile's full
// name, else its e-mail, else `noName`.
std::optional<BodyCompositionReportInput> bodyCompositionReportInput(const QList<MeasurementRecord>& newestFirst,
                                                                     const std::optional<PatientProfile>& profile,
                                                                     const QString& noName, const QString& language);

} // namespace sapor
