#include "host/updates/UpdateChannel.h"

#include "host/updates/UpdateError.h"

#include <QCoroSignal>
#include <QIODevice>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace sapor {

namespace {

constexpr int STALL_TIMEOUT_MS = 30000;

struct DeleteLater
{
    void operator()(QObject* object) const { object->deleteLater(); }
};

// An address as logged: a query may carry an access token.
QString shown(const QUrl& url)
{
    return url.toDisplayString(QUrl::RemoveUserInfo | QUrl::RemoveQuery | QUrl::RemoveFragment);
}

// Answers of 200 only; anything else is refused before its body is used.
std::optional<QString> refusalOfAnswer(const QNetworkReply& reply, qint64 maxBytes)
{
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (status != 200)
        return QStringLiteral("the server answered HTTP %1").arg(status);
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > maxBytes)
        return QStringLiteral("the server announces %1 bytes, more than %2").arg(length.toLongLong()).arg(maxBytes);
    return std::nullopt;
}

} // namespace

UpdateChannel::UpdateChannel() : m_manager(std::make_unique<QNetworkAccessManager>()) {}

UpdateChannel::~UpdateChannel() = default;

QCoro::Task<QByteArray> UpdateChannel::fetch(QUrl url, qint64 maxBytes)
{
    QByteArray body;
    const BodyHandler collect{[](std::optional<qint64>) {}, [&body](const QByteArray& chunk) { body += chunk; }};
    co_await receive(url, maxBytes, collect);
    co_return body;
}

QCoro::Task<qint64> UpdateChannel::download(QUrl url, QIODevice& sink, qint64 maxBytes,
                                            std::function<void(const InstallProgress&)> onProgress)
{
    const BodyHandler save{
        [&onProgress](std::optional<qint64> length) { onProgress({InstallProgress::Stage::Started, length, 0}); },
        [&onProgress, &sink](const QByteArray& chunk) {
            if (sink.write(chunk) != chunk.size())
                throw UpdateError(QStringLiteral("the package could not be written: ") + sink.errorString());
            onProgress({InstallProgress::Stage::Progress, std::nullopt, chunk.size()});
        }};
    co_return co_await receive(url, maxBytes, save);
}

QCoro::Task<qint64> UpdateChannel::receive(QUrl url, qint64 maxBytes, const BodyHandler& handler)
{
    std::optional<qint64> announcedLength;
    qint64 receivedLength = 0;
    bool started = false;
    std::exception_ptr failure; // thrown inside a signal; rethrown here once the reply ends

    QNetworkRequest request(url);
    request.setTransferTimeout(STALL_TIMEOUT_MS);
    // Redirects are followed as Qt does by default: never from HTTPS to plain HTTP.
    std::unique_ptr<QNetworkReply, DeleteLater> reply(m_manager->get(request));

    // Runs on the first bytes, or at the end for an empty body; throws when the answer is refused.
    const auto start = [&] {
        if (started)
            return;
        started = true;
        if (const auto refusal = refusalOfAnswer(*reply, maxBytes))
            throw UpdateError(QStringLiteral("download of %1 refused: %2").arg(shown(url), *refusal));
        if (const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader); length.isValid())
            announcedLength = length.toLongLong();
        handler.started(announcedLength);
    };
    QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
        if (failure)
            return;
        try {
            start();
            const QByteArray chunk = reply->readAll();
            receivedLength += chunk.size();
            if (receivedLength > maxBytes)
                throw UpdateError(QStringLiteral("download of %1 refused: longer than %2 bytes").arg(shown(url)).arg(maxBytes));
            handler.received(chunk);
        } catch (...) {
            failure = std::current_exception();
            // Queued: the abort finishes the reply, which resumes this coroutine; that must not
            // happen inside this handler.
            QMetaObject::invokeMethod(reply.get(), &QNetworkReply::abort, Qt::QueuedConnection);
        }
    });

    if (!reply->isFinished())
        co_await qCoro(reply.get(), &QNetworkReply::finished);

    if (failure)
        std::rethrow_exception(failure);
    const auto networkFailure = [&] {
        return NetworkError(QStringLiteral("download of %1 failed: %2").arg(shown(url), reply->errorString()));
    };
    if (!reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid())
        throw networkFailure(); // no answer at all
    start();
    if (reply->error() != QNetworkReply::NoError)
        throw networkFailure(); // cut or broken after a good start
    if (announcedLength && receivedLength != *announcedLength)
        throw NetworkError(QStringLiteral("download of %1 incomplete: %2 of %3 bytes")
                               .arg(shown(url))
                               .arg(receivedLength)
                               .arg(*announcedLength));
    co_return receivedLength;
}

} // namespace sapor
