/*
 * Builds the tray menu when constructed, but creates and shows the icon only when install is
 * called and the desktop has a tray, so menu() works even without one. The two navigation items
 * emit navigationRequested and then ask the window for the focus. Quit calls the process exit at
 * once with code 0.
 */
#include "host/Tray.h"

#include "host/ProcessControl.h"
#include "host/WindowControl.h"

#include <QIcon>
#include <QMenu>

namespace sapor {

Tray::Tray(WindowControl& window, ProcessControl& process, QObject* parent)
    : QObject(parent), m_window(window), m_process(process), m_menu(std::make_unique<QMenu>())
{
    // Each item's id becomes its action's object name, so callers can find it through menu().
    // Passing this as the connection context drops the handler when the Tray is destroyed.
    const auto addItem = [this](const char* id, const char* text, auto onChosen) {
        QAction* action = m_menu->addAction(QString::fromLatin1(text));
        action->setObjectName(QString::fromLatin1(id));
        connect(action, &QAction::triggered, this, onChosen);
    };
    addItem("new_plan", "New Meal Plan", [this] { navigate(QStringLiteral("/meal-plans/new")); });
    addItem("patients", "Patients", [this] { navigate(QStringLiteral("/patients")); });
    // Ends at once: unsaved edits are not asked about.
    addItem("quit", "Quit", [this] { m_process.exit(0); });
}

Tray::~Tray() = default;

bool Tray::install(const QIcon& icon)
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
    // m_icon stays null when the desktop has no tray, so icon() returns nullptr in that case.
    m_icon = std::make_unique<QSystemTrayIcon>(icon);
    // The Tray keeps ownership of the menu through m_menu; the tray icon does not own its context
    // menu.
    m_icon->setContextMenu(m_menu.get());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, &Tray::onIconActivated);
    m_icon->show();
    return true;
}

void Tray::onIconActivated(QSystemTrayIcon::ActivationReason reason)
{
    if (reason != QSystemTrayIcon::Trigger || !m_window.exists())
        return;
    m_window.show();
    m_window.focus();
}

// The route is sent even while the window is hidden or minimized, but focus() then does nothing,
// so the window stays as it was.
void Tray::navigate(const QString& route)
{
    if (!m_window.exists())
        return;
    Q_EMIT navigationRequested(route);
    m_window.focus();
}

} // namespace sapor
