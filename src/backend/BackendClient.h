#pragma once

#include "backend/BackendRequest.h"
#include "backend/BackendSettings.h"
#include "backend/HttpTransport.h"

#include <QCoroTask>
#include <QJsonObject>
#include <QJsonValue>

namespace sapor {

// Sends requests to the backend with the connection headers: `apikey` with the anonymous key
// and a bearer token (the session's access token, or the anonymous key while signed out).
class BackendClient
{
public:
    BackendClient(BackendSettings settings, HttpTransport& transport);

    const BackendSettings& settings() const { return m_settings; }

    // An empty token means nobody is signed in.
    void setAccessToken(const QString& token) { m_accessToken = token; }
    QString bearerToken() const { return m_accessToken.isEmpty() ? m_settings.anonKey : m_accessToken; }

    // The raw answer, whatever its status. Throws NetworkError.
    QCoro::Task<HttpResponse> fetch(BackendRequest request);

    // Answers at least this long are parsed on a worker thread, so a large page never holds up
    // the event loop.
    static constexpr qsizetype PARSE_ON_WORKER_BYTES = 64 * 1024;

    // The answer's JSON (null for an empty body). An error status throws BackendError, or
    // BackendException for the Auth, Storage and Edge Functions interfaces; an answer that is
    // not JSON throws BackendError. Throws NetworkError.
    QCoro::Task<QJsonValue> call(BackendRequest request);

    // A server function: POST rest/v1/rpc/<name> with the named arguments.
    QCoro::Task<QJsonValue> rpc(const QString& name, const QJsonObject& args = {});

private:
    BackendSettings m_settings;
    HttpTransport& m_transport;
    QString m_accessToken;
};

// Reads any JSON value (objects, arrays, text, numbers); nothing when the text is not JSON.
std::optional<QJsonValue> parseJsonValue(const QByteArray& text);

// The error an answer with an error status stands for.
[[noreturn]] void throwResponseError(const QString& path, const HttpResponse& response);

} // namespace sapor
