/*
 * Implements the language-sync hooks over four dependencies. The user id comes from the auth
 * client's cache, and the language is written to the local profile row, which also reports whether
 * a push is pending. Push failures are kept under the profiles table name and the user id. The
 * language itself is read from the backend profile.
 */
#include "app/LanguageProfileLink.h"

#include "app/LocalProfileRow.h"
#include "backend/AuthClient.h"
#include "backend/ServerOperations.h"
#include "core/Clock.h"
#include "sync/PushFailures.h"

namespace sapor {

namespace {
const QString PROFILES = QStringLiteral("profiles");
}

std::optional<QString> LanguageProfileLink::cachedUserId()
{
    return m_deps.auth.currentUserId();
}

void LanguageProfileLink::writeLocalProfileLanguage(const QString& userId, const QString& language)
{
    m_deps.profile.write(userId, {{QStringLiteral("language"), language}});
}

void LanguageProfileLink::clearProfilePushFailure(const QString& userId)
{
    // Removes the entry that recordStickyProfilePushFailure adds, keyed by the same table name and
    // user id.
    m_deps.failures.remove(PROFILES, userId);
}

void LanguageProfileLink::recordStickyProfilePushFailure(const QString& userId, const QString& error)
{
    // The entry is stamped with the clock's current time and a true flag.
    m_deps.failures.record({PROFILES, userId, error, appClock().now(), true, std::nullopt});
}

bool LanguageProfileLink::isLocalProfilePending(const QString& userId)
{
    return m_deps.profile.isPending(userId);
}

QCoro::Task<std::optional<QString>> LanguageProfileLink::fetchProfileLanguage(const QString& userId)
{
    const QString language = (co_await m_deps.operations.readProfileLanguage(userId)).toString();
    // An empty language comes back as nullopt, so callers never adopt an empty string.
    co_return language.isEmpty() ? std::nullopt : std::optional<QString>(language);
}

} // namespace sapor
