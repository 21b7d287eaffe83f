/*
 * Builds Postgres statements for the REST layer from a parsed query and the catalog. Each table
 * and column name is looked up before it is quoted. Each request value is appended to m_params and
 * referenced as $n, so the list grows in the order placeholders appear. Reads wrap the row query
 * in an outer select that answers a count and a JSON array. Writes run as a CTE whose returned
 * rows pass through the same projection in wrapResult. Embeds nest correlated subqueries with
 * aliases t1, t2 and so on beside the root alias t0.
 */
#include "SqlBuilder.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace sapor::gateway {

// Doubles each embedded double quote and wraps the whole name in quotes, so a"b becomes "a""b" and
// can only be read as one identifier.
QByteArray quoteIdentifier(const QString& name)
{
    QByteArray quoted = name.toUtf8();
    quoted.replace('"', "\"\"");
    return '"' + quoted + '"';
}

namespace {

QByteArray qualified(const QString& table) { return "\"public\"." + quoteIdentifier(table); }

// Any operator not listed, ilike included, falls through to ilike.
QByteArray comparison(const QString& op)
{
    if (op == QStringLiteral("eq")) return " = ";
    if (op == QStringLiteral("neq")) return " <> ";
    if (op == QStringLiteral("gt")) return " > ";
    if (op == QStringLiteral("gte")) return " >= ";
    if (op == QStringLiteral("lt")) return " < ";
    if (op == QStringLiteral("lte")) return " <= ";
    if (op == QStringLiteral("like")) return " like ";
    return " ilike ";
}

// A Postgres array literal of text items: {"a","b"}.
QByteArray arrayLiteral(const QStringList& items)
{
    // Backslashes are escaped before quotes so that the added escape backslashes are not doubled
    // again. The item a"b gives {"a\"b"}, and an empty list gives {}.
    QByteArray literal = "{";
    for (qsizetype i = 0; i < items.size(); ++i) {
        QByteArray item = items[i].toUtf8();
        item.replace('\\', "\\\\").replace('"', "\\\"");
        literal += (i ? ",\"" : "\"") + item + '"';
    }
    return literal + '}';
}

// Converts one JSON argument to the text Postgres expects for the declared type; null and
// undefined give an empty optional.
PgParam jsonToParam(const QJsonValue& value, const QString& type)
{
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return std::nullopt;
    case QJsonValue::Bool:
        return value.toBool() ? QByteArray("true") : QByteArray("false");
    case QJsonValue::String:
        return value.toString().toUtf8();
    case QJsonValue::Double:
        // Numbers are printed by serialising a one-item JSON array and cutting off the brackets:
        // 3.5 becomes "[3.5]", then "3.5".
        return QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    case QJsonValue::Array:
        // Only a declared type ending in [] turns a JSON array into a Postgres array literal, and
        // each non-string item goes through this function again. Other arrays, and all objects,
        // are bound as compact JSON text.
        if (type.endsWith(QStringLiteral("[]"))) {
            QStringList items;
            for (const QJsonValue& item : value.toArray())
                items.append(item.isString() ? item.toString() : QString::fromUtf8(*jsonToParam(item, {})));
            return arrayLiteral(items);
        }
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    case QJsonValue::Object:
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    }
    return std::nullopt;
}

} // namespace

SqlBuilder::SqlBuilder(const Catalog& catalog) : m_catalog(catalog) {}

const TableInfo& SqlBuilder::requireTable(const QString& name) const
{
    const TableInfo* table = m_catalog.table(name);
    if (!table) {
        throw QueryError{404, QStringLiteral("PGRST205"),
                         QStringLiteral("Could not find the table 'public.%1' in the schema cache").arg(name),
                         {}, {}, true};
    }
    return *table;
}

// Returns the 1-based placeholder of the value just appended: the third value bound yields $3.
QByteArray SqlBuilder::param(PgParam value)
{
    m_params.append(std::move(value));
    return '$' + QByteArray::number(m_params.size());
}

