/*
 * Wraps libpq. PgConnection runs text-format parameterised statements and turns each failure into
 * a PgError carrying SQLSTATE, message, detail and hint. PgResult owns one result set. PgPool
 * lends up to m_capacity connections, and a Lease hands its connection back through release when
 * destroyed. m_open, guarded by m_mutex together with m_idle, counts the connections that are
 * leased or idle.
 */
#include "Pg.h"

#include <libpq-fe.h>
#include <vector>

namespace sapor::gateway {

PgError::PgError(QString sqlState_, QString message_, QString detail_, QString hint_)
    : std::runtime_error(message_.toStdString())
    , sqlState(std::move(sqlState_))
    , message(std::move(message_))
    , detail(std::move(detail_))
    , hint(std::move(hint_))
{
}

PgResult::PgResult(pg_result* result) : m_result(result) {}
PgResult::~PgResult() = default;

void PgResult::Deleter::operator()(pg_result* r) const { PQclear(r); }

int PgResult::rows() const { return PQntuples(m_result.get()); }

bool PgResult::isNull(int row, int column) const { return PQgetisnull(m_result.get(), row, column); }

QString PgResult::text(int row, int column) const
{
    // A null cell reads as an empty string, which is why optionalText checks isNull first.
    return QString::fromUtf8(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

QByteArray PgResult::bytes(int row, int column) const
{
    return QByteArray(PQgetvalue(m_result.get(), row, column), PQgetlength(m_result.get(), row, column));
}

std::optional<QString> PgResult::optionalText(int row, int column) const
{
    if (isNull(row, column))
        return std::nullopt;
    return text(row, column);
}

PgConnection::PgConnection(const QByteArray& conninfo) : m_conn(PQconnectdb(conninfo.constData()))
{
    // The handle is finished before throwing because the destructor does not run when a
    // constructor throws.
    if (PQstatus(m_conn) != CONNECTION_OK) {
        const QString message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
        PQfinish(m_conn);
        m_conn = nullptr;
        throw PgError(QStringLiteral("08001"), message);
    }
}

PgConnection::~PgConnection()
{
    if (m_conn)
        PQfinish(m_conn);
}

bool PgConnection::isBroken() const { return PQstatus(m_conn) != CONNECTION_OK; }

bool PgConnection::isAlive()
{
    return PQconsumeInput(m_conn) == 1 && !isBroken();
}

PgResult PgConnection::exec(const QByteArray& sql, const PgParams& params)
{
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const PgParam& param : params)
        values.push_back(param ? param->constData() : nullptr);
    pg_result* raw = PQexecParams(m_conn, sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                  nullptr, 0);
    // The result is wrapped before the status check so it is freed when the code below throws.
    PgResult result(raw);
    const ExecStatusType status = raw ? PQresultStatus(raw) : PGRES_FATAL_ERROR;
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        return result;
    const auto field = [raw](int code) {
        return raw ? QString::fromUtf8(PQresultErrorField(raw, code)) : QString();
    };
    QString sqlState = field(PG_DIAG_SQLSTATE);
    QString message = field(PG_DIAG_MESSAGE_PRIMARY);
    if (message.isEmpty())
        message = QString::fromUtf8(PQerrorMessage(m_conn)).trimmed();
    // With no SQLSTATE from the server, this uses 08006 if the connection itself failed and XX000
    // otherwise.
    if (sqlState.isEmpty())
        sqlState = isBroken() ? QStringLiteral("08006") : QStringLiteral("XX000");
    throw PgError(sqlState, message, field(PG_DIAG_MESSAGE_DETAIL), field(PG_DIAG_MESSAGE_HINT));
}

PgPool::PgPool(QByteArray conninfo, int size) : m_conninfo(std::move(conninfo)), m_capacity(size) {}

PgPool::Lease::Lease(PgPool& pool, std::unique_ptr<PgConnection> connection)
    : m_pool(&pool), m_connection(std::move(connection))
{
}

PgPool::Lease::~Lease()
{
    if (m_connection)
        m_pool->release(std::move(m_connection));
}

PgPool::Lease PgPool::acquire(int timeoutMs)
{
    QMutexLocker lock(&m_mutex);
    // Waits only when nothing is idle and every slot is taken, e.g. capacity 4 with 4 leased. A
    // wait that times out throws 53300.
    while (m_idle.empty() && m_open >= m_capacity) {
        if (!m_available.wait(&m_mutex, timeoutMs))
            throw PgError(QStringLiteral("53300"), QStringLiteral("no database connection available"));
    }
    while (!m_idle.empty()) {
        std::unique_ptr<PgConnection> connection = std::move(m_idle.back());
        m_idle.pop_back();
        if (connection->isAlive())
            return Lease(*this, std::move(connection));
        // A dead idle connection gives up its slot.
        --m_open;
    }
    // The slot is reserved under the lock and the connect runs outside it. A failed connect frees
    // the slot and wakes one waiter.
    ++m_open;
    lock.unlock();
    try {
        return Lease(*this, std::make_unique<PgConnection>(m_conninfo));
    } catch (...) {
        QMutexLocker relock(&m_mutex);
        --m_open;
        m_available.wakeOne();
        throw;
    }
}

void PgPool::release(std::unique_ptr<PgConnection> connection)
{
    QMutexLocker lock(&m_mutex);
    // A connection left inside a transaction or broken is dropped; a fresh one opens on demand.
    if (connection->isBroken() || PQtransactionStatus(connection->handle()) != PQTRANS_IDLE)
        --m_open;
    else
        m_idle.push_back(std::move(connection));
    // Either outcome frees a connection or a slot, so one waiter is woken.
    m_available.wakeOne();
}

} // namespace sapor::gateway
