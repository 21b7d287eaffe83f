#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

namespace sapor {

// Calendar days as UTC day numbers (days since 1970-01-01), so that differences are whole days
// whatever the daylight-saving changes in between.
qint64 dayNumberOf(const QDate& date);
// "yyyy-mm-dd" of a day number.
QString dateTextOf(qint64 dayNumber);
// The local calendar day of an instant.
qint64 localDayNumber(const QDateTime& instant);

} // namespace sapor
