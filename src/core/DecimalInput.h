#pragma once

#include <QStringView>
#include <optional>

namespace sapor {

// Reads a typed number the way every numeric field does: optional digit groups of three
// separated by single spaces, one decimal separator ("." or ","), or thousands separators of
// one kind with a decimal separator of the other. No sign, no exponent. Empty or unreadable
// text gives nothing.
std::optional<double> parseDecimalInput(QStringView text);

} // namespace sapor
