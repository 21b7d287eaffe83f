/*
 * Range checks that stop an anthropometric computation with AnthropometryRangeError, whose message
 * names the formula, the input, its value and the expected range.
 */
#include "domain/anthropometry/Guards.h"

#include "domain/anthropometry/AnthropometryErrors.h"

#include <cmath>

namespace sapor {

namespace {

constexpr double minBodyFatPct = 1;
constexpr double maxBodyFatPct = 75;

[[noreturn]] void failRange(const QString& formula, QLatin1String name, double value, const QString& expected)
{
    // The 'g' format with 17 significant digits prints a double exactly enough to reproduce it, so
    // the message shows the value as it was checked.
    throw AnthropometryRangeError(
        QStringLiteral("%1: %2 = %3 is not %4").arg(formula, name, QString::number(value, 'g', 17), expected));
}

} // namespace

double requirePositive(double value, const QString& formula, QLatin1String name)
{
    // The isfinite test is what rejects NaN, because `value <= 0` is false for NaN.
    if (!std::isfinite(value) || value <= 0)
        failRange(formula, name, value, QStringLiteral("a positive finite number"));
    return value;
}

double requireWithin(double value, double min, double max, const QString& formula, QLatin1String name)
{
    if (!std::isfinite(value) || value < min || value > max)
        failRange(formula, name, value, QStringLiteral("within %1 to %2").arg(min).arg(max));
    return value;
}

BodyFat acceptBodyFat(double bodyFatPct, double weightKg, Formula formula)
{
    requireWithin(bodyFatPct, minBodyFatPct, maxBodyFatPct, formulaKey(formula), QLatin1String("body fat %"));
    // Lean mass is weight × (1 − P / 100), so 25 % of 80 kg gives 60 kg. The weight itself is not
    // checked here.
    return {bodyFatPct, weightKg * (1 - bodyFatPct / 100), formula};
}

} // namespace sapor
