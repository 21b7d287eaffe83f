#pragma once

#include <QCoroTask>
#include <QString>

#include <functional>
#include <optional>

namespace sapor {

class AuthClient;

// The id of the user the Auth API returns for the current session (GET /user); throws when
// there is none or the request failed.
std::function<QCoro::Task<std::optional<QString>>()> currentUserFrom(AuthClient& auth);

} // namespace sapor
