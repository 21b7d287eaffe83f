#pragma once

#include <QFrame>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace sapor {

class NotificationInboxStore;
class SegmentedControl;
struct InboxNotification;

// The inbox as a side panel over the right edge of its host widget: a filter (all or unread),
// the unread count, "Mark all read", and the entries of known kinds grouped into Today and
// Earlier. Choosing an entry marks it read and asks to navigate to its route. Escape (with the
// focus inside) and a click outside close it.
class NotificationPanel final : public QFrame
{
    Q_OBJECT
public:
    static constexpr int WIDTH = 384;

    NotificationPanel(NotificationInboxStore& inbox, QWidget* host);

    void open();
    bool isOpen() const { return isVisible(); }

    SegmentedControl* filter() const { return m_filter; }
    QPushButton* markAllReadButton() const { return m_markAllRead; }
    QPushButton* closeButton() const { return m_close; }
    // The entry rows shown, top to bottom.
    QList<QWidget*> entryRows() const;

Q_SIGNALS:
    void navigate(const QString& route);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void rebuild();
    // A hidden panel is rebuilt when it opens.
    void rebuildIfOpen();
    void placeOnHost();
    QWidget* entryRow(const InboxNotification& entry, const QString& language, QWidget* parent);
    void choose(const QString& id, const QString& type);

    NotificationInboxStore& m_inbox;
    QWidget* m_host;
    QLabel* m_title;
    QPushButton* m_close;
    SegmentedControl* m_filter;
    QLabel* m_unreadCount;
    QPushButton* m_markAllRead;
    QScrollArea* m_scroll;
    QWidget* m_content = nullptr;
};

} // namespace sapor
