#pragma once

#include "host/UpdateService.h"

#include <QByteArray>
#include <QCoroTask>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QIODevice;
class QNetworkAccessManager;

namespace sapor {

// The updater's HTTP GET, streaming the body as it arrives. The host sits below the backend
// layer, so it cannot use the backend's transport; packages also need progress per chunk.
// A stall of 30 s, an answer other than 200 or a body longer than the limit fails the request.
class UpdateChannel
{
public:
    UpdateChannel();
    ~UpdateChannel();

    // The whole body, at most maxBytes. Throws NetworkError or UpdateError.
    QCoro::Task<QByteArray> fetch(QUrl url, qint64 maxBytes);

    // Writes the body to `sink`, reporting Started and each chunk's Progress, and returns its
    // length. A body shorter than its announced length fails. Throws NetworkError or UpdateError.
    QCoro::Task<qint64> download(QUrl url, QIODevice& sink, qint64 maxBytes,
                                 std::function<void(const InstallProgress&)> onProgress);

private:
    struct BodyHandler
    {
        std::function<void(std::optional<qint64> announcedLength)> started;
        std::function<void(const QByteArray& chunk)> received;
    };
    // Callers build the handler as a named local: GCC 12 may destroy temporaries of a
    // co_await expression twice.
    QCoro::Task<qint64> receive(QUrl url, qint64 maxBytes, const BodyHandler& handler);

    std::unique_ptr<QNetworkAccessManager> m_manager;
};

} // namespace sapor
