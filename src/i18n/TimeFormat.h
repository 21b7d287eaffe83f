#pragma once

#include "core/Clock.h"

#include <QDateTime>
#include <QString>

namespace sapor {

// Shown for a time that cannot be read.
inline const QString NO_TIME_TEXT = QStringLiteral("—");

// Relative texts use the language's CLDR patterns, named forms first ("now", "yesterday",
// "last week"); a language the locale data does not know gets English patterns.

// "now", "5 minutes ago", "2 hours ago" (same local day), else formatDaysAgo of the local
// calendar days in between. A time in the future reads "now".
QString formatTimeAgo(const QDateTime& then, const QString& language, const QDateTime& now = appClock().now());

// Days under 14 in days, under 60 in weeks, else in months, always rounded down.
QString formatDaysAgo(double days, const QString& language);

// Local hours and minutes on the 24-hour clock, two digits each ("14:05").
QString formatClockTime(const QDateTime& time, const QString& language);

} // namespace sapor
