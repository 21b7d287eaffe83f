#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <memory>
#include <optional>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace sapor {

// One result row: column names in the statement's order, each with its value. NULL reads as an
// invalid QVariant, INTEGER as qint64, REAL as double, TEXT as QString, BLOB as QByteArray.
class Row
{
public:
    Row(QStringList columns, QVariantList values)
        : m_columns(std::move(columns)), m_values(std::move(values)) {}

    const QStringList& columns() const { return m_columns; }
    const QVariantList& values() const { return m_values; }
    bool contains(const QString& column) const { return m_columns.contains(column); }
    // The value of the named column; an invalid QVariant when the row has no such column.
    QVariant value(const QString& column) const;
    QVariant operator[](const QString& column) const { return value(column); }

private:
    QStringList m_columns;
    QVariantList m_values;
};

struct ExecResult
{
    qint64 rowsAffected = 0;
    qint64 lastInsertId = 0;
};

// One SQLite connection. Statements take positional "?" parameters bound from QVariants and are
// prepared once per SQL text. Every failure throws DatabaseError with SQLite's message.
class Database
{
public:
    // Opens (or creates) the file with WAL journaling, synchronous=NORMAL and a busy timeout.
    // A file that is not a database, or that can only be read, fails here and is left untouched.
    static std::unique_ptr<Database> open(const QString& path);
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return m_path; }

    QList<Row> query(const QString& sql, const QVariantList& params = {});
    std::optional<Row> queryFirst(const QString& sql, const QVariantList& params = {});
    // The first column of the first row; an invalid QVariant when there is no row.
    QVariant queryValue(const QString& sql, const QVariantList& params = {});
    ExecResult execute(const QString& sql, const QVariantList& params = {});

    // Runs text holding several statements, without parameters and without caching.
    void executeScript(const QByteArray& script);

private:
    struct StatementDeleter
    {
        void operator()(sqlite3_stmt* statement) const;
    };
    using StatementPtr = std::unique_ptr<sqlite3_stmt, StatementDeleter>;

    Database(sqlite3* handle, QString path);
    sqlite3_stmt* prepared(const QString& sql);
    void bind(sqlite3_stmt* statement, const QVariantList& params);
    // Steps the bound statement to its end, handing each row to the callback (when given).
    template <typename OnRow>
    void run(sqlite3_stmt* statement, OnRow&& onRow);
    [[noreturn]] void fail() const;

    sqlite3* m_handle;
    QString m_path;
    std::unordered_map<QString, StatementPtr> m_statements;
};

// BEGIN IMMEDIATE on construction; rolls back on destruction unless committed.
class Transaction
{
public:
    explicit Transaction(Database& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    Database& m_db;
    bool m_open = true;
};

} // namespace sapor
