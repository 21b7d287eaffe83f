#include "core/CalendarDays.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>

namespace sapor {
namespace {

qint64 dayNumber(const QDate& date)
{
    static const qint64 epoch = QDate(1970, 1, 1).toJulianDay();
    return date.toJulianDay() - epoch;
}

bool carriesTime(const QString& text)
{
    // A date followed by "T" or a space and a clock time is an instant.
    return text.size() > 10 && (text.at(10) == QLatin1Char('T') || text.at(10) == QLatin1Char(' '));
}

} // namespace

std::optional<qint64> calendarDayNumber(const QString& text)
{
    static const QRegularExpression datePrefix(QStringLiteral(R"(^\d{4}-\d{2}-\d{2})"));
    const QString trimmed = text.trimmed();
    if (!datePrefix.match(trimmed).hasMatch())
        return std::nullopt;
    if (carriesTime(trimmed)) {
        QString iso = trimmed;
        iso[10] = QLatin1Char('T');
        // With a zone the instant is moved to local time; without one it already is local.
        const QDateTime instant = QDateTime::fromString(iso, Qt::ISODateWithMs);
        if (instant.isValid())
            return dayNumber(instant.toLocalTime().date());
    }
    const QDate date = QDate::fromString(trimmed.left(10), Qt::ISODate);
    if (!date.isValid())
        return std::nullopt;
    return dayNumber(date);
}

std::optional<qint64> calendarDaysBetween(const QString& a, const QString& b)
{
    const auto from = calendarDayNumber(a);
    const auto to = calendarDayNumber(b);
    if (!from || !to)
        return std::nullopt;
    return *to - *from;
}

} // namespace sapor
