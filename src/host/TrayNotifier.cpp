/*
 * Sends notices as balloon messages of the icon handed over by setTrayIcon. Permission only
 * mirrors whether the desktop supports such messages, so a request never prompts.
 */
#include "host/TrayNotifier.h"

#include <QSystemTrayIcon>

namespace sapor {

void TrayNotifier::setTrayIcon(QSystemTrayIcon* icon)
{
    m_icon = icon;
}

bool TrayNotifier::isPermissionGranted() const
{
    return QSystemTrayIcon::supportsMessages();
}

QCoro::Task<bool> TrayNotifier::requestPermission()
{
    co_return isPermissionGranted();
}

void TrayNotifier::show(const QString& title, const QString& body)
{
    // QPointer turns null once the icon is deleted, so a destroyed icon is skipped instead of
    // used.
    if (isPermissionGranted() && m_icon && m_icon->isVisible())
        m_icon->showMessage(title, body);
}

} // namespace sapor
