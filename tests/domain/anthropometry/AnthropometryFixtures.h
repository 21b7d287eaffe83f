#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

namespace sapor::testing {

// A full ISAK profile of a lean 30-year-old: 75 kg, 178 cm, sitting height 93 cm, every
// breadth, girth and skinfold given. The tests' worked examples use these figures.
inline AnalysisInput fullProfile(Sex sex = Sex::male)
{
    AnalysisInput in;
    in.sex = sex;
    in.ageYears = 30;
    in.weightKg = 75;
    in.heightCm = 178;
    in.sittingHeightCm = 93;
    in.diameters = {40.5, 29.0, 19.5, 28.5, 7.0, 9.8};
    in.perimeters = {57.0, 31.0, 33.5, 27.5, 98.0, 82.0, 97.0, 58.0, 53.0, 37.5};
    // triceps, subscapular, biceps, suprailiac, supraespinal, abdominal, frontThigh, medialCalf,
    // chest, midaxillary
    in.skinfolds = {10, 12, 5, 15, 9, 18, 14, 8, 8, 10};
    return in;
}

} // namespace sapor::testing
