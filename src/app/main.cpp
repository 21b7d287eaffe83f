#include "core/AppIdentity.h"
#include "core/Logging.h"
#include "host/ForwardedLaunch.h"
#include "host/Host.h"
#include "host/SchemeRegistration.h"
#include "host/SingleInstanceGuard.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    app.setApplicationName(QString::fromLatin1(sapor::PRODUCT_NAME));
    app.setApplicationVersion(sapor::appVersion());
    const QString dataFolder = sapor::dataFolder();

    // 1. One instance per user: a later start hands its launch over and ends here.
    sapor::SingleInstanceGuard guard(sapor::instanceNamesFor(dataFolder));
    const QByteArray launch = sapor::forwardedLaunchText(QDir::currentPath(), app.arguments());
    if (guard.start(launch) == sapor::SingleInstanceGuard::Role::Forwarded)
        return 0;
    sapor::installLogging(dataFolder + QStringLiteral("/logs"));

    // 2-4. URL-scheme service, system services, database declaration.
    sapor::Host host(app.arguments(), dataFolder, guard);

    // 5. The main window; the interface replaces this placeholder.
    auto* placeholder = new QLabel(QString::fromLatin1(sapor::PRODUCT_NAME));
    placeholder->setAlignment(Qt::AlignCenter);
    host.createMainWindow(placeholder);

    // 6. Scheme registration and the tray.
    host.runStartupHook(*sapor::systemSchemeRegistrar());

    // 7.
    return app.exec();
}
