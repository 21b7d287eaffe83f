/*
 * Serves PostgREST-style REST requests: handle authenticates the caller, routes "rpc/" resources
 * to a function call and everything else to a table operation, and turns QueryError and PgError
 * into error responses. A table request is parsed from the query string and the Prefer and Accept
 * headers, then built into SQL by SqlBuilder against the cached catalog, with one reload allowed
 * when a name is unknown. The statement runs on a pooled connection through runAsCaller and yields
 * a row count and a JSON array. The method and preferences decide whether that array, a single
 * object or an empty body goes back.
 */
#include "RestApi.h"

#include "JsonRowsScanner.h"
#include "PostgrestQuery.h"
#include "SqlBuilder.h"

#include <QJsonDocument>

namespace sapor::gateway {

namespace {

// Matched as a substring of Accept, so it still applies when other media types are listed beside
// it.
const QByteArray kObjectMediaType = "application/vnd.pgrst.object+json";

struct Preferences
{
    bool returnRepresentation = false;
    Conflict conflict = Conflict::Error;
};

Preferences parsePrefer(const QByteArray& header)
{
    // Defaults: no rows come back and conflicts are errors.
    Preferences prefs;
    for (const QByteArray& raw : header.split(',')) {
        const QByteArray item = raw.trimmed();
        // Items must match exactly after trimming, and unknown ones are ignored. Example:
        // "return=representation, resolution=ignore-duplicates" sets both fields, and of two
        // resolution items the later one wins.
        if (item == "return=representation")
            prefs.returnRepresentation = true;
        else if (item == "resolution=merge-duplicates")
            prefs.conflict = Conflict::MergeDuplicates;
        else if (item == "resolution=ignore-duplicates")
            prefs.conflict = Conflict::IgnoreDuplicates;
    }
    return prefs;
}

HttpResponse toResponse(const QueryError& error)
{
    // Empty details or hint become JSON null in the error body.
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    return restError(error.status, error.code, error.message, orNull(error.details), orNull(error.hint));
}

QueryError invalidBody(const QString& details)
{
    return {400, QStringLiteral("PGRST102"), QStringLiteral("Empty or invalid json"), details};
}

QJsonDocument parseBody(const QByteArray& body)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(body, &error);
    if (error.error != QJsonParseError::NoError)
        throw invalidBody(error.errorString());
    return doc;
}

// The rows of an insert as a JSON array of objects, and the union of their keys in order.
QPair<QByteArray, QStringList> insertRows(const QByteArray& body)
{
    JsonRows rows = scanJsonRows(body);
    if (!rows.error.isEmpty())
        throw invalidBody(rows.error);
    // A single object is wrapped so the builder always gets an array: {"a":1} becomes [{"a":1}].
    return {rows.isArray ? body : '[' + body + ']', std::move(rows.keys)};
}

struct RowsResult
{
    qint64 count = 0;
    QByteArray json;
};

RowsResult runRows(PgConnection& connection, const SqlStatement& statement)
{
    const PgResult result = connection.exec(statement.sql, statement.params);
    // Column 0 of the first row is the row count and column 1 the JSON array; a NULL array becomes
    // an empty byte array.
    return {result.text(0, 0).toLongLong(), result.isNull(0, 1) ? QByteArray() : result.bytes(0, 1)};
}

// With the object media type exactly one row must come back; the array becomes that object.
QByteArray asSingleObject(const RowsResult& rows)
{
    // Example: 0 rows gives 406 with details "The result contains 0 rows".
    if (rows.count != 1) {
        throw QueryError{406, QStringLiteral("PGRST116"),
                         QStringLiteral("JSON object requested, multiple (or no) rows returned"),
                         QStringLiteral("The result contains %1 rows").arg(rows.count)};
    }
    // Drops the outermost brackets, so [{"id":1}] becomes {"id":1}.
    const qsizetype open = rows.json.indexOf('[');
    const qsizetype close = rows.json.lastIndexOf(']');
    return rows.json.mid(open + 1, close - open - 1).trimmed();
}

// Builds with the cached catalog; a name it does not know gets one reload before the refusal.
template <typename Build>
SqlStatement buildWithCatalog(CatalogCache& cache, Build&& build)
{
    // build may run twice, once per catalog, so it must not have effects outside the builder.
    try {
        SqlBuilder builder(*cache.current());
        return build(builder);
    } catch (const QueryError& error) {
        // Only a schema miss is retried; any other refusal propagates unchanged.
        if (!error.schemaMiss)
            throw;
    }
    const auto reloaded = cache.reloadIfStale();
    SqlBuilder builder(*reloaded);
    // A second miss after the reload propagates to the caller.
    return build(builder);
}

} // namespace

