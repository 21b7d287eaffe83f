/*
 * Turns a notification type and its data into a translated title and body. Only types in
 * KNOWN_KINDS get text. Their string, number and boolean data entries become translation values
 * under their own keys. A known mealType is replaced by its translated name in lower case. The
 * texts are looked up under "notifications." + type + ".title" and ".body".
 */
#include "backend/notifications/NotificationTexts.h"

#include "i18n/Translator.h"

#include <QLocale>
#include <QStringList>

namespace sapor {

namespace {

const QStringList KNOWN_KINDS{QStringLiteral("patient_accepted_invite"), QStringLiteral("patient_logged_meal"),
                              QStringLiteral("patient_missed_meals"), QStringLiteral("patient_water_goal"),
                              QStringLiteral("weekly_nutrition_report")};

const QStringList MEAL_TYPES{QStringLiteral("breakfast"),     QStringLiteral("morning_snack"),
                             QStringLiteral("lunch"),         QStringLiteral("afternoon_snack"),
                             QStringLiteral("dinner"),        QStringLiteral("evening_snack")};

QString lowerCased(const QString& text, const QString& language)
{
    // For these languages the locale's casing rules are used; any other language falls back to
    // QString::toLower, which ignores the locale.
    static const QStringList casedLanguages{QStringLiteral("en"), QStringLiteral("es"), QStringLiteral("it")};
    return casedLanguages.contains(language) ? QLocale(language).toLower(text) : text.toLower();
}

std::optional<QString> parameterText(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // The 'g' format with 15 digits drops trailing zeros: 3 gives "3" and 2.5 gives "2.5".
        return QString::number(value.toDouble(), 'g', 15);
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // Arrays, objects and null are left out of the values.
    default:
        return std::nullopt;
    }
}

} // namespace

bool isKnownNotificationKind(const QString& type)
{
    return KNOWN_KINDS.contains(type);
}

QString notificationRoute(const QString& type)
{
    // The weekly report opens "/"; every other type opens "/patients".
    return type == QStringLiteral("weekly_nutrition_report") ? QStringLiteral("/") : QStringLiteral("/patients");
}

std::optional<NotificationText> notificationText(const QString& type, const QJsonObject& data,
                                                 const QString& language)
{
    if (!isKnownNotificationKind(type))
        return std::nullopt;
    TranslateOptions options;
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (const auto text = parameterText(it.value()))
            options.values.insert(it.key(), *text);
    }
    const QString mealType = options.values.value(QStringLiteral("mealType"));
    // An unknown or absent mealType is passed on unchanged.
    if (MEAL_TYPES.contains(mealType))
        options.values.insert(QStringLiteral("mealType"), lowerCased(translate(QStringLiteral("mealTypes.") + mealType), language));
    const QString prefix = QStringLiteral("notifications.") + type;
    return NotificationText{translate(prefix + QStringLiteral(".title"), options),
                            translate(prefix + QStringLiteral(".body"), options)};
}

} // namespace sapor
