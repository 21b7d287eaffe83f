#pragma once

#include <QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <optional>

namespace sapor {

class WindowControl;

// A request held back while a screen has unsaved edits: a navigation or the window close.
struct LeaveRequest
{
    enum class Kind { Navigate, Close };
    Kind kind = Kind::Navigate;
    QString to; // the path, for a navigation
    bool operator==(const LeaveRequest&) const = default;
};

struct LeaveContext
{
    QString planName;
    bool draftSaved = false;
    bool operator==(const LeaveContext&) const = default;
};

// The one store a screen with unsaved edits marks dirty. Navigation and the window close ask
// it first; a held request waits in `pending` for the user's answer.
class UnsavedChangesGuard final : public QObject
{
    Q_OBJECT
public:
    using SaveHandler = std::function<QCoro::Task<bool>()>;
    using DiscardHandler = std::function<void()>;

    explicit UnsavedChangesGuard(WindowControl& window, QObject* parent = nullptr);

    bool isDirty() const { return m_dirty; }
    const std::optional<LeaveRequest>& pending() const { return m_pending; }
    int discardEpoch() const { return m_discardEpoch; }
    bool isSaving() const { return m_saving; }
    bool hasSaveHandler() const { return static_cast<bool>(m_onSave); }
    const LeaveContext& leaveContext() const { return m_leaveContext; }

    // For the dirty screen.
    void setDirty(bool dirty);
    void setSaveHandler(SaveHandler handler);
    void setDiscardHandler(DiscardHandler handler);
    void setLeaveContext(LeaveContext context);

    // False when the navigation is held (the caller must not navigate).
    bool requestNavigation(const QString& to);
    // True when the close is held (the close must be vetoed).
    bool requestClose();

    // The dialog's answers. "Discard" and "Save" return the request to carry out.
    std::optional<LeaveRequest> confirmLeave();
    void cancelLeave();
    QCoro::Task<std::optional<LeaveRequest>> saveAndLeave();

    // Destroys the main window and reports success; the application then ends.
    bool closeMainWindow();

Q_SIGNALS:
    void changed();

private:
    WindowControl& m_window;
    bool m_dirty = false;
    std::optional<LeaveRequest> m_pending;
    int m_discardEpoch = 0;
    DiscardHandler m_onDiscard;
    SaveHandler m_onSave;
    bool m_saving = false;
    LeaveContext m_leaveContext;
};

} // namespace sapor
