#pragma once

#include <QString>

namespace sapor {

// Trimmed and lower-cased, as every address is before use.
QString normalizeEmail(const QString& address);

// One or more characters other than white space and "@", "@", the same, ".", the same.
bool isValidEmail(const QString& address);

} // namespace sapor
