#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

namespace sapor {

inline const QString REDACTED = QStringLiteral("[redacted]");
inline constexpr int DEEP_SCRUB_DEPTH = 6;

// Replaces JSON Web Tokens, backend API keys, Bearer and Basic credentials and e-mail
// addresses with "[redacted]".
QString scrubText(const QString& text);

// Scrubs an address and drops its query and fragment.
QString scrubUrl(const QString& url);

// scrubText on every string of nested objects and lists; anything below DEEP_SCRUB_DEPTH
// levels becomes "[redacted]". (JSON values are trees, so no object can be met twice.)
QJsonValue deepScrub(const QJsonValue& value, int depth = 0);

// What may leave the device of an error event: scrubbed message, exception values, extra
// and context data and breadcrumbs; the user reduced to its id; the request to its scrubbed
// address and method.
QJsonObject scrubEvent(const QJsonObject& event);

} // namespace sapor
