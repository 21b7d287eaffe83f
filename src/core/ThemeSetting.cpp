/*
 * Maps the three theme choices to and from their stored names, saves them in a KeyValueStore, and
 * decides whether dark is shown. readThemeSetting tries the theme key, then the older dark-mode
 * flag, then the default, so a stored name that does not parse falls through instead of failing.
 */
#include "core/ThemeSetting.h"

#include "core/KeyValueStore.h"
#include "core/SettingKeys.h"

namespace sapor {

QString themeSettingName(ThemeSetting theme)
{
    switch (theme) {
    case ThemeSetting::Light:
        return QStringLiteral("light");
    case ThemeSetting::Dark:
        return QStringLiteral("dark");
    case ThemeSetting::System:
        return QStringLiteral("system");
    }
    return QStringLiteral("dark");
}

std::optional<ThemeSetting> themeSettingFromName(const QString& name)
{
    if (name == QLatin1String("light"))
        return ThemeSetting::Light;
    if (name == QLatin1String("dark"))
        return ThemeSetting::Dark;
    if (name == QLatin1String("system"))
        return ThemeSetting::System;
    return std::nullopt;
}

ThemeSetting readThemeSetting(const KeyValueStore& store)
{
    if (const auto stored = store.value(SettingKeys::THEME)) {
        if (const auto theme = themeSettingFromName(*stored))
            return *theme;
    }
    if (const auto legacy = store.value(SettingKeys::LEGACY_DARK_MODE))
        return *legacy == QLatin1String("true") ? ThemeSetting::Dark : ThemeSetting::Light;
    // Dereferenced without a check, so THEME_DEFAULT must be one of the three names.
    return *themeSettingFromName(SettingKeys::THEME_DEFAULT);
}

void writeThemeSetting(KeyValueStore& store, ThemeSetting theme)
{
    store.setValue(SettingKeys::THEME, themeSettingName(theme));
}

bool isEffectiveDark(ThemeSetting theme, std::optional<bool> systemPrefersDark)
{
    switch (theme) {
    case ThemeSetting::Light:
        return false;
    case ThemeSetting::Dark:
        return true;
    case ThemeSetting::System:
        return systemPrefersDark.value_or(true);
    }
    // Reached only for a value outside the three enumerators, which then counts as dark.
    return true;
}

ThemeSetting toggledTheme(bool effectiveDark)
{
    return effectiveDark ? ThemeSetting::Light : ThemeSetting::Dark;
}

} // namespace sapor
