#pragma once

#include "core/AppError.h"

#include <QLatin1String>

namespace sapor {

// A failure of the body-composition analysis. kind() is the stable name of the failure class,
// which the measurement form maps to a message and sapor-cli prints; the message is for
// developers and names the formula and the offending value.
class AnthropometryError : public AppError
{
public:
    QLatin1String kind() const noexcept { return m_kind; }

protected:
    AnthropometryError(QLatin1String kind, const QString& message) : AppError(message), m_kind(kind) {}

private:
    QLatin1String m_kind;
};

// A single-equation formula lacks a skinfold it needs.
class AnthropometryFormulaError final : public AnthropometryError
{
public:
    explicit AnthropometryFormulaError(const QString& message)
        : AnthropometryError(QLatin1String("AnthropometryFormulaError"), message) {}
};

// The Kerr fractionation lacks an input.
class KerrInputError final : public AnthropometryError
{
public:
    explicit KerrInputError(const QString& message)
        : AnthropometryError(QLatin1String("KerrInputError"), message) {}
};

// An input or an intermediate sum is not a plausible positive finite number, or a result is
// physically impossible.
class AnthropometryRangeError final : public AnthropometryError
{
public:
    explicit AnthropometryRangeError(const QString& message)
        : AnthropometryError(QLatin1String("AnthropometryRangeError"), message) {}
};

// The formula is not defined for the patient's age.
class AnthropometryAgeError final : public AnthropometryError
{
public:
    explicit AnthropometryAgeError(const QString& message)
        : AnthropometryError(QLatin1String("AnthropometryAgeError"), message) {}
};

// The somatotype lacks an input; analyze leaves the somatotype out instead of failing.
class SomatotypeError final : public AnthropometryError
{
public:
    explicit SomatotypeError(const QString& message)
        : AnthropometryError(QLatin1String("SomatotypeError"), message) {}
};

} // namespace sapor
