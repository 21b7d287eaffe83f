#include "app/LanguageProfileLink.h"

#include "app/LocalProfileRow.h"
#include "backend/AuthClient.h"
#include "backend/BackendClient.h"
#include "backend/PostgrestQuery.h"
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
    m_deps.failures.remove(PROFILES, userId);
}

void LanguageProfileLink::recordStickyProfilePushFailure(const QString& userId, const QString& error)
{
    m_deps.failures.record({PROFILES, userId, error, appClock().now(), true, std::nullopt});
}

bool LanguageProfileLink::isLocalProfilePending(const QString& userId)
{
    return m_deps.profile.isPending(userId);
}

QCoro::Task<std::optional<QString>> LanguageProfileLink::fetchProfileLanguage(const QString& userId)
{
    const QJsonValue row = co_await m_deps.http.call(
        PostgrestQuery::select(PROFILES, QStringLiteral("language")).eq(QStringLiteral("id"), userId).single().request());
    const QString language = row.toObject().value(QLatin1String("language")).toString();
    co_return language.isEmpty() ? std::nullopt : std::optional<QString>(language);
}

} // namespace sapor
