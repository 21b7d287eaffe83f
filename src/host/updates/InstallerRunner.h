#pragma once

#include <QString>
#include <memory>

namespace sapor {

// Hands a verified package to the system's installer. The installer runs on its own; the
// program is expected to end right after so that its files can be replaced.
class InstallerRunner
{
public:
    virtual ~InstallerRunner() = default;
    // Throws UpdateError when the installer could not be started.
    virtual void start(const QString& packagePath) = 0;
};

// Windows: Windows Installer in passive mode (progress shown, no questions, no reboot); the
// package starts the program again when it is done. Linux: the desktop's handler for the
// package type (its software installer), through xdg-open.
std::unique_ptr<InstallerRunner> systemInstallerRunner();

} // namespace sapor
