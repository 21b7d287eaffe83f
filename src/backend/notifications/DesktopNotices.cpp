/*
 * Hands each notice straight to the notifier when permission is already granted; otherwise it
 * queues the notice and starts one asynchronous permission request. The answer either flushes the
 * queue to the notifier or discards it.
 */
#include "backend/notifications/DesktopNotices.h"

#include "core/DesktopNotifier.h"

#include <QPointer>
#include <optional>

namespace sapor {

DesktopNotices::DesktopNotices(DesktopNotifier& notifier, QObject* parent) : QObject(parent), m_notifier(notifier) {}

void DesktopNotices::show(const QString& title, const QString& body)
{
    // After a refusal, notices are dropped without asking again.
    if (m_refused)
        return;
    try {
        if (m_notifier.isPermissionGranted()) {
            showNow(title, body);
            return;
        }
    } catch (const std::exception& error) {
        qDebug() << "[inbox] desktop notification skipped:" << error.what();
        return;
    }
    m_waiting.append({title, body});
    if (!m_asking)
        askPermission();
}

void DesktopNotices::askPermission()
{
    m_asking = true;
    // The coroutine holds a QPointer so that, after the await, it can see whether the object was
    // destroyed and then touches no member.
    [](QPointer<DesktopNotices> self) -> QCoro::Task<void> {
        std::optional<bool> granted;
        try {
            granted = co_await self->m_notifier.requestPermission();
        } catch (const std::exception& error) {
            qDebug() << "[inbox] desktop notification permission request failed:" << error.what();
        }
        if (!self)
            co_return;
        self->m_asking = false;
        // A failed request leaves granted empty; that is not a refusal, so a later show asks
        // again. The queued notices are discarded either way.
        self->m_refused = granted == false;
        const QList<Notice> waiting = std::exchange(self->m_waiting, {});
        if (granted == true) {
            for (const Notice& notice : waiting)
                self->showNow(notice.title, notice.body);
        }
    }(this);
}

void DesktopNotices::showNow(const QString& title, const QString& body)
{
    try {
        m_notifier.show(title, body);
    } catch (const std::exception& error) {
        qDebug() << "[inbox] desktop notification skipped:" << error.what();
    }
}

} // namespace sapor
