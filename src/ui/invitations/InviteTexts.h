#pragma once

#include <QString>
#include <optional>

namespace sapor {

// "Mar 18, 2026" style, in the language; empty for text that is not an instant.
QString mediumDateText(const QString& iso, const QString& language);

// How long ago a relation was invited, in local calendar days: "Invited today", "Invited
// yesterday", "Invited 3 days ago"; empty without a readable instant.
QString invitationAgeText(const std::optional<QString>& invitedAtIso);

} // namespace sapor
