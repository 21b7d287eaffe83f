/*
 * Turns typed decimal text into a double by rewriting it into C-locale form ("." as the decimal
 * point, no group marks) and then reading it. Spaces are accepted only in strict three-digit
 * grouping, and are dropped. A single "." or "," is taken as the decimal point. Text with two or
 * more separators must match one of the two thousands layouts before its group marks are removed.
 * Each pattern is compiled once, as a function-local static.
 */
#include "core/DecimalInput.h"

#include <QRegularExpression>
#include <QString>
#include <cmath>

namespace sapor {
namespace {

// Single spaces, each between a digit and a group of exactly three digits.
const QRegularExpression& groupedSpaces()
{
    // Anchored at both ends, so the whole string must be grouped: "1 234,5" matches, but "12 34"
    // and "1  234" do not.
    static const QRegularExpression re(QStringLiteral(R"(^\d{1,3}( \d{3})+([.,]\d*)?$)"));
    return re;
}

const QRegularExpression& plainNumber()
{
    // Either digits with an optional separator and optional fraction ("5," is accepted), or a
    // separator followed by at least one digit (".5"). A lone "." is refused.
    static const QRegularExpression re(QStringLiteral(R"(^(\d+([.,]\d*)?|[.,]\d+)$)"));
    return re;
}

const QRegularExpression& dotThousands()
{
    static const QRegularExpression re(QStringLiteral(R"(^\d{1,3}(\.\d{3})+(,\d*)?$)"));
    return re;
}

const QRegularExpression& commaThousands()
{
    static const QRegularExpression re(QStringLiteral(R"(^\d{1,3}(,\d{3})+(\.\d*)?$)"));
    return re;
}

std::optional<double> readCanonical(const QString& canonical)
{
    bool ok = false;
    const double value = canonical.toDouble(&ok);  // C locale: "." decimal, no groups
    // A digit run too long for a double reads as infinity, and that is refused here just like
    // unreadable text.
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<double> parseDecimalInput(QStringView text)
{
    QString s = text.trimmed().toString();
    if (s.isEmpty())
        return std::nullopt;

    for (const QChar c : s) {
        if (c.isSpace()) {
            // The grouping check runs on the whole string before any space is removed. Only ' ' is
            // then stripped, so tabs or other white space inside the text have already been
            // refused by the pattern.
            if (!groupedSpaces().match(s).hasMatch())
                return std::nullopt;
            s.remove(QLatin1Char(' '));
            break;
        }
    }

    // Example: "1.234" has one separator and reads as 1.234, not 1234. "1.234,5" has two
    // separators, matches dotThousands and becomes "1234.5".
    const qsizetype separators = s.count(QLatin1Char('.')) + s.count(QLatin1Char(','));
    if (separators <= 1) {
        if (!plainNumber().match(s).hasMatch())
            return std::nullopt;
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        // ".5" becomes "0.5" before it is read.
        if (s.startsWith(QLatin1Char('.')))
            s.prepend(QLatin1Char('0'));
        return readCanonical(s);
    }
    if (dotThousands().match(s).hasMatch()) {
        s.remove(QLatin1Char('.'));
        s.replace(QLatin1Char(','), QLatin1Char('.'));
        return readCanonical(s);
    }
    if (commaThousands().match(s).hasMatch()) {
        s.remove(QLatin1Char(','));
        return readCanonical(s);
    }
    return std::nullopt;
}

} // namespace sapor
