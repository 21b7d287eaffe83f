#include "SyncTestSupport.h"

#include <QCoroTimer>
#include <QJsonDocument>

#include <chrono>

namespace sapor::test {

using namespace std::chrono_literals;

ScriptedTransport::ScriptedTransport(Handler h) : handler(std::move(h)) {}

QCoro::Task<HttpResponse> ScriptedTransport::send(HttpRequest request)
{
    requests.append(request);
    co_await QCoro::sleepFor(0ms);
    while (hang)
        co_await QCoro::sleepFor(50ms);
    co_return handler ? handler(request) : jsonReply(201, QJsonValue());
}

HttpResponse jsonReply(int status, const QJsonValue& body)
{
    HttpResponse response;
    response.status = status;
    response.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
    if (body.isArray())
        response.body = QJsonDocument(body.toArray()).toJson(QJsonDocument::Compact);
    else if (body.isObject())
        response.body = QJsonDocument(body.toObject()).toJson(QJsonDocument::Compact);
    return response;
}

HttpResponse pgError(const QString& code, const QString& message, int status)
{
    return jsonReply(status, QJsonObject{{"code", code}, {"message", message}, {"details", QJsonValue()}, {"hint", QJsonValue()}});
}

QString tableOf(const HttpRequest& request)
{
    return request.url.path().section(QLatin1Char('/'), -1);
}

QUrlQuery queryOf(const HttpRequest& request)
{
    return QUrlQuery(request.url);
}

ScriptedBackend::ScriptedBackend()
    : client(BackendSettings{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon-key")}, transport)
{
    client.setAccessToken(QStringLiteral("user-token"));
}

Mirror::Mirror() : local(dir.path(QStringLiteral("mealwright.db"))), bookkeeping(local)
{
    if (!local.initializeDatabase())
        throw std::runtime_error("the test mirror could not be initialised");
}

void Mirror::insert(const QString& table, const QVariantMap& values)
{
    QStringList columns;
    QStringList marks;
    QVariantList params;
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        columns.append(QLatin1Char('"') + it.key() + QLatin1Char('"'));
        marks.append(QStringLiteral("?"));
        params.append(it.value());
    }
    db().execute(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)").arg(table, columns.join(','), marks.join(',')), params);
}

std::optional<Row> Mirror::row(const QString& table, const QString& id)
{
    return db().queryFirst(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), {id});
}

int Mirror::count(const QString& table)
{
    return db().queryValue(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table)).toInt();
}

int Mirror::attempts(const QString& table, const QString& id)
{
    return db().queryValue(QStringLiteral("SELECT attempts FROM sync_dead_letters WHERE table_name = ? AND row_id = ?"),
                           {table, id})
        .toInt();
}

bool Mirror::isDead(const QString& table, const QString& id)
{
    return db().queryValue(QStringLiteral("SELECT dead_at IS NOT NULL FROM sync_dead_letters WHERE table_name = ? AND "
                                          "row_id = ?"),
                           {table, id})
               .toInt()
        == 1;
}

QVariantMap planRow(const QString& id, const QString& professionalId, QVariantMap extra)
{
    QVariantMap row{{"id", id},           {"professional_id", professionalId}, {"name", "Plan " + id},
                    {"created_at", 1700000000}, {"updated_at", 1700000000},     {"pending_sync", 1}};
    row.insert(extra);
    return row;
}

QVariantMap mealItemRow(const QString& id, const QString& mealId, QVariantMap extra)
{
    QVariantMap row{{"id", id}, {"meal_id", mealId}, {"food_id", "food-1"}, {"quantity", 100}, {"pending_sync", 1}};
    row.insert(extra);
    return row;
}

} // namespace sapor::test
