/*
 * Builds backend HTTP requests, sends them through the injected transport and turns answers into
 * JSON values or thrown errors. call runs fetch, which resolves the path against the settings'
 * base URL and adds the apikey, bearer, content and Accept headers. call then sends error statuses
 * to throwResponseError and parses the body, on a worker thread when it is large. rpc is call with
 * a POST under rest/v1/rpc/. The bearer token is read at each fetch, so setAccessToken affects
 * only later requests.
 */
#include "backend/BackendClient.h"

#include "backend/BackendErrors.h"
#include "core/WorkerThread.h"

#include <QCoroFuture>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace sapor {

namespace {

// Both sides are percent-encoded, so '&' or '=' inside a value stays data: ("select","id,name")
// and ("id","eq.5") give select=id%2Cname&id=eq.5.
QByteArray encodedQuery(const QList<QPair<QString, QString>>& items)
{
    QByteArrayList parts;
    for (const auto& [key, value] : items)
        parts.append(QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value));
    return parts.join('&');
}

// The first listed name that holds a string wins, or one that holds a number or boolean turned
// into text (429 gives "429"). Null, missing, object and array values are skipped, and the result
// is empty when none match.
QString textField(const QJsonObject& object, std::initializer_list<const char*> names)
{
    for (const char* name : names) {
        const QJsonValue value = object.value(QLatin1String(name));
        if (value.isString())
            return value.toString();
        if (!value.isNull() && !value.isUndefined() && !value.isObject() && !value.isArray())
            return value.toVariant().toString();
    }
    return {};
}

QString detailsText(const QJsonValue& details)
{
    if (details.isString())
        return details.toString();
    if (details.isObject())
        return QString::fromUtf8(QJsonDocument(details.toObject()).toJson(QJsonDocument::Compact));
    if (details.isArray())
        return QString::fromUtf8(QJsonDocument(details.toArray()).toJson(QJsonDocument::Compact));
    return {};
}

} // namespace

std::optional<QJsonValue> parseJsonValue(const QByteArray& text)
{
    // Wrapping in an array lets the document parser read top-level text and numbers too.
    QJsonParseError error;
    // Example: "42" becomes "[42]", one element; "" gives "[]" and "1,2" gives two elements, and
    // the size check rejects both.
    const QJsonDocument document = QJsonDocument::fromJson('[' + text + ']', &error);
    if (error.error != QJsonParseError::NoError || document.array().size() != 1)
        return std::nullopt;
    return document.array().first();
}

void throwResponseError(const QString& path, const HttpResponse& response)
{
    // A body that is not a JSON object reads as an empty object, so every lookup below falls back
    // to its default message.
    const QJsonObject body = parseJsonValue(response.body).value_or(QJsonValue()).toObject();
    const int status = response.status;
    // The path prefix picks the error shape; REST table and rpc paths match none of the prefixes
    // and reach the BackendError at the end.
    if (path.startsWith(QLatin1String("auth/"))) {
        QString message = textField(body, {"msg", "message", "error_description", "error"});
        if (message.isEmpty())
            message = QStringLiteral("Auth request failed with status %1").arg(status);
        throw BackendException(message, textField(body, {"error_code", "code"}), {}, {}, status);
    }
    if (path.startsWith(QLatin1String("functions/")))
        throw BackendException(QStringLiteral("Edge Function returned a non-2xx status code"),
                               textField(body, {"code"}), {}, {}, status);
    if (path.startsWith(QLatin1String("storage/"))) {
        QString message = textField(body, {"message", "error"});
        if (message.isEmpty())
            message = QStringLiteral("Storage request failed with status %1").arg(status);
        throw BackendException(message, textField(body, {"statusCode", "code"}), {}, {}, status);
    }
    QString message = textField(body, {"message"});
    if (message.isEmpty())
        message = QStringLiteral("Request failed with status %1").arg(status);
    throw BackendError(message, textField(body, {"code"}), detailsText(body.value(QLatin1String("details"))),
                       textField(body, {"hint"}), status);
}

BackendClient::BackendClient(BackendSettings settings, HttpTransport& transport)
    : m_settings(std::move(settings)), m_transport(transport)
{
}

QCoro::Task<HttpResponse> BackendClient::fetch(BackendRequest request)
{
    HttpRequest http;
    http.method = request.method;
    http.url = m_settings.endpoint(request.path);
    if (!request.query.isEmpty())
        http.url.setQuery(QString::fromLatin1(encodedQuery(request.query)), QUrl::StrictMode);
    http.timeoutMs = m_settings.requestTimeoutMs;
    http.headers.append(HttpHeader("apikey", m_settings.anonKey.toUtf8()));
    // A per-request bearer wins over bearerToken(), which is the access token or, when signed out,
    // the anonymous key.
    http.headers.append(HttpHeader("Authorization", "Bearer " + request.bearer.value_or(bearerToken()).toUtf8()));
    if (request.json) {
        http.headers.append(HttpHeader("Content-Type", "application/json"));
        // Objects and arrays go as compact JSON; any other JSON value, strings and numbers
        // included, is sent as the literal null.
        http.body = request.json->isObject() ? QJsonDocument(request.json->toObject()).toJson(QJsonDocument::Compact)
                    : request.json->isArray() ? QJsonDocument(request.json->toArray()).toJson(QJsonDocument::Compact)
                                              : QByteArray("null");
    } else {
        http.body = request.rawBody;
    }
    if (std::none_of(request.headers.cbegin(), request.headers.cend(),
                     [](const auto& header) { return header.first.compare("Accept", Qt::CaseInsensitive) == 0; }))
        http.headers.append(HttpHeader("Accept", "application/json"));
    // Caller headers go after the defaults. NetworkTransport applies them with setRawHeader, which
    // replaces an earlier value of the same name, so a caller's Content-Type overrides the
    // default.
    http.headers.append(request.headers);
    co_return co_await m_transport.send(std::move(http));
}

QCoro::Task<QJsonValue> BackendClient::call(BackendRequest request)
{
    // Copied because the request is moved into fetch.
    const QString path = request.path;
    const HttpResponse response = co_await fetch(std::move(request));
    // Only statuses 200 to 399 pass; 1xx, 4xx and 5xx throw.
    if (response.status >= 400 || response.status < 200)
        throwResponseError(path, response);
    if (response.body.trimmed().isEmpty())
        co_return QJsonValue();
    std::optional<QJsonValue> json;
    // A body of 65536 bytes or more is parsed on a worker thread, and the lambda holds its own
    // copy of the body while this coroutine waits.
    if (response.body.size() < PARSE_ON_WORKER_BYTES) {
        json = parseJsonValue(response.body);
    } else {
        const QFuture<std::optional<QJsonValue>> parsing =
            runOnWorkerThread([body = response.body] { return parseJsonValue(body); });
        json = co_await parsing;
    }
    if (!json)
        throw BackendError(QStringLiteral("The answer is not valid JSON"), {}, {}, {}, response.status);
    co_return *json;
}

QCoro::Task<QJsonValue> BackendClient::rpc(const QString& name, const QJsonObject& args)
{
    BackendRequest request;
    request.method = "POST";
    // Example: name "foo" gives POST rest/v1/rpc/foo with args as the body; the default empty args
    // send {}.
    request.path = QStringLiteral("rest/v1/rpc/") + name;
    request.json = args;
    co_return co_await call(std::move(request));
}

} // namespace sapor
