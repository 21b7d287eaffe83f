/*
 * Pure rules behind the settings screen: preference defaults, legal page addresses, the deletion
 * confirmation, local password checks and the list of patient names. None of them touches widgets,
 * so each result follows from its arguments and the catalogue tables alone.
 */
#include "ui/settings/SettingsRules.h"

#include "i18n/Languages.h"

#include <QStringList>

namespace sapor {

bool notificationPreferenceValue(const QJsonObject& preferences, const QString& key)
{
    // A stored boolean wins; a stored value of another JSON type is ignored and the fallback
    // applies.
    if (const QJsonValue stored = preferences.value(key); stored.isBool())
        return stored.toBool();
    const auto findIn = [&key](const auto& table) -> std::optional<bool> {
        for (const NotificationPreference& preference : table)
            if (key == QLatin1String(preference.key))
                return preference.fallback;
        return std::nullopt;
    };
    // All three tables are searched and the first hit in email, push, patient order wins; an
    // unknown key gives true. For example an empty object with "patient_logged_meal" gives false.
    return findIn(EMAIL_PREFERENCES).value_or(
        findIn(PUSH_PREFERENCES).value_or(findIn(PATIENT_ACTIVITY_PREFERENCES).value_or(true)));
}

QUrl legalPageUrl(const QString& websiteBase, const QString& language, const QString& page)
{
    QString base = websiteBase;
    // Every trailing slash is removed, so "base//" and "base" give the same address.
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    const QString code = websiteLanguageBase(language.toLower());
    const QString segment = code == QLatin1String("es") ? QString()
                            : code == QLatin1String("it") ? QStringLiteral("/it")
                                                          : QStringLiteral("/en");
    return QUrl(base + segment + QLatin1Char('/') + page);
}

bool deletionConfirmed(const QString& typed, const QString& confirmationWord)
{
    // An empty confirmation word never matches; "  delete " matches "DELETE".
    return !confirmationWord.isEmpty() && typed.trimmed().toUpper() == confirmationWord.toUpper();
}

std::optional<QString> passwordRefusalKey(const QString& newPassword, const QString& confirmation)
{
    // The length check comes first, so a short password that also mismatches reports only the
    // length; size counts UTF-16 code units.
    if (newPassword.size() < 8)
        return QStringLiteral("settings.passwordTooShort");
    if (newPassword != confirmation)
        return QStringLiteral("settings.passwordMismatch");
    return std::nullopt;
}

QString stuckOnNames(const QList<std::optional<QString>>& subjectIds, const PatientNameLookup& nameOf)
{
    QStringList names;
    for (const std::optional<QString>& id : subjectIds) {
        // Missing ids are skipped, and with no lookup function the result is empty.
        if (!id || !nameOf)
            continue;
        const std::optional<QString> name = nameOf(*id);
        // Names are compared after trimming, so ids resolving to "Ana " and "Ana" give "Ana" once;
        // ids a, b, a naming Ana and Ben give "Ana, Ben".
        if (name && !name->trimmed().isEmpty() && !names.contains(name->trimmed()))
            names.append(name->trimmed());
    }
    return names.join(QStringLiteral(", "));
}

} // namespace sapor
