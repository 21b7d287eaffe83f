#pragma once

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>

namespace sapor::gateway {

using QueryItems = QList<QPair<QString, QString>>;

// A request as the handlers see it: the path without its query, the decoded query items in
// their order (keys may repeat), headers by lower-case name.
struct HttpRequest
{
    QByteArray method;
    QString path;
    QueryItems query;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QByteArray header(const QByteArray& lowerCaseName) const;
    QString queryValue(const QString& key) const;
    bool hasQuery(const QString& key) const;

    // Splits a raw query string on '&' and '=', percent-decoding each part ('+' stays '+').
    static QueryItems parseQuery(const QByteArray& rawQuery);
};

struct HttpResponse
{
    int status = 200;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    static HttpResponse json(int status, const QJsonValue& value);
    static HttpResponse rawJson(int status, QByteArray body);
    static HttpResponse empty(int status);
    HttpResponse& withHeader(QByteArray name, QByteArray value);
};

// Error bodies in the shapes each platform service uses.
HttpResponse restError(int status, const QString& code, const QString& message, const QJsonValue& details = {},
                       const QJsonValue& hint = {});
HttpResponse authError(int status, const QString& errorCode, const QString& message);
HttpResponse storageError(int status, const QString& error, const QString& message);
HttpResponse gatewayError(int status, const QString& message);

// Thrown by handlers to answer with an error response.
struct HttpFailure
{
    HttpResponse response;
};

} // namespace sapor::gateway
