#pragma once

#include "domain/anthropometry/AnalysisTypes.h"

#include <QString>

namespace sapor {

// The value when given; otherwise MissingError "<part> needs <input>".
template <class MissingError>
double requireGiven(const std::optional<double>& value, const char* part, const char* input)
{
    if (!value)
        throw MissingError(QStringLiteral("%1 needs %2").arg(QLatin1String(part), QLatin1String(input)));
    return *value;
}

// The value, when it is a finite number above 0; otherwise AnthropometryRangeError naming the
// formula and the value.
double requirePositive(double value, const QString& formula, QLatin1String name);

// The value, when it is finite and within [min, max]; otherwise AnthropometryRangeError.
double requireWithin(double value, double min, double max, const QString& formula, QLatin1String name);

// A single-equation result: accepted when finite and within 1 to 75 % inclusive, with the lean
// mass weight × (1 − P / 100); otherwise AnthropometryRangeError.
BodyFat acceptBodyFat(double bodyFatPct, double weightKg, Formula formula);

} // namespace sapor
