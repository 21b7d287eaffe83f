/*
 * Converts between calendar dates and day counts from 1970-01-01 by offsetting Qt's Julian day
 * numbers.
 */
#include "domain/patients/DayNumbers.h"

namespace sapor {
namespace {

constexpr qint64 epochJulianDay = 2440588;  // 1970-01-01

} // namespace

qint64 dayNumberOf(const QDate& date)
{
    // For example, 1970-01-02 has Julian day 2440589, which gives 1.
    return date.toJulianDay() - epochJulianDay;
}

QString dateTextOf(qint64 dayNumber)
{
    return QDate::fromJulianDay(dayNumber + epochJulianDay).toString(Qt::ISODate);
}

qint64 localDayNumber(const QDateTime& instant)
{
    return dayNumberOf(instant.toLocalTime().date());
}

} // namespace sapor
