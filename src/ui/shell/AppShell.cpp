/*
 * Hosts the main window's content and switches it as the session changes. The constructor stacks
 * four views: loading, wrong role, signed-out routes and signed-in routes, with the last two
 * wrapped in error boundaries. It also adds the overlays and subscribes to session changes.
 * onSessionChanged compares the new snapshot with the last one to update error reporting, presence
 * and language, and then render picks a view. showView applies that view: it rebuilds or clears
 * route sets, switches the stack, and attaches or detaches shortcuts, the close guard and the
 * window event filter. eventFilter reports presence again when a hidden or minimised window comes
 * back.
 */
#include "ui/shell/AppShell.h"

#include "host/WindowControl.h"
#include "i18n/Translator.h"
#include "ui/shell/ErrorBoundary.h"
#include "ui/shell/ErrorReporter.h"
#include "ui/shell/Screens.h"
#include "ui/shell/ShortcutRegistry.h"
#include "ui/shell/SideBar.h"
#include "ui/shell/StatusScreens.h"
#include "ui/shell/ThemeController.h"
#include "ui/shell/ToastArea.h"
#include "ui/shell/Toasts.h"
#include "ui/shell/UnsavedChangesDialog.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedLayout>
#include <QWindowStateChangeEvent>

namespace sapor {

// m_navigation is built from m_parts' router and guard. This relies on m_parts being declared, and
// so initialised, before it.
AppShell::AppShell(ShellParts parts, QWidget* parent)
    : QWidget(parent)
    , m_parts(std::move(parts))
    , m_navigation(m_parts.router, m_parts.guard)
    , m_stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("pageBackground"));
    setAttribute(Qt::WA_StyledBackground);
    m_loading = new LoadingScreen(this);
    m_wrongRole = new WrongRoleScreen(m_parts.session, this);
    // The boundaries only store their builders. Nothing is built until showView calls rebuild on
    // the route set that becomes active.
    m_signedOut = new ErrorBoundary(QStringLiteral("signedOutRoutes"), [this] {
        return new ScreenHost(m_parts.router, m_parts.screens, &m_parts.guard);
    }, this);
    m_signedIn = new ErrorBoundary(QStringLiteral("signedInRoutes"), [this] { return buildMainLayout(); }, this);
    for (QWidget* view : {m_loading, m_wrongRole, static_cast<QWidget*>(m_signedOut), static_cast<QWidget*>(m_signedIn)})
        m_stack->addWidget(view);

    // The overlays are created after the stack views. showView raises the toast area on every
    // switch so it stays on top.
    m_toastArea = new ToastArea(m_parts.toasts, this);
    m_palette = new SearchPalette(m_parts.search, m_navigation, this);
    m_leaveDialog = new UnsavedChangesDialog(m_navigation, this);

    connect(&m_parts.session, &ShellSession::changed, this, &AppShell::onSessionChanged);
    // Runs once directly so the first view matches whatever session already exists at
    // construction.
    onSessionChanged();
}

AppShell::~AppShell()
{
    // Removes the window event filter and the close interception, so the window keeps no callbacks
    // into a destroyed shell.
    detachLayoutServices();
}

QWidget* AppShell::buildMainLayout()
{
    auto* layout = new QWidget;
    layout->setObjectName(QStringLiteral("mainLayout"));
    auto* row = new QHBoxLayout(layout);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    // Both widgets are optional. A missing factory passes a null slot to the side bar.
    QWidget* indicator = m_parts.makeSyncIndicator ? m_parts.makeSyncIndicator() : nullptr;
    QWidget* bell = m_parts.makeNotificationBell ? m_parts.makeNotificationBell(layout, m_navigation) : nullptr;
    m_sideBar = new SideBar(m_navigation, m_parts.session, m_parts.theme, {indicator, bell}, layout);
    row->addWidget(m_sideBar);
    auto* scroll = new QScrollArea(layout);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    // The signed-in ScreenHost sits in a scroll area beside the side bar and takes all the extra
    // width (stretch 1).
    scroll->setWidget(new ScreenHost(m_parts.router, m_parts.screens, &m_parts.guard));
    row->addWidget(scroll, 1);
    return layout;
}

void AppShell::navigateFromHost(const QString& path)
{
    // Requests from the host are dropped unless the signed-in view is the current one.
    if (m_view == View::SignedIn)
        m_navigation.go(path);
}

void AppShell::onSessionChanged()
{
    const SessionSnapshot session = m_parts.session.snapshot();
    // std::exchange stores the new snapshot and returns the old one, so each change is compared
    // with the snapshot from the previous call.
    const SessionSnapshot previous = std::exchange(m_lastSession, session);

    // A user counts only when authenticated with a non-empty id. Otherwise nullopt clears the user
    // held by the error reporter.
    const std::optional<QString> user = session.isAuthenticated && !session.userId.isEmpty()
        ? std::optional<QString>(session.userId) : std::nullopt;
    if (session.userId != previous.userId || session.isAuthenticated != previous.isAuthenticated) {
        errorReporter().setUser(user);
        if (user)
            (void)m_parts.session.reportPresence();
    }
    // The language is synced from the profile only when a loaded profile's revision has changed,
    // not on every session signal.
    if (user && session.profileLoaded && session.profileRevision != previous.profileRevision)
        (void)appTranslator().syncLanguageFromProfile();
    render();
}

