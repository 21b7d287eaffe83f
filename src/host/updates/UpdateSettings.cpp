/*
 * Builds the updater's settings from build-time configuration and decides which addresses the
 * updater may contact. The platform keys and package suffix are fixed by the compiler's system and
 * processor macros. fromBuild reads host and key from configValue, takes version and data folder
 * from the application identity, and derives the platform from the current build.
 */
#include "host/updates/UpdateSettings.h"

#include "core/AppIdentity.h"

#include <QHostAddress>

namespace sapor {

namespace {

constexpr char MANIFEST_PATH[] = "/updates/sapor-desktop/latest.json";

#if defined(Q_PROCESSOR_X86_64)
// Chosen at compile time; any other processor or system stops the build.
constexpr char PROCESSOR[] = "x86_64";
#elif defined(Q_PROCESSOR_ARM_64)
constexpr char PROCESSOR[] = "aarch64";
#else
#error "No update platform key for this processor"
#endif

#if defined(Q_OS_WIN)
constexpr char SYSTEM[] = "windows";
constexpr char INSTALLER[] = "msi";
#elif defined(Q_OS_LINUX)
constexpr char SYSTEM[] = "linux";
constexpr char INSTALLER[] = "deb";
#else
#error "No update platform key for this system"
#endif

} // namespace

UpdatePlatform currentUpdatePlatform()
{
    const QString plain = QLatin1String(SYSTEM) + QLatin1Char('-') + QLatin1String(PROCESSOR);
    // Example on 64-bit x86 Linux: keys "linux-x86_64-deb" then "linux-x86_64", suffix ".deb".
    return {{plain + QLatin1Char('-') + QLatin1String(INSTALLER), plain},
            QLatin1Char('.') + QLatin1String(INSTALLER)};
}

UpdateSettings UpdateSettings::fromBuild()
{
    UpdateSettings settings;
    const QString host = configValue("SAPOR_UPDATE_HOST");
    // With no configured host the endpoint stays an empty URL, which isAllowedAddress refuses, so
    // every check throws.
    if (!host.isEmpty())
        settings.endpoint = QUrl(QStringLiteral("https://") + host + QLatin1String(MANIFEST_PATH), QUrl::StrictMode);
    settings.publicKey = configValue("SAPOR_UPDATE_PUBKEY");
    settings.currentVersion = appVersion();
    settings.platform = currentUpdatePlatform();
    settings.downloadFolder = dataFolder() + QStringLiteral("/updates");
    return settings;
}

bool UpdateSettings::isAllowedAddress(const QUrl& url) const
{
    // A URL without a host is refused whatever its scheme.
    if (!url.isValid() || url.host().isEmpty())
        return false;
    if (url.scheme() == QLatin1String("https"))
        return true;
    // Plain http needs the flag and a host equal to 127.0.0.1. A name such as "localhost" or the
    // IPv6 loopback does not equal it and is refused.
    return allowLoopbackHttp && url.scheme() == QLatin1String("http")
           && QHostAddress(url.host()) == QHostAddress(QHostAddress::LocalHost);
}

} // namespace sapor
