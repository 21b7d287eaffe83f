#pragma once

#include <QString>

namespace sapor {

// A random version-4 UUID as lower-case text with hyphens.
QString newUuid();

} // namespace sapor
