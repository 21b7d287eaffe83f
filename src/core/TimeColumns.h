#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

namespace sapor {

// Mirror tables store whole seconds since the epoch (rounded down); a few local tables store
// milliseconds. Records handed upwards carry ISO 8601 UTC text.
qint64 secondsFromMs(qint64 ms);
qint64 msFromSeconds(qint64 seconds);

// ISO 8601 UTC text with milliseconds, e.g. "2026-03-01T09:30:00.000Z".
QString isoFromMs(qint64 ms);
QString isoFromSeconds(qint64 seconds);

// Reads ISO 8601 text (with "Z", an offset, or none = UTC) as milliseconds since the epoch.
std::optional<qint64> msFromIso(const QString& text);

} // namespace sapor
