/*
 * Assembles PostgREST-style request descriptions. A static factory picks the HTTP method and the
 * table path, and chained methods add filter and paging query pairs to the request. Then request()
 * produces the final BackendRequest. Order terms and Prefer directives are kept apart and merged
 * only in request(), so several order() or returning() calls end up as one comma-joined parameter
 * or header. Values inside in() and anyOf() lists are double-quoted and escaped, while plain
 * filter values are appended as given.
 */
#include "backend/PostgrestQuery.h"

namespace sapor {

namespace {

// A value inside a list or logic tree, where , . : ( ) are syntax: always double-quoted.
QString quoted(QString value)
{
    // Backslashes are doubled before quotes are escaped, because in the other order the backslash
    // added for each quote would itself be doubled. For example, a"b becomes "a\"b".
    value.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    value.replace(QLatin1Char('"'), QStringLiteral("\\\""));
    return QLatin1Char('"') + value + QLatin1Char('"');
}

} // namespace

PostgrestQuery::PostgrestQuery(QByteArray method, const QString& table)
{
    m_request.method = std::move(method);
    // Every query targets rest/v1/ followed by the table; filters and paging only add query pairs
    // to this path.
    m_request.path = QStringLiteral("rest/v1/") + table;
}

PostgrestQuery PostgrestQuery::select(const QString& table, const QString& columns)
{
    PostgrestQuery query("GET", table);
    query.m_request.query.append({QStringLiteral("select"), columns});
    return query;
}

PostgrestQuery PostgrestQuery::insert(const QString& table, const QJsonValue& rows)
{
    PostgrestQuery query("POST", table);
    query.m_request.json = rows;
    return query;
}

PostgrestQuery PostgrestQuery::upsert(const QString& table, const QJsonValue& rows, const QString& onConflict)
{
    PostgrestQuery query = insert(table, rows);
    query.m_request.query.append({QStringLiteral("on_conflict"), onConflict});
    // This directive lives in m_prefer, so a later returning() call joins it in the same Prefer
    // header.
    query.m_prefer.append(QStringLiteral("resolution=merge-duplicates"));
    return query;
}

PostgrestQuery PostgrestQuery::update(const QString& table, const QJsonObject& values)
{
    PostgrestQuery query("PATCH", table);
    query.m_request.json = values;
    return query;
}

PostgrestQuery PostgrestQuery::remove(const QString& table)
{
    return PostgrestQuery("DELETE", table);
}

PostgrestQuery& PostgrestQuery::filter(const QString& column, const char* op, const QString& value)
{
    // Plain filters append the value as given after "op.", so eq("id", "42") adds id=eq.42; only
    // in() and anyOf() quote their values.
    m_request.query.append({column, QString::fromLatin1(op) + QLatin1Char('.') + value});
    return *this;
}

PostgrestQuery& PostgrestQuery::in(const QString& column, const QStringList& values)
{
    QStringList items;
    for (const QString& value : values)
        items.append(quoted(value));
    m_request.query.append({column, QStringLiteral("in.(") + items.join(QLatin1Char(',')) + QLatin1Char(')')});
    return *this;
}

PostgrestQuery& PostgrestQuery::is(const QString& column, IsValue value)
{
    // The array is indexed by the enum's value, so its order must match IsValue: Null, True,
    // False.
    static const char* const names[] = {"null", "true", "false"};
    return filter(column, "is", QString::fromLatin1(names[static_cast<int>(value)]));
}

PostgrestQuery& PostgrestQuery::anyOf(const QList<Condition>& conditions)
{
    QStringList parts;
    for (const Condition& condition : conditions)
        parts.append(condition.column + QLatin1Char('.') + condition.op + QLatin1Char('.') + quoted(condition.value));
    m_request.query.append({QStringLiteral("or"), QLatin1Char('(') + parts.join(QLatin1Char(',')) + QLatin1Char(')')});
    return *this;
}

PostgrestQuery& PostgrestQuery::order(const QString& column, bool ascending, Nulls nulls)
{
    QString term = column + (ascending ? QStringLiteral(".asc") : QStringLiteral(".desc"));
    if (nulls == Nulls::First)
        term += QStringLiteral(".nullsfirst");
    else if (nulls == Nulls::Last)
        term += QStringLiteral(".nullslast");
    // Terms are joined only in request(), so order("a").order("b", false) yields
    // order=a.asc,b.desc.
    m_order.append(term);
    return *this;
}

PostgrestQuery& PostgrestQuery::limit(int count)
{
    m_request.query.append({QStringLiteral("limit"), QString::number(count)});
    return *this;
}

PostgrestQuery& PostgrestQuery::offset(int count)
{
    m_request.query.append({QStringLiteral("offset"), QString::number(count)});
    return *this;
}

PostgrestQuery& PostgrestQuery::single()
{
    m_request.headers.append(HttpHeader("Accept", "application/vnd.pgrst.object+json"));
    return *this;
}

PostgrestQuery& PostgrestQuery::returning(Returning mode)
{
    m_prefer.append(mode == Returning::Representation ? QStringLiteral("return=representation")
                                                : QStringLiteral("return=minimal"));
    return *this;
}

BackendRequest PostgrestQuery::request() const
{
    // This works on a copy, so calling request() twice does not append the order or Prefer entries
    // again.
    BackendRequest request = m_request;
    if (!m_order.isEmpty())
        request.query.append({QStringLiteral("order"), m_order.join(QLatin1Char(','))});
    if (!m_prefer.isEmpty())
        request.headers.append(HttpHeader("Prefer", m_prefer.join(QLatin1Char(',')).toUtf8()));
    return request;
}

} // namespace sapor