int httpStatusForSqlState(const QString& sqlState, bool anonymous)
{
    static const QList<QPair<QString, int>> exact = {
        {QStringLiteral("23503"), 409}, {QStringLiteral("23505"), 409}, {QStringLiteral("25006"), 405},
        {QStringLiteral("P0001"), 400}, {QStringLiteral("42883"), 404}, {QStringLiteral("42P01"), 404},
        {QStringLiteral("42P17"), 500}, {QStringLiteral("53300"), 503}};
    static const QList<QPair<QString, int>> classes = {
        {QStringLiteral("08"), 503}, {QStringLiteral("09"), 500}, {QStringLiteral("0L"), 403},
        {QStringLiteral("0P"), 403}, {QStringLiteral("25"), 500}, {QStringLiteral("28"), 403},
        {QStringLiteral("2D"), 500}, {QStringLiteral("38"), 500}, {QStringLiteral("39"), 500},
        {QStringLiteral("3B"), 500}, {QStringLiteral("40"), 500}, {QStringLiteral("53"), 503},
        {QStringLiteral("54"), 413}, {QStringLiteral("55"), 500}, {QStringLiteral("57"), 500},
        {QStringLiteral("58"), 500}, {QStringLiteral("F0"), 500}, {QStringLiteral("HV"), 500},
        {QStringLiteral("P0"), 500}, {QStringLiteral("XX"), 500}};
    // Checked first. Permission denied gives 401 to anonymous callers, because they could
    // authenticate, and 403 to everyone else.
    if (sqlState == QStringLiteral("42501"))
        return anonymous ? 401 : 403;
    // "PT" codes carry their own status: "PT404" gives 404, while "PT999" or "PTxyz" falls through
    // to the tables below.
    if (sqlState.startsWith(QStringLiteral("PT"))) {
        bool ok = false;
        const int status = sqlState.mid(2).toInt(&ok);
        if (ok && status >= 100 && status <= 599)
            return status;
    }
    // Exact codes come before classes, so "25006" gives 405 rather than class 25's 500, and
    // "P0001" gives 400 rather than P0's 500.
    for (const auto& [code, status] : exact) {
        if (sqlState == code)
            return status;
    }
    for (const auto& [prefix, status] : classes) {
        if (sqlState.startsWith(prefix))
            return status;
    }
    // Anything unlisted, such as "22P02", is a 400.
    return 400;
}

HttpResponse restErrorFromDatabase(const PgError& error, const Caller& caller)
{
    const auto orNull = [](const QString& text) { return text.isEmpty() ? QJsonValue() : QJsonValue(text); };
    // The caller counts as anonymous only when its role is exactly "anon".
    return restError(httpStatusForSqlState(error.sqlState, caller.role == QStringLiteral("anon")), error.sqlState,
                     error.message, orNull(error.detail), orNull(error.hint));
}

RestApi::RestApi(PgPool& pool, CatalogCache& catalog, const AccessControl& access)
    : m_pool(pool), m_catalog(catalog), m_access(access)
{
}

HttpResponse RestApi::handle(const HttpRequest& request, const QString& resource)
{
    // Runs outside the try, so its exceptions are not turned into REST errors here.
    const Caller caller = m_access.authenticate(request, ApiStyle::Rest);
    try {
        if (resource.startsWith(QStringLiteral("rpc/")))
            return handleRpc(request, caller, resource.mid(4));
        return handleTable(request, caller, resource);
    } catch (const QueryError& error) {
        return toResponse(error);
    } catch (const PgError& error) {
        return restErrorFromDatabase(error, caller);
    }
}

