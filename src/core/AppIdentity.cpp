#include "core/AppIdentity.h"

#include "core/BuildConfig.h"

#include <QDir>
#include <QHash>
#include <QStandardPaths>

namespace sapor {

QString appIdentifier()
{
    return QString::fromLatin1(APP_IDENTIFIER);
}

QString appVersion()
{
    return QStringLiteral(SAPOR_VERSION);
}

QString authCallbackUrl()
{
    return appIdentifier() + QStringLiteral("://auth/callback");
}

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
    if (SAPOR_DEVELOPMENT_BUILD && qEnvironmentVariableIsSet(name))
        return qEnvironmentVariable(name);
    return builtIn.value(QByteArray(name));
}

QString dataFolder()
{
    QString folder = qEnvironmentVariable("SAPOR_DATA_DIR");
    if (folder.isEmpty())
        folder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QLatin1Char('/')
                 + appIdentifier();
    QDir().mkpath(folder);
    return folder;
}

} // namespace sapor
