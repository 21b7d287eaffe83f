/*
 * Computes the basic body indices, their interpretation bands and two basal metabolic rate
 * estimates from weight, height, age and girths. The indices check their inputs through
 * requirePositive under the basic formula key; the bands and BMR functions use their inputs as
 * given.
 */
#include "domain/anthropometry/BasicIndices.h"

#include "domain/anthropometry/Guards.h"

#include <cmath>

namespace sapor {

namespace {

const QString basic = QStringLiteral("basic");

double guardedWeight(double weightKg)
{
    return requirePositive(weightKg, basic, QLatin1String("weightKg"));
}

double guardedHeight(double heightCm)
{
    return requirePositive(heightCm, basic, QLatin1String("heightCm"));
}

} // namespace

double bodyMassIndex(double weightKg, double heightCm)
{
    // Height converts to metres first: 70 kg at 175 cm gives 70 / 3.0625 ≈ 22.9.
    const double heightM = guardedHeight(heightCm) / 100;
    return guardedWeight(weightKg) / (heightM * heightM);
}

double bodySurfaceAreaDuBois(double weightKg, double heightCm)
{
    return 0.007184 * std::pow(guardedWeight(weightKg), 0.425) * std::pow(guardedHeight(heightCm), 0.725);
}

double ponderalIndex(double weightKg, double heightCm)
{
    // E.g. 175 cm and 70 kg give 175 / 4.12 ≈ 42.5.
    return guardedHeight(heightCm) / std::cbrt(guardedWeight(weightKg));
}

double waistHipRatio(double waistCm, double hipCm)
{
    return requirePositive(waistCm, basic, QLatin1String("waist")) / requirePositive(hipCm, basic, QLatin1String("hip"));
}

QString bmiBand(double bmi)
{
    // Bounds are half-open: a BMI of exactly 25 falls in overweight.
    if (bmi < 18.5)
        return QStringLiteral("underweight");
    if (bmi < 25)
        return QStringLiteral("normal");
    if (bmi < 30)
        return QStringLiteral("overweight");
    return QStringLiteral("obese");
}

QString waistHipRisk(double whr, Sex sex)
{
    const double lowBelow = sex == Sex::male ? 0.9 : 0.85;
    const double moderateBelow = sex == Sex::male ? 1.0 : 0.9;
    // A woman at 0.88 is moderate, a man at 0.88 is low.
    if (whr < lowBelow)
        return QStringLiteral("low");
    if (whr < moderateBelow)
        return QStringLiteral("moderate");
    return QStringLiteral("high");
}

double harrisBenedictBmr(Sex sex, double weightKg, double heightCm, double ageYears)
{
    struct Coefficients
    {
        double constant, perKg, perCm, perYear;
    };
    const Coefficients c = sex == Sex::male ? Coefficients{66.5, 13.75, 5.003, 6.755}
                                            : Coefficients{655.1, 9.563, 1.85, 4.676};
    // A 30-year-old man of 70 kg and 175 cm: 66.5 + 962.5 + 875.5 − 202.7 ≈ 1701.9.
    return c.constant + c.perKg * weightKg + c.perCm * heightCm - c.perYear * ageYears;
}

double kleiberBmr(double weightKg)
{
    return 70 * std::pow(weightKg, 0.75);
}

} // namespace sapor
