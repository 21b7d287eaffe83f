/*
 * Returns the writable downloads location and falls back to the user's home folder when Qt reports
 * an empty path.
 */
#include "host/DownloadsFolder.h"

#include <QDir>
#include <QStandardPaths>

namespace sapor {

QString SystemDownloadsFolder::path() const
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return downloads.isEmpty() ? QDir::homePath() : downloads;
}

} // namespace sapor
