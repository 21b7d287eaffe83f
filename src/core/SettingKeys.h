#pragma once

#include <QString>

// Every key of the local key-value store (core/KeyValueStore.h), declared once, with what a
// missing value stands for. Secrets (the session) live in the SecretStore, not here.
namespace sapor::SettingKeys {

// Interface language: "en", "es" or "it". Missing: English.
inline const QString LANGUAGE = QStringLiteral("mealwright-language");
inline const QString LANGUAGE_DEFAULT = QStringLiteral("en");

// Colour theme: "light", "dark" or "system". Missing or invalid: the older LEGACY_DARK_MODE
// ("true" gives dark, any other value light); when that is missing too, THEME_DEFAULT.
inline const QString THEME = QStringLiteral("mealwright-theme");
inline const QString LEGACY_DARK_MODE = QStringLiteral("mealwright-dark-mode");
inline const QString THEME_DEFAULT = QStringLiteral("dark");

// The user id whose slice the local mirror holds. Missing: nobody's (the mirror is wiped
// before a session of a user other than the recorded one opens it).
inline const QString MIRROR_OWNER = QStringLiteral("mealwright-mirror-owner");

// A meal plan's unsaved draft, one key per user and plan (domain/mealplans/PlanDraft.h builds
// the rest of the key). Missing: no draft.
inline const QString PLAN_DRAFT_PREFIX = QStringLiteral("mealwright-plan-draft:");

// The local date ("yyyy-mm-dd") of the user's last presence report, one key per user id.
// Missing: not reported yet.
inline const QString LAST_SEEN_REPORTED_PREFIX = QStringLiteral("altavia:last_seen_reported:");
inline QString lastSeenReported(const QString& userId)
{
    return LAST_SEEN_REPORTED_PREFIX + userId;
}

} // namespace sapor::SettingKeys
