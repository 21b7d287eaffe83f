/*
 * Computes the Heath-Carter somatotype. Endomorphy comes from three skinfolds scaled to the
 * Phantom stature, mesomorphy from two bone breadths and two skinfold-corrected girths, and
 * ectomorphy from the height-weight ratio; their differences give the somatochart point. Inputs
 * are checked in that order through need, so SomatotypeError names the first one missing,
 * endomorphy's inputs before mesomorphy's.
 */
#include "domain/anthropometry/HeathCarter.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/Guards.h"
#include "domain/anthropometry/Phantom.h"

#include <cmath>

namespace sapor {

namespace {

double need(const std::optional<double>& value, const char* rating, const char* input)
{
    return requireGiven<SomatotypeError>(value, rating, input);
}

// X is the sum of three skinfolds corrected to the Phantom's stature.
double endomorphy(const AnalysisInput& in)
{
    const Skinfolds& s = in.skinfolds;
    const char* endo = "endomorphy";
    const double folds = need(s.triceps, endo, "triceps") + need(s.subscapular, endo, "subscapular")
        + need(s.supraespinal, endo, "supraespinal");
    // A subject taller than the Phantom stature gets a smaller corrected sum x than the raw
    // skinfold total.
    const double x = folds * phantomLength(PhantomScale::stature) / in.heightCm;
    return -0.7182 + 0.1451 * x - 0.00068 * x * x + 0.0000014 * x * x * x;
}

double mesomorphy(const AnalysisInput& in)
{
    const char* meso = "mesomorphy";
    const double humerus = need(in.diameters.humerusBiepicondylar, meso, "humerusBiepicondylar");
    const double femur = need(in.diameters.femurBiepicondylar, meso, "femurBiepicondylar");
    // Skinfolds are in millimetres, so they are divided by 10 before being subtracted from a girth
    // in centimetres.
    const double arm = need(in.perimeters.armFlexedTensed, meso, "armFlexedTensed")
        - need(in.skinfolds.triceps, meso, "triceps") / 10;
    const double calf = need(in.perimeters.calfMax, meso, "calfMax") - need(in.skinfolds.medialCalf, meso, "medialCalf") / 10;
    return 0.858 * humerus + 0.601 * femur + 0.188 * arm + 0.161 * calf - 0.131 * in.heightCm + 4.5;
}

} // namespace

double ectomorphy(double heightCm, double weightKg)
{
    // For example, 175 cm and 64 kg give a cube root of 4 and an HWR of 43.75, so the first band
    // applies: 0.732 × 43.75 − 28.58 = 3.445.
    const double hwr = heightCm / std::cbrt(weightKg);
    if (hwr >= 40.75)
        return 0.732 * hwr - 28.58;
    if (hwr >= 38.25)
        return 0.463 * hwr - 17.63;
    // Any HWR below 38.25 gets the fixed floor of 0.1.
    return 0.1;
}

Somatotype heathCarterSomatotype(const AnalysisInput& input)
{
    Somatotype result;
    result.endomorph = endomorphy(input);
    result.mesomorph = mesomorphy(input);
    result.ectomorph = ectomorphy(input.heightCm, input.weightKg);
    // The point is x = ecto − endo and y = 2·meso − (ecto + endo), computed from the unrounded
    // ratings.
    result.x = result.ectomorph - result.endomorph;
    result.y = 2 * result.mesomorph - (result.ectomorph + result.endomorph);
    return result;
}

} // namespace sapor
