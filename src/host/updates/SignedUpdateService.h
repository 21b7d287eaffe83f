#pragma once

#include "host/UpdateService.h"
#include "host/updates/UpdateChannel.h"
#include "host/updates/UpdateSettings.h"

#include <memory>

namespace sapor {

class InstallerRunner;
class ProcessControl;
struct MinisignPublicKey;
struct UpdateManifest;

// The host's update service. A check reads the release manifest at the configured address and
// offers its version when it is newer than the running one. An install downloads the package
// into the private update folder, verifies its minisign signature with the built-in key, and
// only then hands it to the installer, which either takes over (the program ends) or installs
// in place (the caller restarts).
// Lives as long as the program: its coroutines use it across suspensions.
class SignedUpdateService final : public UpdateService
{
public:
    // The program's: SignedUpdateService(UpdateSettings::fromBuild(), systemInstallerRunner(), process).
    SignedUpdateService(UpdateSettings settings, std::unique_ptr<InstallerRunner> installer, ProcessControl& process);
    ~SignedUpdateService() override;

    QCoro::Task<std::optional<UpdateOffer>> check() override;

    // When the installer takes over, the program is told to end and the returned task never
    // completes: nothing after it (a restart would start the old version beside the installer)
    // may run. When it installed in place, the task completes and the caller restarts.
    // Refusals of the package are logged and thrown as UpdateError.
    QCoro::Task<void> downloadAndInstall(UpdateOffer offer,
                                         std::function<void(const InstallProgress&)> onProgress) override;

private:
    MinisignPublicKey trustedKey() const;
    // The package's path once downloaded whole; Finished has been reported.
    QCoro::Task<QString> download(const UpdateManifest& manifest,
                                  const std::function<void(const InstallProgress&)>& onProgress);
    // The download folder, created private to the user, without packages of earlier attempts.
    QString preparedDownloadFolder() const;

    UpdateSettings m_settings;
    UpdateChannel m_channel;
    std::unique_ptr<InstallerRunner> m_installer;
    ProcessControl& m_process;
};

} // namespace sapor
