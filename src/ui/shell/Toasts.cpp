/*
 * Holds the visible notices, and all adding and removing goes through it while views follow the
 * added and removed signals. show gives each toast an increasing id, evicts the oldest until fewer
 * than MAX_VISIBLE remain, and starts a single-shot timer that dismisses by id. The timer does
 * nothing if the toast has already gone.
 */
#include "ui/shell/Toasts.h"

#include <QPointer>
#include <QTimer>

namespace sapor {

quint64 Toasts::show(Toast toast)
{
    toast.id = m_nextId++;
    if (toast.durationMs <= 0)
        toast.durationMs = DEFAULT_DURATION_MS;
    while (m_visible.size() >= MAX_VISIBLE)
        dismiss(m_visible.first().id);
    m_visible.append(toast);
    const quint64 id = toast.id;
    QTimer::singleShot(toast.durationMs, this, [this, id] { dismiss(id); });
    Q_EMIT added(m_visible.last());
    return id;
}

void Toasts::dismiss(quint64 id)
{
    const qsizetype count = m_visible.removeIf([id](const Toast& toast) { return toast.id == id; });
    if (count > 0)
        Q_EMIT removed(id);
}

void Toasts::runAction(quint64 id)
{
    for (const Toast& toast : std::as_const(m_visible)) {
        if (toast.id != id)
            continue;
        // Copied first, because dismiss erases the toast that this loop refers to.
        const auto onClick = toast.action ? toast.action->onClick : std::function<void()>();
        dismiss(id);
        if (onClick)
            onClick();
        return;
    }
}

namespace {
QPointer<Toasts> installedToasts;
}

Toasts& useToasts()
{
    if (installedToasts)
        return *installedToasts;
    static Toasts fallback;
    return fallback;
}

void installToasts(Toasts* toasts)
{
    installedToasts = toasts;
}

} // namespace sapor
