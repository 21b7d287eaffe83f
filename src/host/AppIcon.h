#pragma once

#include <QIcon>

namespace sapor {

// The window icon, which is also the tray icon: the artwork drawn at 32, 128 and 256 pixels.
QIcon applicationIcon();

} // namespace sapor
