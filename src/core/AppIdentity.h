#pragma once

#include <QString>

namespace sapor {

// Fixed host settings.
inline constexpr char APP_IDENTIFIER[] = "com.brightforge.altavia.sapor.desktop";
inline constexpr char PRODUCT_NAME[] = "Altavia Sapor";
inline constexpr char DATABASE_CONNECTION[] = "sqlite:mealwright.db";

QString appIdentifier();
// The file name of the application's XDG desktop entry. The identifier already ends in
// ".desktop", so it names the entry as it stands.
QString desktopEntryName();
QString appVersion();

// The sign-in callback address: the identifier, "://" and "auth/callback".
QString authCallbackUrl();

// Build-time configuration; a development build lets the environment override each value
// (SAPOR_BACKEND_URL, SAPOR_ANON_KEY, ...).
QString configValue(const char* name);

// The per-user data folder named after the identifier, in the roaming application-data folder
// (created when missing). In a development build SAPOR_DATA_DIR overrides it, so tests and
// several local profiles stay apart.
QString dataFolder();

} // namespace sapor
