#pragma once

#include "support/LocalBackend.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QPair>

namespace sapor::test {

struct HttpReply
{
    int status = 0;
    QList<QPair<QByteArray, QByteArray>> headers;
    QByteArray body;

    QJsonDocument json() const { return QJsonDocument::fromJson(body); }
    QJsonObject object() const { return json().object(); }
    QByteArray header(const QByteArray& name) const;
};

// Blocking HTTP calls to the local gateway (each with the `apikey` header), and fresh accounts
// made through its sign-up so tests do not disturb the seeded demo data.
class GatewayClient
{
public:
    GatewayClient();

    HttpReply send(const QByteArray& method, const QString& path, const QByteArray& body = {},
                   const QList<QPair<QByteArray, QByteArray>>& headers = {}, const QByteArray& bearer = {});

    struct Account
    {
        QString id;
        QString email;
        QString password;
        QByteArray accessToken;
        QString refreshToken;
    };
    // Signs up a new nutritionist with a unique address; the session comes back with it.
    Account signUp();

    const LocalBackend& backend() const { return m_backend; }
    // The gateway's data folder inside the backend folder.
    static QString gatewayDataDir();

private:
    LocalBackend m_backend;
};

} // namespace sapor::test
