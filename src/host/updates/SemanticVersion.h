#pragma once

#include <QString>
#include <QStringList>
#include <compare>
#include <optional>

namespace sapor {

// A semantic version "MAJOR.MINOR.PATCH[-PRERELEASE][+BUILD]". Ordered by precedence:
// a pre-release sorts below its release, build metadata is ignored.
class SemanticVersion
{
public:
    // Nothing unless the text is a well-formed version (no leading zeros, no empty parts).
    static std::optional<SemanticVersion> parse(const QString& text);

    const QString& text() const { return m_text; }

    friend std::strong_ordering operator<=>(const SemanticVersion& a, const SemanticVersion& b);
    friend bool operator==(const SemanticVersion& a, const SemanticVersion& b)
    {
        return (a <=> b) == std::strong_ordering::equal;
    }

private:
    SemanticVersion() = default;

    QString m_text;
    QStringList m_core;       // three numeric identifiers
    QStringList m_preRelease; // empty for a release
};

} // namespace sapor
