#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

namespace sapor {

// Kerr's anatomical fractionation of the input's body mass into adipose, muscle, residual, bone
// and skin: each mass is estimated on its own from the Phantom, then all five are scaled so
// that they sum to the body mass. KerrInputError names the component and the input that is
// missing; AnthropometryRangeError when a mass is not a positive finite number (a typo can
// push a Phantom estimate below zero) or the masses do not sum to one.
Kerr5 kerrFiveComponents(const AnalysisInput& input);

} // namespace sapor
