#pragma once

#include <QString>

#include <exception>
#include <optional>

namespace sapor {

// How the push treats a server refusal of one row.
enum class FailureClass {
    PermanentRejection, // bad data: SQLSTATE class 22 or 23502
    AccessDenied,       // row-level security: 42501
    NotCounted,         // anything that may clear by itself; retried every cycle
};

// The error's SQLSTATE: its code trimmed and upper-cased, when that is five digits or capitals.
std::optional<QString> sqlState(const std::exception& error);

bool isPermanentRejection(const std::exception& error);
FailureClass classifyPushFailure(const std::exception& error);

// Counted failures after which a row of this class is dead-lettered; 0 for NotCounted.
int attemptCap(FailureClass failureClass);

// The message kept for a failure: the AppError message, else what() as text.
QString errorText(const std::exception& error);

} // namespace sapor
