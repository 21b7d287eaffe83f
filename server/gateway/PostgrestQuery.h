#pragma once

#include "HttpMessage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace sapor::gateway {

// A refusal of a REST request in PostgREST's terms; `schemaMiss` marks a name the cached
// schema did not know (worth one reload of the catalog before answering).
struct QueryError
{
    int status = 400;
    QString code;
    QString message;
    QString details;
    QString hint;
    bool schemaMiss = false;

    static QueryError syntax(const QString& message, const QString& details = {});
};

struct SelectItem
{
    enum class Kind { Star, Column, Embed };
    Kind kind = Kind::Star;
    QString name;               // column or related table
    QString alias;              // empty: the name
    QList<SelectItem> children; // of an embed
};

struct Filter
{
    QString column;
    QString op;                 // eq neq gt gte lt lte like ilike in is
    QString value;              // `in`: the raw list without parentheses
    QStringList list;           // `in`: the parsed items
};

struct Condition
{
    enum class Kind { Leaf, And, Or };
    Kind kind = Kind::And;
    bool negated = false;
    Filter filter;
    QList<Condition> children;
};

struct OrderTerm
{
    QString column;
    bool descending = false;
    std::optional<bool> nullsFirst;
};

struct ParsedQuery
{
    QList<SelectItem> select;   // empty: `*`
    Condition where;            // an And of every filter
    QList<OrderTerm> order;
    std::optional<qint64> limit;
    std::optional<qint64> offset;
    QStringList onConflict;
    QStringList columns;
};

// Reads PostgREST's query-string language. Throws QueryError (PGRST100) on bad syntax.
ParsedQuery parsePostgrestQuery(const QueryItems& items);

} // namespace sapor::gateway