// Rejects, with 42703, any name the catalog does not list for this table, before quoting it.
QByteArray SqlBuilder::checkedName(const TableInfo& table, const QString& name) const
{
    if (!table.hasColumn(name)) {
        throw QueryError{400, QStringLiteral("42703"),
                         QStringLiteral("column %1.%2 does not exist").arg(table.name, name), {}, {}, true};
    }
    return quoteIdentifier(name);
}

QByteArray SqlBuilder::column(const TableInfo& table, const QString& alias, const QString& name) const
{
    return alias.toUtf8() + '.' + checkedName(table, name);
}

// An empty select list means all columns of the alias. Each column or embed is renamed to its
// alias, or to its own name when it has none.
QByteArray SqlBuilder::projection(const TableInfo& table, const QString& alias, const QList<SelectItem>& items)
{
    if (items.isEmpty())
        return alias.toUtf8() + ".*";
    QByteArrayList parts;
    for (const SelectItem& item : items) {
        switch (item.kind) {
        case SelectItem::Kind::Star:
            parts.append(alias.toUtf8() + ".*");
            break;
        case SelectItem::Kind::Column:
            parts.append(column(table, alias, item.name) + " as "
                         + quoteIdentifier(item.alias.isEmpty() ? item.name : item.alias));
            break;
        case SelectItem::Kind::Embed:
            parts.append(embed(table, alias, item) + " as "
                         + quoteIdentifier(item.alias.isEmpty() ? item.name : item.alias));
            break;
        }
    }
    return parts.join(", ");
}

QByteArray SqlBuilder::embed(const TableInfo& parent, const QString& parentAlias, const SelectItem& item)
{
    // Exactly one foreign key must link the two tables. None, or a self-reference, is rejected
    // with PGRST200; several are rejected with status 300 and PGRST201.
    const TableInfo& child = requireTable(item.name);
    const QList<ForeignKey> keys = m_catalog.foreignKeysBetween(parent.name, child.name);
    if (keys.isEmpty() || parent.name == child.name) {
        throw QueryError{400, QStringLiteral("PGRST200"),
                         QStringLiteral("Could not find a relationship between '%1' and '%2' in the schema cache")
                             .arg(parent.name, child.name),
                         {}, {}, true};
    }
    if (keys.size() > 1) {
        throw QueryError{300, QStringLiteral("PGRST201"),
                         QStringLiteral("Could not embed because more than one relationship was found for '%1' "
                                        "and '%2'")
                             .arg(parent.name, child.name)};
    }
    const ForeignKey& key = keys.first();
    // Each embed takes the next counter value, so nested and sibling embeds get distinct aliases
    // that never clash with the root t0.
    const QString alias = QStringLiteral("t%1").arg(++m_aliasCounter);
    const bool toMany = key.table == child.name;  // the child references the parent
    QByteArrayList joins;
    for (qsizetype i = 0; i < key.columns.size(); ++i) {
        // Pairs the key columns to correlate the child with the parent. For items.order_id
        // referencing orders.id, with orders as the parent, toMany is true and the join reads
        // t1."order_id" = t0."id".
        const QString& childColumn = toMany ? key.columns[i] : key.referencedColumns[i];
        const QString& parentColumn = toMany ? key.referencedColumns[i] : key.columns[i];
        joins.append(column(child, alias, childColumn) + " = " + column(parent, parentAlias, parentColumn));
    }
    const QByteArray inner = "select " + projection(child, alias, item.children) + " from " + qualified(child.name)
                             + ' ' + alias.toUtf8() + " where " + joins.join(" and ");
    const QByteArray rowAlias = "_" + alias.toUtf8();
    // A to-many embed yields a JSON array, which is empty when nothing matches. A to-one embed
    // yields a single object, or null when no row matches.
    if (toMany)
        return "(select coalesce(json_agg(" + rowAlias + "), '[]') from (" + inner + ") " + rowAlias + ")";
    return "(select row_to_json(" + rowAlias + ") from (" + inner + ") " + rowAlias + ")";
}

