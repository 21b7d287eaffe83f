#pragma once

#include <functional>

class QMainWindow;

namespace sapor {

class Application;

// The process from start to exit: the single-instance guard, the host with its window, scheme
// registration and tray, then the interface. `onStarted` runs once the interface stands.
int runApplication(int argc, char** argv, const std::function<void(Application&, QMainWindow&)>& onStarted = {});

} // namespace sapor
