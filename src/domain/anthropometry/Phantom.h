#pragma once

namespace sapor {

// The variables of the Phantom reference human (Ross and Wilson, 1974).
enum class PhantomVariable {
    adipose,
    muscle,
    residual,
    bone,
    sumSixSkinfolds,
    sumFiveCorrectedGirths,
    residualTrunkSum,
    sumFourBoneBreadths,
    weight,
    height,
    sittingHeight,
    biacromial,
    chestTransverse,
    chestAnteroposterior,
    biiliocristal,
    humerusBiepicondylar,
    femurBiepicondylar,
    head,
    armRelaxed,
    armFlexedTensed,
    forearm,
    chestMesosternal,
    waist,
    hip,
    thighUpper,
    thighMid,
    calfMax,
    triceps,
    subscapular,
    supraspinale,
    abdominal,
    frontThigh,
    biceps,
};

// The length a variable is scaled by: the stature for most, the sitting height for the
// residual mass and the trunk sum it is estimated from.
enum class PhantomScale { stature, sittingHeight };

struct PhantomReference
{
    double mean;
    double sd;
    int d; // dimensional exponent
    PhantomScale scale = PhantomScale::stature;
};

PhantomReference phantomReference(PhantomVariable variable);

// The Phantom's length for a scale: its stature 170.18 cm or its sitting height 89.92 cm.
double phantomLength(PhantomScale scale);

// z of a value v measured on a person whose scaling length (stature, or sitting height for the
// sitting-height-scaled variables) is L: (v × (phantom length / L)^d − mean) / sd.
double phantomZ(const PhantomReference& reference, double value, double length);
double phantomZ(PhantomVariable variable, double value, double length);

// The value back from a z-score: (z × sd + mean) × (L / phantom length)^d.
double phantomValue(const PhantomReference& reference, double z, double length);
double phantomValue(PhantomVariable variable, double z, double length);

} // namespace sapor
