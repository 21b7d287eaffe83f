#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QString>

class QSystemTrayIcon;

namespace sapor {

// Desktop notifications with a permission state.
class DesktopNotifier
{
public:
    virtual ~DesktopNotifier() = default;
    virtual bool isPermissionGranted() const = 0;
    // Asks the user where the system has such a question; the answer is whether showing
    // is now allowed.
    virtual QCoro::Task<bool> requestPermission() = 0;
    virtual void show(const QString& title, const QString& body) = 0;
};

// Shows balloon messages through the tray icon. The desktop asks no permission for them, so
// permission is granted whenever the desktop can show them at all; a notice that comes while
// the icon is missing or hidden is dropped, and later ones show once it is back.
class TrayNotifier final : public DesktopNotifier
{
public:
    void setTrayIcon(QSystemTrayIcon* icon);

    bool isPermissionGranted() const override;
    QCoro::Task<bool> requestPermission() override;
    void show(const QString& title, const QString& body) override;

private:
    QPointer<QSystemTrayIcon> m_icon;
};

} // namespace sapor
