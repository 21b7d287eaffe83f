#pragma once

#include <QLocale>
#include <QString>
#include <optional>

namespace sapor {

// & < > " ' as entities, for any value taken from a record or typed by a user.
QString htmlEscape(const QString& text);

// Numbers of a printed document in the interface language: no digit grouping, halves rounded
// away from zero.
class ReportNumbers
{
public:
    explicit ReportNumbers(const QString& language);

    // Exactly `decimals` decimals, or "—" when missing.
    QString num(std::optional<double> value, int decimals = 2) const;
    // Empty when either is missing; "0" when they differ by less than 0.005; otherwise the
    // signed difference with 2 decimals, "+" before a positive one.
    QString delta(std::optional<double> current, std::optional<double> previous) const;
    // The locale's short date of an ISO 8601 instant, in local time; empty when unreadable.
    QString shortDate(const QString& isoInstant) const;

private:
    QString m_language;
    QLocale m_locale;
};

} // namespace sapor
