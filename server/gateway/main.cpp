// sapor-gateway: the local stand-in for the hosted backend platform.
//   sapor-gateway --port PORT --data-dir DIR --db CONNINFO
// The database password comes from the conninfo or PGPASSWORD, never from a log line.

#include "AccessControl.h"
#include "AuthApi.h"
#include "Catalog.h"
#include "Edge.h"
#include "GatewayServer.h"
#include "KeyFiles.h"
#include "MaintenanceSchedule.h"
#include "NotificationListener.h"
#include "Outbox.h"
#include "RealtimeHub.h"
#include "RestApi.h"
#include "Router.h"
#include "StorageApi.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QTcpServer>

using namespace sapor::gateway;

namespace {

// The server gets this many request worker threads, and the pool gets one connection more than
// that.
constexpr int kWorkerThreads = 4;
// This callback address is always the first entry in the redirect allow-list.
const QString kAppCallback = QStringLiteral("com.brightforge.altavia.sapor.desktop://auth/callback");

// Passed on as a function, so components read the clock on each call.
qint64 nowSeconds() { return QDateTime::currentSecsSinceEpoch(); }

AuthSettings authSettingsFromEnvironment()
{
    AuthSettings settings;
    // Auto-confirm stays on unless the variable is exactly false; any other value, or none at all,
    // keeps it on.
    settings.autoConfirm = qEnvironmentVariable("SAPOR_AUTH_AUTOCONFIRM", QStringLiteral("true")) != QStringLiteral("false");
    settings.redirectAllowList = {kAppCallback};
    // Extra redirect addresses come comma-separated; each is trimmed and empty entries are
    // skipped.
    for (const QString& address : qEnvironmentVariable("SAPOR_AUTH_REDIRECT_ALLOW_LIST").split(QLatin1Char(','), Qt::SkipEmptyParts))
        settings.redirectAllowList.append(address.trimmed());
    return settings;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("sapor-gateway"));

    QCommandLineParser parser;
    parser.addHelpOption();
    parser.addOption({QStringLiteral("port"), QStringLiteral("Port to listen on (127.0.0.1 only)."), QStringLiteral("port")});
    parser.addOption({QStringLiteral("data-dir"), QStringLiteral("Folder for keys, objects and the outbox."), QStringLiteral("dir")});
    parser.addOption({QStringLiteral("db"), QStringLiteral("libpq connection string of the authenticator role."), QStringLiteral("conninfo")});
    parser.process(app);
    bool portOk = false;
    const quint16 port = parser.value(QStringLiteral("port")).toUShort(&portOk);
    const QString dataDir = parser.value(QStringLiteral("data-dir"));
    // The port must parse as a 16-bit number, and data-dir and db must be non-empty. A usage error
    // exits with 2, other startup failures with 1.
    if (!portOk || dataDir.isEmpty() || parser.value(QStringLiteral("db")).isEmpty()) {
        qCritical("[gateway] usage: sapor-gateway --port PORT --data-dir DIR --db CONNINFO");
        return 2;
    }
    // Fixed settings are appended to the given conninfo: a 5-second connect timeout and UTC
    // sessions. The pool and the notification listener both use the result.
    const QByteArray conninfo = parser.value(QStringLiteral("db")).toUtf8() + " application_name=sapor-gateway connect_timeout=5 options='-c TimeZone=UTC'";

    KeyFiles keys;
    try {
        // Keys are loaded from the data folder or created there, and the JWT signer below is built
        // from their secret.
        keys = KeyFiles::loadOrCreate(dataDir, nowSeconds());
    } catch (const std::exception& error) {
        qCritical().noquote() << "[gateway] cannot prepare the data folder:" << error.what();
        return 1;
    }
    const Jwt jwt(keys.secret);
    const AccessControl access(jwt, nowSeconds);
    PgPool pool(conninfo, kWorkerThreads + 1);
    CatalogCache catalog(pool);
    Outbox outbox(QDir(dataDir).filePath(QStringLiteral("outbox.jsonl")));

    RestApi rest(pool, catalog, access);
    AuthApi auth(pool, jwt, access, outbox, authSettingsFromEnvironment(), nowSeconds);
    StorageApi storage(pool, access, QDir(dataDir).filePath(QStringLiteral("storage")));
    InviteMailFunction inviteMail(pool, access, outbox, nowSeconds);

    Router router;
    // The health check runs select 1 on a leased connection and answers 503 when the database
    // fails.
    router.add({"GET"}, QStringLiteral("/health"), [&pool](const HttpRequest&, const QString&) {
        try {
            auto lease = pool.acquire(2000);
            lease->exec("select 1");
            return HttpResponse::json(200, QJsonObject{{QStringLiteral("status"), QStringLiteral("ok")}});
        } catch (const PgError&) {
            return gatewayError(503, QStringLiteral("database unavailable"));
        }
    });
    // All table and RPC traffic goes through one wildcard route whose remainder is the resource
    // name.
    router.add({"GET", "HEAD", "POST", "PATCH", "DELETE"}, QStringLiteral("/rest/v1/*"),
               [&rest](const HttpRequest& request, const QString& resource) { return rest.handle(request, resource); });
    auth.registerRoutes(router);
    storage.registerRoutes(router);
    inviteMail.registerRoutes(router);

    RealtimeHub realtime(access, nowSeconds);
    NotificationListener listener(conninfo);
    // Notifications from the listener's own connection are forwarded to realtime subscribers
    // through a signal.
    QObject::connect(&listener, &NotificationListener::notification, &realtime, &RealtimeHub::broadcastNotification);
    listener.start();
    MaintenanceSchedule maintenance(pool);
    maintenance.start();

    GatewayServer server(router, realtime, kWorkerThreads);
    if (!server.listenOnLoopback(port)) {
        qCritical().noquote() << "[gateway] cannot listen on 127.0.0.1:" + QString::number(port);
        return 1;
    }
    qInfo().noquote() << "[gateway] listening on 127.0.0.1:" + QString::number(port);
    return app.exec();
}
