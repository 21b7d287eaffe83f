#pragma once

#include <QString>
#include <QUrl>

namespace sapor {

// Where the backend lives and the key every request carries.
struct BackendSettings
{
    QUrl baseUrl;
    QString anonKey;
    int requestTimeoutMs = 30000;

    // From the build-time configuration (SAPOR_BACKEND_URL, SAPOR_ANON_KEY).
    static BackendSettings fromConfig();

    // "sb-" + the first DNS label of the base URL's host + "-auth-token".
    QString sessionStorageKey() const;
    // The provider sign-in's verifier, kept beside the session.
    QString codeVerifierKey() const { return sessionStorageKey() + QStringLiteral("-code-verifier"); }

    // The base URL joined with a path such as "rest/v1/profiles".
    QUrl endpoint(const QString& path) const;
};

} // namespace sapor
