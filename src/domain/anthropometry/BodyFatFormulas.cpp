/*
 * Computes body fat percentage with the single-equation formulas. singleEquationBodyFat sums the
 * formula's skinfold sites, chosen by bodyFatSites, then bodyFatPct applies a linear fat equation,
 * a density equation passed through siriBodyFatPct, or the Parrillo weight ratio, and the result
 * goes to acceptBodyFat with the body weight. basic and kerr5 are not single equations and land on
 * Q_UNREACHABLE in bodyFatPct, so callers must exclude them, as analyze does with
 * isSingleEquation.
 */
#include "domain/anthropometry/BodyFatFormulas.h"

#include "domain/anthropometry/AnthropometryErrors.h"
#include "domain/anthropometry/Guards.h"

#include <cmath>

namespace sapor {

namespace {

constexpr double poundsPerKg = 2.20462;

// P = slope × S + intercept.
struct LinearFat
{
    double slope;
    double intercept;
};

LinearFat linearFat(Formula formula, Sex sex)
{
    // Faulkner ignores sex; any other formula gets the yuhasz6 pair, so this is only called for
    // those two.
    if (formula == Formula::faulkner)
        return {0.153, 5.783};
    return sex == Sex::male ? LinearFat{0.097, 3.64} : LinearFat{0.143, 4.56}; // yuhasz6
}

// Jackson-Pollock density: D = constant − linear × S + quadratic × S² − perYear × A.
struct QuadraticDensity
{
    double constant;
    double linear;
    double quadratic;
    double perYear;
};

QuadraticDensity jacksonPollockDensity(Formula formula, Sex sex)
{
    const bool male = sex == Sex::male;
    if (formula == Formula::jacksonPollock3)
        return male ? QuadraticDensity{1.10938, 0.0008267, 0.0000016, 0.0002574}
                    : QuadraticDensity{1.0994921, 0.0009929, 0.0000023, 0.0001392};
    // Any formula other than jacksonPollock3 gets the seven-site coefficients.
    return male ? QuadraticDensity{1.112, 0.00043499, 0.00000055, 0.00028826}
                : QuadraticDensity{1.097, 0.00046971, 0.00000056, 0.00012828};
}

struct DurninWomersleyRow
{
    double fromAge; // the row holds for fromAge ≤ age < the next row's fromAge
    DurninWomersleyCoefficients male;
    DurninWomersleyCoefficients female;
};

// Rows must stay in ascending fromAge, since the lookup keeps the last row whose fromAge the age
// reaches.
constexpr DurninWomersleyRow durninWomersleyRows[] = {
    {16, {1.1533, 0.0643}, {1.1369, 0.0598}}, {17, {1.162, 0.063}, {1.1549, 0.0678}},
    {20, {1.1631, 0.0632}, {1.1599, 0.0717}}, {30, {1.1422, 0.0544}, {1.1423, 0.0632}},
    {40, {1.162, 0.07}, {1.1333, 0.0612}},    {50, {1.1715, 0.0779}, {1.1339, 0.0645}},
};

// The sum of the formula's sites: the first missing one fails, then the positivity guard.
double sumOfSites(Formula formula, const AnalysisInput& input)
{
    double sum = 0;
    for (SkinfoldMember site : bodyFatSites(formula, input.sex)) {
        const std::optional<double>& value = input.skinfolds.*site;
        if (!value) {
            throw AnthropometryFormulaError(
                QStringLiteral("%1 needs the %2 skinfold").arg(formulaKey(formula), skinfoldName(site)));
        }
        sum += *value;
    }
    return requirePositive(sum, formulaKey(formula), QLatin1String("sum of skinfolds"));
}

double bodyFatPct(Formula formula, const AnalysisInput& input, double s)
{
    switch (formula) {
    case Formula::faulkner:
    case Formula::yuhasz6: {
        const LinearFat fat = linearFat(formula, input.sex);
        // Faulkner with folds of 10, 12, 15 and 20 mm: S = 57, so 0.153 × 57 + 5.783 ≈ 14.5 %.
        return fat.slope * s + fat.intercept;
    }
    case Formula::durninWomersley: {
        const DurninWomersleyCoefficients row = durninWomersleyCoefficients(input.sex, input.ageYears);
        // Density falls with the log of the sum; both coefficients come from the patient's age
        // band.
        return siriBodyFatPct(row.c - row.m * std::log10(s));
    }
    case Formula::jacksonPollock3:
    case Formula::jacksonPollock7: {
        const QuadraticDensity d = jacksonPollockDensity(formula, input.sex);
        return siriBodyFatPct(d.constant - d.linear * s + d.quadratic * s * s - d.perYear * input.ageYears);
    }
    case Formula::parrillo: {
        // Weight in pounds is the divisor, so it is guarded: a 100 mm sum at 70 kg (154.3 lb)
        // gives 2700 / 154.3 ≈ 17.5 %.
        const double pounds = requirePositive(input.weightKg * poundsPerKg, formulaKey(formula), QLatin1String("weight in pounds"));
        return s * 27 / pounds;
    }
    case Formula::basic:
    case Formula::kerr5:
        break;
    }
    Q_UNREACHABLE();
}

} // namespace

std::vector<SkinfoldMember> bodyFatSites(Formula formula, Sex sex)
{
    using S = Skinfolds;
    switch (formula) {
    case Formula::faulkner: return {&S::triceps, &S::subscapular, &S::suprailiac, &S::abdominal};
    case Formula::yuhasz6:
        return {&S::triceps, &S::subscapular, &S::suprailiac, &S::abdominal, &S::frontThigh, &S::medialCalf};
    case Formula::durninWomersley: return {&S::biceps, &S::triceps, &S::subscapular, &S::suprailiac};
    case Formula::jacksonPollock3:
        if (sex == Sex::male)
            return {&S::chest, &S::abdominal, &S::frontThigh};
        return {&S::triceps, &S::suprailiac, &S::frontThigh};
    case Formula::jacksonPollock7:
        return {&S::chest, &S::midaxillary, &S::triceps, &S::subscapular, &S::abdominal, &S::suprailiac, &S::frontThigh};
    case Formula::parrillo:
        // Nine sites; the lower-back fold has no input, so eight are summed.
        return {&S::chest,       &S::abdominal,   &S::frontThigh, &S::biceps,
                &S::triceps,     &S::subscapular, &S::suprailiac, &S::medialCalf};
    case Formula::basic:
    case Formula::kerr5:
        return {};
    }
    Q_UNREACHABLE();
}

double siriBodyFatPct(double density)
{
    // Siri's equation: a density of 1.05 gives 471.4 − 450 ≈ 21.4 %.
    return 495 / density - 450;
}

DurninWomersleyCoefficients durninWomersleyCoefficients(Sex sex, double ageYears)
{
    const DurninWomersleyRow* row = nullptr;
    for (const DurninWomersleyRow& candidate : durninWomersleyRows) {
        // No break: later rows override, so age 35 ends on the row from 30 and any age from 50 on
        // the last row.
        if (ageYears >= candidate.fromAge)
            row = &candidate;
    }
    // An age below the first row's 16 leaves row null.
    if (!row) {
        throw AnthropometryAgeError(QStringLiteral("durnin_womersley is defined from age 16, not %1")
                                        .arg(QString::number(ageYears, 'g', 17)));
    }
    return sex == Sex::male ? row->male : row->female;
}

BodyFat singleEquationBodyFat(Formula formula, const AnalysisInput& input)
{
    // A missing site throws before any percentage is computed, naming the first one missing in the
    // formula's site order.
    const double s = sumOfSites(formula, input);
    return acceptBodyFat(bodyFatPct(formula, input, s), input.weightKg, formula);
}

} // namespace sapor
