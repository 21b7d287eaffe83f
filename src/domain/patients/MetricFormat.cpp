/*
 * Formats body metric values and changes as locale-aware text and picks trend arrows. Values are
 * rounded half away from zero to their kind's decimals (none for skinfold sums, one otherwise)
 * before both formatting and direction checks. That way the printed number, its sign and the arrow
 * agree.
 */
#include "domain/patients/MetricFormat.h"

#include "i18n/Languages.h"

#include <QLocale>

#include <cmath>

namespace sapor {
namespace {

// Shown in place of any missing or non-finite value.
const QString kMissing = QStringLiteral("—");

// Half away from zero, and never -0.
double roundTo(double value, int decimals)
{
    // For example, roundTo(-0.04, 1) rounds -0.4 to -0, which the check turns into 0, so "-0.0"
    // never appears.
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    return rounded == 0 ? 0.0 : rounded;
}

QLocale localeOf(const QString& language)
{
    // An unsupported language falls back to FALLBACK_LANGUAGE rather than to the system locale.
    QLocale locale(isSupportedLanguage(language) ? language : FALLBACK_LANGUAGE);
    // Without group separators, large values such as 1234.5 print with no thousands mark.
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale;
}

} // namespace

int metricDecimals(MetricKind kind)
{
    return kind == MetricKind::SkinfoldSum ? 0 : 1;
}

QString formatFixed(std::optional<double> value, int decimals, const QString& language)
{
    if (!value || !std::isfinite(*value))
        return kMissing;
    // Rounding here first makes 2.25 show as 2.3, half away from zero, without relying on how
    // toString rounds.
    return localeOf(language).toString(roundTo(*value, decimals), 'f', decimals);
}

QString formatSigned(std::optional<double> value, int decimals, const QString& language)
{
    const QString text = formatFixed(value, decimals, language);
    // The sign is tested on the rounded value, so 0.04 at one decimal prints 0.0 with no plus.
    const bool positive = value && std::isfinite(*value) && roundTo(*value, decimals) > 0;
    return positive ? QLatin1Char('+') + text : text;
}

QString formatMetric(std::optional<double> value, MetricKind kind, const QString& language)
{
    return formatFixed(value, metricDecimals(kind), language);
}

QString formatMetricSigned(std::optional<double> value, MetricKind kind, const QString& language)
{
    return formatSigned(value, metricDecimals(kind), language);
}

std::optional<TrendDirection> trendDirection(std::optional<double> delta, MetricKind kind, bool stable)
{
    if (!delta || !std::isfinite(*delta))
        return std::nullopt;
    const double rounded = roundTo(*delta, metricDecimals(kind));
    // For example, a delta of 0.04 at one decimal rounds to 0 and is Flat, matching its printed
    // 0.0.
    if (stable || rounded == 0)
        return TrendDirection::Flat;
    return rounded > 0 ? TrendDirection::Up : TrendDirection::Down;
}

QString trendArrow(TrendDirection direction)
{
    switch (direction) {
    case TrendDirection::Up:
        return QStringLiteral("↑");
    case TrendDirection::Down:
        return QStringLiteral("↓");
    case TrendDirection::Flat:
        break;
    }
    // Flat breaks out of the switch to share the return with any value outside the enumerators.
    return QStringLiteral("→");
}

} // namespace sapor