QByteArray SqlBuilder::condition(const TableInfo& table, const QString& alias, const Condition& node)
{
    QByteArray sql;
    if (node.kind == Condition::Kind::Leaf) {
        const Filter& filter = node.filter;
        const QByteArray target = column(table, alias, filter.column);
        // The whole list is bound as one text-array parameter compared with = any, so an empty
        // list matches no row.
        if (filter.op == QStringLiteral("in"))
            sql = target + " = any(" + param(arrayLiteral(filter.list)) + ")";
        else if (filter.op == QStringLiteral("is"))
            sql = target + " is " + filter.value.toUtf8();  // one of four keywords, checked by the parser
        else if (filter.op == QStringLiteral("like") || filter.op == QStringLiteral("ilike"))
            sql = target + comparison(filter.op) + param(QString(filter.value).replace(QLatin1Char('*'), QLatin1Char('%')).toUtf8());
        else
            sql = target + comparison(filter.op) + param(filter.value.toUtf8());
    } else {
        QByteArrayList parts;
        for (const Condition& child : node.children)
            parts.append(condition(table, alias, child));
        const QByteArray glue = node.kind == Condition::Kind::And ? " and " : " or ";
        // An empty group takes the identity of its connective: true for and, false for or. Any
        // negated node, leaf or group, is wrapped in not (...).
        sql = parts.isEmpty() ? QByteArray(node.kind == Condition::Kind::And ? "true" : "false")
                              : '(' + parts.join(glue) + ')';
    }
    return node.negated ? "not (" + sql + ")" : sql;
}

QByteArray SqlBuilder::whereClause(const TableInfo& table, const QString& alias, const ParsedQuery& query)
{
    return query.where.children.isEmpty() ? QByteArray() : " where " + condition(table, alias, query.where);
}

SqlStatement SqlBuilder::select(const QString& tableName, const ParsedQuery& query, int maxRows)
{
    const TableInfo& table = requireTable(tableName);
    const QString alias = QStringLiteral("t0");
    QByteArray sql = "select " + projection(table, alias, query.select) + " from " + qualified(table.name) + " t0"
                     + whereClause(table, alias, query);
    if (!query.order.isEmpty()) {
        QByteArrayList terms;
        for (const OrderTerm& term : query.order) {
            QByteArray text = column(table, alias, term.column) + (term.descending ? " desc" : " asc");
            if (term.nullsFirst)
                text += *term.nullsFirst ? " nulls first" : " nulls last";
            terms.append(text);
        }
        sql += " order by " + terms.join(", ");
    }
    // The row cap holds whatever the client asks for. A limit of 5000 with maxRows 1000 becomes
    // 1000, and no limit also gives 1000.
    sql += " limit " + QByteArray::number(std::min<qint64>(query.limit.value_or(maxRows), maxRows));
    if (query.offset)
        sql += " offset " + QByteArray::number(*query.offset);
    // count(*) counts the rows left after limit and offset, and the rows become one JSON array
    // text, '[]' when there are none.
    return {"select count(*), coalesce(json_agg(_r), '[]')::text from (" + sql + ") _r", m_params};
}

QByteArray SqlBuilder::wrapResult(const QByteArray& cte, const TableInfo& table, const ParsedQuery& query,
                                  bool returnRows)
{
    // The write runs as CTE _m, and count(*) gives the number of rows it returned. When rows are
    // wanted they are re-projected under alias t0, so the select list and embeds apply to them as
    // they do for reads.
    if (!returnRows)
        return "with _m as (" + cte + ") select count(*), null from _m";
    return "with _m as (" + cte + ") select count(*), coalesce(json_agg(_r), '[]')::text from (select "
           + projection(table, QStringLiteral("t0"), query.select) + " from _m t0) _r";
}

