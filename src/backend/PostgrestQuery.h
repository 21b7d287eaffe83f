#pragma once

#include "backend/BackendRequest.h"

#include <QJsonObject>
#include <QStringList>

namespace sapor {

// Builds REST requests in the query syntax of the backend's tables. Values are quoted where the
// syntax needs it, so a value never changes the shape of the query.
class PostgrestQuery
{
public:
    enum class Nulls { Default, First, Last };
    enum class Returning { Representation, Minimal };
    enum class IsValue { Null, True, False };

    // One "column.operator.value" condition, for anyOf.
    struct Condition
    {
        QString column;
        QString op;  // eq, neq, gt, gte, lt, lte, like, ilike
        QString value;
    };

    static PostgrestQuery select(const QString& table, const QString& columns = QStringLiteral("*"));
    static PostgrestQuery insert(const QString& table, const QJsonValue& rows);
    // Insert or merge on the given conflict columns.
    static PostgrestQuery upsert(const QString& table, const QJsonValue& rows, const QString& onConflict);
    static PostgrestQuery update(const QString& table, const QJsonObject& values);
    static PostgrestQuery remove(const QString& table);

    PostgrestQuery& eq(const QString& column, const QString& value) { return filter(column, "eq", value); }
    PostgrestQuery& neq(const QString& column, const QString& value) { return filter(column, "neq", value); }
    PostgrestQuery& gt(const QString& column, const QString& value) { return filter(column, "gt", value); }
    PostgrestQuery& gte(const QString& column, const QString& value) { return filter(column, "gte", value); }
    PostgrestQuery& lt(const QString& column, const QString& value) { return filter(column, "lt", value); }
    PostgrestQuery& lte(const QString& column, const QString& value) { return filter(column, "lte", value); }
    // Patterns use "*" as the wildcard.
    PostgrestQuery& like(const QString& column, const QString& pattern) { return filter(column, "like", pattern); }
    PostgrestQuery& ilike(const QString& column, const QString& pattern) { return filter(column, "ilike", pattern); }
    PostgrestQuery& in(const QString& column, const QStringList& values);
    PostgrestQuery& is(const QString& column, IsValue value);
    // Rows matching at least one of the conditions.
    PostgrestQuery& anyOf(const QList<Condition>& conditions);

    PostgrestQuery& order(const QString& column, bool ascending = true, Nulls nulls = Nulls::Default);
    PostgrestQuery& limit(int count);
    PostgrestQuery& offset(int count);
    // Exactly one row, answered as an object; none or several is an error.
    PostgrestQuery& single();
    PostgrestQuery& returning(Returning mode);

    BackendRequest request() const;

private:
    PostgrestQuery(QByteArray method, const QString& table);
    PostgrestQuery& filter(const QString& column, const char* op, const QString& value);

    BackendRequest m_request;
    QStringList m_order;
    QStringList m_prefer;
};

} // namespace sapor
