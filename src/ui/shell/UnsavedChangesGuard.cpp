/*
 * Tracks whether the current screen has unsaved changes and holds at most one pending leave
 * request, either a navigation or a window close, while the user is asked. Screens register their
 * dirtiness, a save handler, a discard handler and a leave context. A request goes through at once
 * only when nothing is dirty. confirmLeave, cancelLeave and saveAndLeave settle the request, and
 * each state change they make emits changed for the dialog to follow.
 */
#include "ui/shell/UnsavedChangesGuard.h"

#include "host/WindowControl.h"

#include <QDebug>
#include <QPointer>

namespace sapor {

UnsavedChangesGuard::UnsavedChangesGuard(WindowControl& window, QObject* parent)
    : QObject(parent)
    , m_window(window)
{
}

void UnsavedChangesGuard::setDirty(bool dirty)
{
    if (dirty == m_dirty)
        return;
    m_dirty = dirty;
    Q_EMIT changed();
}

void UnsavedChangesGuard::setSaveHandler(SaveHandler handler)
{
    m_onSave = std::move(handler);
    Q_EMIT changed();
}

void UnsavedChangesGuard::setDiscardHandler(DiscardHandler handler)
{
    m_onDiscard = std::move(handler);
}

void UnsavedChangesGuard::setLeaveContext(LeaveContext context)
{
    m_leaveContext = std::move(context);
    Q_EMIT changed();
}

// Returns true when navigation may go ahead at once. Otherwise the request is held.
bool UnsavedChangesGuard::requestNavigation(const QString& to)
{
    if (!m_dirty)
        return true;
    m_pending = LeaveRequest{LeaveRequest::Kind::Navigate, to};
    Q_EMIT changed();
    return false;
}

// The sense is the opposite of requestNavigation: true means the close was intercepted and held.
bool UnsavedChangesGuard::requestClose()
{
    if (!m_dirty)
        return false;
    m_pending = LeaveRequest{LeaveRequest::Kind::Close, {}};
    Q_EMIT changed();
    return true;
}

std::optional<LeaveRequest> UnsavedChangesGuard::confirmLeave()
{
    if (!m_pending)
        return std::nullopt;
    const LeaveRequest request = *m_pending;
    m_pending.reset();
    // Only a navigation clears the dirty flag and bumps the discard epoch. A close leaves both as
    // they are here.
    if (request.kind == LeaveRequest::Kind::Navigate) {
        m_dirty = false;
        ++m_discardEpoch;
    }
    Q_EMIT changed();
    if (m_onDiscard)
        m_onDiscard();
    return request;
}

void UnsavedChangesGuard::cancelLeave()
{
    if (!m_pending)
        return;
    m_pending.reset();
    Q_EMIT changed();
}

QCoro::Task<std::optional<LeaveRequest>> UnsavedChangesGuard::saveAndLeave()
{
    if (!m_pending || !m_onSave || m_saving)
        co_return std::nullopt;
    QPointer<UnsavedChangesGuard> self(this);
    // A copy: the screen may replace its handler while the save runs, and the running save
    // lives in this one's captures.
    const SaveHandler save = m_onSave;
    m_saving = true;
    Q_EMIT changed();
    bool saved = false;
    try {
        saved = co_await save();
    } catch (const std::exception& error) {
        qWarning() << "[UnsavedChangesGuard] save failed:" << error.what();
    }
    // The guard may be destroyed during the save, and nothing can be returned then.
    if (!self)
        co_return std::nullopt;
    // The pending request is read again after the save. A cancel made during the save leaves it
    // empty, so even a successful save then does not leave.
    std::optional<LeaveRequest> request = m_pending;
    if (!saved || !request) {
        m_saving = false;
        Q_EMIT changed();
        co_return std::nullopt;
    }
    m_pending.reset();
    m_dirty = false;
    m_saving = false;
    Q_EMIT changed();
    co_return request;
}

bool UnsavedChangesGuard::closeMainWindow()
{
    if (!m_window.exists()) {
        qWarning() << "Failed to close the window: the window does not exist";
        return false;
    }
    m_window.destroy();
    setDirty(false);
    return true;
}

} // namespace sapor
