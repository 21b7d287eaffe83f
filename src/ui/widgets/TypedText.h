#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace sapor {

// Text someone typed as one line without control characters, cut with "…" past `shown`
// characters: for typed text inside a longer message.
QString typedLine(const QString& text, int shown = 48);

// Shows text someone typed (a name, an address, a plan name) as one line of plain text without
// control characters, cut with "…" past `shown` characters so an overlong one cannot stretch a
// screen; the cut text is then readable in the tooltip, also as plain text.
void setTypedText(QLabel* label, const QString& text, int shown = 48);

// A label showing typed text as setTypedText does, with an optional style role ("caption").
QLabel* typedLabel(const QString& text, const char* role, QWidget* parent);

} // namespace sapor
