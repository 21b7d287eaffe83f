#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QString>
#include <functional>
#include <optional>

namespace sapor {

// A newer release found by a check.
struct UpdateOffer
{
    QString version;
    QString currentVersion;
    QString date;
    QString body; // the release notes
    QJsonObject rawManifest;
};

struct InstallProgress
{
    enum class Stage { Started, Progress, Finished };
    Stage stage = Stage::Started;
    std::optional<qint64> contentLength; // Started: when the server sent one
    qint64 chunkLength = 0;              // Progress: bytes received in this chunk
};

// Signed self-updates.
class UpdateService
{
public:
    virtual ~UpdateService() = default;
    // The offer when the published version is newer than the running one, else nothing.
    // Throws when the manifest cannot be fetched or read.
    virtual QCoro::Task<std::optional<UpdateOffer>> check() = 0;
    // Downloads, verifies and installs the offered release; throws on any failure. Where the
    // installer takes over (it replaces the program and starts it again), the program is told
    // to end and the task never completes.
    virtual QCoro::Task<void> downloadAndInstall(UpdateOffer offer,
                                                 std::function<void(const InstallProgress&)> onProgress) = 0;
};

} // namespace sapor
