#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

namespace sapor {

struct NotificationText
{
    QString title;
    QString body;
};

// The five kinds the desktop shows; every other kind is ignored everywhere.
bool isKnownNotificationKind(const QString& type);

// The route a notification of this kind opens ("/patients" or "/").
QString notificationRoute(const QString& type);

// Title and body of a notification in the interface language, or nothing for an unknown kind.
// Text, number and boolean values of data fill the placeholders; a known meal type is replaced
// by its lower-cased catalogue name.
std::optional<NotificationText> notificationText(const QString& type, const QJsonObject& data,
                                                 const QString& language);

} // namespace sapor
