/*
 * Implements WindowControl over one top-level widget held through a QPointer, so each request
 * becomes a no-op once the widget is deleted. attach makes the widget delete itself on close and
 * installs this object as its event filter, so user close requests pass through the interceptor.
 * destroy removes that filter before closing, which bypasses the interceptor. The frame theme is
 * applied on attach, on setFrameTheme, and whenever the system preference changes while the theme
 * is System; only Windows draws it.
 */
#include "host/WindowControl.h"

#include "host/DarkModePreference.h"

#include <QCloseEvent>
#include <QWidget>

#ifdef Q_OS_WIN
#include <dwmapi.h>
#endif

namespace sapor {

namespace {

#ifdef Q_OS_WIN
// Qt 6.4 has no call for the title bar colours; the desktop window manager does.
void setNativeDarkFrame(QWidget* window, bool dark)
{
    constexpr DWORD useImmersiveDarkMode = 20; // DWMWA_USE_IMMERSIVE_DARK_MODE
    const BOOL value = dark ? TRUE : FALSE;
    // winId() gives the widget a native window handle if it has none yet, so the attribute can be
    // set before the first show.
    DwmSetWindowAttribute(reinterpret_cast<HWND>(window->winId()), useImmersiveDarkMode, &value, sizeof value);
}
#endif

} // namespace

WidgetWindowControl::WidgetWindowControl(const DarkModePreference& systemPreference, QObject* parent)
    : QObject(parent), m_systemPreference(systemPreference)
{
    // Only the System theme follows the preference; a fixed Light or Dark choice ignores its
    // changes.
    connect(&systemPreference, &DarkModePreference::changed, this, [this] {
        if (m_frameTheme == FrameTheme::System)
            applyFrameTheme();
    });
}

void WidgetWindowControl::attach(QWidget* window)
{
    m_window = window;
    // After a close the widget is deleted, m_window becomes null, and exists() turns false.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->installEventFilter(this);
    applyFrameTheme();
}

bool WidgetWindowControl::exists() const
{
    return !m_window.isNull();
}

void WidgetWindowControl::interceptClose(CloseInterceptor interceptor)
{
    m_interceptor = std::move(interceptor);
}

void WidgetWindowControl::destroy()
{
    if (!m_window)
        return;
    // The filter is removed first, so the close below never reaches the interceptor and cannot be
    // vetoed.
    m_window->removeEventFilter(this);
    m_window->close();
}

void WidgetWindowControl::setFrameTheme(FrameTheme theme)
{
    m_frameTheme = theme;
    applyFrameTheme();
}

void WidgetWindowControl::show()
{
    if (!m_window)
        return;
    // Only the minimized flag is cleared, so a maximized or full-screen state is kept.
    m_window->setWindowState(m_window->windowState() & ~Qt::WindowMinimized);
    m_window->show();
    m_window->raise();
}

void WidgetWindowControl::focus()
{
    // Activating a hidden or minimized window would reveal it on some desktops.
    if (!m_window || !m_window->isVisible() || m_window->isMinimized())
        return;
    m_window->activateWindow();
}

bool WidgetWindowControl::eventFilter(QObject* watched, QEvent* event)
{
    // With no interceptor every close goes through; ignoring the event and returning true keeps
    // the window open.
    if (watched == m_window && event->type() == QEvent::Close && m_interceptor && m_interceptor()) {
        event->ignore();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

void WidgetWindowControl::applyFrameTheme()
{
#ifdef Q_OS_WIN
    // An unknown system preference (nullopt) counts as light.
    if (m_window)
        setNativeDarkFrame(m_window, m_frameTheme == FrameTheme::System
                                         ? m_systemPreference.prefersDark().value_or(false)
                                         : m_frameTheme == FrameTheme::Dark);
#endif
    // Elsewhere the window manager draws the frame in the desktop's own theme.
}

} // namespace sapor
