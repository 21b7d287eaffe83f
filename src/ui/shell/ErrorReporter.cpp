/*
 * Turns unhandled failures into scrubbed error-tracking events and posts them.
 * parseErrorReportAddress derives the envelope endpoint and key from the configured address. The
 * reporter is enabled only when it has both that endpoint and a transport. reportUnhandled builds
 * an event with buildEvent, which adds the user and the stored breadcrumbs and passes everything
 * through scrubEvent. It then wraps the event with envelope and hands the bytes to send, which
 * posts them without the caller waiting. errorReporter returns the installed instance, or a
 * disabled fallback until installErrorReporter runs.
 */
#include "ui/shell/ErrorReporter.h"

#include "backend/HttpTransport.h"
#include "core/AppIdentity.h"
#include "core/Clock.h"
#include "core/Uuid.h"
#include "ui/shell/ErrorScrubber.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>

namespace sapor {

QString errorReportRelease()
{
    return QStringLiteral("sapor-desktop@") + appVersion();
}

std::optional<ErrorReportEndpoint> parseErrorReportAddress(const QString& address)
{
    const QUrl url(address.trimmed());
    const QString project = url.path().section(u'/', -1);
    if (address.trimmed().isEmpty() || !url.isValid() || url.scheme() != QLatin1String("https") || url.userName().isEmpty()
        || url.host().isEmpty() || project.isEmpty())
        return std::nullopt;
    QUrl envelope;
    envelope.setScheme(QStringLiteral("https"));
    envelope.setHost(url.host());
    // QUrl reports -1 for an absent port, so only an explicit port is carried over.
    if (url.port() > 0)
        envelope.setPort(url.port());
    const QString prefix = url.path().section(u'/', 0, -2);
    envelope.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    return ErrorReportEndpoint{envelope, url.userName(), address.trimmed()};
}

ErrorReporter::ErrorReporter(const QString& address, HttpTransport* transport, QObject* parent)
    : QObject(parent)
    , m_endpoint(parseErrorReportAddress(address))
    , m_transport(transport)
{
    // An empty address disables reporting silently; only a non-empty one that fails parsing is
    // logged.
    if (!address.trimmed().isEmpty() && !m_endpoint)
        qWarning() << "[errors] the error-reporting address is not a usable https address; reporting is off";
}

void ErrorReporter::setUser(const std::optional<QString>& userId)
{
    m_userId = userId;
}

void ErrorReporter::addBreadcrumb(const QJsonObject& breadcrumb)
{
    m_breadcrumbs.append(breadcrumb);
    // The oldest crumbs are dropped first, so at most the latest 50 remain. Stored crumbs are kept
    // raw and are scrubbed on every buildEvent.
    while (m_breadcrumbs.size() > MAX_BREADCRUMBS)
        m_breadcrumbs.removeFirst();
}

QJsonObject ErrorReporter::buildEvent(const QString& kind, const QString& text, const QJsonObject& extra) const
{
    // The id is a UUID without dashes, and the timestamp is in seconds with a fraction, so 1500 ms
    // gives 1.5.
    QJsonObject event{
        {QStringLiteral("event_id"), newUuid().remove(u'-')},
        {QStringLiteral("timestamp"), appClock().nowMs() / 1000.0},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), QStringLiteral("error")},
        {QStringLiteral("release"), errorReportRelease()},
        {QStringLiteral("environment"), ERROR_REPORT_ENVIRONMENT},
        {QStringLiteral("tags"), QJsonObject{{QStringLiteral("app"), QStringLiteral("sapor")}, {QStringLiteral("platform"), QStringLiteral("desktop")}}},
        {QStringLiteral("message"), text},
        {QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{QJsonObject{
             {QStringLiteral("type"), kind},
             {QStringLiteral("value"), text},
             {QStringLiteral("mechanism"), QJsonObject{{QStringLiteral("type"), QStringLiteral("generic")}, {QStringLiteral("handled"), false}}},
         }}}}},
    };
    if (m_userId)
        event[QStringLiteral("user")] = QJsonObject{{QStringLiteral("id"), *m_userId}};
    if (!extra.isEmpty())
        event[QStringLiteral("extra")] = extra;
    if (!m_breadcrumbs.isEmpty()) {
        QJsonArray crumbs;
        for (const QJsonObject& crumb : m_breadcrumbs)
            crumbs.append(crumb);
        event[QStringLiteral("breadcrumbs")] = QJsonObject{{QStringLiteral("values"), crumbs}};
    }
    // Scrubbing runs last, so it covers the message, exception value, extra data and breadcrumbs
    // added above.
    return scrubEvent(event);
}

QByteArray ErrorReporter::envelope(const QJsonObject& event) const
{
    // The result is three newline-terminated compact JSON lines: envelope header, item header,
    // event. The length is the payload's byte count, so multi-byte text counts in bytes. Without
    // an endpoint the dsn is an empty string.
    const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const QJsonObject header{
        {QStringLiteral("event_id"), event.value(QLatin1String("event_id"))},
        {QStringLiteral("dsn"), m_endpoint ? m_endpoint->dsn : QString()},
        {QStringLiteral("sent_at"), appClock().now().toString(Qt::ISODateWithMs)},
    };
    const QJsonObject itemHeader{
        {QStringLiteral("type"), QStringLiteral("event")},
        {QStringLiteral("content_type"), QStringLiteral("application/json")},
        {QStringLiteral("length"), payload.size()},
    };
    return QJsonDocument(header).toJson(QJsonDocument::Compact) + '\n' + QJsonDocument(itemHeader).toJson(QJsonDocument::Compact)
        + '\n' + payload + '\n';
}

void ErrorReporter::reportUnhandled(const QString& kind, const QString& text, const QJsonObject& extra)
{
    // This check protects send, which dereferences both the endpoint and the transport. The
    // returned task is discarded, so the caller never waits on delivery.
    if (!isEnabled())
        return;
    (void)send(envelope(buildEvent(kind, text, extra)));
}

// The body is taken by value so that it lives in the coroutine frame across the wait.
QCoro::Task<void> ErrorReporter::send(QByteArray body)
{
    HttpRequest request;
    request.method = "POST";
    request.url = m_endpoint->envelopeUrl;
    request.headers = {
        {"Content-Type", "application/x-sentry-envelope"},
        {"X-Sentry-Auth", QStringLiteral("Sentry sentry_version=7, sentry_client=sapor-desktop/%1, sentry_key=%2")
                              .arg(appVersion(), m_endpoint->publicKey).toUtf8()},
    };
    request.body = std::move(body);
    // Nothing of this reporter is touched after the wait.
    try {
        const HttpResponse response = co_await m_transport->send(std::move(request));
        // Statuses of 300 and above and thrown transport errors are only logged, so a failed
        // report never reaches the caller.
        if (response.status >= 300)
            qDebug() << "[errors] an error report was not accepted: status" << response.status;
    } catch (const std::exception& error) {
        qDebug() << "[errors] an error report could not be delivered:" << error.what();
    }
}

namespace {
ErrorReporter* installedReporter = nullptr;
}

ErrorReporter& errorReporter()
{
    if (installedReporter)
        return *installedReporter;
    // This function-local fallback has no address and no transport, so isEnabled is false and
    // calls made before installation do nothing.
    static ErrorReporter disabled{QString(), nullptr};
    return disabled;
}

void installErrorReporter(ErrorReporter* reporter)
{
    // The pointer is not owned; passing nullptr brings back the disabled fallback.
    installedReporter = reporter;
}

} // namespace sapor
