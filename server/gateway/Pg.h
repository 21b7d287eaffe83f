#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QString>
#include <QWaitCondition>
#include <memory>
#include <optional>
#include <stdexcept>
#include <vector>

struct pg_conn;
struct pg_result;

namespace sapor::gateway {

// A failed statement, with the server's SQLSTATE and texts.
class PgError : public std::runtime_error
{
public:
    PgError(QString sqlState, QString message, QString detail = {}, QString hint = {});
    QString sqlState;
    QString message;
    QString detail;
    QString hint;
};

// One result set; cells are text (the libpq text format).
class PgResult
{
public:
    explicit PgResult(pg_result* result);
    PgResult(PgResult&&) noexcept = default;
    PgResult& operator=(PgResult&&) noexcept = default;
    ~PgResult();

    int rows() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;
    QByteArray bytes(int row, int column) const;
    // Null cells read as nothing.
    std::optional<QString> optionalText(int row, int column) const;

private:
    struct Deleter { void operator()(pg_result* r) const; };
    std::unique_ptr<pg_result, Deleter> m_result;
};

// A bound parameter: text, or SQL null.
using PgParam = std::optional<QByteArray>;
using PgParams = QList<PgParam>;

inline PgParam pgText(const QString& value) { return value.toUtf8(); }

class PgConnection
{
public:
    // Throws PgError with class 08 when the server cannot be reached.
    explicit PgConnection(const QByteArray& conninfo);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    PgResult exec(const QByteArray& sql, const PgParams& params = {});
    bool isBroken() const;
    // Reads what the server sent meanwhile without waiting: false once the server went away
    // (a restart), which the status alone tells only after the next statement failed.
    bool isAlive();
    pg_conn* handle() const { return m_conn; }

private:
    pg_conn* m_conn = nullptr;
};

// A fixed set of connections shared by the worker threads; a lease returns its connection.
class PgPool
{
public:
    PgPool(QByteArray conninfo, int size);

    class Lease
    {
    public:
        Lease(PgPool& pool, std::unique_ptr<PgConnection> connection);
        Lease(Lease&&) = default;
        ~Lease();
        PgConnection& operator*() const { return *m_connection; }
        PgConnection* operator->() const { return m_connection.get(); }

    private:
        PgPool* m_pool;
        std::unique_ptr<PgConnection> m_connection;
    };

    // Waits up to the timeout for a free connection; throws PgError 53300 when none frees up. An
    // idle connection whose server went away is replaced by a new one.
    Lease acquire(int timeoutMs = 10000);
    const QByteArray& conninfo() const { return m_conninfo; }

private:
    void release(std::unique_ptr<PgConnection> connection);

    QByteArray m_conninfo;
    QMutex m_mutex;
    QWaitCondition m_available;
    std::vector<std::unique_ptr<PgConnection>> m_idle;
    int m_capacity;
    int m_open = 0;
};

// Runs a function inside BEGIN ... COMMIT, rolling back when it throws.
template <typename Fn>
auto inTransaction(PgConnection& connection, Fn&& fn)
{
    connection.exec("begin");
    try {
        auto result = fn(connection);
        connection.exec("commit");
        return result;
    } catch (...) {
        if (!connection.isBroken()) {
            try { connection.exec("rollback"); } catch (const PgError&) {}
        }
        throw;
    }
}

} // namespace sapor::gateway
