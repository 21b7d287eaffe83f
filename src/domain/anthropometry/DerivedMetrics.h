#pragma once

#include "domain/anthropometry/AnalysisTypes.h"
#include "domain/anthropometry/MeasurementRecord.h"

namespace sapor {

// The indices of a measurement as the patient screen shows them: stored figures when above 0,
// else computed from the stored basics where they allow it.
struct DerivedMetrics
{
    std::optional<double> bmi;
    QString bmiBand;  // with the BMI
    std::optional<double> bsaM2;
    std::optional<double> whr;
    QString whrRisk;  // with the WHR, when the patient's sex is known
    std::optional<double> bmrKcal;

    bool isEmpty() const { return !bmi && !bsaM2 && !whr && !bmrKcal; }
};

DerivedMetrics derivedMetrics(const MeasurementRecord& record, std::optional<Sex> patientSex);

} // namespace sapor
