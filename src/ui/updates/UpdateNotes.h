#pragma once

#include <QStringList>

namespace sapor {

// The release notes as bullets: one per non-empty line, without a leading list mark ("-", "*")
// or heading mark ("#" to "######") followed by white space, and without trailing white space.
QStringList updateNoteBullets(const QString& notes);

} // namespace sapor
