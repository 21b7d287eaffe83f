#pragma once

#include "domain/patients/Attention.h"
#include "domain/patients/MetricTrend.h"

#include <QString>
#include <optional>

namespace sapor {

// A patient's profile as the list shows it.
struct PatientProfile
{
    QString id;
    QString email;
    std::optional<QString> full_name;
    QString role;
    std::optional<QString> sex;
    std::optional<QString> birth_date;  // yyyy-mm-dd
    std::optional<QString> default_anthro_formula;
    bool operator==(const PatientProfile&) const = default;
};

// One nutrition relation of the nutritionist, with the patient's profile and body trends.
struct PatientEntry
{
    QString id;  // the relation's
    QString professional_id;
    QString client_id;
    QString service_type;
    QString status;  // "pending", "active" or "inactive"
    bool share_cross_data = false;
    std::optional<QString> goal;
    std::optional<QString> invited_at;  // ISO 8601
    std::optional<QString> gym_id;
    std::optional<PatientProfile> profile;  // none until the profile row reaches the mirror
    std::optional<PatientTrends> trends;    // none without a measurement
};

inline AttentionSubject attentionSubjectOf(const PatientEntry& patient, const ActivitySnapshot& snapshot)
{
    return {snapshot, patient.goal, patient.trends ? patient.trends->bodyFat : MetricTrend{}};
}

} // namespace sapor
