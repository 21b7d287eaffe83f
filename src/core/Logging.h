#pragma once

#include <QString>

namespace sapor {

// Sends every qDebug/qWarning line to stderr and to a rotating log file in the given folder
// ("sapor.log", rotated to "sapor.log.1" .. ".3" past 1 MiB). Lines carry their own bracketed
// prefix ("[db]", "[sync]", ...). Nothing secret is ever logged, so the file is plain.
void installLogging(const QString& folder);

} // namespace sapor
