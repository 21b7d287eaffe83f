/*
 * Converts between epoch milliseconds, whole epoch seconds and ISO 8601 UTC text; msFromIso also
 * accepts a space separator and reads offset-less text as UTC.
 */
#include "core/TimeColumns.h"



namespace sapor {

// E.g. -1 ms gives -1 s and -1001 ms gives -2 s, where plain division would give 0 and -1.
qint64 secondsFromMs(qint64 ms)
{
    // Rounded down, also before 1970.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

qint64 msFromSeconds(qint64 seconds)
{
    return seconds * 1000;
}

QString isoFromMs(qint64 ms)
{
    return QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC).toString(Qt::ISODateWithMs);
}

QString isoFromSeconds(qint64 seconds)
{
    return isoFromMs(msFromSeconds(seconds));
}

std::optional<qint64> msFromIso(const QString& text)
{
    QString trimmed = text.trimmed();
    if (trimmed.size() > 10 && trimmed.at(10) == QLatin1Char(' '))
        trimmed[10] = QLatin1Char('T');  // the backend may send "yyyy-mm-dd hh:mm:ss+00"
    QDateTime parsed = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    if (!parsed.isValid())
        return std::nullopt;
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed.setTimeSpec(Qt::UTC);
    return parsed.toMSecsSinceEpoch();
}

} // namespace sapor
