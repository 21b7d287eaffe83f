#pragma once

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QUrl>
#include <optional>

namespace sapor {

class HttpTransport;

inline const QString ERROR_REPORT_ENVIRONMENT = QStringLiteral("production");

// "sapor-desktop@" and the application's version.
QString errorReportRelease();

// Where events go, read from the reporting address "https://<key>@<host>/<project>".
struct ErrorReportEndpoint
{
    QUrl envelopeUrl;   // https://<host>/api/<project>/envelope/
    QString publicKey;
    QString dsn;
};

// Nothing for an empty address, or one that is not https with a key and a project.
std::optional<ErrorReportEndpoint> parseErrorReportAddress(const QString& address);

// Reports failures to the error-tracking service as scrubbed events in its envelope format,
// sent through the transport. Disabled (every call does nothing) when the address is empty or
// unusable, or without a transport.
class ErrorReporter final : public QObject
{
    Q_OBJECT
public:
    static constexpr int MAX_BREADCRUMBS = 50;

    ErrorReporter(const QString& address, HttpTransport* transport, QObject* parent = nullptr);

    bool isEnabled() const { return m_endpoint && m_transport; }

    // The reported user: the signed-in profile's id, or nobody.
    void setUser(const std::optional<QString>& userId);
    void addBreadcrumb(const QJsonObject& breadcrumb);

    // An unhandled failure: its kind, its text, and extra data (scrubbed before sending).
    void reportUnhandled(const QString& kind, const QString& text, const QJsonObject& extra = {});

    // The event as it leaves the device (scrubbed), and its envelope.
    QJsonObject buildEvent(const QString& kind, const QString& text, const QJsonObject& extra) const;
    QByteArray envelope(const QJsonObject& event) const;

private:
    QCoro::Task<void> send(QByteArray body);

    std::optional<ErrorReportEndpoint> m_endpoint;
    HttpTransport* m_transport;
    std::optional<QString> m_userId;
    QList<QJsonObject> m_breadcrumbs;
};

// The process-wide client, installed at the start of the interface (a disabled one until then).
ErrorReporter& errorReporter();
void installErrorReporter(ErrorReporter* reporter);

} // namespace sapor
