#pragma once

#include <QString>

namespace sapor::test {

// Where the local backend started by the ctest fixture listens, read from the
// connection.env file that `scripts/backend start` writes into $SAPOR_BACKEND_DIR.
struct LocalBackend
{
    QString baseUrl;      // SAPOR_BACKEND_URL, e.g. http://127.0.0.1:55123
    QString anonKey;      // SAPOR_ANON_KEY
    QString serviceKey;   // SAPOR_SERVICE_KEY
    QString postgresUrl;  // SAPOR_PG_URL: a superuser connection for test setup

    // Throws std::runtime_error when the backend was not started.
    static LocalBackend fromEnvironment();
};

// A demo account setting (SAPOR_DEMO_EMAIL, SAPOR_DEMO_PASSWORD, ...) from
// server/seed/settings.env, unless the environment overrides it; empty when neither has it.
QString seedSetting(const char* name);

} // namespace sapor::test
