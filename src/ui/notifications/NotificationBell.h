#pragma once

#include <QToolButton>

class QLabel;

namespace sapor {

class NotificationInboxStore;

// "99+" above 99, the number otherwise, nothing for 0.
QString bellBadgeText(int unreadCount);

// The bell in the layout's header: the unread count as a badge; a click opens the inbox panel.
class NotificationBell final : public QToolButton
{
    Q_OBJECT
public:
    explicit NotificationBell(NotificationInboxStore& inbox, QWidget* parent = nullptr);

    QString badgeText() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void refresh();

    NotificationInboxStore& m_inbox;
    QLabel* m_badge;
};

} // namespace sapor
