/*
 * Implements request lookups, query parsing, the JSON response builders and the error body shapes
 * of the different services.
 */
#include "HttpMessage.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sapor::gateway {

// Case-insensitive, and the first match wins; an absent header and an empty one both give an empty
// array.
QByteArray HttpRequest::header(const QByteArray& lowerCaseName) const
{
    for (const auto& [name, value] : headers) {
        if (name.compare(lowerCaseName, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

// Exact, case-sensitive match on the first item; use hasQuery to tell a missing key from an empty
// value.
QString HttpRequest::queryValue(const QString& key) const
{
    for (const auto& [name, value] : query) {
        if (name == key)
            return value;
    }
    return {};
}

bool HttpRequest::hasQuery(const QString& key) const
{
    return std::any_of(query.begin(), query.end(), [&](const auto& item) { return item.first == key; });
}

QueryItems HttpRequest::parseQuery(const QByteArray& rawQuery)
{
    QueryItems items;
    // Empty parts are skipped and only the first '=' splits: "a=1&&b&x=y=z" gives (a,1), (b,""),
    // (x,"y=z").
    for (const QByteArray& part : rawQuery.split('&')) {
        if (part.isEmpty())
            continue;
        const qsizetype eq = part.indexOf('=');
        const QByteArray key = eq < 0 ? part : part.left(eq);
        const QByteArray value = eq < 0 ? QByteArray() : part.mid(eq + 1);
        items.append({QString::fromUtf8(QByteArray::fromPercentEncoding(key)),
                      QString::fromUtf8(QByteArray::fromPercentEncoding(value))});
    }
    return items;
}

HttpResponse HttpResponse::json(int status, const QJsonValue& value)
{
    QByteArray body;
    // A QJsonDocument holds only an object or an array, so a scalar is wrapped in an array and the
    // brackets are cut off: 5 becomes "[5]", then "5".
    if (value.isObject())
        body = QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    else if (value.isArray())
        body = QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    else
        body = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    return rawJson(status, body);
}

HttpResponse HttpResponse::rawJson(int status, QByteArray body)
{
    // Every builder but empty gets the JSON content type here.
    HttpResponse response{status, {{"Content-Type", "application/json; charset=utf-8"}}, std::move(body)};
    return response;
}

HttpResponse HttpResponse::empty(int status)
{
    return HttpResponse{status, {}, {}};
}

HttpResponse& HttpResponse::withHeader(QByteArray name, QByteArray value)
{
    // Returns itself so calls can chain onto a builder.
    headers.append({std::move(name), std::move(value)});
    return *this;
}

HttpResponse restError(int status, const QString& code, const QString& message, const QJsonValue& details,
                       const QJsonValue& hint)
{
    // Omitted details or hint become null, so all four fields are always present.
    const auto orNull = [](const QJsonValue& v) { return v.isUndefined() ? QJsonValue(QJsonValue::Null) : v; };
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("code"), code},
                                                  {QStringLiteral("message"), message},
                                                  {QStringLiteral("details"), orNull(details)},
                                                  {QStringLiteral("hint"), orNull(hint)}});
}

// code carries the numeric status, error_code the string code.
HttpResponse authError(int status, const QString& errorCode, const QString& message)
{
    // The current field names, plus the OAuth pair that older clients read.
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("code"), status},
                                                  {QStringLiteral("error_code"), errorCode},
                                                  {QStringLiteral("msg"), message},
                                                  {QStringLiteral("error"), errorCode},
                                                  {QStringLiteral("error_description"), message}});
}

HttpResponse storageError(int status, const QString& error, const QString& message)
{
    // statusCode is the status written as a string, e.g. "404".
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("statusCode"), QString::number(status)},
                                                  {QStringLiteral("error"), error},
                                                  {QStringLiteral("message"), message}});
}

HttpResponse gatewayError(int status, const QString& message)
{
    // Gateway errors carry only a message.
    return HttpResponse::json(status, QJsonObject{{QStringLiteral("message"), message}});
}

} // namespace sapor::gateway
