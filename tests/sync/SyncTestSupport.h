#pragma once

#include "backend/BackendClient.h"
#include "backend/HttpTransport.h"
#include "store/LocalDatabase.h"
#include "store/SyncBookkeeping.h"
#include "support/FakeTransport.h"
#include "support/TempDir.h"

#include <QJsonValue>
#include <QUrlQuery>
#include <QVariantMap>

#include <functional>

namespace sapor::test {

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

// A backend client on the fake transport, which accepts every request no handler answers.
struct ScriptedBackend
{
    ScriptedBackend();
    FakeTransport transport;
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
