#pragma once

#include "sync/SyncStatus.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <array>
#include <optional>

namespace sapor {

// A notification preference of the profile and the value it has when the profile holds none.
struct NotificationPreference
{
    const char* key;
    bool fallback;
};

inline constexpr std::array<NotificationPreference, 3> EMAIL_PREFERENCES{{
    {"email_marketing", false}, {"email_meal_reminders", true}, {"email_weekly_summary", true}}};
inline constexpr std::array<NotificationPreference, 2> PUSH_PREFERENCES{{
    {"push_meal_reminders", true}, {"push_messages", true}}};
inline constexpr std::array<NotificationPreference, 5> PATIENT_ACTIVITY_PREFERENCES{{
    {"patient_accepted_invite", true}, {"patient_logged_meal", false}, {"patient_missed_meals", true},
    {"patient_water_goal", true}, {"weekly_nutrition_report", true}}};

// The value shown for a key: the stored boolean, else its fallback above, else true.
bool notificationPreferenceValue(const QJsonObject& preferences, const QString& key);

// The product website's page ("privacy", "terms") in the interface language: the base without
// a trailing "/", then "/en" or "/it" (Spanish pages have no segment; other languages get
// English), then "/" and the page.
QUrl legalPageUrl(const QString& websiteBase, const QString& language, const QString& page);

// The deletion field matches when its trimmed text equals the confirmation word, ignoring case.
bool deletionConfirmed(const QString& typed, const QString& confirmationWord);

// The catalogue key refusing a new password before anything is sent, or nothing.
std::optional<QString> passwordRefusalKey(const QString& newPassword, const QString& confirmation);

// "Stuck on" names: the known names of the patients the records concern, each once, in the
// order first met, joined with ", ".
QString stuckOnNames(const QList<std::optional<QString>>& subjectIds, const PatientNameLookup& nameOf);

} // namespace sapor
