/*
 * Display helpers for the plan screens: translated labels for known day names and meal types, icon
 * names for meal types, and patient names for lists and lookups. Day or meal values that are not
 * known are shown as they are, untranslated.
 */
#include "ui/mealplans/PlanLabels.h"

#include "domain/mealplans/MealPlanTree.h"
#include "i18n/Translator.h"

#include <algorithm>

namespace sapor {
namespace {

template <std::size_t N>
bool isKnown(const std::array<const char*, N>& keys, const QString& value)
{
    // An exact, case-sensitive match against each key.
    return std::any_of(keys.begin(), keys.end(), [&](const char* key) { return value == QLatin1String(key); });
}

} // namespace

QString dayLabel(const QString& dayName)
{
    // Only a known name builds a "days." translation key; any other value, such as a custom day
    // name, is returned as typed.
    return isKnown(DAY_NAMES, dayName) ? translate(QStringLiteral("days.") + dayName) : dayName;
}

QString mealTypeLabel(const QString& mealType)
{
    return isKnown(MEAL_TYPES, mealType) ? translate(QStringLiteral("mealTypes.") + mealType) : mealType;
}

QString mealTypeIconName(const QString& mealType)
{
    static const QHash<QString, QString> icons = {
        {QStringLiteral("breakfast"), QStringLiteral("cup")},
        {QStringLiteral("morning_snack"), QStringLiteral("apple")},
        {QStringLiteral("afternoon_snack"), QStringLiteral("cookie")},
        {QStringLiteral("dinner"), QStringLiteral("drumstick")},
        {QStringLiteral("evening_snack"), QStringLiteral("moon")},
    };
    // A type without an entry, including an unknown one, gets the generic utensils icon.
    return icons.value(mealType, QStringLiteral("utensils-crossed"));
}

QString patientDisplayName(const PatientEntry& patient)
{
    if (patient.profile) {
        // A name made only of spaces counts as missing. Next comes the email, then the raw client
        // id.
        const QString fullName = patient.profile->full_name.value_or(QString()).trimmed();
        if (!fullName.isEmpty())
            return fullName;
        if (!patient.profile->email.isEmpty())
            return patient.profile->email;
    }
    return patient.client_id;
}

QHash<QString, QString> patientNamesById(const QList<PatientEntry>& patients)
{
    QHash<QString, QString> names;
    for (const PatientEntry& patient : patients)
        names.insert(patient.client_id, patientDisplayName(patient));
    return names;
}

QList<PatientEntry> activePatients(const QList<PatientEntry>& patients)
{
    QList<PatientEntry> active;
    for (const PatientEntry& patient : patients) {
        // An exact, case-sensitive match; any other status is left out.
        if (patient.status == QLatin1String("active"))
            active.append(patient);
    }
    return active;
}

} // namespace sapor
