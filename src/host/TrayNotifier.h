#pragma once

#include "core/DesktopNotifier.h"

#include <QPointer>

class QSystemTrayIcon;

namespace sapor {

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
