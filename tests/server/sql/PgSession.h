#pragma once

#include <libpq-fe.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sapor::test {

// The outcome of one statement: its rows as text, or the server's error fields.
struct SqlResult
{
    std::vector<std::vector<std::optional<std::string>>> rows;
    std::string sqlstate;  // empty on success
    std::string message;
    std::string detail;
    std::string hint;

    bool ok() const { return sqlstate.empty(); }
    // The first column of the first row; throws when there is none or it is null.
    std::string value() const;
};

// One libpq connection to the local backend's database as the superuser. Every test works in a
// transaction that is rolled back at the end, so the demo data stays as seeded; a failed
// statement is rolled back to a savepoint so the test can go on.
class PgSession
{
public:
    PgSession();  // connects with LocalBackend::postgresUrl; throws when it cannot

    SqlResult exec(const std::string &sql, const std::vector<std::optional<std::string>> &params = {});
    // exec() that must succeed; a server error fails the calling test with its message.
    SqlResult run(const std::string &sql, const std::vector<std::optional<std::string>> &params = {});

    // Switches the rest of the transaction to a request as the gateway makes it: the request
    // role and the JWT claims of the given user (none for anon/service_role without a user).
    void actAs(const std::string &role, const std::optional<std::string> &userId = std::nullopt);
    void actAsUser(const std::string &userId) { actAs("authenticated", userId); }
    void actAsSuperuser();

    // Runs `work` and then undoes everything it changed, the role and claims included.
    void undoAfter(const std::function<void()> &work);

    PGconn *connection() const { return m_conn.get(); }

private:
    struct Closer { void operator()(PGconn *conn) const { PQfinish(conn); } };
    std::unique_ptr<PGconn, Closer> m_conn;
};

// Ids of the seeded demo accounts (derived the same way as in server/seed).
std::string seedId(const std::string &key);
std::string demoId();
std::string secondId();
std::string trainerId();
std::string patientId(int n);

} // namespace sapor::test