HttpResponse RestApi::handleTable(const HttpRequest& request, const Caller& caller, const QString& table)
{
    const ParsedQuery query = parsePostgrestQuery(request.query);
    const Preferences prefs = parsePrefer(request.header("prefer"));
    const bool singleObject = request.header("accept").contains(kObjectMediaType);
    const QByteArray& method = request.method;

    // Updates and deletes with no filter at all are refused before any SQL is built, e.g. 400
    // "UPDATE requires a WHERE clause".
    if ((method == "PATCH" || method == "DELETE") && query.where.children.isEmpty()) {
        throw QueryError{400, QStringLiteral("21000"),
                         QStringLiteral("%1 requires a WHERE clause").arg(QString::fromLatin1(method == "PATCH" ? "UPDATE" : "DELETE"))};
    }

    SqlStatement statement;
    int successStatus = 200;
    bool returnRows = true;
    if (method == "GET" || method == "HEAD") {
        // Reads are capped at kMaxRows; HEAD builds the same query as GET.
        statement = buildWithCatalog(m_catalog, [&](SqlBuilder& b) { return b.select(table, query, kMaxRows); });
    } else if (method == "POST") {
        const auto [rows, keys] = insertRows(request.body);
        // A columns query parameter overrides the keys found in the body.
        const QStringList columns = query.columns.isEmpty() ? keys : query.columns;
        if (columns.isEmpty())
            throw invalidBody(QStringLiteral("no columns to insert"));
        // Inserts answer 201, with rows only when return=representation is asked for.
        returnRows = prefs.returnRepresentation;
        successStatus = 201;
        statement = buildWithCatalog(m_catalog, [&](SqlBuilder& b) {
            return b.insert(table, query, rows, columns, prefs.conflict, returnRows);
        });
    } else if (method == "PATCH") {
        const QJsonDocument doc = parseBody(request.body);
        // The body's keys name the columns to set, and the raw body goes to the builder unchanged.
        if (!doc.isObject() || doc.object().isEmpty())
            throw invalidBody(QStringLiteral("expected an object with the columns to change"));
        returnRows = prefs.returnRepresentation;
        successStatus = returnRows ? 200 : 204;
        statement = buildWithCatalog(m_catalog, [&](SqlBuilder& b) {
            return b.update(table, query, request.body, doc.object().keys(), returnRows);
        });
    } else if (method == "DELETE") {
        returnRows = prefs.returnRepresentation;
        successStatus = returnRows ? 200 : 204;
        statement = buildWithCatalog(m_catalog, [&](SqlBuilder& b) { return b.remove(table, query, returnRows); });
    } else {
        // Example: PUT gives 405 PGRST117.
        return restError(405, QStringLiteral("PGRST117"),
                         QStringLiteral("Unsupported HTTP method: %1").arg(QString::fromLatin1(method)));
    }

    // Reached only after parsing and building succeed, so refused requests never take a
    // connection.
    auto lease = m_pool.acquire();
    const QByteArray body = runAsCaller(*lease, caller, [&](PgConnection& connection) {
        const RowsResult rows = runRows(connection, statement);
        // Without return=representation the rows are discarded and the single-object check is
        // skipped.
        if (!returnRows)
            return QByteArray();
        return singleObject ? asSingleObject(rows) : rows.json;
    });
    if (!returnRows)
        return HttpResponse::empty(successStatus);
    // HEAD runs the query and keeps its status but sends an empty body.
    HttpResponse response = HttpResponse::rawJson(successStatus, method == "HEAD" ? QByteArray() : body);
    return response;
}

HttpResponse RestApi::handleRpc(const HttpRequest& request, const Caller& caller, const QString& name)
{
    // A blank body means a call with no arguments.
    const QJsonDocument doc = request.body.trimmed().isEmpty() ? QJsonDocument(QJsonObject()) : parseBody(request.body);
    if (!doc.isObject())
        throw invalidBody(QStringLiteral("expected an object of named arguments"));
    const QJsonObject args = doc.object();

    // Example: for f(a, b with a default), {"a":1} matches, while {"b":1} (a is missing) and
    // {"a":1,"c":2} (c is unknown) do not.
    const auto resolve = [&](const Catalog& catalog) -> std::optional<FunctionInfo> {
        const FunctionInfo* function = catalog.function(name);
        if (!function)
            return std::nullopt;
        for (const QString& key : args.keys()) {
            if (std::none_of(function->args.begin(), function->args.end(),
                             [&](const FunctionArg& arg) { return arg.name == key; }))
                return std::nullopt;
        }
        for (const FunctionArg& arg : function->args) {
            if (!arg.hasDefault && !args.contains(arg.name))
                return std::nullopt;
        }
        return *function;
    };
    auto catalog = m_catalog.current();
    auto function = resolve(*catalog);
    // Wrong argument names fail resolution the same way an unknown function does, so both lead to
    // one reloadIfStale before the 404.
    if (!function) {
        catalog = m_catalog.reloadIfStale();
        function = resolve(*catalog);
    }
    if (!function) {
        QStringList names = args.keys();
        throw QueryError{404, QStringLiteral("PGRST202"),
                         QStringLiteral("Could not find the function public.%1(%2) in the schema cache")
                             .arg(name, names.join(QStringLiteral(", "))),
                         QStringLiteral("Searched for the function public.%1 with the given named arguments").arg(name)};
    }
    // Built with the same catalog snapshot the function was resolved from.
    const SqlStatement statement = SqlBuilder(*catalog).call(*function, args);
    auto lease = m_pool.acquire();
    const QByteArray body = runAsCaller(*lease, caller, [&](PgConnection& connection) {
        const PgResult result = connection.exec(statement.sql, statement.params);
        // A SQL NULL result is sent as the JSON literal null.
        return result.isNull(0, 0) ? QByteArray("null") : result.bytes(0, 0);
    });
    // Void functions still run but answer 204 with no body.
    if (function->returnsVoid)
        return HttpResponse::empty(204);
    return HttpResponse::rawJson(200, body);
}

} // namespace sapor::gateway
