#pragma once

#include <QString>
#include <optional>

namespace sapor {

// An address inside a sentence of a small dialog is cut past this many characters, so one line
// of it fits the dialog's width.
inline constexpr int kAddressInSentence = 36;

// "Mar 18, 2026" style, in the language; empty for text that is not an instant.
QString mediumDateText(const QString& iso, const QString& language);

// How long ago a relation was invited, in local calendar days: "Invited today", "Invited
// yesterday", "Invited 3 days ago"; empty without a readable instant.
QString invitationAgeText(const std::optional<QString>& invitedAtIso);

} // namespace sapor
