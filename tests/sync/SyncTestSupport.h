#pragma once

#include "backend/BackendClient.h"
#include "backend/HttpTransport.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"
#include "support/TempDir.h"

#include <QJsonValue>
#include <QUrlQuery>
#include <QVariantMap>

#include <functional>

namespace sapor::test {

// Answers requests from a handler, one event-loop turn later, and records every request.
class ScriptedTransport final : public HttpTransport
{
public:
    using Handler = std::function<HttpResponse(const HttpRequest&)>;

    explicit ScriptedTransport(Handler handler = {});
    QCoro::Task<HttpResponse> send(HttpRequest request) override;

    Handler handler;
    QList<HttpRequest> requests;
    // While set, requests never get an answer.
    bool hang = false;
};

HttpResponse jsonReply(int status, const QJsonValue& body);
// A PostgREST error body with the given SQLSTATE.
HttpResponse pgError(const QString& code, const QString& message = QStringLiteral("refused"), int status = 400);

// The table a REST request addresses ("meal_items" for rest/v1/meal_items).
QString tableOf(const HttpRequest& request);
QUrlQuery queryOf(const HttpRequest& request);

// A backend client on a scripted transport.
struct ScriptedBackend
{
    ScriptedBackend();
    ScriptedTransport transport;
    BackendClient client;
};

// A migrated mirror in a scratch folder.
class Mirror
{
public:
    Mirror();
    Database& db() { return local.database(); }
    void insert(const QString& table, const QVariantMap& values);
    std::optional<Row> row(const QString& table, const QString& id);
    int count(const QString& table);
    // The attempt count of a row's failure record (0 when none) and whether it is dead.
    int attempts(const QString& table, const QString& id);
    bool isDead(const QString& table, const QString& id);

    TempDir dir;
    LocalDatabase local;
    SyncBookkeeping bookkeeping;
};

// Row helpers with the not-null columns filled in; `extra` overrides.
QVariantMap planRow(const QString& id, const QString& professionalId, QVariantMap extra = {});
QVariantMap mealItemRow(const QString& id, const QString& mealId, QVariantMap extra = {});

} // namespace sapor::test
