/*
 * Derives the host's fixed settings: the handled URL schemes and the database file's location
 * inside the data folder.
 */
#include "host/HostSettings.h"

#include "core/AppIdentity.h"

#include <QDir>

namespace sapor {

QStringList configuredUrlSchemes()
{
    return {appIdentifier()};
}

DatabaseDeclaration declareDatabase(const QString& dataFolder)
{
    const QString connection = QString::fromLatin1(DATABASE_CONNECTION);
    // section(':', 1) keeps everything after the first colon, for example "sqlite:a.db" gives
    // "a.db", and the data folder is prefixed to it.
    const QString fileName = connection.section(QLatin1Char(':'), 1);
    return {connection, DATABASE_MIGRATION_COUNT, QDir(dataFolder).filePath(fileName)};
}

} // namespace sapor
