#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

namespace sapor {

// Ectomorphy from the height-weight ratio HWR = H / W^⅓.
double ectomorphy(double heightCm, double weightKg);

// The Heath-Carter anthropometric somatotype and its somatochart point; SomatotypeError names
// the first input it lacks.
Somatotype heathCarterSomatotype(const AnalysisInput& input);

} // namespace sapor
