#include "backend/HttpTransport.h"

#include "core/AppError.h"
#include "core/Completion.h"

#include <QBuffer>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QScopeGuard>
#include <QTimer>

namespace sapor {

std::optional<QByteArray> HttpResponse::header(const QByteArray& name) const
{
    for (const auto& [key, value] : headers)
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    return std::nullopt;
}

NetworkTransport::NetworkTransport() : m_manager(std::make_unique<QNetworkAccessManager>()) {}

NetworkTransport::~NetworkTransport() = default;

QCoro::Task<HttpResponse> NetworkTransport::send(HttpRequest request)
{
    QNetworkRequest networkRequest(request.url);
    for (const auto& [name, value] : request.headers)
        networkRequest.setRawHeader(name, value);
    networkRequest.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);

    // The manager owns the reply: it deletes it when the transport goes, even while this request
    // waits. The request holds a guarded pointer only and hands the reply back when done.
    const QPointer<QNetworkReply> reply = m_manager->sendCustomRequest(networkRequest, request.method, request.body);
    const auto release = qScopeGuard([reply] {
        if (reply)
            reply->deleteLater();
    });

    bool timedOut = false;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, reply, [&timedOut, reply] {
        timedOut = true;
        reply->abort();
    });
    deadline.start(request.timeoutMs);

    // Wakes on the answer, or on the reply's end when the transport is destroyed first.
    Completion ended;
    QObject::connect(reply, &QNetworkReply::finished, &ended, &Completion::complete);
    QObject::connect(reply, &QObject::destroyed, &ended, &Completion::complete);
    if (!reply->isFinished())
        co_await qCoro(&ended, &Completion::done);
    deadline.stop();

    if (!reply)
        throw NetworkError(QStringLiteral("fetch failed: the connection was closed"));
    if (timedOut)
        throw NetworkError(QStringLiteral("fetch failed: request timed out after %1 ms").arg(request.timeoutMs));

    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply->error();
    // A status with an error of the content, protocol or server family is an answer; network
    // and proxy errors (refused, reset, closed mid-body) mean no complete answer arrived.
    const bool transportFailure = !status.isValid()
                                  || (error != QNetworkReply::NoError && error < QNetworkReply::ContentAccessDenied);
    if (transportFailure)
        throw NetworkError(QStringLiteral("fetch failed: ") + reply->errorString());

    HttpResponse response;
    response.status = status.toInt();
    for (const auto& pair : reply->rawHeaderPairs())
        response.headers.append(pair);
    response.body = reply->readAll();
    co_return response;
}

} // namespace sapor
