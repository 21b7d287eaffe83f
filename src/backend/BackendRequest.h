#pragma once

#include "backend/HttpTransport.h"

#include <QByteArray>
#include <QJsonValue>
#include <QList>
#include <QPair>
#include <QString>
#include <optional>

namespace sapor {

// One request to the backend, before the connection headers are added. Query values are raw
// text: they are percent-encoded when the request is sent, so no value can add a parameter.
struct BackendRequest
{
    QByteArray method = "GET";
    QString path;  // under the base URL, starting with the interface root ("rest/v1/profiles")
    QList<QPair<QString, QString>> query;
    std::optional<QJsonValue> json;  // sent as application/json
    QByteArray rawBody;              // sent as is when there is no JSON body
    QList<HttpHeader> headers;
    // Sent instead of the current bearer token: a token checked before it is installed.
    std::optional<QString> bearer;
};

} // namespace sapor
