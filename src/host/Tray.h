#pragma once

#include <QObject>
#include <QSystemTrayIcon>
#include <memory>

class QIcon;
class QMenu;

namespace sapor {

class ProcessControl;
class WindowControl;

// The tray icon and its menu: "New Meal Plan", "Patients", "Quit" (fixed English texts).
class Tray final : public QObject
{
    Q_OBJECT
public:
    Tray(WindowControl& window, ProcessControl& process, QObject* parent = nullptr);
    ~Tray() override;

    // The menu's actions carry the item ids `new_plan`, `patients` and `quit` as object names.
    QMenu& menu() const { return *m_menu; }

    // Shows the icon; false (and nothing shown) when the desktop has no system tray.
    bool install(const QIcon& icon);
    QSystemTrayIcon* icon() const { return m_icon.get(); }

    // A left click, on release, shows the main window and gives it the focus; other
    // activations are left to the system tray.
    void onIconActivated(QSystemTrayIcon::ActivationReason reason);

Q_SIGNALS:
    // Asks the interface to show a route ("/meal-plans/new", "/patients").
    void navigationRequested(const QString& route);

private:
    void navigate(const QString& route);

    WindowControl& m_window;
    ProcessControl& m_process;
    std::unique_ptr<QMenu> m_menu;
    std::unique_ptr<QSystemTrayIcon> m_icon;
};

} // namespace sapor
