#pragma once

#include "ui/shell/Routes.h"
#include "ui/shell/UnsavedChangesGuard.h"

namespace sapor {

// In-application navigation for links, the palette, shortcuts and the tray: it asks the
// unsaved-changes guard first and carries out what the guard's dialog returns.
class Navigation final
{
public:
    Navigation(Router& router, UnsavedChangesGuard& guard) : m_router(router), m_guard(guard) {}

    Router& router() const { return m_router; }
    UnsavedChangesGuard& guard() const { return m_guard; }

    // Navigates unless the guard holds the request. True when it navigated.
    bool go(const QString& path)
    {
        if (!m_guard.requestNavigation(path))
            return false;
        m_router.navigate(path);
        return true;
    }

    // A navigation goes ahead unguarded; a close destroys the window.
    void carryOut(const LeaveRequest& request)
    {
        if (request.kind == LeaveRequest::Kind::Navigate)
            m_router.navigate(request.to);
        else
            m_guard.closeMainWindow();
    }

private:
    Router& m_router;
    UnsavedChangesGuard& m_guard;
};

} // namespace sapor
