#pragma once

#include <QString>
#include <optional>

class QLabel;

namespace sapor {

// Shows text someone typed (a name, an address) as one line of plain text without control
// characters, cut with "…" past 48 characters so an overlong one cannot stretch the screen; the
// whole line is then in the tooltip.
void setTypedText(QLabel* label, const QString& text);

// "Mar 18, 2026" style, in the language; empty for text that is not an instant.
QString mediumDateText(const QString& iso, const QString& language);

// How long ago a relation was invited, in local calendar days: "Invited today", "Invited
// yesterday", "Invited 3 days ago"; empty without a readable instant.
QString invitationAgeText(const std::optional<QString>& invitedAtIso);

} // namespace sapor
