#pragma once

#include <QJsonValue>
#include <QString>
#include <optional>

namespace sapor {

// An invite by link that nobody has claimed yet, as the server lists it.
struct OpenInvite
{
    QString id;
    QString email;        // trimmed and lower-cased
    QString serviceType;  // "training" or "nutrition"
    QString createdAt;    // ISO 8601
    QString expiresAt;    // ISO 8601
    std::optional<QString> sentAt;  // last time the server e-mailed it
    int sendCount = 0;
    bool operator==(const OpenInvite&) const = default;
};

// A row of professional_invites; nothing when a field is missing or of the wrong type.
std::optional<OpenInvite> openInviteFromRow(const QJsonValue& row);

} // namespace sapor
