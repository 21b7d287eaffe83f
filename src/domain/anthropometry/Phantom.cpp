/*
 * Holds the Phantom reference table and converts measurements to and from Phantom z-scores.
 * phantomReference gives each variable a mean, a standard deviation, a dimensional exponent and
 * the length it is scaled by. phantomZ and phantomValue both use phantomLength, which takes the
 * Phantom's own stature or sitting height from this same table. For one length, the two
 * conversions undo each other.
 */
#include "domain/anthropometry/Phantom.h"

#include <QtGlobal>
#include <cmath>

namespace sapor {

PhantomReference phantomReference(PhantomVariable variable)
{
    using V = PhantomVariable;
    // Entries read as mean, sd, d, and scale. The scale stays stature unless sittingHeight is
    // written, as it is for residual and residualTrunkSum.
    switch (variable) {
    case V::adipose: return {25.6, 5.85, 3};
    case V::muscle: return {24.5, 5.4, 3};
    case V::residual: return {6.1, 1.24, 3, PhantomScale::sittingHeight};
    case V::bone: return {6.7, 1.34, 3};
    case V::sumSixSkinfolds: return {116.41, 34.79, 1};
    case V::sumFiveCorrectedGirths: return {207.21, 13.74, 1};
    case V::residualTrunkSum: return {109.35, 7.08, 1, PhantomScale::sittingHeight};
    case V::sumFourBoneBreadths: return {98.88, 5.33, 1};
    case V::weight: return {64.58, 8.6, 3};
    case V::height: return {170.18, 6.29, 1};
    case V::sittingHeight: return {89.92, 4.5, 1};
    case V::biacromial: return {38.04, 1.92, 1};
    case V::chestTransverse: return {27.92, 1.74, 1};
    case V::chestAnteroposterior: return {17.5, 1.38, 1};
    case V::biiliocristal: return {28.84, 1.75, 1};
    case V::humerusBiepicondylar: return {6.48, 0.35, 1};
    case V::femurBiepicondylar: return {9.52, 0.48, 1};
    case V::head: return {56, 1.44, 0};
    case V::armRelaxed: return {26.89, 2.33, 1};
    case V::armFlexedTensed: return {29.41, 2.37, 1};
    case V::forearm: return {25.13, 1.41, 1};
    case V::chestMesosternal: return {87.86, 5.18, 1};
    case V::waist: return {71.91, 4.45, 1};
    case V::hip: return {94.67, 5.58, 1};
    case V::thighUpper: return {55.82, 4.23, 1};
    case V::thighMid: return {50.89, 4.35, 1};
    case V::calfMax: return {35.25, 2.3, 1};
    case V::triceps: return {15.4, 4.47, 1};
    case V::subscapular: return {17.2, 5.07, 1};
    case V::supraspinale: return {15.4, 4.47, 1};
    case V::abdominal: return {25.4, 7.78, 1};
    case V::frontThigh: return {27, 8.33, 1};
    case V::biceps: return {8, 2, 1};
    }
    Q_UNREACHABLE();
}

double phantomLength(PhantomScale scale)
{
    // Every scale other than stature reads the sitting height entry.
    const PhantomVariable length = scale == PhantomScale::stature ? PhantomVariable::height : PhantomVariable::sittingHeight;
    return phantomReference(length).mean;
}

// Scales the value to Phantom size before the z. Example: 80 kg at 180 cm gives 80 ×
// (170.18/180)^3 ≈ 67.61, so z = (67.61 − 64.58)/8.6 ≈ 0.35. With d = 0, as for head, the length
// has no effect.
double phantomZ(const PhantomReference& reference, double value, double length)
{
    const double scaled = value * std::pow(phantomLength(reference.scale) / length, reference.d);
    return (scaled - reference.mean) / reference.sd;
}

double phantomZ(PhantomVariable variable, double value, double length)
{
    return phantomZ(phantomReference(variable), value, length);
}

// Inverse of phantomZ. A z of 0 at the Phantom's own length gives back the mean.
double phantomValue(const PhantomReference& reference, double z, double length)
{
    return (z * reference.sd + reference.mean) * std::pow(length / phantomLength(reference.scale), reference.d);
}

double phantomValue(PhantomVariable variable, double z, double length)
{
    return phantomValue(phantomReference(variable), z, length);
}

} // namespace sapor