void AppShell::render()
{
    const SessionSnapshot session = m_parts.session.snapshot();
    // The order matters. Loading wins over everything else, and a wrong-role session is checked
    // before authentication, so it gets the wrong-role view and not the signed-in routes.
    if (session.isLoading)
        showView(View::Loading);
    else if (session.isWrongRole())
        showView(View::WrongRole);
    else if (session.isAuthenticated)
        showView(View::SignedIn);
    else
        showView(View::SignedOut);
}

void AppShell::showView(View view)
{
    m_view = view;
    // The router's signed-in flag changes only for the two route views. Loading and WrongRole
    // leave it as it was.
    if (view == View::SignedIn || view == View::SignedOut)
        m_parts.router.setSignedIn(view == View::SignedIn);
    // The loading view only covers the route sets: a screen that started a sign-in or a
    // sign-up is still there, with its fields, when the session store is idle again. Otherwise
    // only the shown route set exists, and one shown again starts afresh.
    if (view != View::Loading && view != std::exchange(m_routedView, view)) {
        ErrorBoundary* shown = view == View::SignedIn ? m_signedIn : view == View::SignedOut ? m_signedOut : nullptr;
        for (ErrorBoundary* routes : {m_signedIn, m_signedOut})
            routes == shown ? routes->rebuild() : routes->clear();
    }
    switch (view) {
    case View::Loading:
        m_stack->setCurrentWidget(m_loading);
        break;
    case View::WrongRole:
        m_stack->setCurrentWidget(m_wrongRole);
        break;
    case View::SignedOut:
        m_stack->setCurrentWidget(m_signedOut);
        break;
    case View::SignedIn:
        m_stack->setCurrentWidget(m_signedIn);
        break;
    }
    // Attach and detach each return early when already in that state. This means calling them on
    // every showView emits layoutShown or layoutHidden only on a real transition.
    if (view == View::SignedIn)
        attachLayoutServices();
    else
        detachLayoutServices();
    // The search palette belongs to the signed-in layout, so it is closed on any other view.
    if (view != View::SignedIn && m_palette->isOpen())
        m_palette->close();
    m_toastArea->raise();
}

void AppShell::attachLayoutServices()
{
    // m_shortcuts also serves as the attached flag, both here and in detachLayoutServices.
    if (m_shortcuts)
        return;
    m_shortcuts = std::make_unique<ShortcutRegistry>(this);
    // The returned function removes these entries. detachLayoutServices calls it before destroying
    // the registry.
    m_unregisterShortcuts = m_shortcuts->add({
        {QStringLiteral("n"), true, false, QStringLiteral("settings.shortcutNewPlan"), [this] { m_navigation.go(QStringLiteral("/meal-plans/new")); }},
        {QStringLiteral("k"), true, false, QStringLiteral("settings.shortcutSearch"), [this] { m_palette->open(); }},
    });
    // The close guard captures a pointer into m_parts, which lives as long as the shell.
    // detachLayoutServices clears it again.
    m_parts.window.interceptClose([guard = &m_parts.guard] { return guard->requestClose(); });
    // Filtering the top-level window's events is what drives presence reporting in eventFilter.
    window()->installEventFilter(this);
    Q_EMIT layoutShown();
}

void AppShell::detachLayoutServices()
{
    if (!m_shortcuts)
        return;
    // Unregistering runs before the registry is reset, because the callback removes entries from
    // that registry.
    m_unregisterShortcuts();
    m_shortcuts.reset();
    // An empty function clears the close interception.
    m_parts.window.interceptClose({});
    window()->removeEventFilter(this);
    Q_EMIT layoutHidden();
}

bool AppShell::eventFilter(QObject* watched, QEvent* event)
{
    // The presence report runs again when the window becomes visible after being hidden or
    // minimised.
    if (watched == window()) {
        const bool minimized = window()->isMinimized();
        // A state change that leaves the window minimised counts as hidden, the same as a hide
        // event.
        if (event->type() == QEvent::Hide || (event->type() == QEvent::WindowStateChange && minimized)) {
            m_wasHidden = true;
        } else if ((event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange) && m_wasHidden && !minimized
                   && window()->isVisible()) {
            m_wasHidden = false;
            if (m_view == View::SignedIn)
                (void)m_parts.session.reportPresence();
        }
    }
    // Events are never consumed here; they always continue to the base class.
    return QWidget::eventFilter(watched, event);
}

} // namespace sapor
