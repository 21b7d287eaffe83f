/*
 * Builds backend settings from configuration and derives endpoint URLs and storage key names from
 * the base URL.
 */
#include "backend/BackendSettings.h"

#include "core/AppIdentity.h"

namespace sapor {

BackendSettings BackendSettings::fromConfig()
{
    BackendSettings settings;
    settings.baseUrl = QUrl(configValue("SAPOR_BACKEND_URL"));
    settings.anonKey = configValue("SAPOR_ANON_KEY");
    return settings;
}

QString BackendSettings::sessionStorageKey() const
{
    // Example: host "abc.example.com" gives "sb-abc-auth-token"; a host without a dot is used
    // whole.
    const QString projectRef = baseUrl.host().section(QLatin1Char('.'), 0, 0);
    return QStringLiteral("sb-") + projectRef + QStringLiteral("-auth-token");
}

QUrl BackendSettings::endpoint(const QString& path) const
{
    QUrl url = baseUrl;
    QString basePath = url.path();
    // Ensures one slash between the two parts: base "/api" with "rest/v1/x" gives
    // "/api/rest/v1/x", and an empty base path gives "/rest/v1/x".
    if (!basePath.endsWith(QLatin1Char('/')))
        basePath += QLatin1Char('/');
    url.setPath(basePath + path);
    return url;
}

} // namespace sapor
