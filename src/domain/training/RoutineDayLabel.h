#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace sapor {

// What a routine day's label is made of; the screen puts it into words: the weekday's name,
// after the own name and " · " when both are present, the own name alone, or "Day n".
struct RoutineDayLabel
{
    std::optional<int> weekday;       // 0 = Sunday … 6 = Saturday
    std::optional<QString> ownName;
    bool operator==(const RoutineDayLabel&) const = default;
};

// The label of a day from its stored name and weekday. A weekday given as a whole number 0 to
// 6 is taken; any other given weekday counts as none; without one, "day-k" (k 0 to 6) means
// weekday (k + 1) mod 7 and the English day names in lower case mean their day. A name that
// only names a day (in English, Spanish or Italian, with or without accents) is not repeated
// beside the weekday.
RoutineDayLabel routineDayLabel(const QString& name, const QJsonValue& weekday);

// "sunday" … "saturday", the catalogue's key for a weekday.
QString weekdayKey(int weekday);

} // namespace sapor
