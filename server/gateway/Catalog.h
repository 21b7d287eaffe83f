#pragma once

#include "Pg.h"

#include <QHash>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

namespace sapor::gateway {

struct ForeignKey
{
    QString table;              // the referencing table
    QStringList columns;        // its columns
    QString referencedTable;
    QStringList referencedColumns;
};

struct TableInfo
{
    QString name;
    QStringList columns;        // in table order
    QStringList primaryKey;
    bool hasColumn(const QString& column) const { return columns.contains(column); }
};

struct FunctionArg
{
    QString name;
    QString type;               // as format_type prints it, for the cast of the bound value
    bool hasDefault = false;
};

struct FunctionInfo
{
    QString name;
    QList<FunctionArg> args;
    bool returnsSet = false;
    bool returnsRow = false;    // a composite type or record: the result is an object per row
    bool returnsVoid = false;
};

// The exposed schema (`public`) as the live database describes it. Every identifier a
// request names is looked up here before it enters SQL.
class Catalog
{
public:
    const TableInfo* table(const QString& name) const;
    const FunctionInfo* function(const QString& name) const;
    QList<ForeignKey> foreignKeysBetween(const QString& a, const QString& b) const;

    static Catalog load(PgConnection& connection);

private:
    QHash<QString, TableInfo> m_tables;
    QHash<QString, FunctionInfo> m_functions;
    QList<ForeignKey> m_foreignKeys;
};

// The current catalog, shared by the worker threads; reloaded when a request names something
// the cached copy does not know (at most once a second), so schema changes show up.
class CatalogCache
{
public:
    explicit CatalogCache(PgPool& pool);

    std::shared_ptr<const Catalog> current();
    std::shared_ptr<const Catalog> reloadIfStale();

private:
    PgPool& m_pool;
    QMutex m_mutex;
    std::shared_ptr<const Catalog> m_catalog;
    qint64 m_loadedAtMs = 0;
};

} // namespace sapor::gateway
