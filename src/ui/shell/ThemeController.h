#pragma once

#include "core/ThemeSetting.h"

#include <QObject>

namespace sapor {

class DarkModePreference;
class KeyValueStore;
class WindowControl;

// Applies the colour theme setting to the whole interface and the window frame, and follows
// the operating system's preference live while the setting is `system`.
class ThemeController final : public QObject
{
    Q_OBJECT
public:
    ThemeController(KeyValueStore& store, DarkModePreference& system, WindowControl& window, QObject* parent = nullptr);

    ThemeSetting setting() const { return m_setting; }
    bool isDark() const;

    // Reads the stored setting and applies it.
    void start();
    // Writes the setting (a failed write is ignored) and applies it.
    void choose(ThemeSetting setting);
    // The dark-mode button: the opposite of what is shown.
    void toggle();

Q_SIGNALS:
    void changed();

private:
    void apply();

    KeyValueStore& m_store;
    DarkModePreference& m_system;
    WindowControl& m_window;
    ThemeSetting m_setting = ThemeSetting::Dark;
};

} // namespace sapor
