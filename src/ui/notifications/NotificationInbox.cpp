/*
 * Builds the bell and panel pair and wires them together: a bell click opens the panel, and the
 * panel's navigate signal reaches the caller's callback.
 */
#include "ui/notifications/NotificationInbox.h"

#include "ui/notifications/NotificationBell.h"
#include "ui/notifications/NotificationPanel.h"

namespace sapor {

NotificationInboxWidgets createNotificationInbox(NotificationInboxStore& inbox, QWidget* overlayHost,
                                                 std::function<void(const QString& route)> navigate)
{
    auto* bell = new NotificationBell(inbox);
    auto* panel = new NotificationPanel(inbox, overlayHost);
    QObject::connect(bell, &NotificationBell::clicked, panel, &NotificationPanel::open);
    // The panel is the context object, so the callback stops being called once the panel is
    // destroyed.
    QObject::connect(panel, &NotificationPanel::navigate, panel, std::move(navigate));
    return {bell, panel};
}

} // namespace sapor
