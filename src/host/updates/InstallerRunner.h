#pragma once

#include <QCoroTask>
#include <QString>
#include <memory>

namespace sapor {

// Hands a verified package to the system's installer.
class InstallerRunner
{
public:
    // How the program goes on once the installer has the package.
    enum class Handover {
        // The installer runs on its own, replaces the program's files and starts it again: the
        // program must end at once so that its files can be replaced.
        ProgramMustEnd,
        // The new version is installed beside the running one: restarting starts it.
        InstalledInPlace,
    };

    virtual ~InstallerRunner() = default;
    // Throws UpdateError when the installer could not be started or reported a failure.
    virtual QCoro::Task<Handover> install(const QString& packagePath) = 0;
};

// Windows: Windows Installer in passive mode (progress shown, no questions, no reboot), started
// on its own; the package starts the program again when it is done. Linux: the package
// manager, as the administrator after the desktop's authentication prompt (pkexec apt-get),
// awaited while the program keeps running, since Linux lets a running program's files be
// replaced; the caller then restarts into the new version.
std::unique_ptr<InstallerRunner> systemInstallerRunner();

} // namespace sapor
