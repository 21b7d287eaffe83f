#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace sapor {

class NotificationBell;
class NotificationInboxStore;
class NotificationPanel;

struct NotificationInboxWidgets
{
    NotificationBell* bell;    // for the layout's header; parent it where it goes
    NotificationPanel* panel;  // a child of the overlay host, hidden until the bell opens it
};

// The bell and its panel over `overlayHost`, the bell opening the panel; a chosen entry's route
// goes to `navigate`.
NotificationInboxWidgets createNotificationInbox(NotificationInboxStore& inbox, QWidget* overlayHost,
                                                 std::function<void(const QString& route)> navigate);

} // namespace sapor
