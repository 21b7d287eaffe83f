/*
 * A test handle on one libpq connection: the constructor connects to the URL that LocalBackend
 * reads from the environment, turns down notices and opens a transaction that is never committed
 * here. exec() runs one parameterised statement, keeps its rows as optional text or its error
 * fields, and wraps it in a savepoint whenever a transaction is open, so a failure does not poison
 * later statements. run() is exec() plus a test expectation, and actAs() and actAsSuperuser()
 * change the request identity by setting transaction-local JWT claims and role. The seed helpers
 * rebuild the demo accounts' ids from MD5 hashes shaped like UUIDs.
 */
#include "PgSession.h"

#include "support/LocalBackend.h"

#include <QCryptographicHash>
#include <gtest/gtest.h>

#include <stdexcept>

namespace sapor::test {

namespace {

// libpq returns null for a field the error does not carry, and this turns that into an empty
// string.
std::string field(const PGresult *result, int code)
{
    const char *text = PQresultErrorField(result, code);
    return text ? text : "";
}

} // namespace

// Throws rather than returning a default, and puts the sqlstate and message in the text so a
// failed statement shows its own error.
std::string SqlResult::value() const
{
    if (rows.empty() || rows.front().empty() || !rows.front().front())
        throw std::runtime_error("no value in result (" + sqlstate + " " + message + ")");
    return *rows.front().front();
}

// The constructor throws on any status other than CONNECTION_OK, so a session that exists always
// has a working connection.
PgSession::PgSession()
{
    const std::string url = LocalBackend::fromEnvironment().postgresUrl.toStdString();
    m_conn.reset(PQconnectdb(url.c_str()));
    if (PQstatus(m_conn.get()) != CONNECTION_OK)
        throw std::runtime_error(std::string("cannot connect to the local backend: ") + PQerrorMessage(m_conn.get()));
    run("set client_min_messages = warning");
    // The transaction opened here is never committed by this class, so the server discards its
    // writes when the connection closes.
    run("begin");
}

SqlResult PgSession::exec(const std::string &sql, const std::vector<std::optional<std::string>> &params)
{
    std::vector<const char *> values;
    values.reserve(params.size());
    // An empty optional becomes a null pointer, which libpq sends as SQL NULL. The pointers point
    // into params, which outlives the call.
    for (const auto &param : params)
        values.push_back(param ? param->c_str() : nullptr);

    // Inside a transaction each statement gets a savepoint, so a failure leaves the transaction usable.
    const bool inTransaction = PQtransactionStatus(m_conn.get()) == PQTRANS_INTRANS;
    if (inTransaction)
        PQclear(PQexec(m_conn.get(), "savepoint statement"));
    // With no parameter types the server infers them from the SQL, and a result format of 0 asks
    // for text.
    PGresult *raw = PQexecParams(m_conn.get(), sql.c_str(), int(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    std::unique_ptr<PGresult, decltype(&PQclear)> result(raw, &PQclear);

    SqlResult out;
    const ExecStatusType status = PQresultStatus(raw);
    // Only these two statuses count as success. Any other status takes the error path below.
    if (status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK) {
        for (int row = 0; row < PQntuples(raw); ++row) {
            std::vector<std::optional<std::string>> cells;
            for (int column = 0; column < PQnfields(raw); ++column) {
                if (PQgetisnull(raw, row, column))
                    cells.emplace_back(std::nullopt);
                else
                    cells.emplace_back(PQgetvalue(raw, row, column));
            }
            out.rows.push_back(std::move(cells));
        }
        // Releases the savepoint only if still inside a transaction. For example, run("commit")
        // ends the transaction and the savepoint with it, so a release would then fail.
        if (inTransaction && PQtransactionStatus(m_conn.get()) == PQTRANS_INTRANS)
            PQclear(PQexec(m_conn.get(), "release savepoint statement"));
        return out;
    }
    out.sqlstate = field(raw, PG_DIAG_SQLSTATE);
    // ok() tests for an empty sqlstate, so a placeholder is needed to keep a failure with no code
    // from reading as success.
    if (out.sqlstate.empty())
        out.sqlstate = "?????";
    out.message = field(raw, PG_DIAG_MESSAGE_PRIMARY);
    out.detail = field(raw, PG_DIAG_MESSAGE_DETAIL);
    out.hint = field(raw, PG_DIAG_MESSAGE_HINT);
    // Rolling back to the savepoint undoes the failed statement and clears the transaction's
    // aborted state, so the next statement can run.
    if (inTransaction)
        PQclear(PQexec(m_conn.get(), "rollback to savepoint statement"));
    return out;
}

SqlResult PgSession::run(const std::string &sql, const std::vector<std::optional<std::string>> &params)
{
    SqlResult result = exec(sql, params);
    // Uses EXPECT, not ASSERT, so the test goes on after a failure, and the result is returned
    // either way.
    EXPECT_TRUE(result.ok()) << sql << "\n  failed: " << result.sqlstate << " " << result.message;
    return result;
}

void PgSession::actAs(const std::string &role, const std::optional<std::string> &userId)
{
    // Resets first, so the new role and claims are always set from the session's own superuser
    // role rather than from an earlier request role.
    actAsSuperuser();
    // role and userId are pasted into the JSON as they are, so they must contain no quotes. For
    // example, actAsUser("u1") gives {"role":"authenticated","sub":"u1"}.
    std::string claims = "{\"role\":\"" + role + "\"";
    if (userId)
        claims += ",\"sub\":\"" + *userId + "\"";
    claims += "}";
    // The third argument true makes the setting last only until the transaction ends, the same
    // scope as the set local role below.
    run("select set_config('request.jwt.claims', $1, true)", {claims});
    // SET cannot take a bound parameter, so the role name is concatenated into the statement.
    run("set local role " + role);
}

void PgSession::actAsSuperuser()
{
    run("reset role");
    run("select set_config('request.jwt.claims', '', true)");
}

void PgSession::undoAfter(const std::function<void()> &work)
{
    // Straight to the connection: exec() releases its own savepoint, which would end this one.
    PQclear(PQexec(m_conn.get(), "savepoint undo"));
    work();
    // Rolling back and then releasing leaves no undo savepoint stacked up for the next call.
    PQclear(PQexec(m_conn.get(), "rollback to savepoint undo"));
    PQclear(PQexec(m_conn.get(), "release savepoint undo"));
}

std::string seedId(const std::string &key)
{
    // The hex digest is 32 characters, which the next line cuts 8-4-4-4-12 into the UUID layout.
    const QByteArray hex = QCryptographicHash::hash(QByteArray::fromStdString("sapor-seed:" + key),
                                                    QCryptographicHash::Md5).toHex();
    const std::string h = hex.toStdString();
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) + "-" + h.substr(20);
}

std::string demoId() { return seedId("demo"); }
std::string secondId() { return seedId("second"); }
std::string trainerId() { return seedId("trainer"); }

std::string patientId(int n)
{
    // Pads to two digits: patientId(6) hashes "patient06", and patientId(12) hashes "patient12".
    return seedId(std::string("patient") + (n < 10 ? "0" : "") + std::to_string(n));
}

} // namespace sapor::test
