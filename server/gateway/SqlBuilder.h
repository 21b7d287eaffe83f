#pragma once

#include "Catalog.h"
#include "Pg.h"
#include "PostgrestQuery.h"

#include <QJsonObject>

namespace sapor::gateway {

// One statement with its bound values. Read and write statements answer one row:
// (row count, JSON array text of the rows or null).
struct SqlStatement
{
    QByteArray sql;
    PgParams params;
};

enum class Conflict { Error, MergeDuplicates, IgnoreDuplicates };

// Turns parsed REST requests into SQL. Identifiers come only from the catalog (checked and
// quoted); every value is a bound parameter. Throws QueryError for unknown names.
class SqlBuilder
{
public:
    explicit SqlBuilder(const Catalog& catalog);

    SqlStatement select(const QString& table, const ParsedQuery& query, int maxRows);
    // rowsJson: a JSON array of objects; columns: the columns written.
    SqlStatement insert(const QString& table, const ParsedQuery& query, const QByteArray& rowsJson,
                        const QStringList& columns, Conflict conflict, bool returnRows);
    SqlStatement update(const QString& table, const ParsedQuery& query, const QByteArray& rowJson,
                        const QStringList& columns, bool returnRows);
    SqlStatement remove(const QString& table, const ParsedQuery& query, bool returnRows);
    // Answers one row with the function's JSON result (text) or nothing for void functions.
    SqlStatement call(const FunctionInfo& function, const QJsonObject& args);

    const TableInfo& requireTable(const QString& name) const;

private:
    QByteArray param(PgParam value);
    QByteArray checkedName(const TableInfo& table, const QString& name) const;
    QByteArray column(const TableInfo& table, const QString& alias, const QString& name) const;
    QByteArray projection(const TableInfo& table, const QString& alias, const QList<SelectItem>& items);
    QByteArray embed(const TableInfo& parent, const QString& parentAlias, const SelectItem& item);
    QByteArray condition(const TableInfo& table, const QString& alias, const Condition& node);
    QByteArray whereClause(const TableInfo& table, const QString& alias, const ParsedQuery& query);
    QByteArray wrapResult(const QByteArray& cte, const TableInfo& table, const ParsedQuery& query, bool returnRows);

    const Catalog& m_catalog;
    PgParams m_params;
    int m_aliasCounter = 0;
};

QByteArray quoteIdentifier(const QString& name);

} // namespace sapor::gateway
