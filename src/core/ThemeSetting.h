#pragma once

#include <QString>
#include <optional>

namespace sapor {

class KeyValueStore;

enum class ThemeSetting { Light, Dark, System };

QString themeSettingName(ThemeSetting theme);
std::optional<ThemeSetting> themeSettingFromName(const QString& name);

// The stored theme, read as core/SettingKeys.h says for SettingKeys::THEME.
ThemeSetting readThemeSetting(const KeyValueStore& store);

// Writes the theme key; a failed write is ignored (the choice still applies for this run).
void writeThemeSetting(KeyValueStore& store, ThemeSetting theme);

// Dark for dark, light for light, and for system the OS preference (dark when unknown).
bool isEffectiveDark(ThemeSetting theme, std::optional<bool> systemPrefersDark);

// What the layout's dark-mode button chooses: the opposite of what is shown.
ThemeSetting toggledTheme(bool effectiveDark);

} // namespace sapor
