/*
 * Shows the inbox store's unread count on a tool button. The constructor puts a badge label over
 * the top-right corner and restyles the icon and badge on appearance changes. It reruns refresh on
 * language changes and on each store change. refresh recomputes the accessible name, tooltip,
 * badge text and badge size from the store's state, and resizeEvent keeps the badge pinned to the
 * corner.
 */
#include "ui/notifications/NotificationBell.h"

#include "backend/notifications/NotificationInboxStore.h"
#include "i18n/Translator.h"
#include "ui/widgets/Appearance.h"

#include <QLabel>

namespace sapor {

QString bellBadgeText(int unreadCount)
{
    if (unreadCount <= 0)
        return {};
    // For example, 5 gives "5", 99 gives "99" and 120 gives "99+".
    return unreadCount > 99 ? QStringLiteral("99+") : QString::number(unreadCount);
}

NotificationBell::NotificationBell(NotificationInboxStore& inbox, QWidget* parent)
    : QToolButton(parent), m_inbox(inbox), m_badge(new QLabel(this))
{
    setObjectName(QStringLiteral("notificationBell"));
    setAutoRaise(true);
    setIconSize(QSize(20, 20));
    setFixedSize(40, 36);
    setCursor(Qt::PointingHandCursor);
    m_badge->setObjectName(QStringLiteral("notificationBadge"));
    m_badge->setAlignment(Qt::AlignCenter);
    // Clicks pass through the badge to the button beneath it.
    m_badge->setAttribute(Qt::WA_TransparentForMouseEvents);
    followAppearance(this, [this] {
        const Palette& palette = appearance().palette();
        setIcon(themedIcon(QStringLiteral("bell"), palette.text));
        m_badge->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; font-size: 10px;"
                                              " font-weight: 600; padding: 0 4px;")
                                   .arg(palette.danger.name(), palette.onPrimary.name()));
    });
    followLanguage(this, [this] { refresh(); });
    connect(&m_inbox, &NotificationInboxStore::changed, this, &NotificationBell::refresh);
}

QString NotificationBell::badgeText() const
{
    // A hidden badge reads as empty, whatever text it still holds.
    return m_badge->isHidden() ? QString() : m_badge->text();
}

void NotificationBell::refresh()
{
    const int unread = m_inbox.state().unreadCount;
    const QString name = unread > 0 ? translate(QStringLiteral("inbox.openUnread"), {.count = unread})
                                    : translate(QStringLiteral("inbox.open"));
    setAccessibleName(name);
    setToolTip(name);
    m_badge->setText(bellBadgeText(unread));
    m_badge->setVisible(unread > 0);
    // The label fits its text first. Height is then forced to 16 and width to at least 16, so with
    // the 8px radius a one-digit count is a circle.
    m_badge->adjustSize();
    m_badge->resize(std::max(16, m_badge->width()), 16);
    // The badge sits 2 px in from the top-right corner. resizeEvent repeats this because the
    // position depends on the button's width.
    m_badge->move(width() - m_badge->width() - 2, 2);
}

void NotificationBell::resizeEvent(QResizeEvent* event)
{
    QToolButton::resizeEvent(event);
    m_badge->move(width() - m_badge->width() - 2, 2);
}

} // namespace sapor
