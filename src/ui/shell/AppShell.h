#pragma once

#include "ui/shell/Navigation.h"
#include "ui/shell/SearchPalette.h"
#include "ui/shell/ShellSession.h"

#include <QWidget>
#include <functional>
#include <memory>

class QStackedLayout;

namespace sapor {

class ErrorBoundary;
class ScreenRegistry;
class ShortcutRegistry;
class ThemeController;
class Toasts;
class ToastArea;
class UnsavedChangesDialog;
class WindowControl;
class SideBar;

struct ShellParts
{
    ShellSession& session;
    Router& router;
    UnsavedChangesGuard& guard;
    Toasts& toasts;
    const ScreenRegistry& screens;
    ThemeController& theme;
    WindowControl& window;
    // Patients and meal plans for the search palette (the actions are added by the palette).
    SearchSource search;
    // The side bar's sync indicator; none when not given.
    std::function<QWidget*()> makeSyncIndicator;
    // The header's notification bell, whose panel opens over `overlayHost` and navigates
    // through `navigation`; none when not given.
    std::function<QWidget*(QWidget* overlayHost, Navigation& navigation)> makeNotificationBell;
};

// The content of the main window: the loading screen, the wrong-role notice or the active
// route set (the signed-in one inside the main layout), each route set inside an error
// boundary, with the toast area, the search palette and the unsaved-changes dialog on top.
class AppShell final : public QWidget
{
    Q_OBJECT
public:
    enum class View { Loading, WrongRole, SignedOut, SignedIn };

    explicit AppShell(ShellParts parts, QWidget* parent = nullptr);
    ~AppShell() override;

    View view() const { return m_view; }
    Navigation& navigation() { return m_navigation; }
    SearchPalette* searchPalette() const { return m_palette; }
    UnsavedChangesDialog* unsavedChangesDialog() const { return m_leaveDialog; }
    ErrorBoundary* signedInBoundary() const { return m_signedIn; }
    SideBar* sideBar() const { return m_sideBar; }

    // The host's tray asks for a route; it goes through the unsaved-changes guard.
    void navigateFromHost(const QString& path);

Q_SIGNALS:
    // The main layout appeared (after a sign-in, or at start with a restored session) or went away.
    void layoutShown();
    void layoutHidden();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* buildMainLayout();
    void render();
    void showView(View view);
    void attachLayoutServices();
    void detachLayoutServices();
    void onSessionChanged();

    ShellParts m_parts;
    Navigation m_navigation;
    QStackedLayout* m_stack;
    QWidget* m_loading;
    QWidget* m_wrongRole;
    ErrorBoundary* m_signedOut;
    ErrorBoundary* m_signedIn;
    SideBar* m_sideBar = nullptr;
    ToastArea* m_toastArea;
    SearchPalette* m_palette;
    UnsavedChangesDialog* m_leaveDialog;
    std::unique_ptr<ShortcutRegistry> m_shortcuts;
    std::function<void()> m_unregisterShortcuts;
    View m_view = View::Loading;
    // The last view other than Loading: the one whose route set is built.
    View m_routedView = View::Loading;
    SessionSnapshot m_lastSession;
    bool m_wasHidden = false;
};

} // namespace sapor
