#include "domain/reports/ReportFormat.h"

#include <QDateTime>
#include <cmath>

namespace sapor {

namespace {

const QString missing = QStringLiteral("—");

// Halves away from zero at the given decimals; never a negative zero.
double roundHalfAway(double value, int decimals)
{
    const double scale = std::pow(10.0, decimals);
    return std::round(value * scale) / scale + 0.0;
}

} // namespace

QString htmlEscape(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '&': escaped += QLatin1String("&amp;"); break;
        case '<': escaped += QLatin1String("&lt;"); break;
        case '>': escaped += QLatin1String("&gt;"); break;
        case '"': escaped += QLatin1String("&quot;"); break;
        case '\'': escaped += QLatin1String("&#39;"); break;
        default: escaped += c;
        }
    }
    return escaped;
}

ReportNumbers::ReportNumbers(const QString& language) : m_locale(language)
{
    m_locale.setNumberOptions(QLocale::OmitGroupSeparator);
}

QString ReportNumbers::num(std::optional<double> value, int decimals) const
{
    if (!value || !std::isfinite(*value))
        return missing;
    return m_locale.toString(roundHalfAway(*value, decimals), 'f', decimals);
}

QString ReportNumbers::delta(std::optional<double> current, std::optional<double> previous) const
{
    if (!current || !previous)
        return {};
    const double difference = *current - *previous;
    if (std::abs(difference) < 0.005)
        return QStringLiteral("0");
    const QString text = num(difference, 2);
    return difference > 0 ? QLatin1Char('+') + text : text;
}

QString ReportNumbers::shortDate(const QString& isoInstant) const
{
    const QDateTime instant = QDateTime::fromString(isoInstant, Qt::ISODateWithMs);
    if (!instant.isValid())
        return {};
    return m_locale.toString(instant.toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace sapor
