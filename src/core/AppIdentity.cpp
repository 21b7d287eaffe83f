/*
 * Supplies the application's identity strings, build-time configuration and per-user data folder.
 * Values come from compile-time constants. In a development build, developmentOverride lets an
 * environment variable replace a configuration value or the data folder; a release build always
 * uses the built-in ones.
 */
#include "core/AppIdentity.h"

#include "core/BuildConfig.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>
#include <optional>
#include <string_view>

namespace sapor {

QString appIdentifier()
{
    return QString::fromLatin1(APP_IDENTIFIER);
}

QString desktopEntryName()
{
    // A compile-time check that the identifier ends in ".desktop", so the entry name can be the
    // identifier unchanged.
    static_assert(std::string_view(APP_IDENTIFIER).ends_with(".desktop"));
    return appIdentifier();
}

QString appVersion()
{
    return QStringLiteral(SAPOR_VERSION);
}

QString authCallbackUrl()
{
    return appIdentifier() + QStringLiteral("://auth/callback");
}

namespace {

// A development build lets the environment override a build-time value; a release build never.
std::optional<QString> developmentOverride(const char* name)
{
    // SAPOR_DEVELOPMENT_BUILD is a build-time constant, so a release build never reads the
    // environment here. A variable that is set but empty still counts as an override.
    if (SAPOR_DEVELOPMENT_BUILD && qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return std::nullopt;
}

// The per-user roaming application-data folder (%APPDATA% on Windows), which Qt names nowhere
// without the organisation and application names appended.
QString roamingDataRoot()
{
#ifdef Q_OS_WIN
    // On Windows, APPDATA is used directly when it is set and non-empty; otherwise the Qt location
    // below applies.
    const QString roaming = qEnvironmentVariable("APPDATA");
    if (!roaming.isEmpty())
        return QDir::fromNativeSeparators(roaming);
#endif
    // GenericDataLocation has no application name appended, which is why dataFolder adds the
    // identifier itself.
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
}

} // namespace

QString configValue(const char* name)
{
    static const QHash<QByteArray, QString> builtIn = {
        {"SAPOR_BACKEND_URL", QStringLiteral(SAPOR_BACKEND_URL)},
        {"SAPOR_ANON_KEY", QStringLiteral(SAPOR_ANON_KEY)},
        {"SAPOR_UPDATE_HOST", QStringLiteral(SAPOR_UPDATE_HOST)},
        {"SAPOR_UPDATE_PUBKEY", QStringLiteral(SAPOR_UPDATE_PUBKEY)},
        {"SAPOR_ERROR_REPORT_DSN", QStringLiteral(SAPOR_ERROR_REPORT_DSN)},
        {"SAPOR_WEBSITE_URL", QStringLiteral(SAPOR_WEBSITE_URL)},
    };
    // A name missing from the table gives an empty string, but a development override still
    // applies to it.
    return developmentOverride(name).value_or(builtIn.value(QByteArray(name)));
}

QString dataFolder()
{
    // An empty SAPOR_DATA_DIR, or none at all, falls back to the identifier folder in the roaming
    // root.
    QString folder = developmentOverride("SAPOR_DATA_DIR").value_or(QString());
    if (folder.isEmpty())
        folder = roamingDataRoot() + QLatin1Char('/') + appIdentifier();
    // Creates the folder, with any missing parents, on every call.
    QDir().mkpath(folder);
    return folder;
}

} // namespace sapor
