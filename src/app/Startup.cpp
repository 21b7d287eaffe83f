#include "app/Startup.h"

#include "app/Application.h"
#include "app/ReportingApplication.h"
#include "core/AppIdentity.h"
#include "core/Logging.h"
#include "host/ForwardedLaunch.h"
#include "host/Host.h"
#include "host/SchemeRegistration.h"
#include "host/SingleInstanceGuard.h"

#include <QDir>
#include <QMainWindow>

namespace sapor {

int runApplication(int argc, char** argv, const std::function<void(Application&, QMainWindow&)>& onStarted)
{
    ReportingApplication app(argc, argv);
    app.setApplicationName(QString::fromLatin1(PRODUCT_NAME));
    app.setApplicationVersion(appVersion());
    const QString folder = dataFolder();

    // 1. One instance per user: a later start hands its launch over and ends here.
    SingleInstanceGuard guard(instanceNamesFor(folder));
    const QByteArray launch = forwardedLaunchText(QDir::currentPath(), app.arguments());
    if (guard.start(launch) == SingleInstanceGuard::Role::Forwarded)
        return 0;
    installLogging(folder + QStringLiteral("/logs"));

    // 2-4. URL-scheme service, system services, database declaration.
    Host host(app.arguments(), folder, guard);

    // 5. The main window, empty until the interface fills it.
    auto* page = new QWidget;
    page->setObjectName(QStringLiteral("pageBackground"));
    QMainWindow& window = host.createMainWindow(page);

    // 6. Scheme registration and the tray.
    host.runStartupHook(*systemSchemeRegistrar());

    // 7. The interface, then the event loop.
    Application application(host, window);
    if (onStarted)
        onStarted(application, window);
    return app.exec();
}

} // namespace sapor
