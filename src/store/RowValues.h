#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cmath>
#include <optional>

namespace sapor {

// Whether the column holds a value (a deletion mark, say).
inline bool isPresent(const QVariant& value)
{
    return value.isValid() && !value.isNull();
}

// A finite number, or nothing for NULL and for values that do not read as one.
inline std::optional<double> numberOrNone(const QVariant& value)
{
    if (!isPresent(value))
        return std::nullopt;
    bool ok = false;
    const double number = value.toDouble(&ok);
    return ok && std::isfinite(number) ? std::optional(number) : std::nullopt;
}

inline std::optional<QString> textOrNone(const QVariant& value)
{
    return isPresent(value) ? std::optional(value.toString()) : std::nullopt;
}

// A set of ids as one statement parameter, read back with
// "IN (SELECT value FROM json_each(?))", so the statement text stays the same for any count.
inline QString idsParameter(const QStringList& ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

} // namespace sapor
