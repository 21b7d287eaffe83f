/*
 * Estimates the five masses of Kerr's fractionation. Skin mass comes from a body-surface-area
 * formula. Each of the other four sums its inputs, turns the sum into a Phantom z-score at the
 * subject's stature (sitting height for residual mass), and maps that z back to a mass.
 * kerrFiveComponents runs all five estimates before any check, so a missing input (KerrInputError)
 * is always thrown before a range error. It then checks each mass, scales all five to the body
 * weight and derives their percentages.
 */
#include "domain/anthropometry/KerrFractionation.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/Guards.h"
#include "domain/anthropometry/Phantom.h"

#include <cmath>
#include <numbers>

namespace sapor {

namespace {

// Below 12 years the child constant replaces both sexes' k, but the skin thickness still follows
// the sex.
constexpr double childAgeBelow = 12;
constexpr double skinDensity = 1.05; // g/cm³
// The head's bone mass: 1.2 kg with a spread of 0.18 kg, moved by the head girth's z-score.
constexpr PhantomReference headBone{1.2, 0.18, 0};

double need(const std::optional<double>& value, const char* component, const char* input)
{
    return requireGiven<KerrInputError>(value, component, input);
}

// A girth corrected for the skinfold over it: girth − π × fold(mm) / 10.
double corrected(double girthCm, double skinfoldMm)
{
    // For example, a 30 cm girth over a 10 mm fold gives 30 − π ≈ 26.86 cm.
    return girthCm - std::numbers::pi * skinfoldMm / 10;
}

double skinMass(const AnalysisInput& in)
{
    const bool child = in.ageYears < childAgeBelow;
    const double k = child ? 70.691 : in.sex == Sex::male ? 68.308 : 73.074;
    const double thicknessCm = in.sex == Sex::male ? 0.207 : 0.196;
    // The area in m² is converted to cm² (×10000), multiplied by thickness in cm to give cm³, then
    // by density to give grams, and divided by 1000 for kg. For example, 1.9 m² for a male gives
    // 19000 × 0.207 × 1.05 / 1000 ≈ 4.13 kg.
    const double areaM2 = k * std::pow(in.weightKg, 0.425) * std::pow(in.heightCm, 0.725) / 10000;
    return areaM2 * 10000 * thicknessCm * skinDensity / 1000;
}

double adiposeMass(const AnalysisInput& in)
{
    const Skinfolds& s = in.skinfolds;
    const char* adipose = "kerr5 adipose";
    const double sixFolds = need(s.triceps, adipose, "triceps") + need(s.subscapular, adipose, "subscapular")
        + need(s.supraespinal, adipose, "supraespinal") + need(s.abdominal, adipose, "abdominal")
        + need(s.frontThigh, adipose, "frontThigh") + need(s.medialCalf, adipose, "medialCalf");
    const double z = phantomZ(PhantomVariable::sumSixSkinfolds, sixFolds, in.heightCm);
    return phantomValue(PhantomVariable::adipose, z, in.heightCm);
}

double muscleMass(const AnalysisInput& in)
{
    const Perimeters& p = in.perimeters;
    const Skinfolds& s = in.skinfolds;
    const char* muscle = "kerr5 muscle";
    // The forearm girth is used as measured; it has no skinfold to correct it.
    const double girths = corrected(need(p.armRelaxed, muscle, "armRelaxed"), need(s.triceps, muscle, "triceps"))
        + need(p.forearm, muscle, "forearm")
        + corrected(need(p.thighUpper, muscle, "thighUpper"), need(s.frontThigh, muscle, "frontThigh"))
        + corrected(need(p.calfMax, muscle, "calfMax"), need(s.medialCalf, muscle, "medialCalf"))
        + corrected(need(p.chestMesosternal, muscle, "chestMesosternal"), need(s.subscapular, muscle, "subscapular"));
    const double z = phantomZ(PhantomVariable::sumFiveCorrectedGirths, girths, in.heightCm);
    return phantomValue(PhantomVariable::muscle, z, in.heightCm);
}

// Scaled by the sitting height rather than the stature.
double residualMass(const AnalysisInput& in)
{
    const char* residual = "kerr5 residual";
    const double sittingHeight = need(in.sittingHeightCm, residual, "sittingHeightCm");
    const double trunk = need(in.diameters.chestAnteroposterior, residual, "chestAnteroposterior")
        + need(in.diameters.chestTransverse, residual, "chestTransverse")
        + corrected(need(in.perimeters.waist, residual, "waist"), need(in.skinfolds.abdominal, residual, "abdominal"));
    // Both the z-score and the mass use the sitting height, so the stature is not needed for this
    // component.
    const double z = phantomZ(PhantomVariable::residualTrunkSum, trunk, sittingHeight);
    return phantomValue(PhantomVariable::residual, z, sittingHeight);
}

double boneMass(const AnalysisInput& in)
{
    const Diameters& d = in.diameters;
    const char* bone = "kerr5 bone";
    const double headZ = phantomZ(PhantomVariable::head, need(in.perimeters.head, bone, "head"), in.heightCm);
    // The humerus and femur breadths count twice in the four-breadth sum.
    const double breadths = need(d.biacromial, bone, "biacromial") + need(d.biiliocristal, bone, "biiliocristal")
        + 2 * need(d.humerusBiepicondylar, bone, "humerusBiepicondylar")
        + 2 * need(d.femurBiepicondylar, bone, "femurBiepicondylar");
    const double bodyZ = phantomZ(PhantomVariable::sumFourBoneBreadths, breadths, in.heightCm);
    // Bone mass is the head part, from the head girth's z against headBone, plus the body part
    // from the breadths.
    return phantomValue(headBone, headZ, in.heightCm) + phantomValue(PhantomVariable::bone, bodyZ, in.heightCm);
}

} // namespace

Kerr5 kerrFiveComponents(const AnalysisInput& input)
{
    struct Component
    {
        KerrComponent Kerr5::*slot;
        const char* name;
        double (*estimate)(const AnalysisInput&);
    };
    static constexpr Component components[] = {
        {&Kerr5::skin, "skin", skinMass},          {&Kerr5::adipose, "adipose", adiposeMass},
        {&Kerr5::muscle, "muscle", muscleMass},    {&Kerr5::residual, "residual", residualMass},
        {&Kerr5::bone, "bone", boneMass},
    };
    const QString kerr5 = formulaKey(Formula::kerr5);

    // Every missing input is reported before any implausible mass.
    Kerr5 result;
    // Every estimate runs first, in table order, so KerrInputError names the first missing input
    // of skin, then adipose, muscle, residual and bone.
    for (const Component& component : components)
        (result.*component.slot).kg = component.estimate(input);
    double rawSum = 0;
    // requirePositive throws at the first mass that is not positive and finite, naming its
    // component.
    for (const Component& component : components)
        rawSum += requirePositive((result.*component.slot).kg, kerr5, QLatin1String(component.name));
    // Five positive finite masses can still overflow to infinity when added, which is what this
    // check catches.
    if (!std::isfinite(rawSum) || rawSum <= 0) {
        throw AnthropometryRangeError(
            QStringLiteral("kerr5: the five masses sum to %1 kg").arg(QString::number(rawSum, 'g', 17)));
    }
    // For example, a raw sum of 80 kg for a 76 kg subject gives a scale of 0.95, applied equally
    // to every mass.
    const double scale = input.weightKg / rawSum;
    for (const Component& component : components) {
        (result.*component.slot).kg *= scale;
        result.totalKg += (result.*component.slot).kg;
    }
    for (const Component& component : components) {
        KerrComponent& mass = result.*component.slot;
        // Percentages are taken of the scaled total rather than of the input weight, so the five
        // add up to 100.
        mass.pct = mass.kg / result.totalKg * 100;
    }
    return result;
}

} // namespace sapor
