/*
 * Reads the desktop's light/dark choice once, at construction, and caches it. An application-wide
 * event filter reads it again on each theme or palette change and emits changed only when the new
 * value differs from the cached one. A change from unknown to known, or back, also counts as a
 * change.
 */
#include "host/DarkModePreference.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPalette>

#ifdef Q_OS_WIN
#include <QSettings>
#endif

namespace sapor {

namespace {

std::optional<bool> systemPrefersDark()
{
#ifdef Q_OS_WIN
    const QSettings personalize(
        QStringLiteral("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize"),
        QSettings::NativeFormat);
    const QVariant appsUseLight = personalize.value(QStringLiteral("AppsUseLightTheme"));
    // A missing registry value means the system does not say, so nothing is returned; a value of 0
    // means apps should not use the light theme, which reads as dark.
    if (!appsUseLight.isValid())
        return std::nullopt;
    return appsUseLight.toInt() == 0;
#else
    const QPalette palette = QGuiApplication::palette();
    // Dark when the window background is darker than its text; for example, window lightness 30
    // against text lightness 220 gives true.
    return palette.color(QPalette::Window).lightness() < palette.color(QPalette::WindowText).lightness();
#endif
}

} // namespace

SystemDarkModePreference::SystemDarkModePreference(QObject* parent)
    : DarkModePreference(parent), m_prefersDark(systemPrefersDark())
{
    qApp->installEventFilter(this);
}

std::optional<bool> SystemDarkModePreference::prefersDark() const
{
    return m_prefersDark;
}

bool SystemDarkModePreference::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == qApp && (event->type() == QEvent::ThemeChange || event->type() == QEvent::ApplicationPaletteChange)) {
        const std::optional<bool> now = systemPrefersDark();
        if (now != m_prefersDark) {
            m_prefersDark = now;
            Q_EMIT changed();
        }
    }
    // The base filter passes the event on, so the application still receives every theme and
    // palette event.
    return DarkModePreference::eventFilter(watched, event);
}

} // namespace sapor
