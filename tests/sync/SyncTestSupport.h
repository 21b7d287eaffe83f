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
    // A request it holds is answered at once, but the answer is handed over only at the next
    // release().
    std::function<bool(const HttpRequest&)> hold;
    void release() { ++m_releases; }
    // The server handles a request it cuts, but the connection drops before the answer arrives.
    std::function<bool(const HttpRequest&)> cut;

private:
    int m_releases = 0;
};

HttpResponse jsonReply(int status, const QJsonValue& body);
// A PostgREST error body with the given SQLSTATE.
HttpResponse pgError(const QString& code, const QString& message = QStringLiteral("refused"), int status = 400);

// The table a REST request addresses ("meal_items" for rest/v1/meal_items).
QString tableOf(const HttpRequest& request);
QUrlQuery queryOf(const HttpRequest& request);

// A small in-memory stand-in for the REST interface the sync engine speaks: keyset selects with
// "eq", "in" and "gt" filters (the nested meal-plan select included), upserts on id, deletes by
// id, the goal call and the user check. `failing` makes a table's Nth request (1-based) fail.
struct FakeRestServer
{
    QString userId = QStringLiteral("pro-1");
    QMap<QString, QJsonArray> tables;
    QMap<QString, int> failing;
    QMap<QString, int> requestsSeen;
    QList<QJsonObject> rpcCalls; // every call's arguments, in arrival order

    HttpResponse answer(const HttpRequest& request);
    // The server's row of the table with the id, if any.
    std::optional<QJsonObject> row(const QString& table, const QString& id) const;

private:
    HttpResponse select(const QString& table, const HttpRequest& request);
    QJsonArray nestedPlans(QJsonArray plans) const;
    void upsert(const QString& table, const QJsonValue& body);
};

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
