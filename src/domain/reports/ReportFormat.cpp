/*
 * Turns record text and numbers into what the HTML report prints. htmlEscape replaces the five
 * characters that carry meaning in markup. ReportNumbers formats values, differences and dates for
 * one interface language.
 */
#include "domain/reports/ReportFormat.h"

#include "domain/patients/MetricFormat.h"

#include <QDateTime>
#include <cmath>

namespace sapor {

QString htmlEscape(const QString& text)
{
    QString escaped;
    // Reserving the input length covers text with no replacements; each entity only makes the
    // result longer.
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

// The locale serves only shortDate; num and delta pass the language string to the shared
// formatters.
ReportNumbers::ReportNumbers(const QString& language) : m_language(language), m_locale(language) {}

QString ReportNumbers::num(std::optional<double> value, int decimals) const
{
    return formatFixed(value, decimals, m_language);
}

QString ReportNumbers::delta(std::optional<double> current, std::optional<double> previous) const
{
    if (!current || !previous)
        return {};
    const double difference = *current - *previous;
    // A difference under 0.005 would print as 0.00 or −0.00 at two decimals, so it reads as a
    // plain 0: 70.004 against 70.000 gives "0".
    if (std::abs(difference) < 0.005)
        return QStringLiteral("0");
    return formatSigned(difference, 2, m_language);
}

QString ReportNumbers::shortDate(const QString& isoInstant) const
{
    const QDateTime instant = QDateTime::fromString(isoInstant, Qt::ISODateWithMs);
    // Text that is not ISO 8601 with optional milliseconds gives an invalid QDateTime and so an
    // empty string.
    if (!instant.isValid())
        return {};
    return m_locale.toString(instant.toLocalTime().date(), QLocale::ShortFormat);
}

} // namespace sapor
