#pragma once

#include <QString>
#include <optional>

namespace sapor {

// The calendar day a text names: "yyyy-mm-dd" (or a longer text starting with one) is that
// day; an instant (ISO 8601 with a time) is its day in local time. Returned as a UTC day
// number (days since 1970-01-01). A text that does not start with a date gives nothing.
std::optional<qint64> calendarDayNumber(const QString& text);

// Whole days from a to b (day number of b minus day number of a), or nothing.
std::optional<qint64> calendarDaysBetween(const QString& a, const QString& b);

} // namespace sapor
