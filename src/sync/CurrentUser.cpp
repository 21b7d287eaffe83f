/*
 * Turns an AuthClient into a callable that fetches the session's user and yields its id, or
 * nothing when that id is empty.
 */
#include "sync/CurrentUser.h"

#include "backend/AuthClient.h"

namespace sapor {

namespace {

QCoro::Task<std::optional<QString>> fetchUserId(AuthClient* auth)
{
    const AuthUser user = co_await auth->getUser();
    if (user.id.isEmpty())
        co_return std::nullopt;
    co_return user.id;
}

} // namespace

std::function<QCoro::Task<std::optional<QString>>()> currentUserFrom(AuthClient& auth)
{
    // Holds the client by reference, so the client must outlive the returned function.
    return [&auth] { return fetchUserId(&auth); };
}

} // namespace sapor
