/*
 * Wires the host together. The constructor records the launch arguments and queues forwarded
 * launches to the scheme service and window control. createMainWindow builds and shows the main
 * window and hands it to the window control. runStartupHook then registers the URL schemes and
 * installs the tray, giving the tray icon to the notifier when installation succeeds. services()
 * returns references to the members, so the struct it returns is only usable while the Host lives.
 */
#include "host/Host.h"

#include "core/AppIdentity.h"
#include "host/AppIcon.h"
#include "host/ForwardedLaunch.h"
#include "host/SchemeRegistration.h"
#include "host/SingleInstanceGuard.h"
#include "host/Tray.h"

#include <QCoreApplication>
#include <QMainWindow>
#include <cstdio>

namespace sapor {

// Members are initialised in declaration order; m_window receives m_darkMode, which is declared,
// and therefore built, before it.
Host::Host(const QStringList& arguments, const QString& dataFolder, SingleInstanceGuard& guard, QObject* parent)
    : QObject(parent),
      m_urlScheme(configuredUrlSchemes()),
      m_process(guard),
      m_database(declareDatabase(dataFolder)),
      m_window(m_darkMode)
{
    m_urlScheme.recordLaunchArguments(arguments);
    // Queued: a forwarded launch reaches the interface from the event loop, never from
    // inside whatever the guard's socket interrupted.
    connect(&guard, &SingleInstanceGuard::launchForwarded, this,
            [this](const QByteArray& text) { handleForwardedLaunch(text, m_urlScheme, m_window); },
            Qt::QueuedConnection);
}

Host::~Host()
{
    // The window has no parent, so the host deletes it; the QPointer is null if the window was
    // already destroyed, and deleting null does nothing.
    delete m_mainWindow;
}

QMainWindow& Host::createMainWindow(QWidget* content)
{
    auto* window = new QMainWindow;
    window->setObjectName(QString::fromLatin1(MAIN_WINDOW_LABEL));
    window->setWindowTitle(QString::fromLatin1(PRODUCT_NAME));
    window->setWindowIcon(applicationIcon());
    window->resize(MAIN_WINDOW_SIZE);
    window->setMinimumSize(MAIN_WINDOW_MINIMUM_SIZE);
    window->setCentralWidget(content);
    m_mainWindow = window;
    // The window control only gets its window here, so focus requests from forwarded launches have
    // a window to act on only after this call.
    m_window.attach(window);
    window->show();
    return *window;
}

void Host::runStartupHook(SchemeRegistrar& registrar)
{
    if (const auto error = registrar.registerSchemes(configuredUrlSchemes(), QCoreApplication::applicationFilePath())) {
        std::fprintf(stderr, "deep-link scheme registration failed: %s\n", qUtf8Printable(*error));
        std::fflush(stderr);
    }

    m_tray = std::make_unique<Tray>(m_window, m_process);
    connect(m_tray.get(), &Tray::navigationRequested, this, &Host::navigationRequested);
    // Without a tray the notifier never receives an icon, so every notice it is asked to show is
    // dropped.
    if (m_tray->install(applicationIcon()))
        m_notifier.setTrayIcon(m_tray->icon());
    else
        qWarning("[host] no system tray on this desktop; running without a tray icon");
}

HostServices Host::services()
{
    return {m_urlScheme, m_opener,    m_notifier,  m_messageDialog, m_process, m_window,
            m_darkMode,  m_clipboard, m_downloads, m_imagePicker,   m_printer};
}

} // namespace sapor
