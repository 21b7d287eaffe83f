/*
 * Sorts backend failures by SQLSTATE for the push's retry bookkeeping. sqlState extracts a
 * normalised code, and only from BackendError. The two classifiers compare that code, and
 * attemptCap turns the resulting class into a retry limit.
 */
#include "sync/FailureClass.h"

#include "core/AppError.h"

#include <QRegularExpression>

namespace sapor {

std::optional<QString> sqlState(const std::exception& error)
{
    const auto* backendError = dynamic_cast<const BackendError*>(&error);
    if (!backendError)
        return std::nullopt;
    // Example: " abc12" trims and upper-cases to "ABC12" and matches, while a code of four or six
    // characters yields nothing.
    static const QRegularExpression pattern(QStringLiteral("^[0-9A-Z]{5}$"));
    const QString code = backendError->code().trimmed().toUpper();
    if (!pattern.match(code).hasMatch())
        return std::nullopt;
    return code;
}

bool isPermanentRejection(const std::exception& error)
{
    const std::optional<QString> state = sqlState(error);
    return state && (state->startsWith(QLatin1String("22")) || *state == QLatin1String("23502"));
}

FailureClass classifyPushFailure(const std::exception& error)
{
    if (isPermanentRejection(error))
        return FailureClass::PermanentRejection;
    // A nullopt never compares equal, so errors other than BackendError fall through to
    // NotCounted.
    if (sqlState(error) == QLatin1String("42501"))
        return FailureClass::AccessDenied;
    return FailureClass::NotCounted;
}

int attemptCap(FailureClass failureClass)
{
    switch (failureClass) {
    case FailureClass::PermanentRejection: return 10;
    case FailureClass::AccessDenied: return 5;
    case FailureClass::NotCounted: return 0;
    }
    // Reached only for a value outside the enumerators.
    return 0;
}

QString errorText(const std::exception& error)
{
    if (const auto* appError = dynamic_cast<const AppError*>(&error))
        return appError->message();
    return QString::fromUtf8(error.what());
}

} // namespace sapor
