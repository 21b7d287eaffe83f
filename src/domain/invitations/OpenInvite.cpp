/*
 * Turns one server row into an OpenInvite only when each field has the expected JSON type: four
 * strings, a service type of training or nutrition, a numeric send count, and a sent_at that is a
 * string, null or missing. Any mismatch gives nothing rather than a partial invite.
 */
#include "domain/invitations/OpenInvite.h"

#include <QJsonObject>

namespace sapor {

std::optional<OpenInvite> openInviteFromRow(const QJsonValue& row)
{
    if (!row.isObject())
        return std::nullopt;
    const QJsonObject object = row.toObject();
    const auto value = [&](const char* name) { return object.value(QLatin1String(name)); };
    for (const char* text : {"id", "email", "created_at", "expires_at"}) {
        if (!value(text).isString())
            return std::nullopt;
    }
    const QString serviceType = value("service_type").toString();
    if (serviceType != QLatin1String("training") && serviceType != QLatin1String("nutrition"))
        return std::nullopt;
    if (!value("send_count").isDouble())
        return std::nullopt;
    const QJsonValue sentAt = value("sent_at");
    // Null and a missing key both mean never e-mailed.
    if (!sentAt.isString() && !sentAt.isNull() && !sentAt.isUndefined())
        return std::nullopt;
    // The count is truncated toward zero: 2.7 becomes 2.
    return OpenInvite{value("id").toString(),
                      value("email").toString(),
                      serviceType,
                      value("created_at").toString(),
                      value("expires_at").toString(),
                      sentAt.isString() ? std::optional<QString>(sentAt.toString()) : std::nullopt,
                      int(value("send_count").toDouble())};
}

} // namespace sapor
