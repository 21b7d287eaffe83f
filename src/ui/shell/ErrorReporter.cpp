#include "ui/shell/ErrorReporter.h"

#include "core/Clock.h"
#include "core/Uuid.h"
#include "ui/shell/ErrorScrubber.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QCoroNetworkReply>

namespace sapor {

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
    if (url.port() > 0)
        envelope.setPort(url.port());
    const QString prefix = url.path().section(u'/', 0, -2);
    envelope.setPath(prefix + QStringLiteral("/api/") + project + QStringLiteral("/envelope/"));
    return ErrorReportEndpoint{envelope, url.userName(), address.trimmed()};
}

ErrorReporter::ErrorReporter(const QString& address, QNetworkAccessManager* network, QObject* parent)
    : QObject(parent)
    , m_endpoint(parseErrorReportAddress(address))
    , m_network(network ? network : new QNetworkAccessManager(this))
{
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
    while (m_breadcrumbs.size() > MAX_BREADCRUMBS)
        m_breadcrumbs.removeFirst();
}

QJsonObject ErrorReporter::buildEvent(const QString& kind, const QString& text, const QJsonObject& extra) const
{
    QJsonObject event{
        {QStringLiteral("event_id"), newUuid().remove(u'-')},
        {QStringLiteral("timestamp"), appClock().nowMs() / 1000.0},
        {QStringLiteral("platform"), QStringLiteral("native")},
        {QStringLiteral("level"), QStringLiteral("error")},
        {QStringLiteral("release"), ERROR_REPORT_RELEASE},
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
    return scrubEvent(event);
}

QByteArray ErrorReporter::envelope(const QJsonObject& event) const
{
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
    if (!m_endpoint)
        return;
    (void)send(envelope(buildEvent(kind, text, extra)));
}

QCoro::Task<void> ErrorReporter::send(QByteArray body)
{
    QNetworkRequest request(m_endpoint->envelopeUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth",
                         QStringLiteral("Sentry sentry_version=7, sentry_client=sapor-desktop/0.1.3, sentry_key=%1")
                             .arg(m_endpoint->publicKey).toUtf8());
    Q_EMIT envelopeSent(body);
    QPointer<QNetworkAccessManager> network(m_network);
    std::unique_ptr<QNetworkReply> reply(network->post(request, body));
    co_await reply.get();
    if (reply->error() != QNetworkReply::NoError)
        qDebug() << "[errors] an error report could not be delivered:" << reply->errorString();
}

namespace {
ErrorReporter* installedReporter = nullptr;
}

ErrorReporter& errorReporter()
{
    if (installedReporter)
        return *installedReporter;
    static ErrorReporter disabled{QString()};
    return disabled;
}

void installErrorReporter(ErrorReporter* reporter)
{
    installedReporter = reporter;
}

} // namespace sapor
