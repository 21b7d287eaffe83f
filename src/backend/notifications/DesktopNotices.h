#pragma once

#include <QObject>
#include <QString>
#include <QList>

namespace sapor {

class DesktopNotifier;

// Shows notifications on the desktop once the permission is there. At most one permission
// request is in flight (notices arriving meanwhile wait for its answer), and a refusal is
// remembered for the rest of the run. Every failure is ignored.
class DesktopNotices final : public QObject
{
    Q_OBJECT
public:
    explicit DesktopNotices(DesktopNotifier& notifier, QObject* parent = nullptr);

    void show(const QString& title, const QString& body);

private:
    void askPermission();
    void showNow(const QString& title, const QString& body);

    struct Notice
    {
        QString title;
        QString body;
    };

    DesktopNotifier& m_notifier;
    bool m_refused = false;
    bool m_asking = false;
    QList<Notice> m_waiting;
};

} // namespace sapor