SqlStatement SqlBuilder::insert(const QString& tableName, const ParsedQuery& query, const QByteArray& rowsJson,
                                const QStringList& columns, Conflict conflict, bool returnRows)
{
    const TableInfo& table = requireTable(tableName);
    QByteArrayList names;
    // Unknown write columns answer PGRST204 here rather than the 42703 that checkedName gives.
    for (const QString& name : columns) {
        if (!table.hasColumn(name)) {
            throw QueryError{400, QStringLiteral("PGRST204"),
                             QStringLiteral("Could not find the '%1' column of '%2' in the schema cache")
                                 .arg(name, table.name),
                             {}, {}, true};
        }
        names.append(quoteIdentifier(name));
    }
    const QByteArray list = names.join(", ");
    // json_populate_recordset reads the bound JSON array as rows of the table's own type. Only the
    // listed columns are inserted, so the other columns keep their defaults.
    QByteArray sql = "insert into " + qualified(table.name) + " as t0 (" + list + ") select " + list
                     + " from json_populate_recordset(null::" + qualified(table.name) + ", " + param(rowsJson)
                     + "::json)";
    if (conflict != Conflict::Error) {
        // The conflict target is on_conflict when it is given, else the primary key. Merging
        // copies every written column from excluded, while ignoring does nothing.
        const QStringList target = query.onConflict.isEmpty() ? table.primaryKey : query.onConflict;
        QByteArrayList targetNames;
        for (const QString& name : target)
            targetNames.append(checkedName(table, name));
        sql += " on conflict (" + targetNames.join(", ") + ")";
        if (conflict == Conflict::IgnoreDuplicates) {
            sql += " do nothing";
        } else {
            QByteArrayList sets;
            for (const QByteArray& name : names)
                sets.append(name + " = excluded." + name);
            sql += " do update set " + sets.join(", ");
        }
    }
    return {wrapResult(sql + " returning t0.*", table, query, returnRows), m_params};
}

SqlStatement SqlBuilder::update(const QString& tableName, const ParsedQuery& query, const QByteArray& rowJson,
                                const QStringList& columns, bool returnRows)
{
    const TableInfo& table = requireTable(tableName);
    // The JSON object is bound before the filters, so its placeholder comes ahead of theirs.
    const QByteArray source = param(rowJson);
    QByteArrayList sets;
    for (const QString& name : columns)
        sets.append(checkedName(table, name) + " = _j." + quoteIdentifier(name));
    // Each set column is read from the single record _j parsed from the bound object.
    const QByteArray sql = "update " + qualified(table.name) + " as t0 set " + sets.join(", ")
                           + " from json_populate_record(null::" + qualified(table.name) + ", " + source
                           + "::json) _j" + whereClause(table, QStringLiteral("t0"), query) + " returning t0.*";
    return {wrapResult(sql, table, query, returnRows), m_params};
}

SqlStatement SqlBuilder::remove(const QString& tableName, const ParsedQuery& query, bool returnRows)
{
    const TableInfo& table = requireTable(tableName);
    // With no filters no where clause is added, so the delete reaches every row the statement can
    // see.
    const QByteArray sql = "delete from " + qualified(table.name) + " as t0"
                           + whereClause(table, QStringLiteral("t0"), query) + " returning t0.*";
    return {wrapResult(sql, table, query, returnRows), m_params};
}

SqlStatement SqlBuilder::call(const FunctionInfo& function, const QJsonObject& args)
{
    QByteArrayList named;
    // Only arguments present in the request are passed, in named notation and cast to their
    // declared type. Their order therefore does not matter, and omitted ones are left to the
    // function's defaults.
    for (const FunctionArg& arg : function.args) {
        if (args.contains(arg.name))
            named.append(quoteIdentifier(arg.name) + " := " + param(jsonToParam(args.value(arg.name), arg.type))
                         + "::" + arg.type.toUtf8());
    }
    const QByteArray invocation = qualified(function.name) + '(' + named.join(", ") + ')';
    // The result shape follows the function: void answers a null column, sets answer a JSON array,
    // row types answer one object, and other types answer to_json of the value.
    if (function.returnsVoid)
        return {"select " + invocation + ", null", m_params};
    if (function.returnsSet)
        return {"select coalesce(json_agg(_r), '[]')::text from " + invocation + " _r", m_params};
    if (function.returnsRow)
        return {"select to_json(_r)::text from " + invocation + " _r", m_params};
    return {"select to_json(" + invocation + ")::text", m_params};
}

} // namespace sapor::gateway
