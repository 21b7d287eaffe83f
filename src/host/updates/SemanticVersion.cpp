/*
 * Parses semantic-version text and orders versions by precedence, without converting any
 * identifier to an integer. parse checks the length, then matches a single anchored pattern. It
 * keeps the three core numbers and the dot-split pre-release identifiers as text, and drops the
 * build part except inside m_text. operator<=> compares the core first, then release against
 * pre-release, then pre-release identifiers one by one, using the helpers in the anonymous
 * namespace.
 */
#include "host/updates/SemanticVersion.h"

#include <QRegularExpression>

namespace sapor {

namespace {

// Longer than any real version; keeps hostile manifests from handing over huge strings.
constexpr qsizetype MAX_VERSION_LENGTH = 128;

bool isNumeric(const QString& identifier)
{
    return std::all_of(identifier.begin(), identifier.end(),
                       [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
}

// Numeric identifiers carry no leading zeros, so a longer one is larger; equal lengths
// compare digit by digit. No integer conversion, so no overflow.
std::strong_ordering compareNumeric(const QString& a, const QString& b)
{
    // Example: "10" against "9" differs in length, 2 against 1, so "10" is greater; "12" against
    // "19" has equal length and falls to a plain text comparison.
    if (a.size() != b.size())
        return a.size() <=> b.size();
    return QString::compare(a, b) <=> 0;
}

std::strong_ordering compareIdentifier(const QString& a, const QString& b)
{
    const bool aNumeric = isNumeric(a);
    const bool bNumeric = isNumeric(b);
    if (aNumeric && bNumeric)
        return compareNumeric(a, b);
    // A numeric identifier always sorts below an alphanumeric one, so "1" < "alpha" whatever the
    // characters.
    if (aNumeric != bNumeric)
        return aNumeric ? std::strong_ordering::less : std::strong_ordering::greater;
    return QString::compare(a, b, Qt::CaseSensitive) <=> 0; // ASCII order
}

} // namespace

std::optional<SemanticVersion> SemanticVersion::parse(const QString& text)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral(
        R"((0|[1-9][0-9]*)\.(0|[1-9][0-9]*)\.(0|[1-9][0-9]*))"
        R"((?:-((?:0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*))"
        R"((?:\.(?:0|[1-9][0-9]*|[0-9]*[a-zA-Z-][0-9a-zA-Z-]*))*))?)"
        R"((?:\+([0-9a-zA-Z-]+(?:\.[0-9a-zA-Z-]+)*))?)")));
    // The length check runs before the pattern, so oversized text never reaches the regular
    // expression.
    if (text.size() > MAX_VERSION_LENGTH)
        return std::nullopt;
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return std::nullopt;
    SemanticVersion version;
    version.m_text = text;
    version.m_core = {match.captured(1), match.captured(2), match.captured(3)};
    // Capture 5, the build part, is matched but never stored apart from m_text. Two versions that
    // differ only in build therefore compare equal.
    if (match.hasCaptured(4))
        version.m_preRelease = match.captured(4).split(QLatin1Char('.'));
    return version;
}

std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b)
{
    for (qsizetype i = 0; i < a.m_core.size(); ++i)
        if (const auto order = compareNumeric(a.m_core[i], b.m_core[i]); order != 0)
            return order;
    const bool aIsRelease = a.m_preRelease.isEmpty();
    const bool bIsRelease = b.m_preRelease.isEmpty();
    // A release (empty list) ranks above a pre-release; the bool comparison gives 1.0.0-rc.1 <
    // 1.0.0, and two releases compare equal.
    if (aIsRelease || bIsRelease)
        return aIsRelease <=> bIsRelease;
    const qsizetype shared = std::min(a.m_preRelease.size(), b.m_preRelease.size());
    for (qsizetype i = 0; i < shared; ++i)
        if (const auto order = compareIdentifier(a.m_preRelease[i], b.m_preRelease[i]); order != 0)
            return order;
    // When the shared identifiers are equal, the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
    return a.m_preRelease.size() <=> b.m_preRelease.size();
}

} // namespace sapor
