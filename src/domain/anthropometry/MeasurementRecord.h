#pragma once

#include <QString>
#include <optional>

namespace sapor {

// One row of anthropometry as screens and the store see it: the backend's column names,
// lengths in cm, skinfolds in mm, masses in kg, percentages of body mass, instants as ISO 8601
// UTC text. A measurement is never edited: it is added, or deleted and measured again.
struct MeasurementRecord
{
    using Number = std::optional<double>;
    using Text = std::optional<QString>;

    // Identity
    QString id; // empty until the store gives it one
    QString client_id;
    QString measured_by;
    QString measured_at;

    // Snapshot
    QString sex; // "male" or "female"
    Number age_years;

    // Basics
    Number weight_kg, height_cm, sitting_height_cm;
    Number body_fat_pct; // single-equation formulas only

    // Girths (older bilateral set)
    Number waist_cm, hip_cm, chest_cm, arm_right_cm, thigh_right_cm, calf_right_cm;
    Number arm_left_cm, thigh_left_cm, calf_left_cm;

    // ISAK girths
    Number head_cm, arm_flexed_tensed_cm, forearm_cm, chest_mesosternal_cm, thigh_upper_cm;

    // Breadths
    Number biacromial_cm, chest_transverse_cm, chest_anteroposterior_cm, biiliocristal_cm;
    Number humerus_biepicondylar_cm, femur_biepicondylar_cm;

    // Skinfolds
    Number triceps_mm, subscapular_mm, biceps_mm, suprailiac_mm, supraespinal_mm, abdominal_mm;
    Number thigh_mm, calf_mm, chest_mm, midaxillary_mm;

    // Kerr components
    Number adipose_mass_kg, adipose_mass_pct, muscle_mass_kg, muscle_mass_pct;
    Number residual_mass_kg, residual_mass_pct, bone_mass_kg, bone_mass_pct, skin_mass_kg, skin_mass_pct;

    // Somatotype
    Number endomorph, mesomorph, ectomorph, somatocarta_x, somatocarta_y;

    // Derived
    Number bmi, bsa_m2, whr, ponderal_index, bmr_kcal;
    Text bmr_formula;

    // Metadata
    Text protocol, caliper_brand, scale_brand, tape_brand;
    Number tem_mm;
    Text anthropometrist_name;
    QString formula_used;

    // Photos and notes
    Text photo_front_url, photo_side_url, photo_back_url;
    Text notes;

    // Bookkeeping
    Text synced_at;
    bool pending_sync = false;
    Text deleted_at;
};

} // namespace sapor
