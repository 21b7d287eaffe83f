/*
 * Provides test doubles for the sync tests: an in-memory REST server, a backend client on a fake
 * transport, a migrated local database in a scratch folder, and builders for rows with their
 * required columns filled. FakeRestServer::answer routes each request by path and method to
 * select, upsert, delete or the RPC handling. It counts requests per table so that `failing` can
 * break exactly the Nth one. Mirror reads back what sync wrote, including the dead-letter
 * bookkeeping.
 */
#include "SyncTestSupport.h"

#include "core/AppError.h"

#include <QCoroTimer>
#include <QJsonDocument>

#include <chrono>

namespace sapor::test {

using namespace std::chrono_literals;

QString tableOf(const HttpRequest& request)
{
    // Takes the last path segment, so an RPC such as rest/v1/rpc/set_patient_goal yields the
    // function name.
    return request.url.path().section(QLatin1Char('/'), -1);
}

QUrlQuery queryOf(const HttpRequest& request)
{
    return QUrlQuery(request.url);
}

namespace {

// The rows of `rows` whose `column` holds `value`, in order.
QJsonArray childrenOf(const QJsonArray& rows, const QString& column, const QString& value)
{
    QJsonArray children;
    for (const QJsonValue& row : rows) {
        if (row[column].toString() == value)
            children.append(row);
    }
    return children;
}

} // namespace

HttpResponse FakeRestServer::answer(const HttpRequest& request)
{
    const QString path = request.url.path();
    // The user check is answered before any counting, so it never uses up a table's request
    // number.
    if (path.endsWith(QLatin1String("auth/v1/user")))
        return jsonResponse(200, QJsonObject{{"id", userId}});
    const QString table = tableOf(request);
    const int seen = ++requestsSeen[table];
    // With failing["meal_items"] = 2, only the second meal_items request gets the 500 timeout
    // error; the first and third go through.
    if (failing.value(table) == seen)
        return pgError("57014", "canceling statement due to statement timeout", 500);
    const QJsonDocument body = QJsonDocument::fromJson(request.body);
    if (path.contains(QLatin1String("/rpc/"))) {
        const QJsonObject args = body.object();
        rpcCalls.append(args);
        // Only the goal call changes server data: it sets the goal on every professional_clients
        // row whose client_id matches.
        if (table == QLatin1String("set_patient_goal")) {
            QJsonArray& relations = tables["professional_clients"];
            for (qsizetype i = 0; i < relations.size(); ++i) {
                QJsonObject relation = relations[i].toObject();
                if (relation["client_id"] == args["p_client_id"]) {
                    relation["goal"] = args["p_goal"];
                    relations[i] = relation;
                }
            }
        }
        return jsonResponse(200, QJsonValue());
    }
    if (request.method == "GET")
        return select(table, request);
    if (request.method == "POST") {
        upsert(table, body.isArray() ? QJsonValue(body.array()) : QJsonValue(body.object()));
        return jsonResponse(201, QJsonValue());
    }
    if (request.method == "DELETE") {
        // Delete filters look like "eq.<id>", so the first three characters are dropped to get the
        // id.
        const QString id = queryOf(request).queryItemValue("id").mid(3);
        QJsonArray& rows = tables[table];
        // The loop walks backwards so that removeAt does not shift rows that have not been checked
        // yet.
        for (qsizetype i = rows.size() - 1; i >= 0; --i) {
            if (rows[i].toObject()["id"].toString() == id)
                rows.removeAt(i);
        }
        return jsonResponse(204, QJsonValue());
    }
    return jsonResponse(405, QJsonValue());
}

HttpResponse FakeRestServer::select(const QString& table, const HttpRequest& request)
{
    const QUrlQuery query = queryOf(request);
    QString after;
    int limit = 1000000;
    QMap<QString, QStringList> within;
    QMap<QString, QString> equal;
    // Parses the filters that are understood; operators not handled here are ignored, and an "eq"
    // filter on is_public is not applied.
    for (const auto& [column, condition] : query.queryItems(QUrl::FullyDecoded)) {
        if (column == "limit")
            limit = condition.toInt();
        else if (column == "id" && condition.startsWith("gt."))
            after = condition.mid(3);
        else if (condition.startsWith("in.("))
            within[column] = condition.mid(4).chopped(1).remove('"').split(',');
        else if (condition.startsWith("eq.") && column != "is_public")
            equal[column] = condition.mid(3);
    }
    QList<QJsonObject> sorted;
    for (const QJsonValue& value : tables.value(table))
        sorted.append(value.toObject());
    // Rows are sorted by id as a string, so "gt." keyset paging steps through them in a stable
    // order.
    std::sort(sorted.begin(), sorted.end(),
              [](const QJsonObject& a, const QJsonObject& b) { return a["id"].toString() < b["id"].toString(); });
    QJsonArray rows;
    for (const QJsonObject& row : sorted) {
        // An empty `after` accepts every row with a non-empty id.
        bool matches = row["id"].toString() > after;
        for (auto it = within.constBegin(); it != within.constEnd(); ++it)
            matches = matches && it.value().contains(row[it.key()].toString());
        for (auto it = equal.constBegin(); it != equal.constEnd(); ++it)
            matches = matches && row[it.key()].toVariant().toString() == it.value();
        // The limit counts only rows that pass the filters, as a page would.
        if (matches && rows.size() < limit)
            rows.append(row);
    }
    if (query.queryItemValue("select", QUrl::FullyDecoded).contains("meal_plan_days("))
        rows = nestedPlans(rows);
    return jsonResponse(200, rows);
}

// Nests each plan's days, each day's meals and each meal's items into the plan, matching children
// by their parent-id column; the lambdas hand each level to the next.
QJsonArray FakeRestServer::nestedPlans(QJsonArray plans) const
{
    const auto nest = [this](const QString& table, const QString& parentColumn, const QString& parentId,
                             const std::function<QJsonObject(QJsonObject)>& below) {
        QJsonArray children;
        for (const QJsonValue& child : childrenOf(tables.value(table), parentColumn, parentId))
            children.append(below(child.toObject()));
        return children;
    };
    for (qsizetype p = 0; p < plans.size(); ++p) {
        QJsonObject plan = plans[p].toObject();
        plan["meal_plan_days"] = nest("meal_plan_days", "meal_plan_id", plan["id"].toString(), [&](QJsonObject day) {
            day["meals"] = nest("meals", "meal_plan_day_id", day["id"].toString(), [&](QJsonObject meal) {
                meal["meal_items"] = nest("meal_items", "meal_id", meal["id"].toString(), [](QJsonObject item) { return item; });
                return meal;
            });
            return day;
        });
        plans[p] = plan;
    }
    return plans;
}

void FakeRestServer::upsert(const QString& table, const QJsonValue& body)
{
    // A single object is wrapped, so POST bodies may be one row or an array.
    const QJsonArray incoming = body.isArray() ? body.toArray() : QJsonArray{body};
    QJsonArray& rows = tables[table];
    for (const QJsonValue& value : incoming) {
        const QJsonObject row = value.toObject();
        qsizetype at = 0;
        while (at < rows.size() && rows[at].toObject()["id"] != row["id"])
            ++at;
        // A new id is appended. An existing row is merged key by key, so columns missing from the
        // incoming row keep their server values.
        if (at == rows.size()) {
            rows.append(row);
            continue;
        }
        QJsonObject merged = rows[at].toObject();
        for (auto it = row.begin(); it != row.end(); ++it)
            merged[it.key()] = it.value();
        rows[at] = merged;
    }
}

std::optional<QJsonObject> FakeRestServer::row(const QString& table, const QString& id) const
{
    for (const QJsonValue& value : tables.value(table)) {
        if (value["id"].toString() == id)
            return value.toObject();
    }
    return std::nullopt;
}

ScriptedBackend::ScriptedBackend()
    : client(BackendSettings{QUrl(QStringLiteral("http://127.0.0.1:9")), QStringLiteral("anon-key")}, transport)
{
    client.setAccessToken(QStringLiteral("user-token"));
    // The catch-all answers 201 with no body for any request that no more specific handler takes.
    transport.onAnyRequest([](const HttpRequest&) { return jsonResponse(201, QJsonValue()); });
    transport.setLatencyMs(0); // answers come through the event loop, as the network's do
}

// `local` is built before `bookkeeping` because the members are declared in that order, and the
// bookkeeping takes the database.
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
    // The table and column names are put into the SQL text, while the values are bound as
    // parameters.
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
    // The result is 1 only when a dead-letter row exists and has a dead time.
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
    // QVariantMap::insert replaces existing keys, so `extra` overrides the defaults, such as
    // {"pending_sync", 0}.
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
