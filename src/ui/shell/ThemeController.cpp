/*
 * Keeps the interface colour theme in step with a setting. start loads the setting from the
 * key-value store, choose stores a new one and applies it, and toggle picks a setting from what is
 * shown now. apply passes the effective darkness to the appearance, maps the setting onto the
 * window frame theme and emits changed. A change in the system preference re-applies only while
 * the setting is System, because the other two settings do not depend on it.
 */
#include "ui/shell/ThemeController.h"

#include "host/DarkModePreference.h"
#include "host/WindowControl.h"
#include "ui/widgets/Appearance.h"

namespace sapor {

ThemeController::ThemeController(KeyValueStore& store, DarkModePreference& system, WindowControl& window, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_system(system)
    , m_window(window)
{
    connect(&m_system, &DarkModePreference::changed, this, [this] {
        if (m_setting == ThemeSetting::System)
            apply();
    });
}

bool ThemeController::isDark() const
{
    return isEffectiveDark(m_setting, m_system.prefersDark());
}

void ThemeController::start()
{
    m_setting = readThemeSetting(m_store);
    apply();
}

void ThemeController::choose(ThemeSetting setting)
{
    m_setting = setting;
    writeThemeSetting(m_store, setting);
    apply();
}

void ThemeController::toggle()
{
    choose(toggledTheme(isDark()));
}

void ThemeController::apply()
{
    // The interface follows the effective darkness, while the frame is given the setting itself.
    appearance().apply(isDark());
    switch (m_setting) {
    case ThemeSetting::Light:
        m_window.setFrameTheme(FrameTheme::Light);
        break;
    case ThemeSetting::Dark:
        m_window.setFrameTheme(FrameTheme::Dark);
        break;
    case ThemeSetting::System:
        m_window.setFrameTheme(FrameTheme::System);
        break;
    }
    Q_EMIT changed();
}

} // namespace sapor
